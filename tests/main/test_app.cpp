/*
 * Stands in for the running app without a desktop: windows are records in a map, and tray items,
 * shortcuts, events and the exit code are kept for a test to inspect. Work given to run_on_main,
 * spawn or run_blocking runs at once on the caller's thread, so its effects are visible on return.
 * The helpers below add temporary folders, stores, rows and calls to commands by name.
 */
#include "test_app.hpp"

#include <stdlib.h>

#include <stdexcept>

#include "main/dispatcher.hpp"

namespace quorvelin::testing {

TestApp::TestApp() {
  // Indexing the map is enough to create a window with default state.
  windows["main"];
  windows["launcher"];
  windows["floating"];
}

// Uses find rather than indexing, so asking for an unknown label does not create a window.
TestApp::Window* TestApp::window(const std::string& label) {
  auto found = windows.find(label);
  return found == windows.end() ? nullptr : &found->second;
}

bool TestApp::has_window(const std::string& label) {
  return window(label) != nullptr;
}

std::vector<std::string> TestApp::window_labels() {
  std::vector<std::string> labels;
  for (auto& [label, _] : windows) labels.push_back(label);
  return labels;
}

bool TestApp::show(const std::string& label) {
  Window* w = window(label);
  // Setting fail_operations makes a window refuse changes and keep its state, as the other
  // operations that check it do.
  if (!w || w->fail_operations) return false;
  w->visible = true;
  return true;
}

bool TestApp::hide(const std::string& label) {
  Window* w = window(label);
  if (!w || w->fail_operations) return false;
  w->visible = false;
  return true;
}

bool TestApp::unminimize(const std::string& label) {
  Window* w = window(label);
  if (!w || w->fail_operations) return false;
  w->minimized = false;
  return true;
}

bool TestApp::set_focus(const std::string& label) {
  Window* w = window(label);
  if (!w || w->fail_operations) return false;
  // Cleared only after the refusal check, so a failed call leaves the focus where it was.
  for (auto& [_, other] : windows) other.focused = false;
  w->focused = true;
  return true;
}

bool TestApp::is_visible(const std::string& label) {
  Window* w = window(label);
  return w && w->visible;
}

bool TestApp::set_position(const std::string& label, int x, int y) {
  Window* w = window(label);
  if (!w || w->fail_operations) return false;
  w->position = {x, y};
  return true;
}

std::optional<shell::MonitorInfo> TestApp::monitor(const std::string& label) {
  Window* w = window(label);
  if (!w) return std::nullopt;
  return w->monitor;
}

bool TestApp::set_icon(const std::string& label, const platform::RgbaImage&) {
  return has_window(label);
}

std::optional<unsigned long> TestApp::native_window(const std::string& label) {
  if (!has_window(label)) return std::nullopt;
  // Known windows share this one id, so it cannot tell them apart.
  return 1;
}

Result<void> TestApp::create_tray(const platform::RgbaImage&, const std::string&,
                                  const std::vector<shell::MenuItem>& items,
                                  std::function<void(App&, const std::string&)> on_item) {
  tray_items = items;
  tray_handler = std::move(on_item);
  return success();
}

void TestApp::activate_tray_item(const std::string& id) {
  // Before create_tray the handler is empty, and calling it would throw. The id is not checked
  // against the tray items.
  if (tray_handler) tray_handler(*this, id);
}

Result<void> TestApp::register_shortcut(const std::string& shortcut) {
  shortcuts.push_back(shortcut);
  return success();
}
void TestApp::run_on_main(std::function<void()> fn) {
  fn();
}
void TestApp::spawn(std::function<void()> task) {
  task();
}

// An exception becomes false here, while run_on_main and spawn let it through to their caller.
bool TestApp::run_blocking(std::function<void()> fn) {
  try {
    fn();
    return true;
  } catch (...) {
    return false;
  }
}

void TestApp::exit(int code) {
  exit_code = code;
}
const std::vector<std::string>& TestApp::args() const {
  return arguments;
}

Result<std::filesystem::path> TestApp::app_data_dir() const {
  return fail("no application data folder in tests");
}

void TestApp::emit_all(std::string_view event, const nlohmann::ordered_json& payload) {
  // The empty label marks an event sent to all windows.
  events.push_back({"", std::string(event), payload});
}

void TestApp::emit_to(std::string_view label, std::string_view event,
                      const nlohmann::ordered_json& payload) {
  events.push_back({std::string(label), std::string(event), payload});
}

void TestApp::register_state(std::type_index type, std::shared_ptr<void> state) {
  states_[type] = std::move(state);
}

// The pointer is borrowed: the map owns the state, and registering the same type again replaces
// it.
void* TestApp::find_state(std::type_index type) {
  auto found = states_.find(type);
  return found == states_.end() ? nullptr : found->second.get();
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvelin-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so the pattern holds the real path afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::shared_ptr<storage::Store> open_store(const std::filesystem::path& folder) {
  auto store = storage::Store::open((folder / "quorvelin.db").string());
  if (!store) throw std::runtime_error("store did not open: " + store.error());
  return std::shared_ptr<storage::Store>(std::move(*store));
}

std::string insert_item(storage::Store& store, const std::string& kind, const std::string& content,
                        std::int64_t at) {
  // Static, so ids stay unique across stores in one process; the first ends in 000000000001. The
  // hash is built from the id, so rows with equal content still differ in hash.
  static int counter = 0;
  char id[40];
  snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++counter);
  auto connection = store.conn.lock();
  auto statement = connection->prepare(
      "INSERT INTO items(id,kind,content,hash,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?5)");
  statement.bind_text(1, id);
  statement.bind_text(2, kind);
  statement.bind_text(3, content);
  statement.bind_text(4, std::string("hash-") + id);
  statement.bind_int(5, at);
  if (statement.step() != SQLITE_DONE) throw std::runtime_error("insert failed");
  return id;
}

std::optional<Reply> call(shell::App& app, const std::string& name, const nlohmann::json& args) {
  std::optional<Reply> reply;
  // The answer must come before dispatch returns, because the callback writes to a local variable.
  // Nullopt means the command is unknown.
  bool known = dispatch(app, name, args, [&](Reply answer) { reply = std::move(answer); });
  if (!known) return std::nullopt;
  if (!reply) throw std::logic_error("a known command gave no answer");
  return reply;
}

std::optional<Reply> call_text(shell::App& app, const std::string& name, const std::string& args) {
  return call(app, name, nlohmann::json::parse(args));
}

}  // namespace quorvelin::testing
