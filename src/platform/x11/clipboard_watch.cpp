#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xfixes.h>

#include <optional>
#include <utility>

#include "platform/clipboard.hpp"
#include "platform/x11/clip_connection.hpp"
#include "support/log.hpp"

namespace quorvelin::platform {
namespace {

class EventFd {
 public:
  EventFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~EventFd() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  void signal() const {
    const std::uint64_t one = 1;
    if (write(fd_, &one, sizeof one) < 0) {
      // Already signalled.
    }
  }

 private:
  int fd_;
};

// Who owns the clipboard since when: one change of owner.
struct Ownership {
  xcb_window_t owner = XCB_WINDOW_NONE;
  xcb_timestamp_t since = XCB_CURRENT_TIME;
  bool operator==(const Ownership&) const = default;
};

// The changes that arrived and were not handed over yet, of which only the newest counts.
class ArrivedChanges {
 public:
  ArrivedChanges(xcb_connection_t* connection, xcb_atom_t clipboard, std::uint8_t notify_type)
      : connection_(connection), clipboard_(clipboard), notify_type_(notify_type) {}

  // Takes every event that has come in, without waiting.
  void take() {
    while (auto* raw = xcb_poll_for_event(connection_)) {
      clip::Owned<xcb_generic_event_t> event(raw);
      if (clip::event_type(event.get()) != notify_type_) continue;
      auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event.get());
      if (notify->selection != clipboard_) continue;
      // An owner that ended leaves no owner: the change is that, whatever the event says.
      const bool set = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;
      newest_ = Ownership{set ? notify->owner : xcb_window_t{XCB_WINDOW_NONE},
                          notify->selection_timestamp};
    }
  }
  std::optional<Ownership> next() { return std::exchange(newest_, std::nullopt); }
  // Whether a change other than this one has come in since it was handed over.
  bool after(const Ownership& handed) {
    take();
    return newest_ && *newest_ != handed;
  }

 private:
  xcb_connection_t* connection_;
  xcb_atom_t clipboard_;
  std::uint8_t notify_type_;
  std::optional<Ownership> newest_;
};

}  // namespace

bool watch_clipboard(const ClipboardChangeHandler& on_change) {
  return watch_clipboard(on_change, WatchOptions{});
}

bool watch_clipboard(const ClipboardChangeHandler& on_change, const WatchOptions& options) {
  auto connection = clip::Connection::open();
  if (!connection) return false;
  xcb_connection_t* c = connection->get();
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (extension == nullptr || !extension->present) return false;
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
  std::stop_callback on_stop(options.stop, [&] { stop_signal.signal(); });
  const std::uint8_t selection_notify = extension->first_event + XCB_XFIXES_SELECTION_NOTIFY;

  ArrivedChanges arrived(c, clipboard, selection_notify);
  std::optional<Ownership> handed;
  if (options.on_ready) options.on_ready();
  while (!options.stop.stop_requested()) {
    arrived.take();
    if (auto change = arrived.next()) {
      // Read once for each change of owner, and only while it is the newest.
      if (change->owner == XCB_WINDOW_NONE || change == handed) continue;
      handed = change;
      const Ownership asked = *change;
      ClipboardChange handed_over{asked.owner, asked.since,
                                  [&arrived, asked] { return arrived.after(asked); }};
      try {
        on_change(handed_over);
      } catch (...) {
        // A failing handler must not end the watch; the next change is handled anew.
        log::warn_exception("clipboard", "a clipboard change could not be handled");
      }
      continue;
    }
    if (connection->broken()) break;
    xcb_flush(c);
    pollfd descriptors[2] = {{connection->fd(), POLLIN, 0}, {stop_signal.fd(), POLLIN, 0}};
    poll(descriptors, 2, -1);
  }
  return true;
}

}  // namespace quorvelin::platform
