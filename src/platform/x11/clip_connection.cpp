/*
 * Opens an XCB connection to the X server and wraps the basic requests on it: atoms, windows,
 * selection owners and a timed wait for events. Opening yields either a working connection with
 * the root window of the default screen or nullptr, and the destructor disconnects. A failed reply
 * shows up as XCB_ATOM_NONE or XCB_WINDOW_NONE, not as an error.
 */
#include "platform/x11/clip_connection.hpp"

#include <poll.h>

namespace quorvelin::platform::clip {

std::unique_ptr<Connection> Connection::open() {
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (connection == nullptr) return nullptr;
  if (xcb_connection_has_error(connection) != 0) {
    // A failed xcb_connect still returns an object, which has to be released.
    xcb_disconnect(connection);
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    return nullptr;
  }
  // Large properties go out as one request when the server takes big requests.
  xcb_prefetch_maximum_request_length(connection);
  return std::unique_ptr<Connection>(new Connection(connection, screens.data->root));
}

Connection::~Connection() {
  xcb_disconnect(connection_);
}

std::vector<xcb_atom_t> Connection::intern(const std::vector<std::string_view>& names) {
  std::vector<xcb_intern_atom_cookie_t> cookies;
  cookies.reserve(names.size());
  for (auto name : names) {
    cookies.push_back(
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()));
  }
  std::vector<xcb_atom_t> atoms;
  atoms.reserve(names.size());
  // All requests are queued before the first reply is awaited, which saves a round trip per name.
  // Atoms keep the order of names, a failed one holding its place.
  for (auto cookie : cookies) {
    Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    atoms.push_back(reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
  }
  return atoms;
}

Owned<xcb_generic_event_t> Connection::next_event(Clock::time_point deadline) {
  // Requests still in the output buffer must go out first, or the wait could be for an answer to
  // something never sent.
  xcb_flush(connection_);
  for (;;) {
    if (auto* event = xcb_poll_for_event(connection_)) return Owned<xcb_generic_event_t>(event);
    if (broken()) return nullptr;
    auto now = Clock::now();
    if (now >= deadline) return nullptr;
    // Rounded up: a remainder under 1 ms would otherwise become a timeout of 0 and spin until the
    // deadline.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd descriptor{fd(), POLLIN, 0};
    poll(&descriptor, 1, static_cast<int>(wait));
  }
}

xcb_window_t Connection::create_window(std::uint32_t event_mask) {
  xcb_window_t window = xcb_generate_id(connection_);
  const std::uint32_t values[] = {event_mask};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
  // The id is made on the client side, so nothing waits for the server here; a refusal arrives
  // later among the events.
  return window;
}

xcb_window_t Connection::selection_owner(xcb_atom_t selection) {
  Owned<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, selection), nullptr));
  return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
}

}  // namespace quorvelin::platform::clip
