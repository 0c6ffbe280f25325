#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "active_window.hpp"
#include "keyboard.hpp"
#include "platform/desktop.hpp"
#include "private_display.hpp"
#include "test_window.hpp"

extern char** environ;

namespace quorvelin::platform {
namespace {

using testing::becomes_active;
using testing::eventually;
using testing::Keyboard;
using testing::TestWindow;
using testing::TestWindowOptions;

// Only HOST_NAME_MAX bytes of the zeroed buffer are offered to gethostname, so the last byte stays
// zero and the string ends properly even if the name is cut.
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
  std::unique_ptr<Desktop> desktop;
};

TEST_F(DesktopTest, ActiveWindowFollowsTheFocusedApplication) {
  TestWindow first;
  ASSERT_TRUE(becomes_active(*desktop, first.window()));
  TestWindow second;
  ASSERT_TRUE(becomes_active(*desktop, second.window()));
  second.close_window();
  // With the active window gone the window manager names another one or none; never the
  // destroyed one.
  EXPECT_TRUE(eventually([&] { return desktop->active_window() != second.window(); }));
}

// The options describe the window to create, and expected is the UTF-8 text that must be read back
// from it. PrintTo makes gtest show the short name instead of dumping the bytes of the struct.
struct TitleCase {
  const char* name;
  TestWindowOptions options;
  std::string expected;
  friend void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }
};

// Deriving from the fixture as well as the parameter interface gives each case its own connection.
class WindowTitleTest : public DesktopTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(WindowTitleTest, ReadsTheTitleProperties) {
  TestWindow window(GetParam().options);
  EXPECT_EQ(desktop->window_title(window.window(), 511), GetParam().expected);
}

// U+1F600, four bytes in UTF-8 and a surrogate pair in UTF-16, so a length limit can fall inside
// it.
const std::string grinning = "\xF0\x9F\x98\x80";

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores. In split_pair the 510 letters leave room for one unit under the limit of 511,
// too little for the emoji, and what is left of it turns into one U+FFFD. That result is 513 bytes
// long, so the limit does not count bytes of the output. In wm_name_latin1 the single byte E9
// comes back as the two bytes C3 A9.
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
  // Taken before the window closes, so that the queries below name a window that is gone; they
  // must give an empty title and no process.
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
  // The name shows that the window belongs to a separate helper process, so the pid found cannot
  // be that of the test program.
  EXPECT_EQ(executable_name(*desktop->window_pid(bare.window())), "test_x_client");
}

// Runs a command line of another X client (xdotool, xclip) to its end; gives its status.
int run(const std::string& command) {
  // system gives a wait status and not the plain exit code: on Linux an exit code of 1 arrives as
  // 256. Callers therefore compare with 0 only. The command goes through a shell, which is what
  // makes pipes and quotes work.
  return std::system(command.c_str());
}

TEST_F(DesktopTest, WindowExistsUntilItsClientEnds) {
  TestWindow window;
  auto id = window.window();
  EXPECT_TRUE(desktop->window_exists(id));
  window.close_window();
  // The window goes away through another client's connection, so its end is polled for.
  EXPECT_TRUE(eventually([&] { return !desktop->window_exists(id); }));
  // Zero is None in X11 and never names a window.
  EXPECT_FALSE(desktop->window_exists(0));
}

TEST_F(DesktopTest, MinimizedWindowIsRestored) {
  TestWindow window;
  ASSERT_TRUE(becomes_active(*desktop, window.window()));
  EXPECT_FALSE(desktop->is_minimized(window.window()));
  ASSERT_TRUE(testing::minimize(window.window()));
  ASSERT_TRUE(desktop->is_minimized(window.window()));
  desktop->restore(window.window());
  EXPECT_TRUE(eventually([&] { return !desktop->is_minimized(window.window()); }));
}

TEST_F(DesktopTest, ActivationBringsAnotherWindowToTheFront) {
  TestWindow first;
  ASSERT_TRUE(becomes_active(*desktop, first.window()));
  TestWindow second;
  ASSERT_TRUE(becomes_active(*desktop, second.window()));
  desktop->activate(first.window());
  EXPECT_TRUE(becomes_active(*desktop, first.window()));
  // A minimized window is activated once restored.
  ASSERT_TRUE(testing::minimize(second.window()));
  ASSERT_TRUE(desktop->is_minimized(second.window()));
  desktop->restore(second.window());
  desktop->activate(second.window());
  EXPECT_TRUE(becomes_active(*desktop, second.window()));
}

// Several keysyms may share one expected key: both Control keys give ctrl, for example, while the
// two Super keys stay apart.
struct KeyCase {
  const char* name;
  std::uint32_t keysym;
  WatchedKey expected;
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class WatchedKeyTest : public DesktopTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(WatchedKeyTest, HeldKeyIsSeen) {
  Keyboard keyboard;
  xcb_keycode_t code = keyboard.keycode_of(GetParam().keysym);
  // X11 keycodes start at 8, so 0 can stand for a keysym that is missing from the map.
  ASSERT_NE(code, 0) << "no key has this keysym on the test server";
  // A key already held would be reported in place of the one under test, so the keyboard must
  // start with no watched key down.
  ASSERT_EQ(desktop->first_key_down(), std::nullopt);
  keyboard.press(code);
  // EXPECT and not ASSERT while the key is down: a mismatch must still reach the release, or the
  // key would stay held on the server for later tests.
  EXPECT_EQ(desktop->first_key_down(), GetParam().expected);
  keyboard.release(code);
  EXPECT_EQ(desktop->first_key_down(), std::nullopt);
}

// The numbers are X11 keysyms. Those of Latin-1 characters equal the character code, so 0x76 is a
// lower-case v.
INSTANTIATE_TEST_SUITE_P(Keys, WatchedKeyTest,
                         ::testing::Values(KeyCase{"Control_L", 0xffe3, WatchedKey::ctrl},
                                           KeyCase{"Control_R", 0xffe4, WatchedKey::ctrl},
                                           KeyCase{"Shift_L", 0xffe1, WatchedKey::shift},
                                           KeyCase{"Shift_R", 0xffe2, WatchedKey::shift},
                                           KeyCase{"Alt_L", 0xffe9, WatchedKey::alt},
                                           KeyCase{"Alt_R", 0xffea, WatchedKey::alt},
                                           // Only in a second column of the test server's map.
                                           KeyCase{"Meta_L", 0xffe7, WatchedKey::alt},
                                           KeyCase{"ISO_Level3_Shift", 0xfe03, WatchedKey::alt},
                                           KeyCase{"Super_L", 0xffeb, WatchedKey::left_super},
                                           KeyCase{"Super_R", 0xffec, WatchedKey::right_super},
                                           KeyCase{"Return", 0xff0d, WatchedKey::enter},
                                           KeyCase{"KP_Enter", 0xff8d, WatchedKey::enter},
                                           KeyCase{"v", 0x76, WatchedKey::v}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopTest, KeysAreReportedInTheirOrder) {
  Keyboard keyboard;
  auto v = keyboard.keycode_of(0x76), enter = keyboard.keycode_of(0xff0d);
  auto shift = keyboard.keycode_of(0xffe1), a = keyboard.keycode_of(0x61);
  // Pressed in the reverse of the order in which they are reported. The v goes down first and is
  // still held at both checks below, so an answer that followed the time of pressing would be v.
  keyboard.press(v);
  keyboard.press(enter);
  keyboard.press(shift);
  EXPECT_EQ(desktop->first_key_down(), WatchedKey::shift);
  keyboard.release(shift);
  EXPECT_EQ(desktop->first_key_down(), WatchedKey::enter);
  keyboard.release(enter);
  keyboard.release(v);
  EXPECT_EQ(desktop->first_key_down(), std::nullopt);
  // Keys outside the seven do not count.
  keyboard.press(a);
  EXPECT_EQ(desktop->first_key_down(), std::nullopt);
}

TEST_F(DesktopTest, AChangedKeyboardMapIsFollowed) {
  Keyboard keyboard;
  // Without this first query the map would be read only after xmodmap had changed it, and the test
  // would pass even if changes went unnoticed.
  ASSERT_EQ(desktop->first_key_down(), std::nullopt);  // the map is read now
  ASSERT_EQ(run("xmodmap -e 'keycode 200 = Super_R'"), 0);
  keyboard.press(200);
  // Word of the new map reaches this connection in its own time, so the first answers may still
  // follow the old one.
  EXPECT_TRUE(eventually([&] { return desktop->first_key_down() == WatchedKey::right_super; }));
  keyboard.release(200);
}

TEST_F(DesktopTest, CtrlVReachesTheFocusedWindow) {
  TestWindow window;
  ASSERT_TRUE(becomes_active(*desktop, window.window()));
  ASSERT_EQ(run("printf 'colado de outro programa' | xclip -selection clipboard -i"), 0);
  // xclip serves from a child of its own, which may own the selection a little later.
  ASSERT_TRUE(eventually(
      [] { return run("xclip -selection clipboard -o 2>/dev/null | grep -q colado") == 0; }));
  ASSERT_TRUE(desktop->send_chord(PasteChord::ctrl_v));
  EXPECT_EQ(window.wait_for_paste(0), "colado de outro programa");
  EXPECT_EQ(desktop->first_key_down(), std::nullopt);
  // Releasing again when nothing is down is harmless.
  desktop->release_chord(PasteChord::ctrl_v);
  EXPECT_EQ(desktop->first_key_down(), std::nullopt);
  EXPECT_EQ(window.pastes().size(), 1u);
}

TEST_F(DesktopTest, ShiftInsertReachesTheFocusedWindow) {
  TestWindow window;
  ASSERT_TRUE(becomes_active(*desktop, window.window()));
  ASSERT_TRUE(desktop->send_chord(PasteChord::shift_insert));
  // Shift_L, then Insert; no Ctrl+V among them.
  auto presses = [&] {
    std::vector<std::string> keys;
    for (const auto& line : window.lines()) {
      if (line.starts_with("KEY ")) keys.push_back(line);
    }
    return keys;
  };
  ASSERT_TRUE(eventually([&] { return presses().size() >= 2; }));
  EXPECT_EQ(presses(), (std::vector<std::string>{"KEY ffe1", "KEY ff63"}));
  EXPECT_EQ(desktop->first_key_down(), std::nullopt);
  EXPECT_TRUE(window.pastes().empty());
}

TEST_F(DesktopTest, WindowClassIsReadFromItsTwoNames) {
  TestWindow window;
  auto names = desktop->window_class(window.window());
  ASSERT_TRUE(names);
  EXPECT_EQ(names->instance, "test-window");
  EXPECT_EQ(names->name, "QuorvelinTestWindow");
  // A class of one text without its NUL, and none at all.
  ASSERT_EQ(run("xprop -id " + std::to_string(window.window()) +
                " -f WM_CLASS 8s -set WM_CLASS so-um-nome"),
            0);
  EXPECT_EQ(desktop->window_class(window.window()), std::nullopt);
  ASSERT_EQ(run("xprop -id " + std::to_string(window.window()) + " -remove WM_CLASS"), 0);
  EXPECT_EQ(desktop->window_class(window.window()), std::nullopt);
  window.close_window();
  EXPECT_EQ(desktop->window_class(window.window()), std::nullopt);
}

TEST(DesktopPerThread, EachThreadHasItsOwnConnection) {
  Desktop* here = Desktop::for_this_thread();
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(Desktop::for_this_thread(), here);
  Desktop* there = nullptr;
  // The join makes the write to there visible before it is read. The thread has ended by then, so
  // the pointer is only compared and never followed.
  std::thread([&] { there = Desktop::for_this_thread(); }).join();
  EXPECT_NE(there, nullptr);
  EXPECT_NE(there, here);
}

// A second X server without the X-Resource extension, where only the window properties
// can tell the process.
class NoResourceExtension : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = Desktop::connect();
    ASSERT_NE(desktop, nullptr);
  }
  // Being a member, the server is up before SetUp connects. It is declared ahead of desktop, so
  // the connection is destroyed first and the server after it.
  testing::PrivateDisplay display{"X-Resource", false};
  std::unique_ptr<Desktop> desktop;
};

TEST_F(NoResourceExtension, TrustsTheProcessPropertyOnlyFromThisHost) {
  // The number 4242 is made up, so getting it back shows that the property was the source. It
  // counts only together with a machine name equal to this host's; a foreign name, no name or no
  // pid gives nullopt.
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
