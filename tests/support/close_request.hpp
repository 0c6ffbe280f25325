#pragma once

// Asks a window to close from another X client, as a window manager's close button does.

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "platform/xcb_round_trip.hpp"

namespace quorvelin::testing {

// WM_DELETE_WINDOW straight to the client, over a connection of its own that ends only once
// the server has delivered it. Asking openbox through _NET_CLOSE_WINDOW would also test its
// own policies (which it applies to undecorated windows, and to clients it thinks slow to
// answer its pings).
inline void request_close(unsigned long window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  auto atom = [c](const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window);
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  platform::disconnect_after_round_trip(c);
}

}  // namespace quorvelin::testing
