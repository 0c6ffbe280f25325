#include <poll.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"
#include "platform/window_title.hpp"
#include "platform/x11/xcb_keymap.hpp"
#include "platform/xcb_round_trip.hpp"

namespace quorvelin::platform {
namespace {

// xcb hands out replies, events and errors as malloc'd blocks, so they are released with free, not
// delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// Titles, class and host names are read in one request of at most this many bytes: the other
// client decides how long its properties are.
constexpr std::uint32_t max_property_bytes = 4096;

// These values index both atom_names and atoms_, so a new entry goes before atom_count and its
// name at the same position in atom_names.
enum Atom : std::size_t {
  net_active_window,
  net_wm_name,
  utf8_string,
  net_wm_pid,
  compound_text,
  net_wm_state,
  net_wm_state_hidden,
  timestamp_probe,
  atom_count
};
constexpr std::array<const char*, atom_count> atom_names = {
    "_NET_ACTIVE_WINDOW", "_NET_WM_NAME",  "UTF8_STRING",          "_NET_WM_PID",
    "COMPOUND_TEXT",      "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_QUORVELIN_TIMESTAMP"};

// How long activation waits for the server's answer that gives the current time.
constexpr auto timestamp_wait = std::chrono::milliseconds(200);

std::string this_host() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name) != 0) return {};
  // gethostname may leave a name that had to be cut without a terminator, so the last byte is set
  // here.
  name[HOST_NAME_MAX] = '\0';
  return name;
}

class XcbDesktop final : public Desktop {
 public:
  XcbDesktop(xcb_connection_t* connection, xcb_window_t root)
      : connection_(connection), root_(root) {
    intern_atoms();
    probe_resource_extension();
  }
  // Activation and restore only flush: a desktop dropped right after one must not lose it.
  ~XcbDesktop() override { disconnect_after_round_trip(connection_); }
  // A copy would disconnect the same connection a second time in its destructor.
  XcbDesktop(const XcbDesktop&) = delete;
  XcbDesktop& operator=(const XcbDesktop&) = delete;

  // The window manager publishes this on the root window. An absent property, one of another type,
  // a short value or window 0 gives nullopt.
  std::optional<WindowId> active_window() override {
    std::string value;
    xcb_atom_t type = read_property(root_, atoms_[net_active_window], XCB_ATOM_WINDOW, 4, value);
    if (type != XCB_ATOM_WINDOW || value.size() < 4) return std::nullopt;
    WindowId window;
    std::memcpy(&window, value.data(), 4);
    if (window == XCB_WINDOW_NONE) return std::nullopt;
    return window;
  }

  // Prefers _NET_WM_NAME, which must be UTF-8, and falls back to WM_NAME when that is absent or
  // empty. WM_NAME is read with any type because the type the client chose decides how its bytes
  // are decoded; a type not handled here gives an empty title.
  std::string window_title(WindowId window, std::size_t max_utf16_units) override {
    std::string bytes;
    xcb_atom_t type =
        read_property(window, atoms_[net_wm_name], atoms_[utf8_string], max_property_bytes, bytes);
    if (type == atoms_[utf8_string] && !bytes.empty()) {
      return title_text(bytes, TitleEncoding::utf8, max_utf16_units);
    }
    type = read_property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, max_property_bytes,
                         bytes);
    if (type == atoms_[utf8_string]) return title_text(bytes, TitleEncoding::utf8, max_utf16_units);
    // STRING is Latin-1; COMPOUND_TEXT without escape sequences is too.
    if (type == XCB_ATOM_STRING || type == atoms_[compound_text]) {
      return title_text(bytes, TitleEncoding::latin1, max_utf16_units);
    }
    return {};
  }

  // The server's own record of the client comes first; the properties are merely what the client
  // says about itself.
  std::optional<pid_t> window_pid(WindowId window) override {
    if (auto pid = pid_from_resource_extension(window)) return pid;
    return pid_from_properties(window);
  }

  std::optional<WindowClass> window_class(WindowId window) override {
    std::string value;
    xcb_atom_t type =
        read_property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, max_property_bytes, value);
    if (type != XCB_ATOM_STRING) return std::nullopt;
    // Two texts, each ended by a NUL (ICCCM); a last NUL left out is forgiven.
    auto end = value.find('\0');
    if (end == std::string::npos) return std::nullopt;
    WindowClass names{value.substr(0, end), value.substr(end + 1)};
    if (auto nul = names.name.find('\0'); nul != std::string::npos) names.name.resize(nul);
    return names;
  }

  // xcb connection errors are permanent: once this is true the object cannot recover and a new
  // connection is needed.
  bool broken() override { return xcb_connection_has_error(connection_) != 0; }

  // The server answers an unknown window with an error, which arrives here as a null reply. A
  // broken connection also gives null, so false does not prove by itself that the window is gone.
  bool window_exists(WindowId window) override {
    Reply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    return reply != nullptr;
  }

  bool is_minimized(WindowId window) override {
    std::string value;
    // A few dozen states at most; 4 KB is far more than any window manager sets.
    xcb_atom_t type =
        read_property(window, atoms_[net_wm_state], XCB_ATOM_ATOM, max_property_bytes, value);
    if (type != XCB_ATOM_ATOM) return false;
    // The value is a packed array of 4-byte atoms. The bound skips an incomplete last one: 10
    // bytes would give atoms at offsets 0 and 4 only. memcpy avoids assuming that the string's
    // bytes are aligned.
    for (std::size_t i = 0; i + 4 <= value.size(); i += 4) {
      xcb_atom_t state;
      std::memcpy(&state, value.data() + i, 4);
      if (state == atoms_[net_wm_state_hidden]) return true;
    }
    return false;
  }

  // Mapping an iconified window is the ICCCM way to ask for its normal state. Nothing is awaited,
  // so the window may still be minimized on return.
  void restore(WindowId window) override {
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
  }

  // Asks the window manager, by the EWMH message, to activate the window; it may decline, and no
  // result is reported. The message goes to the root window with the substructure masks because
  // that is where a window manager listens.
  void activate(WindowId window) override {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atoms_[net_active_window];
    message.data.data32[0] = 2;  // source indication: a pager, which the user drives
    // Window managers compare this time with the last user activity to prevent focus stealing, so
    // a real server time is fetched, which can block for up to timestamp_wait.
    message.data.data32[1] = server_time();
    message.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
  }

  std::optional<WatchedKey> first_key_down() override {
    // Draining comes first: a mapping event clears keymap_loaded_, so the next line reloads before
    // key codes are interpreted. A failed load leaves the flag false and is tried again on the
    // next call.
    handle_pending_events();
    if (!keymap_loaded_) keymap_loaded_ = keymap_.load(connection_);
    Reply<xcb_query_keymap_reply_t> reply(
        xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr));
    if (!reply) return std::nullopt;
    return keymap_.first_down(reply->keys);
  }

  bool send_chord(PasteChord chord) override {
    if (!has_xtest()) return false;
    handle_pending_events();
    if (!keymap_loaded_) keymap_loaded_ = keymap_.load(connection_);
    auto modifier = keymap_.modifier_key(chord);
    auto key = keymap_.chord_key(chord);
    if (!modifier || !key) return false;
    const std::array<std::pair<std::uint8_t, xcb_keycode_t>, 4> events = {{
        {XCB_KEY_PRESS, *modifier},
        {XCB_KEY_PRESS, *key},
        {XCB_KEY_RELEASE, *key},
        {XCB_KEY_RELEASE, *modifier},
    }};
    std::array<xcb_void_cookie_t, 4> cookies;
    for (std::size_t i = 0; i < events.size(); ++i) {
      cookies[i] = fake_key(events[i].first, events[i].second);
    }
    // Checking a request waits for the server to have handled it (a sync).
    bool inserted = true;
    for (auto cookie : cookies) {
      if (Reply<xcb_generic_error_t> error{xcb_request_check(connection_, cookie)}) {
        inserted = false;
      }
    }
    return inserted && !broken();
  }

  void release_chord(PasteChord chord) override {
    if (!has_xtest()) return;
    auto modifier = keymap_.modifier_key(chord);
    auto key = keymap_.chord_key(chord);
    if (key) std::free(xcb_request_check(connection_, fake_key(XCB_KEY_RELEASE, *key)));
    if (modifier) std::free(xcb_request_check(connection_, fake_key(XCB_KEY_RELEASE, *modifier)));
  }

  // A process id means something only on the machine that issued it, so _NET_WM_PID counts only if
  // WM_CLIENT_MACHINE equals this host's name exactly. A short name against a fully qualified one
  // therefore gives nullopt.
  std::optional<pid_t> pid_from_properties(WindowId window) {
    std::string machine;
    xcb_atom_t type = read_property(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING,
                                    max_property_bytes, machine);
    if (type != XCB_ATOM_STRING) return std::nullopt;
    // Some clients store the terminating NUL as part of the property, which would make the
    // comparison fail.
    if (auto nul = machine.find('\0'); nul != std::string::npos) machine.resize(nul);
    std::string host = this_host();
    if (host.empty() || machine != host) return std::nullopt;
    std::string value;
    type = read_property(window, atoms_[net_wm_pid], XCB_ATOM_CARDINAL, 4, value);
    if (type != XCB_ATOM_CARDINAL || value.size() < 4) return std::nullopt;
    std::uint32_t pid;
    std::memcpy(&pid, value.data(), 4);
    // pid_t is signed: 4294967295 would turn into -1, and 0 and negative values have special
    // meanings in calls such as kill.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return std::nullopt;
    return static_cast<pid_t>(pid);
  }

 private:
  // Sends all the requests before reading a reply, so the names cost about one round trip instead
  // of one each. A failed lookup is stored as XCB_ATOM_NONE, which read_property treats as an
  // absent property.
  void intern_atoms() {
    std::array<xcb_intern_atom_cookie_t, atom_count> cookies;
    for (std::size_t i = 0; i < atom_count; ++i) {
      cookies[i] = xcb_intern_atom(connection_, 0, std::strlen(atom_names[i]), atom_names[i]);
    }
    for (std::size_t i = 0; i < atom_count; ++i) {
      Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
      atoms_[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
  }

  void probe_resource_extension() {
    // xcb owns and caches this block, so it must not be wrapped in Reply.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_res_id);
    if (!extension || !extension->present) return;
    Reply<xcb_res_query_version_reply_t> version(xcb_res_query_version_reply(
        connection_, xcb_res_query_version(connection_, 1, 2), nullptr));
    // Client ids arrived with version 1.2.
    has_client_ids_ = version && (version->server_major > 1 ||
                                  (version->server_major == 1 && version->server_minor >= 2));
  }

  std::optional<pid_t> pid_from_resource_extension(WindowId window) {
    if (!has_client_ids_) return std::nullopt;
    // Any resource id identifies the client that created it, so the window id serves as the client
    // here.
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(
        connection_, xcb_res_query_client_ids(connection_, 1, &spec), nullptr));
    if (!reply) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
      if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
      if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
      std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
      if (pid != 0 && pid <= static_cast<std::uint32_t>(INT_MAX)) return static_cast<pid_t>(pid);
    }
    return std::nullopt;
  }

  // Reads at most max_bytes of a property into value; gives its type (XCB_ATOM_NONE when the
  // window or the property is absent, or the type differs from a requested one).
  xcb_atom_t read_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                           std::uint32_t max_bytes, std::string& value) {
    value.clear();
    if (property == XCB_ATOM_NONE) return XCB_ATOM_NONE;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, property, type, 0, (max_bytes + 3) / 4), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) return XCB_ATOM_NONE;
    // On a type mismatch the server reports the actual type but sends no value, so this is treated
    // like an absent property.
    if (type != XCB_GET_PROPERTY_TYPE_ANY && reply->type != type) return XCB_ATOM_NONE;
    int length = xcb_get_property_value_length(reply.get());
    if (length > 0) {
      std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(length), max_bytes);
      value.assign(static_cast<const char*>(xcb_get_property_value(reply.get())), size);
    }
    return reply->type;
  }

  // XCB closes a connection that sends a request of a missing extension.
  bool has_xtest() {
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xcb_test_id);
    return xtest && xtest->present;
  }

  xcb_void_cookie_t fake_key(std::uint8_t type, xcb_keycode_t key) {
    return xcb_test_fake_input_checked(connection_, type, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0,
                                       0, 0);
  }

  // Handles what the server sent on its own: a changed keyboard mapping is read again.
  void handle_pending_events() {
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
      // The top bit only marks events sent by another client, so it is masked off before
      // comparing.
      if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY) keymap_loaded_ = false;
    }
  }

  // The server's current time: the time stamp of a change to a property of our own window
  // (ICCCM); XCB_CURRENT_TIME when the server does not answer in time.
  xcb_timestamp_t server_time() {
    // The window is created on first use and kept for later calls; it is never mapped, and the
    // server destroys it when the connection closes. Input-only windows require the depth and
    // border width of 0.
    if (time_window_ == XCB_WINDOW_NONE) {
      time_window_ = xcb_generate_id(connection_);
      std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_create_window(connection_, 0, time_window_, root_, -1, -1, 1, 1, 0,
                        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                        &mask);
    }
    // Appending zero elements leaves the property's contents as they were but still makes the
    // server send a PropertyNotify with its time.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, time_window_, atoms_[timestamp_probe],
                        XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(connection_);
    auto deadline = std::chrono::steady_clock::now() + timestamp_wait;
    for (;;) {
      while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
        std::uint8_t type = event->response_type & 0x7f;
        // This loop consumes events that handle_pending_events would otherwise see, so a mapping
        // change must be recorded here too or the stale keymap would stay in use.
        if (type == XCB_MAPPING_NOTIFY) keymap_loaded_ = false;
        if (type == XCB_PROPERTY_NOTIFY) {
          auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
          if (notify->window == time_window_ && notify->atom == atoms_[timestamp_probe]) {
            return notify->time;
          }
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || broken()) return XCB_CURRENT_TIME;
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      // The queue was emptied above, so sleeping on the socket cannot miss an event already read.
      // Waking early, for another event or a signal, just repeats the loop with the time that is
      // left.
      poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

  xcb_connection_t* connection_;
  xcb_window_t root_;
  std::array<xcb_atom_t, atom_count> atoms_{};
  bool has_client_ids_ = false;
  XcbKeymap keymap_;
  // False until the first successful load and again after a mapping event.
  bool keymap_loaded_ = false;
  xcb_window_t time_window_ = XCB_WINDOW_NONE;
};

}  // namespace

// xcb_connect returns an object even on failure, so that one must be disconnected too. The screen
// number comes from the display setting, and the loop steps to that screen; if there is none, the
// result is null. On success the XcbDesktop takes over the connection.
std::unique_ptr<Desktop> Desktop::connect() {
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(connection);
    return nullptr;
  }
  return std::make_unique<XcbDesktop>(connection, screens.data->root);
}

// Each thread gets its own connection, replaced here once it breaks. Null means that connecting
// failed, and the next call tries again. The thread keeps ownership, so the pointer must not be
// deleted, used after the thread ends, or kept across a later call that may replace it.
Desktop* Desktop::for_this_thread() {
  thread_local std::unique_ptr<Desktop> desktop;
  if (!desktop || desktop->broken()) desktop = connect();
  return desktop.get();
}

}  // namespace quorvelin::platform
