/*
 * Decodes stored PNG bytes under the codec's default limits, passing a failure on as none.
 */
#include "main/stored_png.hpp"

#include "platform/codecs/png_codec.hpp"

namespace quorvelin {

std::optional<platform::RgbaImage> decode_stored_png(const std::vector<std::uint8_t>& png) {
  return platform::decode_png(png, platform::ImageLimits{});
}

}  // namespace quorvelin
