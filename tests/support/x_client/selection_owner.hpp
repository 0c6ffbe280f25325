#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_client {

// Owns a selection from a window of ours and answers requestors: TARGETS, TIMESTAMP (when
// the selection was taken at a real server time) and the targets it holds; data longer than
// the piece size goes out incrementally (INCR). Anything else is refused.
class SelectionOwner {
 public:
  SelectionOwner(xcb_connection_t* c, xcb_window_t window);

  // What is served, in this order in TARGETS; replaces what was held.
  void hold(std::vector<std::pair<xcb_atom_t, std::string>> data) { data_ = std::move(data); }
  // 0: never incremental.
  void set_piece_size(std::size_t bytes) { piece_size_ = bytes; }
  // Each piece sent prints "piece", the closing empty one "done".
  void set_report_pieces(bool report) { report_pieces_ = report; }

  // Takes the selection at that time (XCB_CURRENT_TIME, or a real server time that TIMESTAMP
  // then answers); true when the server has our window as the owner afterwards.
  bool own(xcb_atom_t selection, xcb_timestamp_t at);

  // Answers a SelectionRequest.
  void answer(const xcb_selection_request_event_t& request);
  // Tells the requestor that the answer is in that property of its window (None: refused).
  void notify(const xcb_selection_request_event_t& request, xcb_atom_t property);
  // Sends the next piece of an incremental transfer when the requestor deleted the last one.
  void advance(const xcb_property_notify_event_t& event);

 private:
  const std::string* find(xcb_atom_t target) const;

  struct Outgoing {
    xcb_atom_t type;
    std::string data;
    std::size_t sent = 0;
  };

  xcb_connection_t* c_;
  xcb_window_t window_;
  xcb_atom_t targets_;
  xcb_atom_t timestamp_;
  xcb_atom_t incr_;
  std::vector<std::pair<xcb_atom_t, std::string>> data_;
  std::optional<xcb_timestamp_t> owned_since_;
  std::size_t piece_size_ = 0;
  bool report_pieces_ = false;
  std::map<std::pair<xcb_window_t, xcb_atom_t>, Outgoing> outgoing_;
};

}  // namespace test_client
