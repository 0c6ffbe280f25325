// own-clipboard [--hang] [--delay MS] [--data-delay MS] [--report-requests] [--incr BYTES]
//               [--piece-delay MS] TARGET=FILE...
// Owns CLIPBOARD with the given targets, for tests that need an owner that xclip cannot
// play: several targets at once, an owner that never answers or answers late, incremental
// transfers. Prints "ready" once the selection is owned, then serves until it loses the
// selection. --hang answers no request. --delay holds every answer back for MS
// milliseconds, --data-delay only the answers for the data targets (TARGETS and TIMESTAMP
// come at once), as a program that makes its data on request does: it serves nothing else
// meanwhile. --report-requests prints "asked TARGET" for each request as it comes. With
// --incr, data longer than BYTES goes out in pieces of BYTES (INCR), each --piece-delay MS
// after it was asked for, and each piece sent is printed as "piece", the closing empty one
// as "done".
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/xcb_round_trip.hpp"
#include "selection_owner.hpp"
#include "x11.hpp"

namespace test_client {

namespace {

std::string atom_name(xcb_connection_t* c, xcb_atom_t atom) {
  auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
  if (!reply) return "?";
  std::string name(xcb_get_atom_name_name(reply),
                   static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
  std::free(reply);
  return name;
}

}  // namespace

int own_clipboard(int argc, char** argv) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_prefetch_maximum_request_length(c);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);

  SelectionOwner owner(c, window);
  owner.set_report_pieces(true);
  bool hang = false;
  bool report_requests = false;
  std::chrono::milliseconds delay{0}, data_delay{0}, piece_delay{0};
  std::vector<std::pair<xcb_atom_t, std::string>> data;
  for (int i = 0; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--hang") {
      hang = true;
      continue;
    }
    if (argument == "--report-requests") {
      report_requests = true;
      continue;
    }
    if ((argument == "--delay" || argument == "--data-delay" || argument == "--piece-delay") &&
        i + 1 < argc) {
      auto& which = argument == "--delay"        ? delay
                    : argument == "--data-delay" ? data_delay
                                                 : piece_delay;
      which = std::chrono::milliseconds(std::strtoul(argv[++i], nullptr, 10));
      continue;
    }
    if (argument == "--incr" && i + 1 < argc) {
      owner.set_piece_size(std::strtoul(argv[++i], nullptr, 10));
      continue;
    }
    auto equals = argument.find('=');
    if (equals == std::string::npos) return 2;
    data.emplace_back(intern(c, argument.substr(0, equals)),
                      read_file(argument.substr(equals + 1)));
  }
  owner.hold(std::move(data));

  const xcb_atom_t targets = intern(c, "TARGETS"), timestamp = intern(c, "TIMESTAMP");
  if (!owner.own(intern(c, "CLIPBOARD"), XCB_CURRENT_TIME)) return 1;
  say("ready");
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    const auto type = event->response_type & 0x7f;
    if (type == XCB_SELECTION_CLEAR) {
      std::free(event);
      // The answer to a request served just before must still reach its requestor.
      quorvelin::platform::disconnect_after_round_trip(c);
      return 0;
    }
    if (type == XCB_SELECTION_REQUEST) {
      const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
      if (report_requests) say("asked " + atom_name(c, request.target));
      const bool data = request.target != targets && request.target != timestamp;
      std::this_thread::sleep_for(delay + (data ? data_delay : std::chrono::milliseconds(0)));
      if (!hang) owner.answer(request);
    }
    if (type == XCB_PROPERTY_NOTIFY) {
      const auto& notify = *reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (notify.state == XCB_PROPERTY_DELETE) std::this_thread::sleep_for(piece_delay);
      owner.advance(notify);
    }
    std::free(event);
  }
  return 0;
}

}  // namespace test_client
