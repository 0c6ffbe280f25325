/*
 * Backs an app handle with one real X window and in-memory records. Window calls check the label
 * first, then record the operation and send the X request; event calls only append to a list,
 * which tests read back as copies. mutex_ guards the lists, the state map and the visible flag,
 * because tasks run on threads of their own. launcher_ is set once in the constructor and
 * afterwards read without the lock.
 */
#include "test_app.hpp"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "launcher/launcher_state.hpp"
#include "main/app_state.hpp"
#include "platform/xcb_round_trip.hpp"

namespace quorvelin::testing {

TestApp::TestApp(bool with_launcher) {
  manage(std::make_shared<launcher::LauncherState>());
  manage(std::make_shared<AppState>());
  // Without a launcher the states still exist, but launcher_ stays empty, so window methods return
  // before using the null connection_.
  if (!with_launcher) return;
  connection_ = xcb_connect(nullptr, nullptr);
  desktop_ = platform::Desktop::connect();
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  xcb_window_t window = xcb_generate_id(connection_);
  // Creating a window does not map it, so it stays invisible until show().
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 200, 200, 400, 300, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  const char title[] = "Quorvelin";
  // 12 and 11 are the byte lengths of the atom names, which xcb does not measure itself. The
  // replies are heap blocks that the caller must free.
  auto* reply = xcb_intern_atom_reply(connection_,
                                      xcb_intern_atom(connection_, 0, 12, "_NET_WM_NAME"), nullptr);
  auto* utf8 = xcb_intern_atom_reply(connection_,
                                     xcb_intern_atom(connection_, 0, 11, "UTF8_STRING"), nullptr);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, reply->atom, utf8->atom, 8,
                      std::strlen(title), title);
  std::free(reply);
  std::free(utf8);
  xcb_flush(connection_);
  launcher_ = window;
}

TestApp::~TestApp() {
  platform::disconnect_after_round_trip(connection_);
}

std::vector<SentEvent> TestApp::events() {
  std::lock_guard hold(mutex_);
  return events_;
}

std::vector<std::string> TestApp::operations() {
  std::lock_guard hold(mutex_);
  return operations_;
}

void TestApp::clear_records() {
  std::lock_guard hold(mutex_);
  events_.clear();
  operations_.clear();
}

void TestApp::record(std::string operation) {
  std::lock_guard hold(mutex_);
  operations_.push_back(std::move(operation));
}

bool TestApp::has_window(const std::string& label) {
  return label == "launcher" && launcher_.has_value();
}

std::vector<std::string> TestApp::window_labels() {
  if (launcher_) return {"launcher"};
  return {};
}

bool TestApp::show(const std::string& label) {
  if (!has_window(label)) return false;
  // record() locks mutex_ itself, so it has to finish before the guard below; std::mutex must not
  // be locked twice by one thread.
  record("show " + label);
  std::lock_guard hold(mutex_);
  xcb_map_window(connection_, *launcher_);
  xcb_flush(connection_);
  launcher_visible_ = true;
  return true;
}

bool TestApp::hide(const std::string& label) {
  if (!has_window(label)) return false;
  record("hide " + label);
  std::lock_guard hold(mutex_);
  xcb_unmap_window(connection_, *launcher_);
  xcb_flush(connection_);
  launcher_visible_ = false;
  return true;
}

bool TestApp::unminimize(const std::string& label) {
  return has_window(label);
}

bool TestApp::set_focus(const std::string& label) {
  if (!has_window(label)) return false;
  record("focus " + label);
  std::lock_guard hold(mutex_);
  desktop_->activate(*launcher_);
  return true;
}

bool TestApp::is_visible(const std::string& label) {
  std::lock_guard hold(mutex_);
  // Reports the last show or hide request, not the state on the X server.
  return label == "launcher" && launcher_visible_;
}

std::optional<unsigned long> TestApp::native_window(const std::string& label) {
  if (!has_window(label)) return std::nullopt;
  return *launcher_;
}

void TestApp::spawn(std::function<void()> task) {
  // Nobody joins this thread, so whatever the task refers to must outlive it.
  std::thread(std::move(task)).detach();
}

bool TestApp::run_blocking(std::function<void()> fn) {
  bool joined = true;
  std::thread worker([&] {
    // An exception leaving a thread's function would end the process, so it becomes a false
    // result. Reading joined after join() needs no lock.
    try {
      fn();
    } catch (...) {
      joined = false;
    }
  });
  worker.join();
  return joined;
}

void TestApp::emit_all(std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard hold(mutex_);
  events_.push_back({"*", std::string(event), payload});
}

void TestApp::emit_to(std::string_view label, std::string_view event,
                      const nlohmann::ordered_json& payload) {
  std::lock_guard hold(mutex_);
  events_.push_back({std::string(label), std::string(event), payload});
}

void TestApp::register_state(std::type_index type, std::shared_ptr<void> state) {
  std::lock_guard hold(mutex_);
  states_[type] = std::move(state);
}

void* TestApp::find_state(std::type_index type) {
  std::lock_guard hold(mutex_);
  auto found = states_.find(type);
  // A state that was never registered is a mistake in the test setup and aborts at once. The
  // returned pointer is valid only while the map keeps that entry.
  if (found == states_.end()) std::abort();
  return found->second.get();
}

}  // namespace quorvelin::testing
