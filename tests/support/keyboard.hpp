#pragma once

// Holds keys down through XTest, as a user's fingers would, over a connection of its own.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/xcb_round_trip.hpp"

namespace quorvelin::testing {

// Presses and releases keys by keycode through XTest, over a connection of the test's own.
class Keyboard {
 public:
  Keyboard() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~Keyboard() {
    for (auto code : held_) fake(XCB_KEY_RELEASE, code);
    platform::disconnect_after_round_trip(connection_);
  }
  // The first keycode with the keysym in any column; 0 when none has it.
  xcb_keycode_t keycode_of(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
    xcb_keycode_t found = 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    for (int i = 0; i < count * reply->keysyms_per_keycode && !found; ++i) {
      if (syms[i] == keysym) found = setup->min_keycode + i / reply->keysyms_per_keycode;
    }
    std::free(reply);
    return found;
  }
  void press(xcb_keycode_t code) {
    fake(XCB_KEY_PRESS, code);
    held_.push_back(code);
  }
  void release(xcb_keycode_t code) {
    fake(XCB_KEY_RELEASE, code);
    held_.erase(std::remove(held_.begin(), held_.end(), code), held_.end());
  }

 private:
  void fake(std::uint8_t type, xcb_keycode_t code) {
    std::free(xcb_request_check(
        connection_, xcb_test_fake_input_checked(connection_, type, code, XCB_CURRENT_TIME,
                                                 XCB_WINDOW_NONE, 0, 0, 0)));
  }
  xcb_connection_t* connection_;
  std::vector<xcb_keycode_t> held_;
};

inline constexpr std::uint32_t keysym_shift_l = 0xffe1;
inline constexpr std::uint32_t keysym_control_l = 0xffe3;
inline constexpr std::uint32_t keysym_return = 0xff0d;

}  // namespace quorvelin::testing
