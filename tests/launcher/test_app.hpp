#pragma once

#include <xcb/xcb.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/desktop.hpp"
#include "shell/app.hpp"

namespace quorvelin::testing {

struct SentEvent {
  std::string target;  // a window label, or "*" for every window
  std::string event;
  nlohmann::json payload;
};

// The application handle that quick paste talks to, without GTK: managed states, the
// blocking pool as a thread per task, and a real X window of this process playing
// "launcher" (so that the program's own window can be in front). Window operations and
// events are recorded.
class TestApp : public shell::App {
 public:
  // Registers an empty LauncherState and AppState; with_launcher creates the window.
  explicit TestApp(bool with_launcher = true);
  ~TestApp() override;

  std::optional<platform::WindowId> launcher_window() const { return launcher_; }
  std::vector<SentEvent> events();
  std::vector<std::string> operations();  // "show launcher", "hide launcher", "focus launcher"
  void clear_records();

  bool has_window(const std::string& label) override;
  std::vector<std::string> window_labels() override;
  bool show(const std::string& label) override;
  bool hide(const std::string& label) override;
  bool unminimize(const std::string& label) override;
  bool set_focus(const std::string& label) override;
  bool is_visible(const std::string& label) override;
  bool set_position(const std::string&, int, int) override { return false; }
  std::optional<shell::MonitorInfo> monitor(const std::string&) override { return std::nullopt; }
  bool set_icon(const std::string&, const platform::RgbaImage&) override { return false; }
  std::optional<unsigned long> native_window(const std::string& label) override;
  Result<void> create_tray(const platform::RgbaImage&, const std::string&,
                           const std::vector<shell::MenuItem>&,
                           std::function<void(shell::App&, const std::string&)>) override {
    return fail("Sem bandeja.");
  }
  void activate_tray_item(const std::string&) override {}
  Result<void> register_shortcut(const std::string&) override { return fail("Sem atalho."); }
  void run_on_main(std::function<void()> fn) override { fn(); }
  void spawn(std::function<void()> task) override;
  bool run_blocking(std::function<void()> fn) override;
  void exit(int) override {}
  const std::vector<std::string>& args() const override { return args_; }
  Result<std::filesystem::path> app_data_dir() const override { return fail("Sem pasta."); }
  void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to(std::string_view label, std::string_view event,
               const nlohmann::ordered_json& payload) override;

 protected:
  void register_state(std::type_index type, std::shared_ptr<void> state) override;
  void* find_state(std::type_index type) override;

 private:
  void record(std::string operation);

  std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::vector<SentEvent> events_;
  std::vector<std::string> operations_;
  std::vector<std::string> args_{"quorvelin"};
  xcb_connection_t* connection_ = nullptr;
  std::unique_ptr<platform::Desktop> desktop_;  // activates the launcher window
  std::optional<platform::WindowId> launcher_;
  bool launcher_visible_ = false;
};

}  // namespace quorvelin::testing
