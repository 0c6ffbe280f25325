#pragma once

#include <cstdint>

namespace quorvelin::platform {

// Capture limits, checked from the image header before anything is decoded.
struct ImageLimits {
  std::uint32_t max_side = 16000;
  std::uint64_t max_rgba_bytes = 32000000;
};

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Each side 1 to max_side and width x height x 4 at most max_rgba_bytes.
inline bool within_limits(ImageSize size, const ImageLimits& limits) {
  if (size.width < 1 || size.height < 1) return false;
  if (size.width > limits.max_side || size.height > limits.max_side) return false;
  return std::uint64_t{size.width} * size.height * 4 <= limits.max_rgba_bytes;
}

}  // namespace quorvelin::platform
