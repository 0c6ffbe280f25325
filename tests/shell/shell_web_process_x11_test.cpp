// The web process behind the windows, on a real X server: the three pages share one, start
// after start, and come back when it is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell_harness.hpp"

namespace quorvelin::shell::testing {
namespace {

// Live (not yet reaped) child processes of this test whose executable has the name, as the
// kernel keeps it (15 characters at most).
std::set<pid_t> children_named(const std::string& name) {
  std::set<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid_text = entry.path().filename();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto open = text.find('(');
    auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != getpid() || state == 'Z') continue;
    if (text.substr(open + 1, close - open - 1) == name) found.insert(std::stoi(pid_text));
  }
  return found;
}

std::set<pid_t> web_processes() {
  return children_named("WebKitWebProces");
}

std::set<pid_t> network_processes() {
  return children_named("WebKitNetworkPr");
}

// How many times each window's page has loaded and reported ready.
std::map<std::string, int> pages_ready(ShellHarness& harness) {
  std::map<std::string, int> count;
  for (const auto& [name, args] : harness.calls()) {
    if (name == "page_ready") ++count[args.value("label", "")];
  }
  return count;
}

const std::map<std::string, int> each_once = {{"main", 1}, {"launcher", 1}, {"floating", 1}};

TEST(ShellWebProcess, TheThreeWindowsShareOneWebProcessStartAfterStart) {
  for (int start = 1; start <= 20; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    ShellHarness harness;
    auto code = harness.run([&](App&) {
      SCOPED_TRACE("start " + std::to_string(start));  // the driver's own thread
      ASSERT_TRUE(harness.wait_for_pages()) << "pages ready: " << json(pages_ready(harness)).dump()
                                            << "; web processes " << web_processes().size();
      auto shared = web_processes();
      EXPECT_EQ(shared.size(), 1u);
      EXPECT_EQ(network_processes().size(), 1u);
      // A web process that ended would have taken its pages with it: they load again in a new
      // one and report ready a second time.
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(web_processes(), shared);
      EXPECT_EQ(pages_ready(harness), each_once);
    });
    ASSERT_TRUE(code.ok()) << code.error();
    ASSERT_EQ(*code, 0);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(ShellWebProcess, KillingTheSharedWebProcessBringsEveryPageBack) {
  ShellHarness harness;
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    auto shared = web_processes();
    ASSERT_EQ(shared.size(), 1u);
    ASSERT_EQ(::kill(*shared.begin(), SIGKILL), 0);

    const std::map<std::string, int> each_twice = {{"main", 2}, {"launcher", 2}, {"floating", 2}};
    ASSERT_TRUE(eventually([&] { return pages_ready(harness) == each_twice; }))
        << "pages ready: " << json(pages_ready(harness)).dump();
    EXPECT_EQ(web_processes().count(*shared.begin()), 0u);
    // The pages that came back hear events and answer through the bridge, each in its window.
    app.emit_all("ping", "de volta");
    for (const char* label : {"main", "launcher", "floating"}) {
      EXPECT_TRUE(harness.wait_for("record", [&](const json& a) {
        return a.value("label", "") == label && a["payload"] == "de volta";
      })) << label;
    }
    EXPECT_EQ(pages_ready(harness), each_twice);
  });
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace quorvelin::shell::testing
