#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/image_limits.hpp"
#include "platform/rgba_image.hpp"

namespace quorvelin::platform {

// One change of the CLIPBOARD owner, as the watch saw it; valid during the call that hands
// it over.
struct ClipboardChange {
  std::uint32_t owner = 0;        // the window that took the clipboard
  std::uint32_t owned_since = 0;  // its selection time stamp, in server time
  // true once the watch has seen a later change: what this one brought is gone.
  std::function<bool()> superseded;
};

struct ClipboardImage {
  enum class Status { none, image, over_limits };
  Status status = Status::none;
  RgbaImage image;  // filled when status is image
};

// Reads the CLIPBOARD selection over an X connection of its own (one reader per thread).
// An owner is waited for while it works: up to 5 s for the answer to each conversion, and
// in an incremental transfer up to 5 s for each next piece. An owner that lets such a wait
// run out counts as a busy clipboard and is not asked again within the read (its answer may
// still be on its way): the read gives nothing, unless by its retry, 6 attempts 5 ms apart,
// the clipboard has another owner. While our own writer owns the clipboard, reads answer
// from its copy in this process instead of asking the X server.
class ClipboardReader {
 public:
  virtual ~ClipboardReader() = default;
  // nullptr when no X display can be reached.
  static std::unique_ptr<ClipboardReader> connect();

  // image/png decoded, else image/bmp converted; a present but undecodable PNG gives none
  // without trying the bitmap. The size comes from the PNG or BMP header as soon as it
  // has arrived: beyond the limits gives over_limits, and neither the rest of the transfer
  // is read nor anything decoded. Transfers are capped at what an image within the limits
  // can take (twice the RGBA bytes plus 16 MiB for PNG, the RGBA bytes plus 1 MiB for BMP).
  virtual ClipboardImage read_image(const ImageLimits& limits) = 0;
  // UTF8_STRING, else text/plain;charset=utf-8, else STRING (Latin-1); ill-formed UTF-8
  // becomes U+FFFD, then the text is cut at its first NUL. The whole text, up to
  // kMaxTextBytes; a longer one gives none.
  virtual std::optional<std::string> read_text() = 0;

  // Like read_text, but reads at most max_bytes + 1 bytes: a text longer than max_bytes
  // answers some text longer than max_bytes, not the whole one (conversion never makes a
  // text shorter than its bytes before the first NUL). For a caller that drops such texts
  // anyway, as capture does past 2,000,000 bytes.
  virtual std::optional<std::string> read_text_up_to(std::size_t max_bytes) = 0;

  // The same for what one change brought, read once: only that change's owner is asked, and
  // its conversions carry the change's time stamp, so that an owner that came later may
  // refuse them (ICCCM). Once the clipboard has moved on (another owner, or a later change
  // seen by the watch) they answer nothing and retry no more, and a wait for the owner ends
  // within a few hundredths of a second; a read that may have been answered by the later
  // owner is dropped. So a change is never counted with the content of the next one, which
  // is read for its own change. The image and the text read of one change ask its owner for
  // its targets once, and once its owner let a wait run out neither asks it again.
  virtual ClipboardImage read_image(const ImageLimits& limits, const ClipboardChange& change) = 0;
  virtual std::optional<std::string> read_text_up_to(std::size_t max_bytes,
                                                     const ClipboardChange& change) = 0;

  static constexpr std::size_t kMaxTextBytes = 64 * 1024 * 1024;
};

// The program's own clipboard writes. The selection is owned and served (INCR included)
// by a thread of its own, so a write never needs the main thread and takes no lock of the
// program. A write succeeds only when the selection owner is then our window.
class ClipboardWriter {
 public:
  virtual ~ClipboardWriter() = default;
  // The process-wide writer; nullptr when no X display can be reached.
  static ClipboardWriter* instance();

  // Served as UTF8_STRING and text/plain;charset=utf-8, and as STRING when Latin-1 holds
  // the whole text.
  virtual bool write_text(const std::string& text) = 0;
  // Served as image/png and image/bmp (a BMP file with a version-5 header).
  virtual bool write_image(const RgbaImage& image) = 0;
  // The same, with png (a PNG of exactly these pixels that the caller holds already, such
  // as a stored image) served as image/png instead of a new encoding.
  virtual bool write_image_encoded(const RgbaImage& image, std::vector<std::uint8_t> png) {
    (void)png;
    return write_image(image);
  }
  // Offers what the program holds on the clipboard as the PRIMARY selection too, in the same
  // formats: terminals paste PRIMARY. The clipboard is unchanged. false when the clipboard
  // is no longer ours or the selection could not be taken.
  virtual bool offer_as_primary() = 0;
};

// Runs on the calling thread until the X connection ends, calling on_change for the changes
// of the CLIPBOARD owner, in order, at most once for each: of the changes that arrived
// while one was handled only the newest is handed over (the others are gone already), and
// a change whose owner and time stamp were handed over before is not handed again. A
// clipboard left without owner (its owner ended) is no change to read. Returns false at
// once when it cannot start.
using ClipboardChangeHandler = std::function<void(const ClipboardChange&)>;
bool watch_clipboard(const ClipboardChangeHandler& on_change);

struct WatchOptions {
  // Ends the watch (it then returns true).
  std::stop_token stop;
  // Called once on the watching thread when changes are being watched, before the first.
  std::function<void()> on_ready;
};
bool watch_clipboard(const ClipboardChangeHandler& on_change, const WatchOptions& options);

// At the exit request: offers the content that the program owns to a running clipboard
// manager (SAVE_TARGETS on CLIPBOARD_MANAGER), so it outlives the process. true when the
// manager confirmed within timeout_ms; false when we own nothing or no manager answered.
bool hand_clipboard_to_manager(int timeout_ms);

}  // namespace quorvelin::platform
