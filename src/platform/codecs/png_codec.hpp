#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/image_limits.hpp"
#include "platform/rgba_image.hpp"

namespace quorvelin::platform {

// Width and height as the IHDR chunk declares them, read without decoding anything; none
// when the bytes do not start with a PNG signature and an IHDR chunk.
std::optional<ImageSize> png_dimensions(std::span<const std::uint8_t> png);

// The image as 8-bit RGBA (transparency chunks applied); none when the data does not
// decode or when its declared size lies beyond the limits (nothing is decoded then).
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> png, const ImageLimits& limits);

// 8-bit RGBA PNG, the same bytes for the same pixels: zlib's fastest level with the
// filter chosen per row. Empty when the image is empty or its pixels do not fill it.
std::vector<std::uint8_t> encode_png(const RgbaImage& image);

}  // namespace quorvelin::platform
