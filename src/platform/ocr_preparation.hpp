#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/image_limits.hpp"

namespace quorvelin::platform {

// The size a picture is scaled to so that it just fits max_dimension on both sides:
// reduced when larger, enlarged when smaller; each side rounded to the nearest whole pixel
// (halves away from zero) and at least 1.
ImageSize ocr_scaled_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_dimension);

// Area-averaging resampling of 8-bit RGBA. Each output pixel is the mean, channel by channel,
// of the input area it covers, every input pixel weighted by the part of it that is covered;
// when enlarging, that blends the two neighbouring input pixels in proportion.
std::vector<std::uint8_t> resample_area_average(std::span<const std::uint8_t> rgba, ImageSize from,
                                                ImageSize to);

// Makes every pixel opaque over a white background, in place:
// C' = floor((C x A + (255 - A) x 255) / 255) for R, G and B; A' = 255.
void composite_over_white(std::span<std::uint8_t> rgba);

}  // namespace quorvelin::platform
