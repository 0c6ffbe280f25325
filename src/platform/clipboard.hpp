#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/rgba_image.hpp"

namespace quorvelin::platform {

// Capture limits, checked from the image header before anything is decoded.
struct ImageLimits {
  std::uint32_t max_side = 16000;
  std::uint64_t max_rgba_bytes = 32000000;
};

struct ClipboardImage {
  enum class Status { none, image, over_limits };
  Status status = Status::none;
  RgbaImage image;  // filled when status is image
};

// Reads the CLIPBOARD selection over an X connection of its own (one reader per thread).
// Each read retries a busy or timed-out conversion: 6 attempts, 5 ms apart.
class ClipboardReader {
 public:
  virtual ~ClipboardReader() = default;
  // nullptr when no X display can be reached.
  static std::unique_ptr<ClipboardReader> connect();

  // image/png decoded, else image/bmp converted; a present but undecodable PNG gives none
  // without trying the bitmap.
  virtual ClipboardImage read_image(const ImageLimits& limits) = 0;
  // UTF8_STRING, else text/plain;charset=utf-8, else STRING; cut at the first NUL.
  virtual std::optional<std::string> read_text() = 0;
};

// The program's own clipboard writes. The selection is owned and served (INCR included)
// by a thread of its own, so a write never needs the main thread and takes no lock of the
// program. A write succeeds only when the selection owner is then our window.
class ClipboardWriter {
 public:
  virtual ~ClipboardWriter() = default;
  // The process-wide writer; nullptr when no X display can be reached.
  static ClipboardWriter* instance();

  virtual bool write_text(const std::string& text) = 0;
  // Served as image/png and image/bmp.
  virtual bool write_image(const RgbaImage& image) = 0;
};

// Runs on the calling thread until the X connection ends, calling on_change once for every
// change of the CLIPBOARD owner, in order. Returns false at once when it cannot start.
bool watch_clipboard(const std::function<void()>& on_change);

}  // namespace quorvelin::platform
