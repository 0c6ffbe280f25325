// app [--title TITLE]
// Another application for the capture tests. It opens a titled window, waits until the
// window manager has made it the active window, prints "ready", then obeys lines on stdin:
//   offer TARGET FILE [TARGET FILE ...]  own CLIPBOARD with these targets and contents;
//                                        prints "owned NANOSECONDS" (CLOCK_MONOTONIC)
//   activate                             asks to be the active window again; prints "ready"
//   quit
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/xcb_round_trip.hpp"
#include "selection_owner.hpp"
#include "x11.hpp"

namespace test_client {
namespace {

xcb_connection_t* connection;
xcb_screen_t* screen;
xcb_window_t window;
SelectionOwner* owner;
xcb_atom_t time_property;
xcb_timestamp_t owned_since = XCB_CURRENT_TIME;
bool mapped = false;  // by the window manager, which then manages the window

void set_text_property(xcb_atom_t property, xcb_atom_t type, const std::string& text) {
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                      static_cast<std::uint32_t>(text.size()), text.data());
}

xcb_window_t active_window() {
  auto reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, screen->root, intern(connection, "_NET_ACTIVE_WINDOW"),
                       XCB_ATOM_WINDOW, 0, 1),
      nullptr);
  xcb_window_t active = XCB_WINDOW_NONE;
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
  event.type = intern(connection, "_NET_ACTIVE_WINDOW");
  event.data.data32[0] = 2;  // from a pager: honoured at once
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
}

// Waits up to five seconds for the window manager to make the window the active one.
bool wait_until_active() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (active_window() != window) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Handles waiting events; returns the time of the notification of our own time probe when it
// came. Other property changes on our window (the window manager sets several when it maps
// and activates it) carry older times, and two of them often share one: taking such a time
// would give two offers the same ownership time, which readers rightly take for one change.
xcb_timestamp_t pump_events() {
  xcb_timestamp_t stamp = XCB_CURRENT_TIME;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
    switch (event->response_type & 0x7f) {
      case XCB_SELECTION_REQUEST:
        owner->answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
        break;
      case XCB_SELECTION_CLEAR:
        owner->hold({});
        break;
      case XCB_MAP_NOTIFY:
        mapped = true;
        break;
      case XCB_PROPERTY_NOTIFY: {
        auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (property->window == window && property->atom == time_property) stamp = property->time;
        break;
      }
      default:
        break;
    }
    std::free(event);
  }
  return stamp;
}

// Waits up to five seconds for the window's MapNotify.
bool wait_until_mapped() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!mapped) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
    poll(&fd, 1, 10);
    pump_events();
  }
  return true;
}

// A real server time: append nothing to a property of ours and read the notification.
xcb_timestamp_t server_time() {
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, time_property, XCB_ATOM_STRING, 8,
                      0, nullptr);
  xcb_flush(connection);
  for (int i = 0; i < 2000; ++i) {
    pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
    poll(&fd, 1, 5);
    if (xcb_timestamp_t stamp = pump_events(); stamp != XCB_CURRENT_TIME) return stamp;
  }
  return XCB_CURRENT_TIME;
}

// Ends without losing an answer just sent to a requestor.
int quit() {
  quorvelin::platform::disconnect_after_round_trip(connection);
  return 0;
}

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

bool offer(std::istringstream& words) {
  std::vector<std::pair<xcb_atom_t, std::string>> next;
  std::string target, path;
  while (words >> target >> path) {
    if (access(path.c_str(), R_OK) != 0) return false;
    next.emplace_back(intern(connection, target), read_file(path));
  }
  owner->hold(std::move(next));
  // Each offer is a change of its own, as a real application's copies are: a time of its own.
  xcb_timestamp_t at = server_time();
  for (int wait = 0; at != XCB_CURRENT_TIME && at == owned_since && wait < 50; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    at = server_time();
  }
  if (at == XCB_CURRENT_TIME) return false;
  const std::int64_t taken = monotonic_ns();
  if (!owner->own(intern(connection, "CLIPBOARD"), at)) return false;
  owned_since = at;
  say("owned " + std::to_string(taken));
  return true;
}

}  // namespace

int other_app(int argc, char** argv) {
  std::string title = "clipboard helper";
  for (int i = 0; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--title") == 0) title = argv[i + 1];
  }
  connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return 2;
  screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;

  window = xcb_generate_id(connection);
  const std::uint32_t values[] = {screen->white_pixel,
                                  XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 50, 50, 400, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  SelectionOwner selection_owner(connection, window);
  owner = &selection_owner;
  time_property = intern(connection, "QUORVELIN_TEST_TIME");
  set_text_property(intern(connection, "_NET_WM_NAME"), intern(connection, "UTF8_STRING"), title);
  set_text_property(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  set_text_property(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, host);
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, intern(connection, "_NET_WM_PID"),
                      XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_map_window(connection, window);
  xcb_flush(connection);
  // Asked once the window manager has mapped it: a request for a window it does not manage
  // yet would go unheard.
  if (!wait_until_mapped()) {
    say("not-mapped");
    return 3;
  }
  request_activation();
  if (!wait_until_active()) {
    say("not-active");
    return 3;
  }
  say("ready");

  std::string pending;
  for (;;) {
    // Events that xcb already read while waiting for a reply are not signalled on the
    // socket again: handle them before sleeping.
    pump_events();
    pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {0, POLLIN, 0}};
    poll(fds, 2, 100);
    pump_events();
    if (xcb_connection_has_error(connection)) return 4;
    if (!(fds[1].revents & (POLLIN | POLLHUP))) continue;
    char buffer[4096];
    ssize_t got = read(0, buffer, sizeof buffer);
    if (got <= 0) return quit();
    pending.append(buffer, static_cast<std::size_t>(got));
    for (auto newline = pending.find('\n'); newline != std::string::npos;
         newline = pending.find('\n')) {
      std::istringstream words(pending.substr(0, newline));
      pending.erase(0, newline + 1);
      std::string command;
      words >> command;
      if (command == "quit") return quit();
      if (command == "offer") {
        if (!offer(words)) say("failed");
      } else if (command == "activate") {
        request_activation();
        say(wait_until_active() ? "ready" : "not-active");
      }
    }
  }
}

}  // namespace test_client
