#pragma once

#include <cstdint>
#include <span>

namespace quorvelin::icons {

// The brand drawing as PNG (8-bit RGBA): the window icon, 128 x 128, and the tray icon,
// 32 x 32. Decoded at every start.
std::span<const std::uint8_t> window_icon_png();
std::span<const std::uint8_t> tray_icon_png();

}  // namespace quorvelin::icons
