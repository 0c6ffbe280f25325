/*
 * Speaks the owner's side of the X selection protocol. own takes a selection, answer writes the
 * requested data into a property of the requestor's window and then notifies it, and advance
 * carries on the transfers that answer could only announce. The last two share outgoing_, keyed by
 * requestor window and property, so the caller must pass on PropertyNotify events as well as
 * requests.
 */
#include "selection_owner.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "x11.hpp"

namespace test_client {

SelectionOwner::SelectionOwner(xcb_connection_t* c, xcb_window_t window)
    : c_(c),
      window_(window),
      targets_(intern(c, "TARGETS")),
      timestamp_(intern(c, "TIMESTAMP")),
      incr_(intern(c, "INCR")) {}

bool SelectionOwner::own(xcb_atom_t selection, xcb_timestamp_t at) {
  xcb_set_selection_owner(c_, window_, selection, at);
  auto* reply = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr);
  const bool ours = reply && reply->owner == window_;
  std::free(reply);
  // Without a real server time, or after a failed attempt, TIMESTAMP is neither listed nor served.
  owned_since_.reset();
  if (ours && at != XCB_CURRENT_TIME) owned_since_ = at;
  return ours;
}

const std::string* SelectionOwner::find(xcb_atom_t target) const {
  for (const auto& [atom, data] : data_) {
    if (atom == target) return &data;
  }
  return nullptr;
}

void SelectionOwner::notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
  xcb_selection_notify_event_t event{};
  event.response_type = XCB_SELECTION_NOTIFY;
  event.time = request.time;
  event.requestor = request.requestor;
  event.selection = request.selection;
  event.target = request.target;
  event.property = property;
  // xcb_send_event reads 32 bytes, while the notify event has only 24; the rest goes out as zeros.
  char buffer[32] = {};
  std::memcpy(buffer, &event, sizeof event);
  xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, buffer);
  xcb_flush(c_);
}

void SelectionOwner::answer(const xcb_selection_request_event_t& request) {
  // Old requestors may name no property; ICCCM then uses the target atom as the property.
  const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
  if (request.target == targets_) {
    std::vector<xcb_atom_t> list = {targets_};
    if (owned_since_) list.push_back(timestamp_);
    for (const auto& entry : data_) list.push_back(entry.first);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(list.size()), list.data());
    notify(request, property);
    return;
  }
  if (request.target == timestamp_ && owned_since_) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER,
                        32, 1, &*owned_since_);
    notify(request, property);
    return;
  }
  const std::string* data = find(request.target);
  if (!data) {
    notify(request, XCB_ATOM_NONE);
    return;
  }
  if (piece_size_ > 0 && data->size() > piece_size_) {
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    // Without this mask the requestor's deletions would raise no event here and advance would
    // never run.
    xcb_change_window_attributes(c_, request.requestor, XCB_CW_EVENT_MASK, mask);
    const auto size = static_cast<std::uint32_t>(data->size());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_, 32, 1,
                        &size);
    // Keeps its own copy of the data; a new request for the same window and property starts again
    // from byte 0.
    outgoing_[{request.requestor, property}] = Outgoing{request.target, *data};
    notify(request, property);
    return;
  }
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                      static_cast<std::uint32_t>(data->size()), data->data());
  notify(request, property);
}

void SelectionOwner::advance(const xcb_property_notify_event_t& event) {
  // Writing a piece raises an event too; only a deletion says the requestor has read it.
  if (event.state != XCB_PROPERTY_DELETE) return;
  auto found = outgoing_.find({event.window, event.atom});
  if (found == outgoing_.end()) return;
  Outgoing& transfer = found->second;
  // With 10 bytes and a piece size of 4 the calls send 4, 4, 2 and 0; the empty piece ends the
  // transfer.
  const std::size_t piece = std::min(piece_size_, transfer.data.size() - transfer.sent);
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, event.window, event.atom, transfer.type, 8,
                      static_cast<std::uint32_t>(piece), transfer.data.data() + transfer.sent);
  xcb_flush(c_);
  transfer.sent += piece;
  const bool finished = piece == 0;
  if (finished) outgoing_.erase(found);
  if (report_pieces_) say(finished ? "done" : "piece");
}

}  // namespace test_client
