#include "platform/x11/xcb_keymap.hpp"

#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace quorvelin::platform {
namespace {

using Keysym = std::uint32_t;

constexpr Keysym control_l = 0xffe3, control_r = 0xffe4;
constexpr Keysym shift_l = 0xffe1, shift_r = 0xffe2;
constexpr Keysym meta_l = 0xffe7, meta_r = 0xffe8, alt_l = 0xffe9, alt_r = 0xffea;
constexpr Keysym iso_level3_shift = 0xfe03;
constexpr Keysym super_l = 0xffeb, super_r = 0xffec;
constexpr Keysym return_key = 0xff0d, kp_enter = 0xff8d;
constexpr Keysym lower_v = 0x76, upper_v = 0x56;
constexpr Keysym insert = 0xff63;

// Keysyms of each WatchedKey, in its order.
const std::initializer_list<Keysym> watched_keysyms[] = {
    {control_l, control_r},
    {shift_l, shift_r},
    {alt_l, alt_r, meta_l, meta_r, iso_level3_shift},
    {super_l},
    {super_r},
    {return_key, kp_enter},
    {lower_v, upper_v},
};

}  // namespace

bool XcbKeymap::load(xcb_connection_t* connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  xcb_keycode_t first = setup->min_keycode;
  std::uint8_t count = setup->max_keycode - setup->min_keycode + 1;
  std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
      xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, first, count),
                                     nullptr),
      &std::free);
  if (!reply) return false;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
  int total = xcb_get_keyboard_mapping_keysyms_length(reply.get());
  int per_code = reply->keysyms_per_keycode;
  watched_ = {};
  control_.reset();
  v_.reset();
  shift_.reset();
  insert_.reset();
  for (int code = 0; per_code > 0 && (code + 1) * per_code <= total; ++code) {
    auto keycode = static_cast<xcb_keycode_t>(first + code);
    for (int column = 0; column < per_code; ++column) {
      Keysym keysym = keysyms[code * per_code + column];
      if (keysym == 0) continue;
      for (std::size_t key = 0; key < key_count; ++key) {
        for (Keysym wanted : watched_keysyms[key]) {
          if (keysym == wanted) watched_[key].set(keycode);
        }
      }
      // The keys typed are those whose unshifted symbol is Control_L, v, Shift_L, Insert.
      if (column != 0) continue;
      if (keysym == control_l && !control_) control_ = keycode;
      if (keysym == lower_v && !v_) v_ = keycode;
      if (keysym == shift_l && !shift_) shift_ = keycode;
      if (keysym == insert && !insert_) insert_ = keycode;
    }
  }
  return true;
}

std::optional<WatchedKey> XcbKeymap::first_down(const std::uint8_t (&keys)[32]) const {
  std::bitset<256> down;
  for (std::size_t code = 0; code < 256; ++code) {
    // Keycode 38, for example, is bit 6 of byte 4.
    if (keys[code / 8] & (1u << (code % 8))) down.set(code);
  }
  for (std::size_t key = 0; key < key_count; ++key) {
    if ((watched_[key] & down).any()) return static_cast<WatchedKey>(key);
  }
  return std::nullopt;
}

}  // namespace quorvelin::platform
