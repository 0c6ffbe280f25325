#include "clipboard/clipboard_listener.hpp"

#include <thread>

#include "clipboard/capture.hpp"
#include "clipboard/capture_events.hpp"
#include "clipboard/text_queue.hpp"
#include "clipboard/text_storer.hpp"
#include "platform/clipboard.hpp"
#include "platform/desktop.hpp"
#include "storage/store.hpp"
#include "support/log.hpp"

namespace quorvelin::clipboard {

void clipboard_listener_thread(storage::Store& store, AppState& state, EventSink& events,
                               OcrQueue* ocr_queue, TextQueue& texts,
                               const std::function<void()>& on_watching) {
  try {
    auto reader = platform::ClipboardReader::connect();
    if (!reader) {
      send_capture_error(events, kCaptureUnavailable);
      return;
    }
    // Without a desktop connection captures go on with an unknown source.
    auto desktop = platform::Desktop::connect();
    // Known from here on, so that no change waits for the store to learn it.
    store.get_setting("ignored_apps");
    CaptureContext context{store, state, events, *reader, desktop.get(), ocr_queue};
    const bool started = platform::watch_clipboard(
        [&context, &texts](const platform::ClipboardChange& change) {
          try {
            if (auto text = read_clipboard_change(context, &change)) texts.push(std::move(*text));
          } catch (...) {
            // One change that could not be handled must not end the listener.
            log::warn_exception("capture", "a clipboard change could not be captured");
          }
        },
        platform::WatchOptions{.stop = {}, .on_ready = on_watching});
    if (!started) send_capture_error(events, kCaptureUnavailable);
  } catch (...) {
    log::warn_exception("capture", "the clipboard listener stopped");
    send_capture_error(events, kCaptureUnavailable);
  }
}

void start_clipboard_listener(storage::Store& store, AppState& state, EventSink& events,
                              OcrQueue* ocr_queue, std::function<void()> on_watching) {
  // Lives as long as the process, as the two threads that share it do.
  auto* texts = new TextQueue();
  std::thread([texts, &store, &state, &events] {
    text_storer_thread(*texts, store, state, events);
  }).detach();
  std::thread([&store, &state, &events, ocr_queue, texts, on_watching = std::move(on_watching)] {
    clipboard_listener_thread(store, state, events, ocr_queue, *texts, on_watching);
  }).detach();
}

}  // namespace quorvelin::clipboard
