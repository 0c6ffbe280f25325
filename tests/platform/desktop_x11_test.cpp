#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/desktop.hpp"
#include "tools/test_window.hpp"

extern char** environ;

namespace quorvelin::platform {
namespace {

using testing::eventually;
using testing::TestWindow;
using testing::TestWindowOptions;

std::string this_host() {
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, HOST_NAME_MAX);
  return name;
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = Desktop::connect();
    ASSERT_NE(desktop, nullptr);
  }
  // Waits until the window manager has made the window the active one.
  void wait_active(const TestWindow& window) {
    ASSERT_TRUE(eventually([&] { return desktop->active_window() == window.window(); }));
  }
  std::unique_ptr<Desktop> desktop;
};

TEST_F(DesktopTest, ActiveWindowFollowsTheFocusedApplication) {
  TestWindow first;
  wait_active(first);
  TestWindow second;
  wait_active(second);
  second.close_window();
  // With the active window gone the window manager names another one or none; never the
  // destroyed one.
  EXPECT_TRUE(eventually([&] { return desktop->active_window() != second.window(); }));
}

struct TitleCase {
  const char* name;
  TestWindowOptions options;
  std::string expected;
  friend void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }
};

class WindowTitleTest : public DesktopTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(WindowTitleTest, ReadsTheTitleProperties) {
  TestWindow window(GetParam().options);
  EXPECT_EQ(desktop->window_title(window.window(), 511), GetParam().expected);
}

const std::string grinning = "\xF0\x9F\x98\x80";

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowTitleTest,
    ::testing::Values(
        TitleCase{"net_wm_name", {.title = "Relatório — Writer"}, "Relatório — Writer"},
        TitleCase{"net_wm_name_wins", {.title = "novo", .wm_name = "velho"}, "novo"},
        TitleCase{"wm_name_latin1", {.wm_name = "Caf\xE9"}, "Caf\xC3\xA9"},
        TitleCase{"empty_net_wm_name_falls_back", {.title = "", .wm_name = "antigo"}, "antigo"},
        TitleCase{"no_title", {}, ""},
        TitleCase{"cut_at_limit", {.title = std::string(700, 'x')}, std::string(511, 'x')},
        TitleCase{"split_pair",
                  {.title = std::string(510, 'x') + grinning},
                  std::string(510, 'x') + "\xEF\xBF\xBD"},
        // A client may set a title of any length; the read stays bounded.
        TitleCase{"huge_title", {.title = std::string(200000, 'y')}, std::string(511, 'y')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopTest, ClosedWindowHasNoTitleOrProcess) {
  TestWindow window({.title = "fechada"});
  auto id = window.window();
  window.close_window();
  EXPECT_EQ(desktop->window_title(id, 511), "");
  EXPECT_EQ(desktop->window_pid(id), std::nullopt);
}

TEST_F(DesktopTest, ProcessComesFromTheServerNotFromProperties) {
  // The properties lie or are missing; the X server knows the real client.
  TestWindow lying({.pid = 1});
  EXPECT_EQ(desktop->window_pid(lying.window()), lying.pid());
  TestWindow bare({.pid = 0, .machine = "-"});
  EXPECT_EQ(desktop->window_pid(bare.window()), bare.pid());
  EXPECT_EQ(executable_name(*desktop->window_pid(bare.window())), "quorvelin_test_window");
}

// A second X server without the X-Resource extension, where only the window properties
// can tell the process.
class NoResourceExtension : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd,          "-nolisten",
                                     "tcp",  "-extension", "X-Resource"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawnp(&server_, "Xvfb", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    ASSERT_FALSE(number.empty());
    const char* old = std::getenv("DISPLAY");
    old_display_ = old ? old : "";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    desktop = Desktop::connect();
    ASSERT_NE(desktop, nullptr);
  }
  void TearDown() override {
    desktop.reset();
    setenv("DISPLAY", old_display_.c_str(), 1);
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }
  std::unique_ptr<Desktop> desktop;

 private:
  pid_t server_ = -1;
  std::string old_display_;
};

TEST_F(NoResourceExtension, TrustsTheProcessPropertyOnlyFromThisHost) {
  TestWindow local({.pid = 4242, .machine = this_host()});
  EXPECT_EQ(desktop->window_pid(local.window()), 4242);
  TestWindow remote({.pid = 4242, .machine = "outra-maquina"});
  EXPECT_EQ(desktop->window_pid(remote.window()), std::nullopt);
  TestWindow no_machine({.pid = 4242, .machine = "-"});
  EXPECT_EQ(desktop->window_pid(no_machine.window()), std::nullopt);
  TestWindow no_pid({.pid = 0, .machine = this_host()});
  EXPECT_EQ(desktop->window_pid(no_pid.window()), std::nullopt);
}

}  // namespace
}  // namespace quorvelin::platform
