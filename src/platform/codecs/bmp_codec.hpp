#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/image_limits.hpp"
#include "platform/rgba_image.hpp"

namespace quorvelin::platform {

// A BMP file is a 14-byte file header ("BM", file size, two reserved words, pixel offset)
// followed by a device-independent bitmap: an information header of 40, 52, 56, 108 or
// 124 bytes, colour masks after a 40-byte header with BI_BITFIELDS, then the pixel rows.

// Width and height (the absolute value, for top-down rows) as the headers declare them;
// none when the bytes do not hold a BMP file header and the size fields of a known
// information header.
std::optional<ImageSize> bmp_dimensions(std::span<const std::uint8_t> bmp);

// 24- or 32-bit rows, BI_RGB or BI_BITFIELDS, bottom-up or top-down, as 8-bit RGBA. Every
// header field is checked against the data length; none for anything else, for data that
// is short of its rows, and for a declared size beyond the limits (nothing is converted
// then). A 32-bit image whose alpha is zero throughout is taken as opaque: many programs
// leave the fourth byte unused.
std::optional<RgbaImage> decode_bmp(std::span<const std::uint8_t> bmp, const ImageLimits& limits);

// A BMP file of a 124-byte version-5 header, 32 bits, BI_BITFIELDS with the masks of
// blue-green-red-alpha bytes, sRGB, rows bottom-up. Empty when the image is empty or its
// pixels do not fill it.
std::vector<std::uint8_t> encode_bmp(const RgbaImage& image);

}  // namespace quorvelin::platform
