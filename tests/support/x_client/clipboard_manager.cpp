// clipboard-manager
// Acts as a clipboard manager: owns CLIPBOARD_MANAGER and prints "ready"; on a SAVE_TARGETS
// request it fetches every target the clipboard's owner offers, answers, prints "saved",
// then owns CLIPBOARD itself with what it saved.
#include <cstdlib>
#include <string>
#include <vector>

#include "selection_owner.hpp"
#include "x11.hpp"

namespace test_client {
namespace {

// Converts the selection to a target on our window and reads the (small) answer.
bool fetch(xcb_connection_t* c, xcb_window_t window, xcb_atom_t selection, xcb_atom_t target,
           xcb_atom_t property, std::string& out, xcb_atom_t* type = nullptr) {
  xcb_convert_selection(c, window, selection, target, property, XCB_CURRENT_TIME);
  // xcb buffers requests; without the flush the loop below would wait for an answer to a question
  // never sent.
  xcb_flush(c);
  for (;;) {
    xcb_generic_event_t* event = xcb_wait_for_event(c);
    if (event == nullptr) return false;
    // The mask drops the bit that marks events sent by another client, which is how a
    // SelectionNotify normally arrives.
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
      std::free(event);
      continue;
    }
    auto* answer = reinterpret_cast<xcb_selection_notify_event_t*>(event);
    xcb_atom_t got = answer->property;
    std::free(event);
    // No property means that the owner refused this target.
    if (got == XCB_ATOM_NONE) return false;
    // The 1 deletes the property once it is read to the end, which frees the same name for the
    // next target. The length counts 4-byte units, so 1 << 24 allows 64 MiB.
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24),
        nullptr);
    if (reply == nullptr) return false;
    const char* value = static_cast<const char*>(xcb_get_property_value(reply));
    out.assign(value, value + xcb_get_property_value_length(reply));
    if (type) *type = reply->type;
    std::free(reply);
    return true;
  }
}

}  // namespace

int clipboard_manager(int, char**) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  // The window is never mapped; it exists to own selections and to receive the fetched properties.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);

  const xcb_atom_t manager = intern(c, "CLIPBOARD_MANAGER");
  const xcb_atom_t clipboard = intern(c, "CLIPBOARD");
  const xcb_atom_t save_targets = intern(c, "SAVE_TARGETS");
  const xcb_atom_t targets = intern(c, "TARGETS");
  const xcb_atom_t incr = intern(c, "INCR");
  const xcb_atom_t property = intern(c, "TOOL_FETCH");
  SelectionOwner owner(c, window);
  if (!owner.own(manager, XCB_CURRENT_TIME)) return 1;
  say("ready");
  bool owning_clipboard = false;
  // xcb_wait_for_event gives null when the connection breaks, which is what ends the loop.
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
      const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
      if (request.selection == manager && request.target == save_targets) {
        std::vector<std::pair<xcb_atom_t, std::string>> saved;
        std::string list;
        if (fetch(c, window, clipboard, targets, property, list)) {
          const auto* atoms = reinterpret_cast<const xcb_atom_t*>(list.data());
          // Atoms are 4 bytes each, so a 12-byte list names three targets.
          for (std::size_t i = 0; i < list.size() / 4; ++i) {
            std::string value;
            xcb_atom_t type = XCB_ATOM_NONE;
            // TARGETS is the list itself, not content to save.
            if (atoms[i] == targets) continue;
            // An INCR answer holds no content, only the announcement of a transfer in pieces, so
            // that target is left out. One refused target does not stop the others from being
            // saved.
            if (fetch(c, window, clipboard, atoms[i], property, value, &type) && type != incr) {
              saved.emplace_back(atoms[i], value);
            }
          }
        }
        // The answer to SAVE_TARGETS: its property when something was saved, None otherwise.
        owner.notify(request, saved.empty() ? xcb_atom_t{XCB_ATOM_NONE} : request.property);
        // Must be read before the move below, after which saved no longer tells whether there was
        // anything.
        const bool any = !saved.empty();
        owner.hold(std::move(saved));
        // The contents are handed over before ownership is taken, so the first request for
        // CLIPBOARD finds them. With nothing saved, the clipboard is left to its present owner.
        owning_clipboard = any && owner.own(clipboard, XCB_CURRENT_TIME);
        // Printed after the attempt to take ownership, and also when nothing was saved.
        say("saved");
      } else if (request.selection == clipboard && owning_clipboard) {
        owner.answer(request);
      } else {
        // Other requests get an explicit refusal, so the requestor is not left waiting.
        owner.notify(request, XCB_ATOM_NONE);
      }
    }
    std::free(event);
  }
  return 0;
}

}  // namespace test_client
