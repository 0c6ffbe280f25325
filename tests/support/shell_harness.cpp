/*
 * Runs a real application on the test pages and records the calls those pages make. run() starts
 * the driver on its own thread during set-up and blocks until the application ends, while the
 * driver uses wait_for(), act() and calls(). The invoke handler appends to calls_ under mutex_ and
 * notifies, and the waiting methods search that list. run() reads config, args and the setup hook,
 * so they have to be filled in before it is called.
 */
#include "shell_harness.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "app_config.hpp"
#include "shell_test_pages.hpp"

namespace quorvelin::shell::testing {

AppConfig test_config() {
  // The process id separates test processes and the counter separates harnesses within one: in
  // process 42 the first identifier ends in "p42n0".
  static std::atomic<int> counter{0};
  auto made =
      config::create_app_context(shell_test_pages::assets(), shell_test_pages::script_hashes());
  if (!made) throw std::runtime_error("the test pages make no configuration: " + made.error());
  AppConfig config = std::move(made).value();
  // An identifier of each harness's own: its own data folder and single-instance name.
  config.identifier =
      "com.quorvelin.shelltest.p" + std::to_string(getpid()) + "n" + std::to_string(counter++);
  return config;
}

std::filesystem::path test_pages_folder() {
  // Derived from the path this source was compiled under, so the source tree must be present when
  // the tests run.
  return std::filesystem::path(__FILE__).parent_path() / "shell_pages";
}

ShellHarness::ShellHarness() {
  // The variable belongs to the whole process, so a harness built later replaces it for earlier
  // ones as well.
  setenv("XDG_DATA_HOME", data_home_.path().c_str(), 1);
}

ShellHarness::~ShellHarness() = default;

std::vector<std::pair<std::string, json>> ShellHarness::calls() {
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

std::optional<json> ShellHarness::wait_for(const std::string& command,
                                           std::function<bool(const json&)> test,
                                           std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  std::optional<json> found;
  // Each wake-up scans from the oldest call, so a call made before the wait also matches and the
  // earliest match wins. The test runs with mutex_ held and must not call the harness's locking
  // methods.
  changed_.wait_for(hold, timeout, [&] {
    for (const auto& [name, args] : calls_) {
      if (name == command && (!test || test(args))) {
        found = args;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool ShellHarness::wait_for_pages(std::chrono::milliseconds timeout) {
  // One deadline covers all windows: if the first takes 10 of 30 s, 20 s remain for the rest. With
  // no time left, a page_ready already recorded still counts.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (const auto& window : config.windows) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!wait_for(
            "page_ready", [&](const json& a) { return a.value("label", "") == window.label; },
            left)) {
      return false;
    }
  }
  return true;
}

std::optional<json> ShellHarness::act(App& app, const std::string& label, const std::string& action,
                                      json extra, std::chrono::milliseconds timeout) {
  int id;
  {
    // The lock gives actions started from several threads different ids.
    std::lock_guard<std::mutex> hold(mutex_);
    id = next_action_++;
  }
  // Written after the caller's extra fields, so these two keys win over any of the same name.
  extra["action"] = action;
  extra["id"] = id;
  app.emit_to(label, "do", extra);
  // Matching on the id keeps a late result of an earlier action from being taken for this one. Ids
  // start at 1, so a result without an id, read as 0, matches none.
  auto result = wait_for(
      "result", [&](const json& a) { return a.value("id", 0) == id; }, timeout);
  if (!result) return std::nullopt;
  // A result without "outcome" gives a JSON null, which differs from the empty optional of a
  // time-out.
  return (*result)["outcome"];
}

Result<int> ShellHarness::run(std::function<void(App&)> driver) {
  AppBuilder builder;
  builder
      .invoke_handler(
          [this](App& app, const std::string& command, const json& args, Responder responder) {
            {
              // The call is recorded before it is answered, so once a page has its reply the call
              // is already in calls_.
              std::lock_guard<std::mutex> hold(mutex_);
              calls_.emplace_back(command, args);
            }
            changed_.notify_all();
            if (command == "echo") {
              responder.resolve(args);
            } else if (command == "fail") {
              responder.reject(args.value("value", json()));
            } else if (command == "throw") {
              throw std::runtime_error("boom");
            } else if (command == "later") {
              // The responder and arguments are copied, as the task runs on after the handler has
              // returned.
              app.spawn([responder, args] {
                std::this_thread::sleep_for(10ms);
                responder.resolve(args);
              });
            } else if (command == "slow") {
              // args.ms later, from a thread of its own, args.size characters of text.
              std::thread([responder, args] {
                std::this_thread::sleep_for(std::chrono::milliseconds(args.value("ms", 0)));
                // size() counts bytes and the phrase takes 11 in UTF-8, so the text ends with a
                // whole phrase at or past the size: 20 gives 22 bytes.
                std::string text;
                while (text.size() < args.value("size", std::size_t(0))) text += "ação ✓ ";
                responder.resolve({{"n", args.value("n", 0)}, {"text", text}});
              }).detach();
            } else if (command == "silent") {
              // dropped unanswered
            } else if (command == "page_ready" || command == "record" || command == "result") {
              responder.resolve(nullptr);
            } else {
              responder.decline();
            }
          })
      .setup([this, driver](App& app) -> Result<void> {
        if (setup) {
          // When this fails, set-up ends before the driver thread exists, and run() then finds
          // nothing to join.
          auto outcome = setup(app);
          if (!outcome) return outcome;
        }
        // Shared ownership, because the detached watchdog thread may outlive both this callback
        // and run().
        auto finished = std::make_shared<std::atomic<bool>>(false);
        driver_ = std::thread([&app, driver, finished] {
          driver(app);
          // Set before exit(0), so that the watchdog sees a finished driver and does not exit with
          // 98.
          finished->store(true);
          app.exit(0);
        });
        std::thread([&app, finished] {
          // 900 steps of 100 ms give the driver about 90 seconds.
          for (int i = 0; i < 900 && !finished->load(); ++i) std::this_thread::sleep_for(100ms);
          if (!finished->load()) app.exit(98);  // a driver that hangs fails the test
        }).detach();
        return success();
      })
      .on_window_event([this](App& app, const std::string& label, WindowEvent& event) {
        // The hook is looked up at each event, and an empty one is skipped.
        if (window_events) window_events(app, label, event);
      })
      .global_shortcut([this](App& app, const std::string& text, bool pressed) {
        if (shortcut) shortcut(app, text, pressed);
      })
      .single_instance([this](App& app, const std::vector<std::string>& a, const std::string& cwd) {
        if (second_instance) second_instance(app, a, cwd);
      });

  // The pointers refer to the strings in args, so args must not change while the application runs.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  auto code = builder.run(int(args.size()), argv.data(), config, shell_test_pages::assets());
  // The driver may still be finishing (it can end the loop itself before it returns).
  if (driver_.joinable()) driver_.join();
  return code;
}

}  // namespace quorvelin::shell::testing
