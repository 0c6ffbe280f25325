// Single instance on the session bus: a second launch hands over its arguments and working
// folder and ends without building anything. The second launch is this very test program,
// started again to run only the child case below.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "shell_harness.hpp"

namespace quorvelin::shell::testing {
namespace {

// The parent case keeps one application running while launch_second forks a child for it twice,
// passing the identifier, the mark path and a data folder through the environment. The child runs
// a harness of its own under the same identifier, and its launch is expected to turn up in the
// parent's second_instance handler, which records it under a mutex. What the child must leave
// undone is read from outside, in a mark file and a folder that the parent inspects once its own
// run has ended.
constexpr const char* child_identifier_variable = "QUORVELIN_SHELL_TEST_IDENTIFIER";
constexpr const char* child_mark_variable = "QUORVELIN_SHELL_TEST_MARK";

// Runs the child case in a new process with the given working folder; gives its exit status.
int launch_second(const std::string& identifier, const std::filesystem::path& folder,
                  const std::filesystem::path& mark, const std::filesystem::path& data_home) {
  pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so the parent's own environment stays as it was.
    setenv(child_identifier_variable, identifier.c_str(), 1);
    setenv(child_mark_variable, mark.c_str(), 1);
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    // 90 and 91 tell a failed folder change from a failed exec. _exit skips the exit handlers and
    // stream buffers copied from the parent, which would otherwise run or flush twice.
    if (chdir(folder.c_str()) != 0) _exit(90);
    // The DISABLED_ prefix keeps the child case out of a normal run, so the filter alone would not
    // start it and the second flag is needed.
    execl("/proc/self/exe", "shell_single_instance_x11_test",
          "--gtest_filter=SecondLaunch.DISABLED_HandsOverAndEnds",
          "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    _exit(91);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives 100 plus its number, so signal 11 reads as 111.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(SecondLaunch, DISABLED_HandsOverAndEnds) {
  const char* identifier = getenv(child_identifier_variable);
  const char* mark = getenv(child_mark_variable);
  ASSERT_TRUE(identifier && mark);
  // Read before the harness exists and set again after it, so the parent's folder holds whatever
  // the harness does to the variable.
  std::string data_home = getenv("XDG_DATA_HOME");
  ShellHarness harness;
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  harness.config.identifier = identifier;
  // The double space and the non-ASCII letter would show an argument that was split, trimmed or
  // re-encoded on the way.
  harness.args = {"quorvelin", "--background", "dois  espaços", "ç"};
  harness.setup = [&](App&) -> Result<void> {
    std::ofstream(mark) << "set-up ran in the second launch";
    return success();
  };
  auto code = harness.run([](App&) {});
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, 0);
}

TEST(SingleInstance, ASecondLaunchForwardsItsArgumentsAndWorkingFolder) {
  ShellHarness harness;
  std::mutex mutex;
  std::vector<std::pair<std::vector<std::string>, std::string>> launches;
  std::atomic<bool> off_main{false};
  std::thread::id main_thread;
  harness.setup = [&](App&) -> Result<void> {
    main_thread = std::this_thread::get_id();
    return success();
  };
  harness.second_instance = [&](App&, const std::vector<std::string>& args,
                                const std::string& cwd) {
    if (std::this_thread::get_id() != main_thread) off_main = true;
    std::lock_guard<std::mutex> hold(mutex);
    launches.emplace_back(args, cwd);
  };
  auto folder = harness.data_home() / "pasta de trabalho";
  auto second_data = harness.data_home() / "second-data";
  auto mark = harness.data_home() / "mark";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(second_data);
  auto code = harness.run([&](App&) {
    EXPECT_EQ(launch_second(harness.identifier(), folder, mark, second_data), 0);
    EXPECT_EQ(launch_second(harness.identifier(), folder, mark, second_data), 0);
    // A child may end before the main loop has handled its message, so the count is polled.
    ASSERT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> hold(mutex);
      return launches.size() == 2;
    }));
  });
  ASSERT_TRUE(code.ok()) << code.error();
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].first,
            (std::vector<std::string>{"quorvelin", "--background", "dois  espaços", "ç"}));
  EXPECT_EQ(launches[0].second, folder.string());
  EXPECT_FALSE(off_main);
  // The second launches ran no set-up and made no data folder.
  EXPECT_FALSE(std::filesystem::exists(mark));
  // An entry here would mean that a child had begun to build its data folder.
  EXPECT_TRUE(std::filesystem::is_empty(second_data));
}

}  // namespace
}  // namespace quorvelin::shell::testing
