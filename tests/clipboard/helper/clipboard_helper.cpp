// A small X application for the capture tests. It opens a titled window, waits until the
// window manager has made it the active window, prints "ready", then obeys lines on stdin:
//   offer TARGET FILE [TARGET FILE ...]  own CLIPBOARD with these targets and contents;
//                                        prints "owned NANOSECONDS" (CLOCK_MONOTONIC)
//   activate                             asks to be the active window again; prints "ready"
//   quit
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/xcb_round_trip.hpp"

namespace {

xcb_connection_t* connection;
xcb_screen_t* screen;
xcb_window_t window;

// Asks the server for the atom and waits for the reply, creating the atom if it does not exist
// yet. Gives XCB_ATOM_NONE when no reply comes. The wait can make xcb read events into its own
// queue, where poll() on the socket no longer shows them.
xcb_atom_t atom(const std::string& name) {
  auto reply = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
      nullptr);
  xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return value;
}

struct Offer {
  xcb_atom_t target;
  std::vector<char> data;
};
// What answer() serves. offer() replaces the whole list, and losing the selection empties it.
std::vector<Offer> offers;
// Server time of the latest claim on the selection, also handed out to whoever asks for TIMESTAMP.
xcb_timestamp_t owned_since = XCB_CURRENT_TIME;

void set_text_property(xcb_atom_t property, xcb_atom_t type, const std::string& text) {
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                      static_cast<std::uint32_t>(text.size()), text.data());
}

xcb_window_t active_window() {
  auto reply =
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, 0, screen->root,
                                              atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
                             nullptr);
  xcb_window_t active = XCB_WINDOW_NONE;
  // Exactly one 32-bit window id is expected. A missing property has length 0 and leaves the
  // result at XCB_WINDOW_NONE.
  if (reply && xcb_get_property_value_length(reply) == 4) {
    active = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
  }
  std::free(reply);
  return active;
}

void request_activation() {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom("_NET_ACTIVE_WINDOW");
  event.data.data32[0] = 2;  // from a pager: honoured at once
  event.data.data32[1] = XCB_CURRENT_TIME;
  // Sent to the root window with the substructure masks, because that is where a window manager
  // listens for such requests.
  xcb_send_event(connection, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
}

// Polls up to 500 times with 10 ms pauses, so at least five seconds pass before it gives up.
bool wait_until_active() {
  for (int i = 0; i < 500; ++i) {
    if (active_window() == window) return true;
    // The first request goes out at i = 10, which leaves the window manager about 100 ms to
    // activate the window by itself. It is repeated at 60, 110 and so on up to 460, in case an
    // earlier one had no effect.
    if (i % 50 == 10) request_activation();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void answer(const xcb_selection_request_event_t& request) {
  // Old clients may name no property; the convention is then to store the answer under the
  // target's own atom.
  xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
  bool served = false;
  if (request.target == atom("TARGETS")) {
    // TARGETS and TIMESTAMP are answered by the helper itself, so they are listed even when
    // nothing is on offer.
    std::vector<xcb_atom_t> targets = {atom("TARGETS"), atom("TIMESTAMP")};
    for (const auto& offer : offers) targets.push_back(offer.target);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                        XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(targets.size()),
                        targets.data());
    served = true;
  } else if (request.target == atom("TIMESTAMP")) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                        XCB_ATOM_INTEGER, 32, 1, &owned_since);
    served = true;
  } else {
    // The loop does not stop at the first match. If one target was offered twice, the second write
    // replaces the first and the later file is what the requestor reads.
    for (const auto& offer : offers) {
      if (offer.target != request.target) continue;
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                          offer.target, 8, static_cast<std::uint32_t>(offer.data.size()),
                          offer.data.data());
      served = true;
    }
  }
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  // No property means refusal, as for a target that is not on offer. The notification follows the
  // property write on the same connection, so the data is in place when the requestor hears of it.
  notify.property = served ? property : xcb_atom_t{XCB_ATOM_NONE};
  xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
  xcb_flush(connection);
}

// Handles waiting events; returns the time of a PropertyNotify on our window when one came.
xcb_timestamp_t pump_events() {
  xcb_timestamp_t stamp = XCB_CURRENT_TIME;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
    // The top bit only marks events sent by another client with SendEvent; without the mask those
    // would match no case.
    switch (event->response_type & 0x7f) {
      case XCB_SELECTION_REQUEST:
        answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
        break;
      // Another client has taken the selection, so the old contents must no longer be served.
      case XCB_SELECTION_CLEAR:
        offers.clear();
        break;
      case XCB_PROPERTY_NOTIFY: {
        auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (property->window == window) stamp = property->time;
        break;
      }
      default:
        break;
    }
    std::free(event);
  }
  return stamp;
}

// A real server time: append nothing to a property of ours and read the notification.
xcb_timestamp_t server_time() {
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, atom("QUORVELIN_TEST_TIME"),
                      XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(connection);
  // Each quiet round lasts 5 ms, about ten seconds in all. The queue is pumped even when poll()
  // times out, since xcb may already hold the event. Selection requests that arrive meanwhile are
  // answered too.
  for (int i = 0; i < 2000; ++i) {
    pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
    poll(&fd, 1, 5);
    // XCB_CURRENT_TIME is zero, so it can stand for "no notification yet".
    if (xcb_timestamp_t stamp = pump_events(); stamp != XCB_CURRENT_TIME) return stamp;
  }
  return XCB_CURRENT_TIME;
}

// Ends without losing an answer just sent to a requestor.
int quit() {
  quorvelin::platform::disconnect_after_round_trip(connection);
  return 0;
}

// Seconds and nanoseconds in one number: 3 s and 5 ns give 3000000005. This clock is shared by the
// processes of one machine, so another process can compare its own reading with it.
std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

bool offer(std::istringstream& words) {
  // Filled aside first, so an unreadable file returns false with the current offer and ownership
  // untouched. Words are split at blanks, so a path cannot contain any, and a last target without
  // a file is dropped.
  std::vector<Offer> next;
  std::string target, path;
  while (words >> target >> path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    next.push_back({atom(target), std::vector<char>(std::istreambuf_iterator<char>(file), {})});
  }
  offers = std::move(next);
  owned_since = server_time();
  const xcb_atom_t clipboard = atom("CLIPBOARD");
  xcb_set_selection_owner(connection, window, clipboard, owned_since);
  xcb_flush(connection);
  // Taken once the request has been flushed but before waiting for the confirmation, so that the
  // round trip below does not count.
  const std::int64_t at = monotonic_ns();
  auto reply = xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, clipboard), nullptr);
  // The server silently ignores a claim whose time is out of range, so only asking for the owner
  // shows whether it worked.
  const bool ours = reply && reply->owner == window;
  std::free(reply);
  if (ours) std::cout << "owned " << at << std::endl;
  return ours;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = "clipboard helper";
  // Stopping one short of the end guarantees a value after --title. When it is given twice, the
  // last one counts.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--title") == 0) title = argv[i + 1];
  }
  connection = xcb_connect(nullptr, nullptr);
  // xcb_connect() does not return null on failure, so the connection has to be asked for its error
  // state.
  if (xcb_connection_has_error(connection)) return 2;
  screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;

  window = xcb_generate_id(connection);
  // Values must follow the order of the mask bits, background pixel before event mask. Without the
  // property events server_time() would never get its notification.
  const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 50, 50, 400, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  // The properties are set before the window is mapped, so the window manager finds them when it
  // first handles the window.
  set_text_property(atom("_NET_WM_NAME"), atom("UTF8_STRING"), title);
  set_text_property(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
  char host[256] = {};
  // The last byte stays zero, so a host name that was cut short is still terminated.
  gethostname(host, sizeof host - 1);
  set_text_property(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, host);
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
                      XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_map_window(connection, window);
  xcb_flush(connection);

  if (!wait_until_active()) {
    std::cout << "not-active" << std::endl;
    return 3;
  }
  // std::endl also flushes. Written to a pipe, the line would otherwise sit in the buffer while
  // the reader waits for it.
  std::cout << "ready" << std::endl;

  std::string pending;
  for (;;) {
    // Events that xcb already read while waiting for a reply are not signalled on the
    // socket again: handle them before sleeping.
    pump_events();
    pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {0, POLLIN, 0}};
    poll(fds, 2, 100);
    pump_events();
    if (xcb_connection_has_error(connection)) return 4;
    // POLLHUP counts as well: when the other end closes stdin, read() returns 0 and the helper
    // quits instead of running on.
    if (!(fds[1].revents & (POLLIN | POLLHUP))) continue;
    char buffer[4096];
    ssize_t got = read(0, buffer, sizeof buffer);
    if (got <= 0) return quit();
    pending.append(buffer, static_cast<std::size_t>(got));
    // One read can hold several commands or part of one. After "activate\nqu" the first line runs
    // and "qu" stays in pending until the rest arrives.
    for (auto newline = pending.find('\n'); newline != std::string::npos;
         newline = pending.find('\n')) {
      std::istringstream words(pending.substr(0, newline));
      pending.erase(0, newline + 1);
      std::string command;
      words >> command;
      if (command == "quit") return quit();
      if (command == "offer") {
        if (!offer(words)) std::cout << "failed" << std::endl;
      } else if (command == "activate") {
        request_activation();
        std::cout << (wait_until_active() ? "ready" : "not-active") << std::endl;
      }
    }
  }
}
