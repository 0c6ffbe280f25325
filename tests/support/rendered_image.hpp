#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rgba_image.hpp"

namespace quorvelin::testing {

// Pictures drawn by ImageMagick from its command-line arguments (without the output).
platform::RgbaImage render_rgba(const std::string& arguments, std::uint32_t width,
                                std::uint32_t height);
std::vector<std::uint8_t> render_png(const std::string& arguments,
                                     const std::string& format = "png");

// Black words on white, large enough for any OCR engine.
std::string label_arguments(const std::string& words);

}  // namespace quorvelin::testing
