#pragma once

#include <xcb/xcb.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

#include "platform/desktop.hpp"

namespace quorvelin::platform {

// The server's keyboard mapping as the paste needs it: which keycodes make up each watched
// key, and the keycodes that type Ctrl and v.
class XcbKeymap {
 public:
  // Reads the mapping; false when the server did not answer.
  bool load(xcb_connection_t* connection);

  // The first watched key, in WatchedKey order, with a keycode down in the 256-bit map that
  // QueryKeymap answers.
  std::optional<WatchedKey> first_down(const std::uint8_t (&keys)[32]) const;

  std::optional<xcb_keycode_t> control_key() const { return control_; }
  std::optional<xcb_keycode_t> v_key() const { return v_; }

 private:
  static constexpr std::size_t key_count = 7;
  std::array<std::bitset<256>, key_count> watched_{};
  std::optional<xcb_keycode_t> control_;
  std::optional<xcb_keycode_t> v_;
};

}  // namespace quorvelin::platform
