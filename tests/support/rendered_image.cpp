/*
 * Runs ImageMagick's convert through the shell and collects the bytes it writes to standard
 * output. The two renderers differ in the output format they append and in the size check for raw
 * pixels.
 */
#include "rendered_image.hpp"

#include <cstdio>

namespace quorvelin::testing {
namespace {

// The arguments reach the shell as they are, so the caller does the quoting. The result is empty
// when the pipe cannot be opened.
std::vector<std::uint8_t> run_convert(const std::string& arguments, const std::string& output) {
  std::string command = "convert " + arguments + " " + output;
  std::vector<std::uint8_t> bytes;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return bytes;
  std::uint8_t buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  pclose(pipe);
  return bytes;
}

}  // namespace

platform::RgbaImage render_rgba(const std::string& arguments, std::uint32_t width,
                                std::uint32_t height) {
  platform::RgbaImage image{width, height, run_convert(arguments, "-depth 8 rgba:-")};
  // RGBA takes 4 bytes a pixel, so 10 by 5 needs 200; with any other size the pixels are emptied
  // while width and height stay as asked.
  if (image.pixels.size() != std::size_t{width} * height * 4) image.pixels.clear();
  return image;
}

std::vector<std::uint8_t> render_png(const std::string& arguments, const std::string& format) {
  return run_convert(arguments, format + ":-");
}

std::string label_arguments(const std::string& words) {
  return "-background white -fill black -font DejaVu-Sans -pointsize 48 label:'" + words + "'";
}

}  // namespace quorvelin::testing
