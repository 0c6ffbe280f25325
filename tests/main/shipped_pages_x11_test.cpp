// The shipped program with its own pages, on a desktop of its own, driven as a user would:
// keys held over quick paste, Escape closing it at every opening, and a link opened in the
// user's browser.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app_stand_in.hpp"
#include "desktop_session.hpp"
#include "storage/store.hpp"
#include "store_fixture.hpp"
#include "test_window.hpp"
#include "user_session.hpp"

namespace quorvelin::testing {
namespace {

using namespace std::chrono_literals;

std::string window_text(unsigned long id) {
  return std::to_string(id);
}

bool active_is(unsigned long id) {
  return run_command("xdotool getactivewindow") == window_text(id) + "\n";
}

// Xvfb repeats a held key as a keyboard does (after 660 ms, 25 a second); the tests below
// need that, so they make sure it is on.
void key_repeat_on() {
  auto settings = run_command("xset q");
  ASSERT_TRUE(settings);
  if (settings->find("auto repeat:  on") == std::string::npos) {
    ASSERT_TRUE(run_command("xset r on"));
  }
  settings = run_command("xset q");
  ASSERT_NE(settings->find("auto repeat:  on"), std::string::npos) << *settings;
}

// The shipped program in the tray, over a history of one text item.
std::unique_ptr<Program> start_in_tray_over_one_item(const Session& session) {
  std::filesystem::create_directories(session.database().parent_path());
  insert_item(*open_store(session.database().parent_path()), "text", "texto");
  return session.start({"--background"}, QUORVELIN_PROGRAM);
}

// Ctrl+Shift+V over the target, then a pause for the page once the window has the focus.
void open_quick_paste_over(const TestWindow& target, std::chrono::milliseconds pause) {
  ASSERT_TRUE(run_command("xdotool windowactivate " + window_text(target.window())));
  ASSERT_TRUE(eventually([&] { return active_is(target.window()); }));
  ASSERT_TRUE(run_command("xdotool key ctrl+shift+v"));
  ASSERT_TRUE(eventually([] { return viewable(kLauncherTitle); }));
  auto launcher = find_window(kLauncherTitle)->id;
  ASSERT_TRUE(eventually([&] { return active_is(launcher); }));
  std::this_thread::sleep_for(pause);
}

TEST(ShippedPages, EnterHeldOverQuickPasteTypesNothingIntoTheTargetAndPastesAtMostOnce) {
  key_repeat_on();
  Session session;
  auto program = start_in_tray_over_one_item(session);
  ASSERT_TRUE(eventually([] { return viewable(kFloatingTitle); }, 30s));

  TestWindow target;
  // The page resets on "launcher-opened": it clears the selection, focuses the search box,
  // lists the items and selects the first.
  auto open_quick_paste = [&] { open_quick_paste_over(target, 500ms); };
  // The program is ready once a tap of Enter pastes the item (selected when the list arrives
  // after "launcher-opened"): until the page has loaded, a key changes nothing, and a window
  // activated in the first moments after start is not always taken as the target.
  ASSERT_TRUE(eventually(
      [&] {
        open_quick_paste();
        run_command("xdotool key Return");
        return target.wait_for_paste(0, 1500ms).has_value();
      },
      40s));
  auto before = target.lines().size();
  auto pastes_before = target.pastes().size();
  auto uses_before = std::stoi(session.sql("SELECT use_count FROM items"));
  open_quick_paste();

  ASSERT_TRUE(run_command("xdotool keydown Return"));
  std::this_thread::sleep_for(2800ms);
  ASSERT_TRUE(run_command("xdotool keyup Return"));
  // A paste started by the release would be done well within this.
  std::this_thread::sleep_for(3s);

  auto lines = target.lines();
  std::size_t newlines = 0;
  for (std::size_t i = before; i < lines.size(); ++i) newlines += lines[i] == "KEY ff0d";
  auto pastes = target.pastes().size() - pastes_before;
  std::printf("held Enter: %zu newlines and %zu pastes reached the target\n", newlines, pastes);
  EXPECT_EQ(newlines, 0u);
  EXPECT_LE(pastes, 1u);
  // One paste was started (it counted the use), and no second one.
  EXPECT_EQ(std::stoi(session.sql("SELECT use_count FROM items")), uses_before + 1);
  // The failed paste showed the window again with its sentence; the key's repeats did not
  // start another paste that hid it.
  EXPECT_TRUE(viewable(kLauncherTitle));
}

TEST(ShippedPages, EveryOpeningOfQuickPasteClosesOnOneEscape) {
  Session session;
  auto program = start_in_tray_over_one_item(session);
  ASSERT_TRUE(eventually([] { return viewable(kFloatingTitle); }, 30s));

  TestWindow target;
  // The user looks at the list before closing it.
  auto open_quick_paste = [&] { open_quick_paste_over(target, 1s); };
  // The program is ready once Escape hides the window: until the page has loaded, a key
  // changes nothing.
  ASSERT_TRUE(eventually(
      [&] {
        open_quick_paste();
        run_command("xdotool key Escape");
        return eventually([] { return hidden(kLauncherTitle); }, 1500ms);
      },
      40s));
  // The window hides while Escape is still down, so its release goes elsewhere; the next
  // opening's Escape is a new press all the same.
  for (int opening = 1; opening <= 5; ++opening) {
    open_quick_paste();
    ASSERT_TRUE(run_command("xdotool key Escape"));
    EXPECT_TRUE(eventually([] { return hidden(kLauncherTitle); }, 3s))
        << "opening " << opening << " stayed open after one Escape";
  }
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(ShippedPages, TheLinkOfAUrlItemCopiedWithBlanksOpensItsAddressInTheBrowser) {
  Session session;
  {
    std::filesystem::create_directories(session.database().parent_path());
    auto store = open_store(session.database().parent_path());
    insert_item(*store, "url", "  www.exemplo.com.br\n");
  }
  // A stand-in browser: the user's handler for web links writes the address it was given.
  auto opened = session.folder.path() / "opened.txt";
  auto script = session.folder.path() / "browser.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(session.data() / "applications");
  std::ofstream(session.data() / "applications" / "test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Navegador\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(session.config() / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
         "x-scheme-handler/https=test-browser.desktop\n";

  auto program = session.start({}, QUORVELIN_PROGRAM);
  ASSERT_TRUE(eventually([] { return viewable(kMainTitle); }, 30s));
  auto main = find_window(kMainTitle)->id;
  ASSERT_TRUE(run_command("xdotool windowactivate " + window_text(main)));
  ASSERT_TRUE(eventually([&] { return active_is(main); }));
  // The page is ready once Enter in its search box copies the selected item (the one item,
  // selected when the list arrives): until then a key changes nothing.
  ASSERT_TRUE(eventually(
      [&] {
        run_command("xdotool key Return");
        return eventually([&] { return session.sql("SELECT use_count FROM items") != "0"; }, 500ms);
      },
      30s));
  // After the search box come the row, the three item actions and then the link.
  ASSERT_TRUE(run_command("xdotool key Tab Tab Tab Tab Tab Return"));
  EXPECT_TRUE(eventually([&] { return !file_text(opened).empty(); }, 10s));
  EXPECT_EQ(file_text(opened), "https://www.exemplo.com.br/\n");
}

}  // namespace
}  // namespace quorvelin::testing
