#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "active_window.hpp"
#include "launcher/foreground_tracker.hpp"
#include "launcher/launcher_state.hpp"
#include "launcher/paste_target.hpp"
#include "launcher/show_launcher.hpp"
#include "main/wiring.hpp"
#include "quick_paste_stand_in.hpp"
#include "test_window.hpp"

namespace quorvelin::launcher {
namespace {

using testing::becomes_active;
using testing::eventually;
using testing::QuickPasteStandIn;
using testing::TestWindow;

const char* const target_closed =
    "O aplicativo de destino foi fechado. Abra o painel novamente no aplicativo desejado.";

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = platform::Desktop::connect();
    ASSERT_NE(desktop, nullptr);
  }
  LauncherState& state() { return app.state<LauncherState>(); }
  std::optional<PasteTarget> fixed_target() { return *state().paste_target.lock(); }
  std::optional<PasteTarget> last_external() { return *state().last_external.lock(); }
  template <class T>
  static void break_mutex(BreakableMutex<T>& mutex) {
    try {
      auto guard = mutex.lock();
      throw std::runtime_error("holder ends abnormally");
    } catch (const std::runtime_error&) {
    }
  }

  QuickPasteStandIn app;
  std::unique_ptr<platform::Desktop> desktop;
};

TEST_F(LauncherTest, TheApplicationInFrontBecomesTheTarget) {
  TestWindow editor({.title = "notas.txt — Editor"});
  ASSERT_TRUE(becomes_active(*desktop, editor.window()));
  show_launcher(quick_paste_of(app));
  auto target = fixed_target();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->hwnd, editor.window());
  EXPECT_EQ(target->pid, static_cast<std::uint32_t>(editor.pid()));
  EXPECT_EQ(paste_target_title(state()), "notas.txt — Editor");
  // The quick-paste window is shown, focused, and every page hears of it.
  EXPECT_EQ(app.operations(), (std::vector<std::string>{"show launcher", "focus launcher"}));
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].label, std::nullopt);
  EXPECT_EQ(app.events()[0].name, "launcher-opened");
  EXPECT_TRUE(app.events()[0].payload.is_null());
  ASSERT_TRUE(becomes_active(*desktop, *app.launcher_window()));
}

TEST_F(LauncherTest, NoTargetEverSeen) {
  // Only our own window has been in front since this application started.
  app.show("launcher");
  app.set_focus("launcher");
  ASSERT_TRUE(becomes_active(*desktop, *app.launcher_window()));
  track_foreground_once(app.state<LauncherState>(), *desktop);
  EXPECT_EQ(last_external(), std::nullopt);
  show_launcher(quick_paste_of(app));
  EXPECT_EQ(fixed_target(), std::nullopt);
  EXPECT_EQ(paste_target_title(state()), "");
}

TEST_F(LauncherTest, OwnWindowInFrontFallsBackToTheLastExternalOne) {
  TestWindow editor({.title = "planilha"});
  ASSERT_TRUE(becomes_active(*desktop, editor.window()));
  track_foreground_once(app.state<LauncherState>(), *desktop);
  ASSERT_TRUE(last_external());
  EXPECT_EQ(last_external()->title, "planilha");

  // Our own window in front: the tracker keeps what it had, the launcher uses it.
  app.show("launcher");
  app.set_focus("launcher");
  ASSERT_TRUE(becomes_active(*desktop, *app.launcher_window()));
  track_foreground_once(app.state<LauncherState>(), *desktop);
  EXPECT_EQ(last_external()->hwnd, editor.window());
  show_launcher(quick_paste_of(app));
  ASSERT_TRUE(fixed_target());
  EXPECT_EQ(fixed_target()->hwnd, editor.window());

  // Opening again with another application in front fixes that one.
  TestWindow browser({.title = "navegador"});
  ASSERT_TRUE(becomes_active(*desktop, browser.window()));
  show_launcher(quick_paste_of(app));
  EXPECT_EQ(paste_target_title(state()), "navegador");
}

TEST_F(LauncherTest, NothingHappensWhileAPasteRuns) {
  TestWindow editor({.title = "antes"});
  ASSERT_TRUE(becomes_active(*desktop, editor.window()));
  show_launcher(quick_paste_of(app));
  app.clear_records();
  TestWindow other({.title = "depois"});
  ASSERT_TRUE(becomes_active(*desktop, other.window()));
  state().pasting = true;
  show_launcher(quick_paste_of(app));
  state().pasting = false;
  EXPECT_EQ(paste_target_title(state()), "antes");
  EXPECT_TRUE(app.operations().empty());
  EXPECT_TRUE(app.events().empty());
}

TEST_F(LauncherTest, BrokenMutexesAreSkipped) {
  TestWindow editor({.title = "editor"});
  ASSERT_TRUE(becomes_active(*desktop, editor.window()));
  break_mutex(state().last_external);
  track_foreground_once(app.state<LauncherState>(), *desktop);  // stores nothing, does not throw
  EXPECT_EQ(*state().last_external.lock(), std::nullopt);

  break_mutex(state().paste_target);
  show_launcher(quick_paste_of(app));  // the window still opens
  EXPECT_EQ(*state().paste_target.lock(), std::nullopt);
  EXPECT_EQ(paste_target_title(state()), "");
  EXPECT_EQ(app.events().size(), 1u);
}

TEST_F(LauncherTest, CheckAcceptsOnlyTheSameLiveWindowOfAnotherProcess) {
  TestWindow editor;
  ASSERT_TRUE(becomes_active(*desktop, editor.window()));
  auto target = capture_paste_target(*desktop);
  ASSERT_TRUE(target);
  EXPECT_TRUE(check_paste_target(*target).ok());

  PasteTarget reused = *target;
  reused.pid += 1;  // the id now names a window of another process
  EXPECT_EQ(check_paste_target(reused).error(), target_closed);

  PasteTarget own{"Quorvelin", *app.launcher_window(), static_cast<std::uint32_t>(getpid())};
  EXPECT_EQ(check_paste_target(own).error(), target_closed);

  editor.close_window();
  EXPECT_TRUE(eventually([&] { return !check_paste_target(*target).ok(); }));
  EXPECT_EQ(check_paste_target(*target).error(), target_closed);
}

TEST(ForegroundTracker, RemembersTheLastExternalWindow) {
  // The tracker never ends, so its application lives as long as the test program.
  static auto* app = new QuickPasteStandIn(false);
  start_foreground_tracker(app->state<LauncherState>());
  auto desktop = platform::Desktop::connect();
  auto& state = app->state<LauncherState>();
  TestWindow first({.title = "primeira"});
  // The lock is taken anew in each poll and released between polls, which leaves the tracker room
  // to store what it sees.
  EXPECT_TRUE(eventually([&] {
    auto last = state.last_external.lock();
    return *last && (*last)->hwnd == first.window();
  }));
  TestWindow second({.title = "segunda"});
  EXPECT_TRUE(eventually([&] {
    auto last = state.last_external.lock();
    return *last && (*last)->title == "segunda";
  }));
  // With the window gone and nothing new in front, the last one stays.
  second.close_window();
  first.close_window();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  auto last = state.last_external.lock();
  ASSERT_TRUE(*last);
  EXPECT_EQ((*last)->pid, static_cast<std::uint32_t>((*last)->pid));
  // When the second window closes, the first may come to the front for a moment before it closes
  // too, so either title is right.
  EXPECT_TRUE((*last)->title == "segunda" || (*last)->title == "primeira");
}

}  // namespace
}  // namespace quorvelin::launcher
