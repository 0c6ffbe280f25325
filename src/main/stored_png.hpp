#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/rgba_image.hpp"

namespace quorvelin {

// A stored image decoded for the clipboard, within 16,000 pixels a side and 32,000,000
// RGBA bytes, sized from its header first; none when it is corrupt or beyond the limits.
std::optional<platform::RgbaImage> decode_stored_png(const std::vector<std::uint8_t>& png);

}  // namespace quorvelin
