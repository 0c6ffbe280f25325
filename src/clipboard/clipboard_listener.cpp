#include "clipboard/clipboard_listener.hpp"

#include <thread>

#include "clipboard/capture.hpp"
#include "clipboard/capture_events.hpp"
#include "platform/clipboard.hpp"
#include "platform/desktop.hpp"

namespace quorvelin::clipboard {

void clipboard_listener_thread(storage::Store& store, AppState& state, shell::EventSink& events,
                               OcrQueue* ocr_queue) {
  try {
    auto reader = platform::ClipboardReader::connect();
    if (!reader) {
      send_capture_error(events, kCaptureUnavailable);
      return;
    }
    // Without a desktop connection captures go on with an unknown source.
    auto desktop = platform::Desktop::connect();
    CaptureContext context{store, state, events, *reader, desktop.get(), ocr_queue};
    const bool started = platform::watch_clipboard([&context] {
      try {
        capture_clipboard_change(context);
      } catch (...) {
        // One change that could not be handled must not end the listener.
      }
    });
    if (!started) send_capture_error(events, kCaptureUnavailable);
  } catch (...) {
    send_capture_error(events, kCaptureUnavailable);
  }
}

void start_clipboard_listener(storage::Store& store, AppState& state, shell::EventSink& events,
                              OcrQueue* ocr_queue) {
  std::thread([&store, &state, &events, ocr_queue] {
    clipboard_listener_thread(store, state, events, ocr_queue);
  }).detach();
}

}  // namespace quorvelin::clipboard
