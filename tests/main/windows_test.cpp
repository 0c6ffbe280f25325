/*
 * Calls the shell's set-up, tray, second-launch and close handlers directly and reads the outcome
 * from recorded windows, events and the exit code, and from a real store. The argument check and
 * the position arithmetic are tested by table without a fixture. Within a handler test the steps
 * share one store, state and set of windows, so leftovers are reset where a later check depends on
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app_stand_in.hpp"
#include "clipboard/app_state.hpp"
#include "main/setup.hpp"
#include "main/tray_menu.hpp"
#include "main/windows.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"

namespace quorvelin::testing {
namespace {

// An argument counts when it equals --background character for character: other case, added
// blanks, a value after = or a single dash make it something else. First place is not reserved for
// the program path.
TEST(BackgroundArgument, CountsOnlyTheExactWholeArgument) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"/usr/bin/quorvelin"}, false},
      {{"/usr/bin/quorvelin", "--background"}, true},
      {{"/usr/bin/quorvelin", "-x", "--background", "y"}, true},
      {{"/usr/bin/quorvelin", "--Background"}, false},
      {{"/usr/bin/quorvelin", "--background "}, false},
      {{"/usr/bin/quorvelin", " --background"}, false},
      {{"/usr/bin/quorvelin", "--background=1"}, false},
      {{"/usr/bin/quorvelin", "-background"}, false},
      {{"--background"}, true},  // whatever its place
      {{}, false},
  };
  for (const auto& [args, background] : cases) {
    EXPECT_EQ(has_background_arg(args), background);
  }
}

TEST(FloatingPosition, SitsOffTheMonitorsTopRightCornerInPhysicalPixels) {
  struct Case {
    shell::MonitorInfo monitor;
    std::int32_t x, y;
  };
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // The expected spot is the right edge minus 184 times the scale, and the top plus 120 times the
  // scale, from the monitor's own origin. At scale 1.5 that is 2560 - 276 = 2284 and 180. At 1e12
  // both offsets are clamped to 2147483647, and 1920 - 2147483647 equals the 32-bit minimum plus
  // 1921.
  const std::vector<Case> cases = {
      {{0, 0, 1920, 1080, 1.0}, 1920 - 184, 120},
      {{0, 0, 2560, 1440, 1.5}, 2284, 180},
      {{0, 0, 2560, 1440, 1.25}, 2560 - 230, 150},
      {{0, 0, 2560, 1440, 1.1}, 2560 - 202, 132},  // 202.4 and 132.0: fractions dropped
      {{1920, -200, 1280, 1024, 2.0}, 1920 + 1280 - 368, -200 + 240},
      {{0, 0, 1920, 1080, nan}, 1920, 0},  // a non-number scales to 0
      {{0, 0, 1920, 1080, 1e12},
       std::numeric_limits<std::int32_t>::min() + 1921,
       std::numeric_limits<std::int32_t>::max()},  // saturated, not wrapped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.monitor.scale);
    auto position = floating_position(c.monitor);
    EXPECT_EQ(position.x, c.x);
    EXPECT_EQ(position.y, c.y);
  }
}

class ShellHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = open_store(folder.path());
    state = std::make_shared<clipboard::AppState>();
    app.manage(store);
    app.manage(state);
  }
  TempFolder folder;
  std::shared_ptr<storage::Store> store;
  std::shared_ptr<clipboard::AppState> state;
  AppStandIn app;
};

// On the default monitor x is 1920 - 184 = 1736. The toolbar is shown without taking focus, and of
// the stored values tried here only the exact text 0 keeps it hidden.
TEST_F(ShellHandlersTest, FloatingToolbarIsPlacedAndShownUnlessHidden) {
  ASSERT_TRUE(setup_floating_window(app));
  EXPECT_EQ(app.windows["floating"].position, std::make_pair(1736, 120));
  EXPECT_TRUE(app.windows["floating"].visible);
  EXPECT_FALSE(app.windows["floating"].focused);

  for (const char* stored : {"1", "false", "00", ""}) {
    ASSERT_TRUE(store->set_setting("floating_button", stored));
    // Hidden again for each value, otherwise the previous round's show would satisfy the check.
    app.windows["floating"].visible = false;
    ASSERT_TRUE(setup_floating_window(app));
    EXPECT_TRUE(app.windows["floating"].visible) << stored;
  }

  ASSERT_TRUE(store->set_setting("floating_button", "0"));
  // A fresh record drops the earlier position, so the check below proves that this call placed the
  // window.
  app.windows["floating"] = {};
  ASSERT_TRUE(setup_floating_window(app));
  EXPECT_TRUE(app.windows["floating"].position);  // placed all the same
  EXPECT_FALSE(app.windows["floating"].visible);
}

// Without a monitor the move is skipped but the window is still shown; a refused window operation
// makes set-up fail, while a missing window counts as success.
TEST_F(ShellHandlersTest, FloatingToolbarWithoutMonitorStaysWhereItIsAndFailuresEndSetup) {
  app.windows["floating"].monitor.reset();
  ASSERT_TRUE(setup_floating_window(app));
  EXPECT_FALSE(app.windows["floating"].position);
  EXPECT_TRUE(app.windows["floating"].visible);

  app.windows["floating"] = {};
  app.windows["floating"].fail_operations = true;
  EXPECT_FALSE(setup_floating_window(app));

  app.windows.erase("floating");
  EXPECT_TRUE(setup_floating_window(app));  // no such window: nothing to do
}

TEST_F(ShellHandlersTest, TrayPauseStoresFirstThenFlipsTheFlagAndTellsThePages) {
  auto items = tray_menu_items();
  ASSERT_EQ(items.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> menu = {
      {"quick", "Colagem rápida · Ctrl+Shift+V"},
      {"open", "Abrir Quorvelin"},
      {"pause", "Pausar / retomar captura"},
      {"quit", "Sair"}};
  for (std::size_t i = 0; i < menu.size(); ++i) {
    EXPECT_EQ(items[i].id, menu[i].first);
    EXPECT_EQ(items[i].text, menu[i].second);
    EXPECT_TRUE(items[i].enabled);
  }

  // Each event toggles the current flag, and the payload carries the new value as a boolean, not
  // as the stored 1 or 0.
  on_tray_menu_event(app, "pause");
  EXPECT_TRUE(state->paused);
  EXPECT_EQ(store->get_setting("paused"), "1");
  on_tray_menu_event(app, "pause");
  EXPECT_FALSE(state->paused);
  EXPECT_EQ(store->get_setting("paused"), "0");
  ASSERT_EQ(app.events().size(), 2u);
  EXPECT_EQ(app.events()[0].name, "pause-changed");
  EXPECT_EQ(app.events()[0].payload, true);
  EXPECT_EQ(app.events()[1].payload, false);

  // With the store's lock broken the new value cannot be saved. The flag flips only after saving,
  // so it stays false and no third event is sent.
  break_lock(*store);
  on_tray_menu_event(app, "pause");
  EXPECT_FALSE(state->paused);  // not stored: nothing changes, nothing is said
  EXPECT_EQ(app.events().size(), 2u);
}

TEST_F(ShellHandlersTest, TrayOpenQuitAndUnknownIds) {
  // Ids are matched exactly, so other case, a trailing blank, an empty id or the item's visible
  // text does nothing.
  for (const char* id : {"Open", "open ", "", "QUIT", "sair"}) on_tray_menu_event(app, id);
  EXPECT_FALSE(app.windows["main"].visible);
  EXPECT_FALSE(app.exit_code);
  EXPECT_TRUE(app.events().empty());

  app.windows["main"].minimized = true;
  on_tray_menu_event(app, "open");
  EXPECT_TRUE(app.windows["main"].visible);
  EXPECT_FALSE(app.windows["main"].minimized);
  EXPECT_TRUE(app.windows["main"].focused);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].name, "launcher-opened");

  on_tray_menu_event(app, "quit");
  EXPECT_EQ(app.exit_code, 0);
}

TEST_F(ShellHandlersTest, SecondLaunchShowsMainUnlessInTheBackground) {
  on_second_instance(app, {"/usr/bin/quorvelin", "--background"}, "/tmp");
  EXPECT_FALSE(app.windows["main"].visible);
  EXPECT_TRUE(app.events().empty());

  on_second_instance(app, {"/usr/bin/quorvelin"}, "/tmp");
  EXPECT_TRUE(app.windows["main"].visible);
  EXPECT_TRUE(app.windows["main"].focused);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].name, "launcher-opened");

  // A failing window operation stops neither the others nor the event.
  app.clear_records();
  app.windows["main"].fail_operations = true;
  on_second_instance(app, {"/usr/bin/quorvelin"}, "/");
  EXPECT_EQ(app.events().size(), 1u);
}

// A close request is both cancelled and turned into a hide; without the cancel the window would go
// on to close. A focus event must change neither the window nor the flag.
TEST_F(ShellHandlersTest, ClosingOnlyHides) {
  for (const char* label : {"main", "launcher", "floating"}) {
    app.windows[label].visible = true;
    shell::WindowEvent focus{shell::WindowEvent::Kind::focused};
    hide_window_on_close(app, label, focus);
    EXPECT_FALSE(focus.close_prevented);
    EXPECT_TRUE(app.windows[label].visible);

    shell::WindowEvent close{shell::WindowEvent::Kind::close_requested};
    hide_window_on_close(app, label, close);
    EXPECT_TRUE(close.close_prevented);
    EXPECT_FALSE(app.windows[label].visible);
  }
}

TEST_F(ShellHandlersTest, ACopyThatWasNotInstalledNeverRegistersItself) {
  TempFolder config;
  // An autostart entry, if one were written, would show up in this empty folder and not in the
  // user's own configuration. The marker setting must stay empty too, so the skipped attempt is
  // not recorded as done.
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  register_first_run_startup(*store);
  EXPECT_FALSE(std::filesystem::exists(config.path() / "autostart"));
  EXPECT_EQ(store->get_setting("startup_initialized"), "");
}

}  // namespace
}  // namespace quorvelin::testing
