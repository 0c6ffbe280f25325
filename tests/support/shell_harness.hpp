#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_output.hpp"
#include "eventually.hpp"
#include "shell/app.hpp"
#include "temp_folder.hpp"

namespace quorvelin::shell::testing {

using nlohmann::json;
using namespace std::chrono_literals;

// The program's own configuration (its three windows, policy and page operations) serving
// the test pages, under an identifier of the test's own.
AppConfig test_config();
// The source folder of the test pages (embedded into the tests as shell_test_pages).
std::filesystem::path test_pages_folder();

// Runs a real application on the test page under the test's X server, with a command
// handler that records every call and a driver that runs on a thread of its own once set-up
// has returned. The driver's end (or a minute) ends the application.
//
// Commands of the test page: "echo" resolves its arguments; "fail" rejects with args.value;
// "throw" throws; "later" resolves from an async task; "slow" resolves {n, text} args.ms later
// with args.size bytes of text; "silent" never answers; "page_ready",
// "record" and "result" resolve null; anything else is declined.
class ShellHarness {
 public:
  ShellHarness();
  ~ShellHarness();

  AppConfig config = test_config();
  std::vector<std::string> args = {"shell-test"};
  // Run inside set-up on the main thread, before the driver starts.
  std::function<Result<void>(App&)> setup;
  std::function<void(App&, const std::string& label, WindowEvent&)> window_events;
  std::function<void(App&, const std::string&, bool)> shortcut;
  std::function<void(App&, const std::vector<std::string>&, const std::string&)> second_instance;

  Result<int> run(std::function<void(App&)> driver);

  // The calls recorded so far.
  std::vector<std::pair<std::string, json>> calls();
  // Waits for a call of that command whose arguments satisfy the test (any, without one).
  std::optional<json> wait_for(const std::string& command,
                               std::function<bool(const json&)> test = {},
                               std::chrono::milliseconds timeout = 20s);
  // Waits until every window has loaded its page and subscribed.
  bool wait_for_pages(std::chrono::milliseconds timeout = 30s);
  // Sends {action, id} (plus extra) to one window and waits for its result.
  std::optional<json> act(App& app, const std::string& label, const std::string& action,
                          json extra = json::object(), std::chrono::milliseconds timeout = 20s);

  const std::filesystem::path& data_home() const { return data_home_.path(); }
  std::string identifier() const { return config.identifier; }

 private:
  quorvelin::testing::TempFolder data_home_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, json>> calls_;
  int next_action_ = 1;
  std::thread driver_;
};

// Runs fn on the main thread and waits for its answer.
template <class F>
auto on_main(App& app, F fn) -> decltype(fn()) {
  using T = decltype(fn());
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  app.run_on_main([promise, fn = std::move(fn)]() mutable {
    if constexpr (std::is_void_v<T>) {
      fn();
      promise->set_value();
    } else {
      promise->set_value(fn());
    }
  });
  return answer.get();
}

using quorvelin::testing::command_output;
using quorvelin::testing::eventually;

}  // namespace quorvelin::shell::testing
