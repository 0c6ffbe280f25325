#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/rgba_image.hpp"
#include "shell/assets.hpp"
#include "support/event_sink.hpp"
#include "support/result.hpp"

namespace quorvelin::shell {

struct WindowConfig {
  std::string label;
  std::string url;  // page path inside the asset scheme, e.g. "index.html?view=launcher"
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool center = false;
  bool resizable = true;
  bool focus = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool transparent = false;
  bool accept_focus = true;  // false for a window that must never take the focus
};

struct AppConfig {
  std::string identifier;  // "com.quorvelin.desktop"
  std::string product_name;
  std::string version;
  std::vector<WindowConfig> windows;  // created hidden before set-up
  std::string content_security_policy;
  // CSP hash sources ("'sha256-...'") added to the script sources of every HTML page served.
  std::vector<std::string> script_hashes;
  // Shell operations the pages may call on their own window ("hide", "start_dragging").
  std::vector<std::string> page_window_operations;
  // Development builds only: when set, the pages are read from this folder (the page build's
  // output, rebuilt by `vite build --watch`) at each request instead of the embedded table,
  // through the same scheme and policy.
  std::filesystem::path development_pages;
};

struct MonitorInfo {
  int x = 0;  // physical pixels
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1.0;
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

// Answers one command call exactly once, from any thread; later answers are ignored. A call
// whose every responder is gone unanswered is rejected with the shell's own text.
class Responder {
 public:
  struct Channel;
  explicit Responder(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  // A responder that hands its one answer to deliver (on the answering thread); for tests
  // and for callers outside the pages.
  static Responder to(std::string command,
                      std::function<void(bool ok, const nlohmann::ordered_json& value)> deliver);

  void resolve(nlohmann::ordered_json value) const;
  void reject(nlohmann::ordered_json value) const;
  // Rejects with the shell's not-found text naming the command: the dispatcher does not
  // know the name.
  void decline() const;

 private:
  std::shared_ptr<Channel> channel_;
};

// The rejection of a call whose handler failed inside: one sentence whatever the cause,
// for the shell's handler and for the program's commands alike.
std::string command_failed_text(const std::string& command);

class App;

// A close request that the handler may cancel.
struct WindowEvent {
  enum class Kind { close_requested, focused, unfocused, other };
  Kind kind = Kind::other;
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

using CommandHandler = std::function<void(App& app, const std::string& command,
                                          const nlohmann::json& args, Responder responder)>;
using SetupHandler = std::function<Result<void>(App& app)>;
using WindowEventHandler =
    std::function<void(App& app, const std::string& label, WindowEvent& event)>;
using SecondInstanceHandler = std::function<void(App& app, const std::vector<std::string>& args,
                                                 const std::string& working_folder)>;
using ShortcutHandler = std::function<void(App& app, const std::string& shortcut, bool pressed)>;

// The running application: windows by label, events, managed states, tray, global
// shortcut, the async runtime and the exit request. Window operations and events asked
// from other threads are posted to the main loop and never waited for.
class App : public EventSink {
 public:
  ~App() override = default;

  // Managed states: one instance per type, found by type from any thread. Looking up a
  // type that was never registered ends the process.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    register_state(std::type_index(typeid(T)), std::move(state));
  }
  template <class T>
  T& state() {
    void* found = find_state(std::type_index(typeid(T)));
    if (!found) missing_state(typeid(T).name());
    return *static_cast<T*>(found);
  }
  // The registered instance, or nullptr when the type was never registered.
  template <class T>
  T* try_state() {
    return static_cast<T*>(find_state(std::type_index(typeid(T))));
  }

  // Windows by label. Each operation answers false when the window is absent or the
  // operation failed; callers that ignore failures may drop the answer.
  virtual bool has_window(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual bool show(const std::string& label) = 0;
  virtual bool hide(const std::string& label) = 0;
  virtual bool unminimize(const std::string& label) = 0;
  virtual bool set_focus(const std::string& label) = 0;
  virtual bool is_visible(const std::string& label) = 0;
  virtual bool set_position(const std::string& label, int x, int y) = 0;  // physical pixels
  virtual std::optional<MonitorInfo> monitor(const std::string& label) = 0;
  virtual bool set_icon(const std::string& label, const platform::RgbaImage& icon) = 0;
  virtual std::optional<unsigned long> native_window(const std::string& label) = 0;  // X id

  // Tray icon with a menu; on_item gets the chosen item's id on the main thread.
  virtual Result<void> create_tray(const platform::RgbaImage& icon, const std::string& tooltip,
                                   const std::vector<MenuItem>& items,
                                   std::function<void(App&, const std::string& id)> on_item) = 0;
  // Activates the tray menu item with that id as a click would (posted to the main thread);
  // an unknown id does nothing. Test displays have no tray host to click on.
  virtual void activate_tray_item(const std::string& id) = 0;

  // Registers a system-wide shortcut ("Ctrl+Shift+V"); fails when it cannot be had.
  virtual Result<void> register_shortcut(const std::string& shortcut) = 0;

  // Runs fn on the main thread (posted; never waited for).
  virtual void run_on_main(std::function<void()> fn) = 0;
  // A task of the async runtime (worker threads apart from the blocking pool).
  virtual void spawn(std::function<void()> task) = 0;
  // Runs fn on the blocking pool and waits for it; none when the task threw ("cannot be
  // joined").
  virtual bool run_blocking(std::function<void()> fn) = 0;

  // Ends the event loop and the process with the code.
  virtual void exit(int code) = 0;

  // The command-line arguments of this process, the program path included.
  virtual const std::vector<std::string>& args() const = 0;
  // The local application-data folder of the identifier ($XDG_DATA_HOME/<identifier>).
  virtual Result<std::filesystem::path> app_data_dir() const = 0;

 protected:
  // A second registration of a type is ignored.
  virtual void register_state(std::type_index type, std::shared_ptr<void> state) = 0;
  // nullptr when the type was never registered.
  virtual void* find_state(std::type_index type) = 0;
  // Ends the process with the shell's failure report naming the type.
  [[noreturn]] static void missing_state(const char* type_name);
};

class AppBuilder {
 public:
  AppBuilder& single_instance(SecondInstanceHandler handler);
  AppBuilder& global_shortcut(ShortcutHandler handler);
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& setup(SetupHandler handler);
  AppBuilder& on_window_event(WindowEventHandler handler);
  // A failing set-up also shows its failure in a message dialog (on a display), and run
  // returns once the user has closed it.
  AppBuilder& setup_failure_on_screen();

  // Builds the windows (hidden), calls set-up once on the main thread, runs the event loop
  // until an exit request. Gives the exit code, or a failure when the application cannot be
  // built or started. A second launch hands its arguments to the running instance and gives 0;
  // one that cannot reach the running instance (it got a session bus of its own) writes its
  // sentence to standard error and gives 1 before anything is built, as the running instance
  // holds the lock on a file in the data folder until its run ends.
  // A failing set-up writes the shell's report to standard error and gives 1. The App handed
  // to the handlers stays valid for the rest of the process; once the loop has ended its
  // window operations, events and posts do nothing.
  Result<int> run(int argc, char** argv, const AppConfig& config, const AssetTable& assets);

 private:
  SecondInstanceHandler second_instance_;
  ShortcutHandler shortcut_;
  CommandHandler commands_;
  SetupHandler setup_;
  WindowEventHandler window_events_;
  bool setup_failure_on_screen_ = false;
};

}  // namespace quorvelin::shell
