#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/x11/clip_connection.hpp"

namespace quorvelin::platform::clip {

struct TransferOptions {
  // The time of the conversion: an owner that did not own the selection then may refuse.
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  // Never more than this many bytes are taken from the owner.
  std::size_t max_bytes = 0;
  // On excess, keep the first max_bytes bytes (otherwise the excess ends the transfer
  // without reading on).
  bool keep_prefix = false;
  // Waits for the owner's answer and, in an incremental transfer, for each piece (the wait
  // starts again with every piece). Programs that make the data on request, over a slow
  // link or a virtual machine's bridge, take seconds; common toolkits wait this long too.
  std::chrono::milliseconds answer_timeout{5000};
  std::chrono::milliseconds piece_timeout{5000};
  // Asked a few times a second while waiting: true ends the wait (as timed_out), for a
  // caller that no longer wants the data, such as a clipboard that has moved on.
  std::function<bool()> give_up;
  // Called with all bytes received so far whenever more arrived; false ends the transfer.
  std::function<bool(std::span<const std::uint8_t>)> keep_going;
};

struct Transfer {
  enum class Outcome {
    complete,   // every byte
    refused,    // the owner answered that it cannot convert
    timed_out,  // the owner did not answer, or stopped in the middle, or give_up said so
    too_large,  // more than max_bytes (bytes holds the prefix when keep_prefix)
    stopped,    // keep_going said so; bytes holds what had arrived
    failed,     // the connection broke or a request failed
  };
  Outcome outcome = Outcome::failed;
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::vector<std::uint8_t> bytes;
};

struct TransferAtoms {
  xcb_atom_t incr = XCB_ATOM_NONE;
  xcb_atom_t property = XCB_ATOM_NONE;  // where owners put the data, on our window
};

// Converts selections on windows made for one transfer each, so that a late or abandoned
// owner cannot disturb the next transfer; incremental (INCR) transfers included.
class Requestor {
 public:
  Requestor(Connection& connection, TransferAtoms atoms) : connection_(connection), atoms_(atoms) {}
  ~Requestor();
  Requestor(const Requestor&) = delete;
  Requestor& operator=(const Requestor&) = delete;

  Transfer convert(xcb_atom_t selection, xcb_atom_t target, const TransferOptions& options);

 private:
  Transfer receive_pieces(xcb_window_t window, xcb_atom_t property, std::size_t announced,
                          const TransferOptions& options, bool& abandoned);
  // The next event before the deadline; none at the deadline, when the connection broke or
  // when the caller gives up.
  Owned<xcb_generic_event_t> next_event(Clock::time_point deadline, const TransferOptions& options);
  // A transfer given up midway keeps its window: an owner that still writes to it, or
  // waits for it, must not meet a vanished window (programs on Xlib's default error
  // handler end on that). Only the oldest few are destroyed.
  void park(xcb_window_t window);

  Connection& connection_;
  TransferAtoms atoms_;
  std::vector<xcb_window_t> parked_;
};

}  // namespace quorvelin::platform::clip
