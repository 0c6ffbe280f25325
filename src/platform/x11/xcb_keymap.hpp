#pragma once

#include <xcb/xcb.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

#include "platform/desktop.hpp"

namespace quorvelin::platform {

// The server's keyboard mapping as the paste needs it: which keycodes make up each watched
// key, and the keycodes that type the paste chords (Ctrl and v, Shift and Insert).
class XcbKeymap {
 public:
  // Reads the mapping; false when the server did not answer.
  bool load(xcb_connection_t* connection);

  // The first watched key, in WatchedKey order, with a keycode down in the 256-bit map that
  // QueryKeymap answers.
  std::optional<WatchedKey> first_down(const std::uint8_t (&keys)[32]) const;

  // The modifier and the key of a chord; none when the map lacks one of them.
  std::optional<xcb_keycode_t> modifier_key(PasteChord chord) const {
    return chord == PasteChord::ctrl_v ? control_ : shift_;
  }
  std::optional<xcb_keycode_t> chord_key(PasteChord chord) const {
    return chord == PasteChord::ctrl_v ? v_ : insert_;
  }

 private:
  static constexpr std::size_t key_count = 7;
  std::array<std::bitset<256>, key_count> watched_{};
  std::optional<xcb_keycode_t> control_;
  std::optional<xcb_keycode_t> v_;
  std::optional<xcb_keycode_t> shift_;
  std::optional<xcb_keycode_t> insert_;
};

}  // namespace quorvelin::platform
