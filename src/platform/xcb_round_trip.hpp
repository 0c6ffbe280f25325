#pragma once

#include <xcb/xcb.h>

#include <cstdlib>

namespace quorvelin::platform {

// Waits until the X server has handled every request sent so far on the connection: one
// request with a reply, which the server answers only after everything before it.
inline void round_trip(xcb_connection_t* connection) {
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Ends a connection without losing what it sent. libxcb's disconnect shuts the socket down,
// and the server drops the requests it had not yet read from it (a client message just
// flushed, a property change, a selection notify), so a round trip goes first.
inline void disconnect_after_round_trip(xcb_connection_t* connection) {
  if (connection == nullptr) return;
  if (xcb_connection_has_error(connection) == 0) round_trip(connection);
  xcb_disconnect(connection);
}

}  // namespace quorvelin::platform
