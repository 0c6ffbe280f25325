/*
 * Plays the application in-process: window calls change entries in a label-keyed map, and for
 * labels given to use_x_window they also drive real X windows. The operations that change a window
 * look it up through operable, which refuses unknown labels and windows told to fail, and do
 * nothing on refusal. One recursive mutex guards the windows, the operation log and the states.
 * Tasks run inline or on threads of their own, depending on the mode chosen at construction, while
 * events go straight to the sink.
 */
#include "app_stand_in.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/xcb_round_trip.hpp"

namespace quorvelin::testing {

// The X windows that play windows of the app, over a connection of their own.
struct AppStandIn::XWindows {
  xcb_connection_t* connection = nullptr;
  std::unique_ptr<platform::Desktop> desktop;  // activates them as the program does
  std::map<std::string, platform::WindowId> by_label;

  XWindows() : connection(xcb_connect(nullptr, nullptr)), desktop(platform::Desktop::connect()) {
    // A constructor that throws never reaches the destructor, so the connection is released by
    // hand here. xcb_connect returns an object that must be disconnected even when connecting
    // failed.
    if (xcb_connection_has_error(connection) || !desktop) {
      xcb_disconnect(connection);
      throw std::runtime_error("no X display for the test app's windows");
    }
  }
  ~XWindows() { platform::disconnect_after_round_trip(connection); }

  xcb_atom_t atom(const char* name) {
    // The 0 asks the server to create the atom when no client has used the name yet. The reply is
    // malloc'ed by xcb and freed here; without a reply the result is XCB_ATOM_NONE.
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  }

  platform::WindowId create(const std::string& title) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 200, 200, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // Format 8 makes the length a count of bytes, which is what title.size() gives for UTF-8: "é"
    // counts as 2.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"),
                        atom("UTF8_STRING"), 8, title.size(), title.data());
    xcb_flush(connection);
    return window;
  }

  // Returns once the server has handled the request: an activation sent next, over another
  // connection, then reaches the window manager after the map, not before it (an activation
  // of a window it does not manage yet is dropped).
  void map(platform::WindowId window, bool mapped) {
    if (mapped) {
      xcb_map_window(connection, window);
    } else {
      xcb_unmap_window(connection, window);
    }
    // Mapping has no reply to wait for, so a request that has one follows it. The server handles
    // one connection's requests in order, hence this answer proves the map was handled; its
    // content is unused.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  }
};

AppStandIn::AppStandIn(std::vector<std::string> labels, Tasks tasks) : tasks_(tasks) {
  // Indexing alone inserts a default record: hidden, unfocused, with a 1920x1080 monitor.
  for (const auto& label : labels) windows[label];
}

// Defined here, where XWindows is complete, because the header only declares it and unique_ptr
// needs the full type to delete it.
AppStandIn::~AppStandIn() = default;

void AppStandIn::use_x_window(const std::string& label, const std::string& title) {
  std::lock_guard hold(mutex_);
  // The X connections open on first use, so tests that never ask for a real window need no
  // display. Without one, this throws.
  if (!x_windows_) x_windows_ = std::make_unique<XWindows>();
  // Adds the label if it is new and leaves an existing record as it is.
  windows[label];
  x_windows_->by_label[label] = x_windows_->create(title);
}

std::optional<platform::WindowId> AppStandIn::x_window(const std::string& label) const {
  std::lock_guard hold(mutex_);
  if (!x_windows_) return std::nullopt;
  auto found = x_windows_->by_label.find(label);
  if (found == x_windows_->by_label.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> AppStandIn::operations() {
  std::lock_guard hold(mutex_);
  return operations_;
}

void AppStandIn::clear_records() {
  std::lock_guard hold(mutex_);
  sink_.clear();
  operations_.clear();
}

// Callers hold the mutex already.
void AppStandIn::record(std::string operation) {
  operations_.push_back(std::move(operation));
}

// Call with the mutex held, and keep holding it while using the pointer, which refers into the
// map.
AppStandIn::Window* AppStandIn::operable(const std::string& label) {
  auto found = windows.find(label);
  if (found == windows.end() || found->second.fail_operations) return nullptr;
  return &found->second;
}

bool AppStandIn::has_window(const std::string& label) {
  std::lock_guard hold(mutex_);
  return windows.count(label) != 0;
}

std::vector<std::string> AppStandIn::window_labels() {
  std::lock_guard hold(mutex_);
  std::vector<std::string> labels;
  for (auto& [label, _] : windows) labels.push_back(label);
  return labels;
}

bool AppStandIn::show(const std::string& label) {
  std::lock_guard hold(mutex_);
  Window* w = operable(label);
  if (!w) return false;
  record("show " + label);
  // x_window locks the mutex again on this same thread, which works only because it is recursive.
  if (auto x = x_window(label)) x_windows_->map(*x, true);
  w->visible = true;
  return true;
}

bool AppStandIn::hide(const std::string& label) {
  std::lock_guard hold(mutex_);
  Window* w = operable(label);
  if (!w) return false;
  record("hide " + label);
  if (auto x = x_window(label)) x_windows_->map(*x, false);
  w->visible = false;
  return true;
}

bool AppStandIn::unminimize(const std::string& label) {
  std::lock_guard hold(mutex_);
  Window* w = operable(label);
  if (!w) return false;
  // Not entered in the operation log, unlike show, hide and set_focus.
  w->minimized = false;
  return true;
}

bool AppStandIn::set_focus(const std::string& label) {
  std::lock_guard hold(mutex_);
  Window* w = operable(label);
  if (!w) return false;
  record("focus " + label);
  if (auto x = x_window(label)) x_windows_->desktop->activate(*x);
  // Clears the whole map first, the target included, so the flag must be set afterwards; at most
  // one window then stays focused. The flag does not wait for the window manager to act on the
  // activation.
  for (auto& [_, other] : windows) other.focused = false;
  w->focused = true;
  return true;
}

bool AppStandIn::is_visible(const std::string& label) {
  std::lock_guard hold(mutex_);
  // Queries look the label up directly, so a window with fail_operations set still reports its
  // state.
  auto found = windows.find(label);
  return found != windows.end() && found->second.visible;
}

bool AppStandIn::set_position(const std::string& label, int x, int y) {
  std::lock_guard hold(mutex_);
  Window* w = operable(label);
  if (!w) return false;
  w->position = {x, y};
  return true;
}

std::optional<shell::MonitorInfo> AppStandIn::monitor(const std::string& label) {
  std::lock_guard hold(mutex_);
  auto found = windows.find(label);
  if (found == windows.end()) return std::nullopt;
  return found->second.monitor;
}

bool AppStandIn::set_icon(const std::string& label, const platform::RgbaImage&) {
  return has_window(label);
}

std::optional<unsigned long> AppStandIn::native_window(const std::string& label) {
  if (!has_window(label)) return std::nullopt;
  if (auto x = x_window(label)) return *x;
  // A known label without an X window still yields a value, keeping nullopt for unknown labels.
  return 1;
}

Result<void> AppStandIn::create_tray(const platform::RgbaImage&, const std::string&,
                                     const std::vector<shell::MenuItem>& items,
                                     std::function<void(App&, const std::string&)> on_item) {
  tray_items = items;
  tray_handler = std::move(on_item);
  return success();
}

void AppStandIn::activate_tray_item(const std::string& id) {
  if (tray_handler) tray_handler(*this, id);
}

Result<void> AppStandIn::register_shortcut(const std::string& shortcut) {
  shortcuts.push_back(shortcut);
  return success();
}

void AppStandIn::run_on_main(std::function<void()> fn) {
  fn();
}

void AppStandIn::spawn(std::function<void()> task) {
  if (tasks_ == Tasks::on_threads) {
    // Detached, so nothing waits for the task: whatever it refers to must outlive it.
    std::thread(std::move(task)).detach();
  } else {
    task();
  }
}

bool AppStandIn::run_blocking(std::function<void()> fn) {
  bool joined = true;
  auto run = [&] {
    // The catch sits inside the callable because an exception leaving a std::thread's function
    // would terminate the process. A throwing fn therefore gives false in both modes.
    try {
      fn();
    } catch (...) {
      joined = false;
    }
  };
  if (tasks_ == Tasks::on_threads) {
    // Joining before the return makes it sound to capture locals by reference and to read joined
    // without a lock.
    std::thread(run).join();
  } else {
    run();
  }
  return joined;
}

void AppStandIn::exit(int code) {
  // Only notes the code; control returns to the caller and the process goes on.
  exit_code = code;
}

const std::vector<std::string>& AppStandIn::args() const {
  return arguments;
}

Result<std::filesystem::path> AppStandIn::app_data_dir() const {
  return fail("no application data folder in tests");
}

void AppStandIn::emit_all(std::string_view event, const nlohmann::ordered_json& payload) {
  sink_.emit_all(event, payload);
}

void AppStandIn::emit_to(std::string_view label, std::string_view event,
                         const nlohmann::ordered_json& payload) {
  sink_.emit_to(label, event, payload);
}

void AppStandIn::register_state(std::type_index type, std::shared_ptr<void> state) {
  std::lock_guard hold(mutex_);
  // emplace keeps the first state registered for a type; a later one for the same type is dropped.
  states_.emplace(type, std::move(state));
}

void* AppStandIn::find_state(std::type_index type) {
  std::lock_guard hold(mutex_);
  auto found = states_.find(type);
  return found == states_.end() ? nullptr : found->second.get();
}

}  // namespace quorvelin::testing
