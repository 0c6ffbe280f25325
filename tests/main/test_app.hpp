#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/command_call.hpp"
#include "shell/app.hpp"
#include "storage/store.hpp"

namespace quorvelin::testing {

// An application handle for running the program's commands and handlers in-process: window
// operations change a recorded window, events are recorded, states are kept by type.
class TestApp : public shell::App {
 public:
  struct Window {
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    std::optional<std::pair<int, int>> position;
    std::optional<shell::MonitorInfo> monitor = shell::MonitorInfo{0, 0, 1920, 1080, 1.0};
    bool fail_operations = false;
  };
  struct Event {
    std::string target;  // "" for every window
    std::string name;
    nlohmann::json payload;
  };

  TestApp();  // the three windows, hidden

  std::map<std::string, Window> windows;
  std::vector<Event> events;
  std::optional<int> exit_code;
  std::vector<shell::MenuItem> tray_items;
  std::function<void(App&, const std::string&)> tray_handler;
  std::vector<std::string> shortcuts;
  std::vector<std::string> arguments{"/usr/bin/quorvelin"};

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
  Window* window(const std::string& label);
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Opens a real store in the folder.
std::shared_ptr<storage::Store> open_store(const std::filesystem::path& folder);

// Inserts a text item as capture would; gives its id.
std::string insert_item(storage::Store& store, const std::string& kind, const std::string& content,
                        std::int64_t at = 1700000000);

// Runs a command through the dispatcher; none when the name was declined.
std::optional<Reply> call(shell::App& app, const std::string& name, const nlohmann::json& args);
std::optional<Reply> call_text(shell::App& app, const std::string& name, const std::string& args);

}  // namespace quorvelin::testing
