// The global shortcut as a passive grab on the root window, pressed through XTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <mutex>
#include <regex>
#include <thread>

#include "platform/xcb_round_trip.hpp"
#include "shell_harness.hpp"

namespace quorvelin::shell::testing {
namespace {

constexpr uint16_t control = XCB_MOD_MASK_CONTROL, shift = XCB_MOD_MASK_SHIFT,
                   num_lock = XCB_MOD_MASK_2, caps_lock = XCB_MOD_MASK_LOCK;

// The keycode of "v" on the test server.
xcb_keycode_t v_keycode() {
  std::smatch match;
  std::string keymap = command_output("xmodmap -pke");
  static const std::regex line("keycode +([0-9]+) = v V");
  if (!std::regex_search(keymap, match, line)) return 0;
  return xcb_keycode_t(std::stoi(match[1]));
}

// Another X client that grabs key combinations on the root window.
class OtherClient {
 public:
  OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~OtherClient() { platform::disconnect_after_round_trip(connection_); }
  // true when the server granted the grab.
  bool grab(xcb_keycode_t key, uint16_t modifiers) {
    auto cookie = xcb_grab_key_checked(connection_, 1, root_, modifiers, key, XCB_GRAB_MODE_ASYNC,
                                       XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    free(error);
    return error == nullptr;
  }
  // Waits until the server has done it, so a grab asked right after sees it.
  void ungrab(xcb_keycode_t key, uint16_t modifiers) {
    free(
        xcb_request_check(connection_, xcb_ungrab_key_checked(connection_, key, root_, modifiers)));
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_;
};

struct Press {
  std::string shortcut;
  bool pressed;
};

TEST(ShellShortcut, PressAndReleaseReachTheHandlerOnceEach) {
  ShellHarness harness;
  std::mutex mutex;
  std::vector<Press> presses;
  harness.shortcut = [&](App&, const std::string& text, bool pressed) {
    std::lock_guard<std::mutex> hold(mutex);
    presses.push_back({text, pressed});
  };
  auto count = [&] {
    std::lock_guard<std::mutex> hold(mutex);
    return presses.size();
  };
  harness.setup = [](App& app) -> Result<void> {
    if (app.register_shortcut("Ctrl+Alt+Nada")) return fail("a bad text registered");
    return app.register_shortcut("Ctrl+Shift+V");
  };
  auto code = harness.run([&](App&) {
    command_output("xdotool key ctrl+shift+v");
    ASSERT_TRUE(eventually([&] { return count() == 2; }));
    {
      std::lock_guard<std::mutex> hold(mutex);
      EXPECT_EQ(presses[0].shortcut, "Ctrl+Shift+V");
      EXPECT_TRUE(presses[0].pressed);
      EXPECT_FALSE(presses[1].pressed);
    }
    // Other combinations are not ours.
    command_output("xdotool key ctrl+v shift+v ctrl+alt+v");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(count(), 2u);

    // With Num Lock and Caps Lock on, the same combination still counts.
    command_output("xdotool key Num_Lock Caps_Lock");
    command_output("xdotool key ctrl+shift+v");
    EXPECT_TRUE(eventually([&] { return count() == 4; }));
    command_output("xdotool key Num_Lock Caps_Lock");

    // Held down past the auto-repeat delay: one press, one release.
    command_output("xdotool keydown ctrl+shift+v sleep 1.2 keyup v keyup shift keyup ctrl");
    EXPECT_TRUE(eventually([&] { return count() >= 6; }));
    std::this_thread::sleep_for(300ms);
    std::lock_guard<std::mutex> hold(mutex);
    ASSERT_EQ(presses.size(), 6u);
    EXPECT_TRUE(presses[4].pressed);
    EXPECT_FALSE(presses[5].pressed);
  });
  ASSERT_TRUE(code.ok()) << code.error();
}

TEST(ShellShortcut, ACombinationHeldByAnotherClientCannotBeHad) {
  auto v = v_keycode();
  ASSERT_NE(v, 0);
  OtherClient other;
  // The other client holds only the Num Lock variant: ours gets the plain one first, then is
  // refused, and must give the plain one back.
  ASSERT_TRUE(other.grab(v, control | shift | num_lock));
  ShellHarness harness;
  std::string refusal;
  bool released = false, taken_after = false, held_by_us = false;
  harness.setup = [&](App& app) -> Result<void> {
    auto first = app.register_shortcut("Ctrl+Shift+V");
    if (first) return fail("registered although another client holds it");
    refusal = first.error();
    released = other.grab(v, control | shift) && other.grab(v, control | shift | caps_lock);
    other.ungrab(v, control | shift);
    other.ungrab(v, control | shift | caps_lock);
    other.ungrab(v, control | shift | num_lock);
    taken_after = app.register_shortcut("Ctrl+Shift+V").ok();
    held_by_us = !other.grab(v, control | shift | num_lock);
    return success();
  };
  auto code = harness.run([](App&) {});
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(refusal, "Atalho global indisponível.");
  EXPECT_TRUE(released);
  EXPECT_TRUE(taken_after);
  EXPECT_TRUE(held_by_us);
  // The application's end released every variant.
  EXPECT_TRUE(other.grab(v, control | shift));
  EXPECT_TRUE(other.grab(v, control | shift | num_lock));
}

}  // namespace
}  // namespace quorvelin::shell::testing
