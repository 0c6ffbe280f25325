#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "shell/app.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/main_queue.hpp"
#include "shell/thread_pools.hpp"
#include "shell/tray_icon.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;

namespace quorvelin::shell {

struct Handlers {
  SecondInstanceHandler second_instance;
  ShortcutHandler shortcut;
  CommandHandler commands;
  SetupHandler setup;
  WindowEventHandler window_events;
};

class ShellApp;

// One window of the configuration with its web view.
struct WebWindow {
  ShellApp* app = nullptr;
  WindowConfig config;
  std::string token;  // known only to the page API injected into this window's page
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::atomic<bool> alive{false};
  std::atomic<bool> visible{false};
  std::atomic<unsigned long> xid{0};
  std::mutex monitor_mutex;
  std::optional<MonitorInfo> monitor;  // refreshed on the main thread, read from any
};

// The application behind App on GTK and WebKitGTK. Built and driven by AppBuilder::run on the
// main thread; every App operation may be called from any thread.
class ShellApp final : public App {
 public:
  ShellApp(GtkApplication* application, const AppConfig& config, AssetTable assets,
           Handlers handlers, std::vector<std::string> args);
  ~ShellApp() override;

  // Data folders, the web context and the configured windows, all hidden.
  Result<void> build();
  // Calls the set-up handler (main thread, once the loop runs); afterwards held-back commands
  // and second launches are served. When set-up failed, its failure (the report was written).
  Result<void> run_setup();
  void second_instance(std::vector<std::string> args, std::string working_folder);
  // Undoes build() after the loop ended: windows, tray, grabs.
  void tear_down();
  int exit_code() const { return exit_code_.load(); }

  // App
  bool has_window(const std::string& label) override;
  std::vector<std::string> window_labels() override;
  bool show(const std::string& label) override;
  bool hide(const std::string& label) override;
  bool unminimize(const std::string& label) override;
  bool set_focus(const std::string& label) override;
  bool is_visible(const std::string& label) override;
  bool set_position(const std::string& label, int x, int y) override;
  std::optional<MonitorInfo> monitor(const std::string& label) override;
  bool set_icon(const std::string& label, const platform::RgbaImage& icon) override;
  std::optional<unsigned long> native_window(const std::string& label) override;
  Result<void> create_tray(const platform::RgbaImage& icon, const std::string& tooltip,
                           const std::vector<MenuItem>& items,
                           std::function<void(App&, const std::string& id)> on_item) override;
  void activate_tray_item(const std::string& id) override;
  Result<void> register_shortcut(const std::string& shortcut) override;
  void run_on_main(std::function<void()> fn) override;
  void spawn(std::function<void()> task) override;
  bool run_blocking(std::function<void()> fn) override;
  void exit(int code) override;
  const std::vector<std::string>& args() const override { return args_; }
  Result<std::filesystem::path> app_data_dir() const override;
  void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to(std::string_view label, std::string_view event,
               const nlohmann::ordered_json& payload) override;

  // Called from the GTK and WebKit signal handlers.
  void serve_asset(WebKitURISchemeRequest* request);
  void bridge_message(WebWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
  bool close_requested(WebWindow& window);
  void window_event(WebWindow& window, WindowEvent::Kind kind);
  void refresh_monitor(WebWindow& window);
  // Loads the pages of every window but the first, once (the first page loads at build).
  void load_other_pages();

 protected:
  void register_state(std::type_index type, std::shared_ptr<void> state) override;
  void* find_state(std::type_index type) override;

 private:
  bool on_main() const { return std::this_thread::get_id() == main_thread_; }
  WebWindow* find(const std::string& label);
  // Runs op on the main thread: at once there, else posted (answering whether the window
  // exists). op answers the operation's own outcome.
  bool window_op(const std::string& label, std::function<bool(WebWindow&)> op);
  Result<void> build_window(const WindowConfig& config, bool composited);
  WebKitWebView* new_web_view(WebKitUserContentManager* content);
  void dispatch(const std::string& command, const nlohmann::json& args, Responder responder);
  void page_window_operation(WebWindow& window, const std::string& name, Responder responder);
  void deliver_event(const std::string& script, const std::string* label);

  GtkApplication* application_;
  AppConfig config_;
  AssetTable assets_;
  Handlers handlers_;
  std::vector<std::string> args_;
  std::string page_policy_;
  std::thread::id main_thread_;
  std::shared_ptr<MainQueue> queue_;
  WorkerPool workers_;
  BlockingPool blocking_;

  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<WebWindow>> windows_;  // fixed once built
  bool other_pages_loaded_ = false;                  // main thread
  unsigned other_pages_timer_ = 0;                   // GLib source; 0 once done

  std::mutex states_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;

  bool setup_done_ = false;  // main thread
  std::vector<std::function<void()>> held_back_;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::atomic<int> exit_code_{0};
  std::atomic<bool> exiting_{false};
};

}  // namespace quorvelin::shell
