#include "platform/x11/clip_transfer.hpp"

#include <algorithm>
#include <cstring>

namespace quorvelin::platform::clip {
namespace {

// What is read of a property before deciding how to read the rest: enough for the PNG
// and BMP headers.
constexpr std::uint32_t kPeekBytes = 256;

using Outcome = Transfer::Outcome;

constexpr std::size_t kMaxParked = 16;

// How often a caller is asked whether it still wants the data while the owner is awaited.
constexpr auto kGiveUpCheck = std::chrono::milliseconds(25);

std::size_t value_bytes(const xcb_get_property_reply_t* reply) {
  return static_cast<std::size_t>(xcb_get_property_value_length(reply));
}

// Offsets and lengths count 32-bit words, while the sizes in replies count bytes. Any type is
// accepted, since the type is how convert recognises INCR. A null result covers a refused request
// and a lost connection alike.
Owned<xcb_get_property_reply_t> get_property(Connection& connection, bool remove,
                                             xcb_window_t window, xcb_atom_t property,
                                             std::uint32_t offset_words,
                                             std::uint32_t length_words) {
  auto* c = connection.get();
  return Owned<xcb_get_property_reply_t>(xcb_get_property_reply(
      c,
      xcb_get_property(c, remove ? 1 : 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset_words,
                       length_words),
      nullptr));
}

// The cap matters because requests are rounded up to whole words and can bring a few bytes more
// than wanted.
void append(std::vector<std::uint8_t>& bytes, const xcb_get_property_reply_t* reply,
            std::size_t at_most) {
  const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
  std::size_t length = std::min(value_bytes(reply), at_most);
  bytes.insert(bytes.end(), data, data + length);
}

bool wants_more(const TransferOptions& options, const Transfer& transfer) {
  return !options.keep_going || options.keep_going(transfer.bytes);
}

}  // namespace

Requestor::~Requestor() {
  for (auto window : parked_) xcb_destroy_window(connection_.get(), window);
  xcb_flush(connection_.get());
}

void Requestor::park(xcb_window_t window) {
  parked_.push_back(window);
  if (parked_.size() > kMaxParked) {
    xcb_destroy_window(connection_.get(), parked_.front());
    parked_.erase(parked_.begin());
  }
}

Owned<xcb_generic_event_t> Requestor::next_event(Clock::time_point deadline,
                                                 const TransferOptions& options) {
  if (!options.give_up) return connection_.next_event(deadline);
  for (;;) {
    const auto slice = std::min(deadline, Clock::now() + kGiveUpCheck);
    if (auto event = connection_.next_event(slice)) return event;
    if (connection_.broken() || Clock::now() >= deadline || options.give_up()) return nullptr;
  }
}

Transfer Requestor::convert(xcb_atom_t selection, xcb_atom_t target,
                            const TransferOptions& options) {
  auto* c = connection_.get();
  const xcb_window_t window = connection_.create_window(XCB_EVENT_MASK_PROPERTY_CHANGE);
  bool abandoned = true;  // until the owner is known to be done with the window
  struct Guard {
    Requestor& requestor;
    xcb_window_t window;
    bool& abandoned;
    ~Guard() {
      if (abandoned) {
        requestor.park(window);
      } else {
        xcb_destroy_window(requestor.connection_.get(), window);
      }
      xcb_flush(requestor.connection_.get());
    }
  } guard{*this, window, abandoned};

  Transfer transfer;
  xcb_convert_selection(c, window, selection, target, atoms_.property, options.time);
  const auto deadline = Clock::now() + options.answer_timeout;
  xcb_atom_t property = XCB_ATOM_NONE;
  for (bool answered = false; !answered;) {
    auto event = next_event(deadline, options);
    if (!event) {
      transfer.outcome = connection_.broken() ? Outcome::failed : Outcome::timed_out;
      return transfer;
    }
    if (event_type(event.get()) != XCB_SELECTION_NOTIFY) continue;
    auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
    if (notify->requestor != window) continue;
    answered = true;
    property = notify->property;
  }
  abandoned = false;
  if (property == XCB_ATOM_NONE) {
    transfer.outcome = Outcome::refused;
    return transfer;
  }
  // Owners are expected to use the property we named; one that picked another is read
  // from there all the same.
  auto first = get_property(connection_, false, window, property, 0, kPeekBytes / 4);
  if (!first) {
    transfer.outcome = Outcome::failed;
    return transfer;
  }
  if (first->type == atoms_.incr) {
    // The announcement holds a lower bound of the size: room is made for it at once, so
    // that growing never holds twice the data.
    std::size_t announced = 0;
    if (first->format == 32 && xcb_get_property_value_length(first.get()) >= 4) {
      std::uint32_t bound = 0;
      std::memcpy(&bound, xcb_get_property_value(first.get()), 4);
      announced = std::min<std::size_t>(bound, options.max_bytes);
    }
    return receive_pieces(window, property, announced, options, abandoned);
  }
  if (first->type == XCB_ATOM_NONE) {  // the owner announced a property it never wrote
    transfer.outcome = Outcome::refused;
    return transfer;
  }

  transfer.type = first->type;
  transfer.format = first->format;
  const std::size_t peeked = value_bytes(first.get());
  const std::size_t total = peeked + first->bytes_after;
  transfer.bytes.reserve(std::min(total, options.max_bytes));
  append(transfer.bytes, first.get(), std::min(peeked, options.max_bytes));
  if (first->bytes_after == 0 && peeked <= options.max_bytes) {
    transfer.outcome = wants_more(options, transfer) ? Outcome::complete : Outcome::stopped;
    return transfer;
  }
  if (!wants_more(options, transfer)) {
    transfer.outcome = Outcome::stopped;
    return transfer;
  }
  const bool fits = total <= options.max_bytes;
  if (!fits && !options.keep_prefix) {
    transfer.outcome = Outcome::too_large;
    return transfer;
  }
  const std::size_t wanted = std::min(total, options.max_bytes);
  if (wanted > transfer.bytes.size()) {
    const std::size_t rest = wanted - transfer.bytes.size();
    const auto words = static_cast<std::uint32_t>((rest + 3) / 4);
    auto reply = get_property(connection_, false, window, property, kPeekBytes / 4, words);
    if (!reply) {
      transfer.outcome = Outcome::failed;
      return transfer;
    }
    append(transfer.bytes, reply.get(), rest);
  }
  if (!fits) {
    transfer.outcome = Outcome::too_large;
    return transfer;
  }
  transfer.outcome = wants_more(options, transfer) ? Outcome::complete : Outcome::stopped;
  return transfer;
}

// The rest of an incremental transfer, after the owner announced it with INCR. Each piece
// is deleted only once it is wanted, since the deletion asks the owner for the next one.
Transfer Requestor::receive_pieces(xcb_window_t window, xcb_atom_t property, std::size_t announced,
                                   const TransferOptions& options, bool& abandoned) {
  Transfer transfer;
  transfer.bytes.reserve(announced);
  abandoned = true;
  xcb_delete_property(connection_.get(), window, property);
  for (;;) {
    // An owner that goes on sending is waited for; only a pause between pieces ends it.
    const auto deadline = Clock::now() + options.piece_timeout;
    bool arrived = false;
    while (!arrived) {
      auto event = next_event(deadline, options);
      if (!event) {
        transfer.outcome = connection_.broken() ? Outcome::failed : Outcome::timed_out;
        return transfer;
      }
      if (event_type(event.get()) != XCB_PROPERTY_NOTIFY) continue;
      auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
      arrived = notify->window == window && notify->atom == property &&
                notify->state == XCB_PROPERTY_NEW_VALUE;
    }
    const std::size_t room = options.max_bytes - transfer.bytes.size();
    const auto words = static_cast<std::uint32_t>(std::min<std::size_t>(room / 4 + 1, UINT32_MAX));
    auto reply = get_property(connection_, false, window, property, 0, words);
    if (!reply) {
      transfer.outcome = Outcome::failed;
      return transfer;
    }
    const std::size_t piece = value_bytes(reply.get());
    if (piece == 0 && reply->bytes_after == 0) {
      xcb_delete_property(connection_.get(), window, property);
      abandoned = false;
      transfer.outcome = Outcome::complete;
      return transfer;
    }
    if (transfer.type == XCB_ATOM_NONE) {
      transfer.type = reply->type;
      transfer.format = reply->format;
    }
    if (reply->bytes_after > 0 || piece > room) {
      if (options.keep_prefix) append(transfer.bytes, reply.get(), room);
      transfer.outcome = Outcome::too_large;
      return transfer;
    }
    append(transfer.bytes, reply.get(), piece);
    if (!wants_more(options, transfer)) {
      transfer.outcome = Outcome::stopped;
      return transfer;
    }
    xcb_delete_property(connection_.get(), window, property);
  }
}

}  // namespace quorvelin::platform::clip
