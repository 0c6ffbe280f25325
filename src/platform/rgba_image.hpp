#pragma once

#include <cstdint>
#include <vector>

namespace quorvelin::platform {

// 8 bits per channel, rows top to bottom, packed without gaps.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace quorvelin::platform
