#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/desktop.hpp"
#include "recording_sink.hpp"
#include "shell/app.hpp"

namespace quorvelin::testing {

// An application handle for running the program's commands and handlers in-process, without
// GTK: window operations change a recorded window (or a real X window of this process, see
// use_x_window), events and window operations are recorded, states are kept by type.
class AppStandIn : public shell::App {
 public:
  struct Window {
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    std::optional<std::pair<int, int>> position;
    std::optional<shell::MonitorInfo> monitor = shell::MonitorInfo{0, 0, 1920, 1080, 1.0};
    bool fail_operations = false;
  };
  using Event = RecordingSink::Event;

  // Where tasks of the async runtime and the blocking pool run: at once on the caller's
  // thread, or on threads of their own as in the program.
  enum class Tasks { on_caller, on_threads };

  // The windows with these labels, hidden; by default the program's three.
  explicit AppStandIn(std::vector<std::string> labels = {"main", "launcher", "floating"},
                      Tasks tasks = Tasks::on_caller);
  ~AppStandIn() override;
  AppStandIn(const AppStandIn&) = delete;
  AppStandIn& operator=(const AppStandIn&) = delete;

  // Plays the window `label` by a real, unmapped X window of this process with that title:
  // show maps it, hide unmaps it, set_focus activates it as the program does.
  void use_x_window(const std::string& label, const std::string& title);
  std::optional<platform::WindowId> x_window(const std::string& label) const;

  // Changed directly by tests; only while no task of the app runs on another thread.
  std::map<std::string, Window> windows;
  std::optional<int> exit_code;
  std::vector<shell::MenuItem> tray_items;
  std::function<void(App&, const std::string&)> tray_handler;
  std::vector<std::string> shortcuts;
  std::vector<std::string> arguments{"/usr/bin/quorvelin"};

  // Every event sent, in order.
  std::vector<Event> events() { return sink_.events(); }
  // "show launcher", "hide launcher", "focus launcher": the successful calls, in order.
  std::vector<std::string> operations();
  void clear_records();

  bool has_window(const std::string& label) override;
  std::vector<std::string> window_labels() override;
  bool show(const std::string& label) override;
  bool hide(const std::string& label) override;
  bool unminimize(const std::string& label) override;
  bool set_focus(const std::string& label) override;
  bool is_visible(const std::string& label) override;
  bool set_position(const std::string& label, int x, int y) override;
  std::optional<shell::MonitorInfo> monitor(const std::string& label) override;
  bool set_icon(const std::string& label, const platform::RgbaImage& icon) override;
  std::optional<unsigned long> native_window(const std::string& label) override;
  Result<void> create_tray(const platform::RgbaImage& icon, const std::string& tooltip,
                           const std::vector<shell::MenuItem>& items,
                           std::function<void(App&, const std::string& id)> on_item) override;
  void activate_tray_item(const std::string& id) override;
  Result<void> register_shortcut(const std::string& shortcut) override;
  void run_on_main(std::function<void()> fn) override;
  void spawn(std::function<void()> task) override;
  bool run_blocking(std::function<void()> fn) override;
  void exit(int code) override;
  const std::vector<std::string>& args() const override;
  Result<std::filesystem::path> app_data_dir() const override;
  void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to(std::string_view label, std::string_view event,
               const nlohmann::ordered_json& payload) override;

 protected:
  void register_state(std::type_index type, std::shared_ptr<void> state) override;
  void* find_state(std::type_index type) override;

 private:
  struct XWindows;
  // The window's record when the window exists and its operations succeed.
  Window* operable(const std::string& label);
  void record(std::string operation);

  Tasks tasks_;
  mutable std::recursive_mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::vector<std::string> operations_;
  RecordingSink sink_;
  std::unique_ptr<XWindows> x_windows_;
};

}  // namespace quorvelin::testing
