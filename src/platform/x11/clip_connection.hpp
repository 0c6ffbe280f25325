#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace quorvelin::platform::clip {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// A reply or event from XCB, which the caller frees.
template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

using Clock = std::chrono::steady_clock;

// One XCB connection, used by one thread only. Errors of requests come back as replies or
// as events of type 0, never through a process-wide handler.
class Connection {
 public:
  // nullptr when no X display can be reached.
  static std::unique_ptr<Connection> open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return root_; }
  int fd() const { return xcb_get_file_descriptor(connection_); }
  bool broken() const { return xcb_connection_has_error(connection_) != 0; }

  // The atoms of the names, in the same order, interned in one round trip (XCB_ATOM_NONE
  // for a name the server refused).
  std::vector<xcb_atom_t> intern(const std::vector<std::string_view>& names);
  xcb_atom_t intern(std::string_view name) { return intern(std::vector{name})[0]; }

  // The next event, waiting until the deadline at most; nullptr at the deadline or when
  // the connection broke.
  Owned<xcb_generic_event_t> next_event(Clock::time_point deadline);

  // An unmapped input-only window of ours, receiving the events of event_mask.
  xcb_window_t create_window(std::uint32_t event_mask);

  xcb_window_t selection_owner(xcb_atom_t selection);

 private:
  Connection(xcb_connection_t* connection, xcb_window_t root)
      : connection_(connection), root_(root) {}
  xcb_connection_t* connection_;
  xcb_window_t root_;
};

inline std::uint8_t event_type(const xcb_generic_event_t* event) {
  return event->response_type & 0x7f;
}

}  // namespace quorvelin::platform::clip
