/*
 * Waits for XFixes selection events on an X connection of its own and runs the handler on the
 * calling thread. The setup steps return false on failure; after that the loop drains queued
 * events, then sleeps in poll until the X socket or an eventfd wakes it. A stop request from
 * another thread reaches the loop through that eventfd.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xfixes.h>

#include "platform/clip_connection.hpp"
#include "platform/clipboard.hpp"

namespace quorvelin::platform {
namespace {

class EventFd {
 public:
  EventFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~EventFd() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  // Nothing reads the counter back, so after one signal the descriptor stays readable and a later
  // poll returns at once.
  void signal() const {
    const std::uint64_t one = 1;
    if (write(fd_, &one, sizeof one) < 0) {
      // Already signalled.
    }
  }

 private:
  int fd_;
};

}  // namespace

bool watch_clipboard(const std::function<void()>& on_change) {
  return watch_clipboard(on_change, WatchOptions{});
}

bool watch_clipboard(const std::function<void()>& on_change, const WatchOptions& options) {
  auto connection = clip::Connection::open();
  if (!connection) return false;
  xcb_connection_t* c = connection->get();
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (extension == nullptr || !extension->present) return false;
  // XFixes expects the client to announce its version before it sends other requests of the
  // extension.
  clip::Owned<xcb_xfixes_query_version_reply_t> version(
      xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
  if (!version) return false;
  const xcb_atom_t clipboard = connection->intern("CLIPBOARD");
  if (clipboard == XCB_ATOM_NONE) return false;

  const xcb_window_t window = connection->create_window(0);
  xcb_void_cookie_t selected = xcb_xfixes_select_selection_input_checked(
      c, window, clipboard,
      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  if (clip::Owned<xcb_generic_error_t> error{xcb_request_check(c, selected)}) return false;

  EventFd stop_signal;
  if (stop_signal.fd() < 0) return false;
  // Runs at once if the stop was already requested. Declared after stop_signal, it is destroyed
  // first, so the callback cannot write to a closed descriptor.
  std::stop_callback on_stop(options.stop, [&] { stop_signal.signal(); });
  const std::uint8_t selection_notify = extension->first_event + XCB_XFIXES_SELECTION_NOTIFY;

  if (options.on_ready) options.on_ready();
  while (!options.stop.stop_requested()) {
    // The queue must be empty before poll: xcb may already have read events into memory, and the
    // socket would not become readable for those.
    while (auto* raw = xcb_poll_for_event(c)) {
      clip::Owned<xcb_generic_event_t> event(raw);
      if (clip::event_type(event.get()) != selection_notify) continue;
      auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event.get());
      if (notify->selection != clipboard) continue;
      try {
        on_change();
      } catch (...) {
        // A failing handler must not end the watch; the next change is handled anew.
      }
      if (options.stop.stop_requested()) return true;
    }
    if (connection->broken()) break;
    xcb_flush(c);
    pollfd descriptors[2] = {{connection->fd(), POLLIN, 0}, {stop_signal.fd(), POLLIN, 0}};
    poll(descriptors, 2, -1);
  }
  return true;
}

}  // namespace quorvelin::platform
