// Window operations by label, close requests, the page's own window operations, the tray,
// managed states, the runtime and the exit request, on a real X server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <atomic>
#include <set>
#include <thread>

#include "close_request.hpp"
#include "shell_harness.hpp"
#include "window_inspection.hpp"

namespace quorvelin::shell::testing {
namespace {

using quorvelin::testing::mapped;
using quorvelin::testing::xwininfo;
using quorvelin::testing::xwininfo_field;
using ::testing::HasSubstr;

// The mapped override-redirect windows of the screen: menus and drop-down lists.
std::set<std::uint32_t> popups() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  std::set<std::uint32_t> found;
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
    // Points into the reply, so tree has to stay allocated until the loop is over.
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      auto* attributes =
          xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
      // A window may disappear between the two requests. Its reply is then null, which is skipped
      // here and harmless to free.
      if (attributes && attributes->override_redirect &&
          attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
        found.insert(children[i]);
      }
      free(attributes);
    }
    free(tree);
  }
  xcb_disconnect(c);
  return found;
}

// Shows the window and gives it the focus; its id once it is mapped, 0 otherwise.
unsigned long show_focused(App& app, const std::string& label) {
  // The label must name an open window, as the result is used unchecked.
  auto id = *app.native_window(label);
  app.show(label);
  on_main(app, [&] { app.set_focus(label); });
  return eventually([&] { return mapped(id); }) ? id : 0;
}

// Clicks a mouse button at a point inside the window's page.
void click_in(unsigned long xid, int button) {
  // Asked anew for each click, since the window manager may have moved the window. The page has to
  // reach at least 100 pixels each way and lie uncovered at that point.
  int x = xwininfo_field(xid, "Absolute upper-left X") + 100;
  int y = xwininfo_field(xid, "Absolute upper-left Y") + 100;
  command_output("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " +
                 std::to_string(button));
}

// What the window manager's close does (openbox binds Alt+F4 to it): one WM_DELETE_WINDOW
// to the active window; true once done() holds.
bool close_active(App& app, const std::string& label, const std::function<bool()>& done) {
  auto id = *app.native_window(label);
  on_main(app, [&] { app.set_focus(label); });
  // Alt+F4 goes to whichever window is active, so without this wait the key could close another
  // one.
  if (!eventually(
          [&] { return command_output("xdotool getactivewindow") == std::to_string(id) + "\n"; })) {
    return false;
  }
  command_output("xdotool key alt+F4");
  return eventually(done, 10s);
}

platform::RgbaImage square(std::uint32_t side) {
  platform::RgbaImage image;
  image.width = image.height = side;
  // Four bytes a pixel in the order red, green, blue, alpha: square(16) holds 1024. The cast makes
  // the product be computed in size_t.
  image.pixels.assign(std::size_t(side) * side * 4, 0);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = 0x30;
    image.pixels[i + 3] = 0xff;
  }
  return image;
}

TEST(ShellWindowOps, CloseRequestsHideWhenPreventedAndCloseOtherwise) {
  ShellHarness harness;
  std::vector<std::string> closes;  // main thread only
  // The event comes by reference and the handler answers by changing it. For "launcher" it returns
  // early and the close takes its course; for "main" it prevents the close and hides the window.
  harness.window_events = [&](App& app, const std::string& label, WindowEvent& event) {
    if (event.kind != WindowEvent::Kind::close_requested) return;
    closes.push_back(label);
    if (label == "launcher") return;  // let this one close for real
    event.prevent_close();
    app.hide(label);
  };
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    auto main_id = *app.native_window("main");
    auto launcher_id = *app.native_window("launcher");
    app.show("main");
    app.show("launcher");
    ASSERT_TRUE(eventually([&] { return mapped(main_id) && mapped(launcher_id); }));

    EXPECT_TRUE(close_active(app, "main", [&] { return !mapped(main_id); }));
    // Hidden and closed look the same on the screen, so the label is looked up as well.
    EXPECT_TRUE(app.has_window("main"));
    EXPECT_FALSE(app.is_visible("main"));
    // Still alive: showing it again works and its page still answers.
    app.show("main");
    EXPECT_TRUE(eventually([&] { return mapped(main_id); }));
    EXPECT_TRUE(harness.act(app, "main", "roundtrip"));

    EXPECT_TRUE(close_active(app, "launcher", [&] { return !app.has_window("launcher"); }));
    // The remaining labels keep their order.
    EXPECT_EQ(app.window_labels(), (std::vector<std::string>{"main", "floating"}));
    // Using the label of a closed window gives a failure and not a crash.
    EXPECT_FALSE(app.show("launcher"));
    EXPECT_FALSE(app.native_window("launcher"));
    app.emit_all("ping", 1);  // a closed window is skipped
    EXPECT_TRUE(harness.wait_for("record", [](const json& a) {
      return a.value("label", "") == "floating" && a["payload"] == 1;
    }));
    // One close asked of each, one close seen by each.
    EXPECT_EQ(on_main(app, [&] { return closes; }), (std::vector<std::string>{"main", "launcher"}));
  });
  ASSERT_TRUE(code.ok()) << code.error();
}

// A drop-down list holds a grab while it is open. Each window has a group of its own, so the
// grab of a list in the main window does not swallow a close request to quick paste.
TEST(ShellWindowOps, AListOpenInOneWindowLeavesCloseRequestsToAnotherToIt) {
  ShellHarness harness;
  std::vector<std::string> closes;  // main thread only
  harness.window_events = [&](App& app, const std::string& label, WindowEvent& event) {
    if (event.kind != WindowEvent::Kind::close_requested) return;
    closes.push_back(label);
    event.prevent_close();
    app.hide(label);
  };
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    auto launcher_id = *app.native_window("launcher");
    app.set_position("launcher", 1300, 300);  // beside the point clicked in main
    app.show("launcher");
    auto main_id = show_focused(app, "main");
    // show_focused gives 0 when the window never appeared, and a click would then have no target.
    ASSERT_TRUE(main_id && eventually([&] { return mapped(launcher_id); }));
    ASSERT_TRUE(harness.act(app, "main", "select"));
    // Other menus may already be on the screen, so the test looks for growth and later for the
    // same set again.
    auto before = popups();
    click_in(main_id, 1);
    ASSERT_TRUE(eventually([&] { return popups().size() > before.size(); }))
        << "the drop-down list did not open";

    // Addressed to the window by its id. A key press would go to the active window, and there the
    // open list holds the grab.
    quorvelin::testing::request_close(launcher_id);
    EXPECT_TRUE(eventually([&] { return !mapped(launcher_id); }));
    EXPECT_EQ(on_main(app, [&] { return closes; }), (std::vector<std::string>{"launcher"}));
    EXPECT_TRUE(mapped(main_id));
    // Closes the list so that its grab is gone before the application ends.
    command_output("xdotool key Escape");
    EXPECT_TRUE(eventually([&] { return popups() == before; }));
  });
  ASSERT_TRUE(code.ok()) << code.error();
}

// WebKit's own context menu (Back, Forward, Reload) is off: a right click reaches the page,
// opens no menu, and the next click is the page's too.
TEST(ShellWindowOps, ARightClickOpensNoMenuAndLeavesTheMouseToThePage) {
  ShellHarness harness;
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    auto main_id = show_focused(app, "main");
    ASSERT_TRUE(main_id);
    ASSERT_TRUE(harness.act(app, "main", "surface"));
    auto before = popups();
    // Button 3 is the right one in X.
    click_in(main_id, 3);
    ASSERT_TRUE(
        harness.wait_for("record", [](const json& a) { return a.contains("contextMenu"); }));
    // A menu would open at the pointer and take the next click.
    command_output("xdotool click 1");
    // Pages count buttons from 0, so X's button 1 arrives as 0. The default of -1 keeps records
    // without the field from matching.
    EXPECT_TRUE(harness.wait_for("record", [](const json& a) {
      return a.value("pressed", -1) == 0;
    })) << "the left click after the right one did not reach the page";
    EXPECT_EQ(popups(), before);
  });
  ASSERT_TRUE(code.ok()) << code.error();
}

TEST(ShellWindowOps, PositionMonitorIconAndFocusByLabel) {
  ShellHarness harness;
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    auto floating = *app.native_window("floating");
    auto monitor = app.monitor("floating");
    ASSERT_TRUE(monitor);
    // These numbers describe the test display, one screen of 1920 by 1080 at scale 1; on another
    // the test fails.
    EXPECT_EQ(monitor->x, 0);
    EXPECT_EQ(monitor->y, 0);
    EXPECT_EQ(monitor->width, 1920);
    EXPECT_EQ(monitor->height, 1080);
    EXPECT_DOUBLE_EQ(monitor->scale, 1.0);
    EXPECT_FALSE(app.monitor("other"));

    // Placed while hidden, from another thread, as set-up places the toolbar.
    EXPECT_TRUE(app.set_position("floating", 1920 - 184, 120));
    EXPECT_TRUE(app.show("floating"));
    ASSERT_TRUE(eventually([&] { return mapped(floating); }));
    EXPECT_TRUE(eventually([&] {
      return xwininfo_field(floating, "Absolute upper-left X") == 1920 - 184 &&
             xwininfo_field(floating, "Absolute upper-left Y") == 120;
    }));
    EXPECT_TRUE(app.is_visible("floating"));

    EXPECT_TRUE(app.set_icon("main", square(128)));
    EXPECT_TRUE(eventually([&] {
      // The property begins with the width and height of the icon, so 128 shows up early and the
      // rest of the dump can be cut off.
      return command_output("xprop -id " + std::to_string(*app.native_window("main")) +
                            " _NET_WM_ICON | head -c 300")
                 .find("128") != std::string::npos;
    }));
    auto wrong = square(16);
    // One byte short: 1023 where 16 x 16 pixels need 1024. Size and pixels must agree, an empty
    // image is refused, and so is an unknown label.
    wrong.pixels.pop_back();
    EXPECT_FALSE(app.set_icon("main", wrong));
    EXPECT_FALSE(app.set_icon("main", platform::RgbaImage{}));
    EXPECT_FALSE(app.set_icon("other", square(16)));

    // Show, unminimize and focus bring main to the front.
    auto main_id = *app.native_window("main");
    // One task on the main thread for all three steps, so no other event comes between them; the
    // first that fails stops the rest.
    EXPECT_TRUE(on_main(
        app, [&] { return app.show("main") && app.unminimize("main") && app.set_focus("main"); }));
    EXPECT_TRUE(eventually([&] {
      return command_output("xdotool getactivewindow") == std::to_string(main_id) + "\n";
    })) << command_output("xdotool getactivewindow")
        << " vs " << main_id;
    // The toolbar never takes the focus.
    EXPECT_FALSE(on_main(app, [&] { return app.set_focus("floating"); }));
    EXPECT_TRUE(app.hide("floating"));
    EXPECT_TRUE(eventually([&] { return !mapped(floating); }));
  });
  ASSERT_TRUE(code.ok()) << code.error();
}

TEST(ShellWindowOps, PagesHideTheirOwnWindowAndMayDragOnlyWhenAllowed) {
  ShellHarness harness;
  // The list names the operations pages may ask for. start_dragging is not on it, so the drag
  // further down is rejected with a message that reaches the page.
  harness.config.page_window_operations = {"hide"};
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    auto launcher = *app.native_window("launcher");
    app.show("launcher");
    app.show("main");
    ASSERT_TRUE(eventually([&] { return mapped(launcher); }));
    auto hidden = harness.act(app, "launcher", "hide");
    ASSERT_TRUE(hidden);
    // The page's promise resolves with null, as hiding has no result to give.
    EXPECT_EQ((*hidden)["hide"], json({{"resolved", nullptr}}));
    EXPECT_TRUE(eventually([&] { return !mapped(launcher); }));
    EXPECT_TRUE(app.is_visible("main"));  // only the page's own window

    auto drag = harness.act(app, "main", "drag");
    ASSERT_TRUE(drag);
    EXPECT_EQ((*drag)["drag"],
              json({{"rejected", "Operação de janela não permitida: start_dragging."}}));
  });
  ASSERT_TRUE(code.ok()) << code.error();
}

TEST(ShellWindowOps, TheToolbarIsDraggedByItsPageWithoutTakingTheFocus) {
  ShellHarness harness;
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    auto floating = *app.native_window("floating");
    auto main_id = *app.native_window("main");
    // Gives main the focus first, so that a toolbar taking it during the drag would be noticed at
    // the end.
    on_main(app, [&] { app.set_focus("main"); });
    app.set_position("floating", 800, 500);
    app.show("floating");
    ASSERT_TRUE(eventually([&] {
      return mapped(floating) && xwininfo_field(floating, "Absolute upper-left X") == 800;
    }));
    ASSERT_TRUE(harness.act(app, "floating", "grip"));
    // The button goes down 40 and 20 pixels inside the window, which stands at 800, 500, and comes
    // up at 940, 620. The pointer has moved by 100 each way, so the window must end at 900, 600.
    // The pauses give the page and the window manager time to start and follow the drag.
    command_output(
        "xdotool mousemove 840 520 mousedown 1 sleep 0.3 mousemove 900 560 sleep 0.2 "
        "mousemove 940 620 sleep 0.3 mouseup 1");
    EXPECT_TRUE(harness.wait_for("record", [](const json& a) { return a.contains("dragged"); }));
    EXPECT_TRUE(eventually([&] {
      return xwininfo_field(floating, "Absolute upper-left X") == 900 &&
             xwininfo_field(floating, "Absolute upper-left Y") == 600;
    })) << xwininfo(floating);
    EXPECT_EQ(command_output("xdotool getactivewindow"), std::to_string(main_id) + "\n");
  });
  ASSERT_TRUE(code.ok()) << code.error();
}

TEST(ShellWindowOps, TrayItemsReachTheHandlerOnTheMainThread) {
  ShellHarness harness;
  // mkdtemp writes the final name into this array, so it must not be a string constant.
  char pattern[] = "/tmp/quorvelin-runtime-XXXXXX";
  std::filesystem::path runtime = mkdtemp(pattern);
  // Set before the application starts, since the tray puts its icon under this folder.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::mutex mutex;
  std::vector<std::string> chosen;
  std::atomic<bool> off_main{false};
  harness.setup = [&](App& app) -> Result<void> {
    auto main_thread = std::this_thread::get_id();
    // The last value of an item says whether it can be chosen, which makes "off" a disabled one.
    std::vector<MenuItem> items = {{"quick", "Colagem rápida · Ctrl+Shift+V", true},
                                   {"open", "Abrir Quorvelin", true},
                                   {"off", "Desligado", false},
                                   {"quit", "Sair", true}};
    // The handler outlives set-up, so the thread's id is captured by value while the test's own
    // variables are captured by reference.
    auto created = app.create_tray(square(32), "Quorvelin · Ctrl+Shift+V", items,
                                   [&, main_thread](App&, const std::string& id) {
                                     if (std::this_thread::get_id() != main_thread) off_main = true;
                                     std::lock_guard<std::mutex> hold(mutex);
                                     chosen.push_back(id);
                                   });
    if (!created) return created;
    // An application has one tray, and asking again is an error.
    if (app.create_tray(square(32), "x", items, {})) return fail("second tray accepted");
    if (app.create_tray(square(31), "x", items, {}).ok()) return fail("bad icon accepted");
    return success();
  };
  auto code = harness.run([&](App& app) {
    // The icon is a 32 x 32 PNG in the program's private folder of the runtime folder.
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
      folders.push_back(entry.path());
    }
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], runtime / "quorvelin");
    struct stat info {};
    stat(folders[0].c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_THAT(command_output("identify " + (folders[0] / "tray-icon.png").string()),
                HasSubstr("PNG 32x32"));

    // Five requests, three of which count: "nothing" is not in the menu and "off" is disabled. The
    // others must arrive in the order they were sent.
    for (const char* id : {"open", "nothing", "off", "quit", "quick"}) app.activate_tray_item(id);
    EXPECT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> hold(mutex);
      return chosen.size() >= 3;
    }));
    // An empty task that waits its turn on the main thread, so a wrong fourth choice queued before
    // it would be in the list by now.
    on_main(app, [] {});
    std::lock_guard<std::mutex> hold(mutex);
    EXPECT_EQ(chosen, (std::vector<std::string>{"open", "quit", "quick"}));
    EXPECT_FALSE(off_main);
  });
  ASSERT_TRUE(code.ok()) << code.error();
  // The folder stays for the next start, holding the icon alone.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime)) {
    left.push_back(std::filesystem::relative(entry.path(), runtime).string());
  }
  // Folder iteration has no fixed order, so the names are sorted before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"quorvelin", "quorvelin/tray-icon.png"}));
  // Done after run has returned, when the application no longer needs the folder.
  std::filesystem::remove_all(runtime);
  unsetenv("XDG_RUNTIME_DIR");
}

// A state shared through the application; atomic because a worker, a blocking task and the test's
// thread all reach it.
struct Counter {
  std::atomic<int> value{0};
};

TEST(ShellRuntime, StatesTasksAndTheExitCode) {
  ShellHarness harness;
  harness.setup = [](App& app) -> Result<void> {
    app.manage(std::make_shared<Counter>());
    auto second = std::make_shared<Counter>();
    // A value that would give itself away: had the second state replaced the first, the check for
    // 0 in the body would read 99.
    second->value = 99;
    app.manage(second);  // ignored: the first stays
    return success();
  };
  std::atomic<bool> blocking_on_other_thread{false};
  App* kept = nullptr;
  int code_seen = -1;
  auto code = harness.run([&](App& app) {
    // Used again after run has returned, so the harness has to keep the application alive until
    // the test ends.
    kept = &app;
    EXPECT_EQ(app.state<Counter>().value.load(), 0);
    // A type that was never managed gives null here, where state would have nothing to refer to.
    EXPECT_EQ(app.try_state<std::string>(), nullptr);
    std::promise<void> done;
    app.spawn([&] {
      app.state<Counter>().value += 1;
      auto me = std::this_thread::get_id();
      // Waits for the task, though it runs on another thread; false means that the task threw. One
      // added here and one in the spawned task make the 2 checked below.
      EXPECT_TRUE(app.run_blocking([&] {
        blocking_on_other_thread = std::this_thread::get_id() != me;
        app.state<Counter>().value += 1;
      }));
      EXPECT_FALSE(app.run_blocking([] { throw std::runtime_error("x"); }));
      done.set_value();
    });
    // The spawned task uses this body's variables by reference, so the body must not leave before
    // it is done.
    done.get_future().wait();
    EXPECT_EQ(app.state<Counter>().value.load(), 2);
    EXPECT_TRUE(blocking_on_other_thread);
    EXPECT_FALSE(app.args().empty());
    EXPECT_EQ(*app.app_data_dir(), harness.data_home() / harness.identifier());
    app.exit(7);
    app.exit(3);  // the first exit request wins
  });
  ASSERT_TRUE(code.ok()) << code.error();
  code_seen = *code;
  EXPECT_EQ(code_seen, 7);
  // A thread left running after the loop ended (as the program's detached threads are) may
  // still call the application: nothing happens, nothing breaks.
  std::thread([kept] {
    EXPECT_FALSE(kept->show("main"));
    EXPECT_FALSE(kept->is_visible("main"));
    EXPECT_FALSE(kept->native_window("main"));
    kept->emit_all("ping", 1);
    // The task is dropped without being run; if it did run, it would fail the test.
    kept->run_on_main([] { ADD_FAILURE() << "ran after the loop ended"; });
    // Managed states stay readable after the loop has ended, with their last values.
    EXPECT_EQ(kept->state<Counter>().value.load(), 2);
  }).join();
}

}  // namespace
}  // namespace quorvelin::shell::testing
