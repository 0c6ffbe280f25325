// The program's own clipboard owner, asked by a requestor written against the protocol
// directly: MULTIPLE, TIMESTAMP, refusals, and incremental transfers that requestors
// interleave, stall or abandon.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "clipboard_test_support.hpp"
#include "command_output.hpp"
#include "eventually.hpp"
#include "platform/clipboard.hpp"
#include "platform/xcb_round_trip.hpp"

namespace quorvelin::platform {
namespace {

using namespace clipboard_test;

// XCB hands out replies and events allocated with malloc, so a unique_ptr holding one must release
// it with free, not delete.
struct Free {
  void operator()(void* p) const { std::free(p); }
};

// One requestor window on a connection of its own, driven step by step.
class RawRequestor {
 public:
  RawRequestor() : c_(xcb_connect(nullptr, nullptr)) {
    EXPECT_EQ(xcb_connection_has_error(c_), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    // Incremental transfers depend on this mask: each new piece is announced by a property change
    // on this window. SelectionNotify is sent to the requestor directly and needs no mask.
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
    clipboard = atom("CLIPBOARD");
    incr = atom("INCR");
  }
  ~RawRequestor() { disconnect(); }

  void disconnect() {
    platform::disconnect_after_round_trip(c_);
    // After an explicit disconnect the destructor calls this again, and then passes null instead
    // of a connection already closed. No other method may be used after this one.
    c_ = nullptr;
  }

  xcb_atom_t atom(const std::string& name) {
    std::unique_ptr<xcb_intern_atom_reply_t, Free> reply(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    return reply->atom;
  }

  // Format 32 makes the length a count of atoms, not bytes. The request is only queued here; the
  // flush in convert sends it ahead of the conversion that needs it.
  void set_atoms(xcb_atom_t property, xcb_atom_t type, const std::vector<xcb_atom_t>& atoms) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, property, type, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
  }

  // Asks for the target and waits for the answer: the property, or None when refused.
  std::optional<xcb_atom_t> convert(xcb_atom_t target, xcb_atom_t property,
                                    xcb_timestamp_t time = XCB_CURRENT_TIME) {
    xcb_convert_selection(c_, window_, clipboard, target, property, time);
    xcb_flush(c_);
    // Other events are dropped while waiting. That includes the property change from the owner
    // storing its answer, which precedes the notification, so wait_piece does not later take an
    // INCR announcement for a piece.
    for (;;) {
      std::unique_ptr<xcb_generic_event_t, Free> event(next_event());
      // No value means that no answer came in time; a refusal is a value, XCB_ATOM_NONE.
      if (!event) return std::nullopt;
      // The mask strips the flag the server sets on events sent by another client, as every
      // SelectionNotify from an owner is.
      if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) continue;
      return reinterpret_cast<xcb_selection_notify_event_t*>(event.get())->property;
    }
  }

  struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string value;
  };

  // The length is in 4-byte units, so 1 << 26 allows 256 MiB and a property is read in one go.
  // That matters for remove, because the server deletes a property only when the read reaches its
  // end.
  Property get(xcb_atom_t property, bool remove) {
    std::unique_ptr<xcb_get_property_reply_t, Free> reply(
        xcb_get_property_reply(c_,
                               xcb_get_property(c_, remove ? 1 : 0, window_, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 26),
                               nullptr));
    Property out;
    if (!reply) return out;
    out.type = reply->type;
    const char* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
    out.value.assign(value, value + xcb_get_property_value_length(reply.get()));
    return out;
  }

  // Deleting the INCR property tells the owner to start sending. The flush is needed because
  // polling for events does not send queued requests.
  void remove(xcb_atom_t property) {
    xcb_delete_property(c_, window_, property);
    xcb_flush(c_);
  }

  // Waits for the next piece of an incremental transfer; false after a few seconds.
  bool wait_piece(xcb_atom_t property) {
    for (;;) {
      std::unique_ptr<xcb_generic_event_t, Free> event(next_event());
      if (!event) return false;
      if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
      auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
      // Our own deletions also raise property changes, with the deleted state, and must not pass
      // for a piece.
      if (notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE) return true;
    }
  }

  // Reads one piece (deleting it, which asks for the next); empty at the end.
  std::string piece(xcb_atom_t property) {
    // The marker is not empty, so a transfer that stops halfway cannot be mistaken for one that
    // ended.
    if (!wait_piece(property)) return "<stalled>";
    return get(property, true).value;
  }

  xcb_atom_t clipboard, incr;

 private:
  // Polls so that a silent owner fails the test instead of blocking it forever. The five seconds
  // apply to each event, so unrelated events extend the caller's total wait. The caller must free
  // what it gets.
  xcb_generic_event_t* next_event() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto* event = xcb_poll_for_event(c_)) return event;
      if (xcb_connection_has_error(c_)) return nullptr;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
  }

  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
};

// Numbered lines make a lost, repeated or swapped piece show up in a comparison. The text ends on
// a whole line, so it can run slightly past size.
std::string big_text(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += "registro " + std::to_string(i) + "\n";
  return text;
}

ClipboardWriter& writer() {
  return *ClipboardWriter::instance();
}

TEST(ClipboardOwner, AnswersMultipleTimestampAndRefusesWhatItLacks) {
  ASSERT_NE(ClipboardWriter::instance(), nullptr);
  ASSERT_TRUE(writer().write_text("vários"));
  RawRequestor requestor;
  const xcb_atom_t pairs = requestor.atom("PAIRS"), first = requestor.atom("FIRST"),
                   second = requestor.atom("SECOND"), third = requestor.atom("THIRD");
  // The list holds pairs of target and property: text into FIRST, a PNG the owner lacks into
  // SECOND, the timestamp into THIRD.
  requestor.set_atoms(pairs, requestor.atom("ATOM_PAIR"),
                      {requestor.atom("UTF8_STRING"), first, requestor.atom("image/png"), second,
                       requestor.atom("TIMESTAMP"), third});
  auto answered = requestor.convert(requestor.atom("MULTIPLE"), pairs);
  ASSERT_TRUE(answered);
  EXPECT_EQ(*answered, pairs);
  EXPECT_EQ(requestor.get(first, false).value, "vários");
  // The pair that could not be converted has None as its property now.
  auto list = requestor.get(pairs, false).value;
  ASSERT_EQ(list.size(), 6u * 4);
  std::uint32_t second_property = 0;
  // Atom 3 is the property half of the second pair. It is copied out because the string's bytes
  // carry no alignment promise for a 32-bit read.
  std::memcpy(&second_property, list.data() + 3 * 4, 4);
  EXPECT_EQ(second_property, XCB_ATOM_NONE);
  auto stamp = requestor.get(third, false);
  EXPECT_EQ(stamp.type, XCB_ATOM_INTEGER);
  ASSERT_EQ(stamp.value.size(), 4u);
  std::uint32_t time = 0;
  std::memcpy(&time, stamp.value.data(), 4);
  EXPECT_NE(time, 0u);

  // A lacking target, and a request older than our ownership, are refused.
  EXPECT_EQ(requestor.convert(requestor.atom("image/png"), first), xcb_atom_t{XCB_ATOM_NONE});
  // The stamp just read is when ownership began: one tick earlier is refused, and the next check
  // shows that the exact time is accepted.
  EXPECT_EQ(requestor.convert(requestor.atom("UTF8_STRING"), first, time - 1),
            xcb_atom_t{XCB_ATOM_NONE});
  EXPECT_EQ(requestor.convert(requestor.atom("UTF8_STRING"), first, time), first);
}

TEST(ClipboardOwner, InterleavedIncrementalTransfersEachGetTheirWholeData) {
  const std::string text = big_text(3'000'000);
  ASSERT_TRUE(writer().write_text(text));
  RawRequestor a, b;
  const xcb_atom_t property = a.atom("DATA");
  // Atoms are shared across the server, so the one a interned serves b too. The properties sit on
  // different windows and do not collide.
  ASSERT_EQ(a.convert(a.atom("UTF8_STRING"), property), property);
  ASSERT_EQ(b.convert(b.atom("UTF8_STRING"), property), property);
  // Read without deleting, so that both transfers are announced before either starts.
  EXPECT_EQ(a.get(property, false).type, a.incr);
  EXPECT_EQ(b.get(property, false).type, b.incr);
  a.remove(property);
  b.remove(property);

  // The clipboard changes meanwhile: transfers under way finish with what they began.
  ASSERT_TRUE(writer().write_text("novo"));
  std::string got_a, got_b;
  // Takes one piece from each requestor in turn, so the owner must keep a separate position for
  // each. An empty piece closes that side alone.
  for (bool a_open = true, b_open = true; a_open || b_open;) {
    if (a_open) {
      std::string piece = a.piece(property);
      ASSERT_NE(piece, "<stalled>");
      a_open = !piece.empty();
      got_a += piece;
    }
    if (b_open) {
      std::string piece = b.piece(property);
      ASSERT_NE(piece, "<stalled>");
      b_open = !piece.empty();
      got_b += piece;
    }
  }
  // Compared inside EXPECT_TRUE so that a failure prints a size and not megabytes of text.
  EXPECT_TRUE(got_a == text) << got_a.size();
  EXPECT_TRUE(got_b == text) << got_b.size();
  // A request made after the change gets the new text, even though the old one was still being
  // sent.
  EXPECT_EQ(xclip_paste("UTF8_STRING").out, "novo");
}

TEST(ClipboardOwner, StalledAndAbandonedRequestorsDoNotHoldUpOthers) {
  const std::string text = big_text(2'500'000);
  ASSERT_TRUE(writer().write_text(text));

  // Stays connected until the test ends, so its unfinished transfer is still pending during every
  // paste below.
  RawRequestor stalled;
  const xcb_atom_t property = stalled.atom("DATA");
  ASSERT_EQ(stalled.convert(stalled.atom("UTF8_STRING"), property), property);
  stalled.remove(property);
  ASSERT_FALSE(stalled.piece(property).empty());  // one piece, then it asks no more

  {
    RawRequestor abandoned;
    ASSERT_EQ(abandoned.convert(abandoned.atom("UTF8_STRING"), property), property);
    abandoned.remove(property);
    ASSERT_FALSE(abandoned.piece(property).empty());
    // Closing the connection destroys the window, so the owner is left with a transfer whose
    // requestor no longer exists.
    abandoned.disconnect();  // its window goes away mid-transfer
  }

  auto pasted = xclip_paste("UTF8_STRING");
  EXPECT_EQ(pasted.status, 0);
  EXPECT_TRUE(pasted.out == text) << pasted.out.size();
  // The owner must also still take and serve new content with the stalled transfer outstanding.
  ASSERT_TRUE(writer().write_text("depois"));
  EXPECT_EQ(xclip_paste("UTF8_STRING").out, "depois");
}

std::string selection_text(const std::string& selection) {
  return testing::command_output("xclip -selection " + selection +
                                 " -o -t UTF8_STRING 2>/dev/null");
}

TEST(ClipboardOwner, OffersTheClipboardAsPrimaryWhileTheClipboardIsOurs) {
  ASSERT_TRUE(writer().write_text("para o terminal"));
  ASSERT_TRUE(writer().offer_as_primary());
  EXPECT_EQ(selection_text("primary"), "para o terminal");
  EXPECT_EQ(selection_text("clipboard"), "para o terminal");
  // A later write changes the clipboard alone.
  ASSERT_TRUE(writer().write_text("depois"));
  EXPECT_EQ(selection_text("clipboard"), "depois");
  EXPECT_EQ(selection_text("primary"), "para o terminal");
  // Once another program holds the clipboard there is nothing of ours to offer.
  ASSERT_EQ(std::system("printf 'de outro' | xclip -selection clipboard -i"), 0);
  ASSERT_TRUE(testing::eventually([] { return selection_text("clipboard") == "de outro"; }));
  EXPECT_FALSE(writer().offer_as_primary());
  EXPECT_EQ(selection_text("primary"), "para o terminal");
}

}  // namespace
}  // namespace quorvelin::platform
