#include "clipboard/capture.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "clipboard/app_state.hpp"
#include "clipboard/capture_events.hpp"
#include "clipboard/capture_source.hpp"
#include "clipboard/ignored_apps.hpp"
#include "clipboard/item_kind.hpp"
#include "clipboard/ocr_queue.hpp"
#include "clipboard/sensitive_text.hpp"
#include "platform/clipboard.hpp"
#include "platform/free_memory.hpp"
#include "storage/store.hpp"
#include "support/clock.hpp"
#include "support/content_hash.hpp"
#include "support/log.hpp"
#include "support/unicode_text.hpp"
#include "support/uuid.hpp"

namespace quorvelin::clipboard {
namespace {

constexpr std::size_t kMaxTextBytes = 2000000;
constexpr platform::ImageLimits kImageLimits{};

bool within_limits(const platform::RgbaImage& image) {
  return image.width >= 1 && image.width <= kImageLimits.max_side && image.height >= 1 &&
         image.height <= kImageLimits.max_side &&
         image.pixels.size() <= kImageLimits.max_rgba_bytes;
}

void queue_image(CaptureContext& context, platform::RgbaImage image, CaptureSource source) {
  if (context.state.skip.take_image(image.pixels)) return;
  if (!within_limits(image)) {
    send_capture_error(context.events, kImageTooLarge);
    return;
  }
  const std::size_t needed = std::size_t{image.width} * image.height * 4;
  if (image.pixels.size() < needed) return;
  if (!context.ocr_queue) return;
  image.pixels.resize(needed);

  OcrJob job{std::move(image), std::move(source.app), std::move(source.title),
             context.state.generation.load()};
  if (!context.ocr_queue->try_push(std::move(job))) {
    send_capture_error(context.events, kOcrQueueFull);
  }
}

Diagnosed<void> store_text(storage::Store& store, const TextCapture& capture) {
  const std::string& text = capture.text;
  const std::string hash = text_content_hash(text);
  const std::string id = random_uuid();
  const std::string kind = item_kind(text);
  return store.store_captured_text({.id = id,
                                    .kind = kind,
                                    .text = text,
                                    .hash = hash,
                                    .source_app = capture.source.app,
                                    .source_title = capture.source.title,
                                    .at = capture.copied_at});
}

std::optional<TextCapture> keep_text(CaptureContext& context, std::string text,
                                     CaptureSource source) {
  if (context.state.skip.take_text(text)) return std::nullopt;
  if (text.size() > kMaxTextBytes) return std::nullopt;
  if (trim_unicode_space(text).empty()) return std::nullopt;
  if (looks_sensitive(text)) return std::nullopt;
  return TextCapture{std::move(text), std::move(source), context.state.generation.load(),
                     unix_now()};
}

// The list as last read or written: a cleanup holding the store must not hold up the read.
std::string ignored_apps_setting(storage::Store& store) {
  if (auto known = store.known_setting("ignored_apps")) return std::move(*known);
  return store.get_setting("ignored_apps");
}

}  // namespace

void store_text_capture(storage::Store& store, AppState& state, EventSink& events,
                        const TextCapture& capture) {
  // A clear raises the generation under this lock before it deletes, so a text read before
  // it is either stored before it (and deleted by it) or not at all. A broken lock still
  // excludes the clear: the text is kept all the same.
  auto capture_lock = state.capture_lock.lock();
  if (state.generation.load() != capture.generation) return;
  if (auto stored = store_text(store, capture)) {
    send_history_changed(events);
  } else {
    log::warn("capture", "a copied text could not be saved", stored.error());
    send_capture_error(events, kItemNotSaved);
  }
}

std::optional<TextCapture> read_clipboard_change(CaptureContext& context,
                                                 const platform::ClipboardChange* change) {
  if (context.state.paused.load()) {
    context.state.skip.clear();
    return std::nullopt;
  }

  CaptureSource source = read_capture_source(context.desktop);
  const std::string ignored_apps = ignored_apps_setting(context.store);
  if (is_builtin_ignored(source.app) || is_ignored_by_setting(source.app, ignored_apps)) {
    context.state.skip.clear();
    return std::nullopt;
  }

  // An image is taken in preference to text; once one was offered the text is never read.
  auto image = change ? context.reader.read_image(kImageLimits, *change)
                      : context.reader.read_image(kImageLimits);
  switch (image.status) {
    case platform::ClipboardImage::Status::image:
      queue_image(context, std::move(image.image), std::move(source));
      // The transfer and the decoding are over; the pixels live on in the job, if any.
      platform::give_back_free_memory();
      return std::nullopt;
    case platform::ClipboardImage::Status::over_limits:
      // Sized from its header and never decoded, so it has no pixels to compare with the
      // marker; the program itself never writes an image beyond the limits.
      context.state.skip.clear();
      send_capture_error(context.events, kImageTooLarge);
      return std::nullopt;
    case platform::ClipboardImage::Status::none:
      break;
  }

  // A text over the limit is dropped anyway: no need to transfer all of it.
  auto text = change ? context.reader.read_text_up_to(kMaxTextBytes, *change)
                     : context.reader.read_text_up_to(kMaxTextBytes);
  if (!text) return std::nullopt;
  return keep_text(context, std::move(*text), std::move(source));
}

}  // namespace quorvelin::clipboard
