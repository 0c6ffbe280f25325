#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "clipboard/capture_source.hpp"

namespace quorvelin::storage {
class Store;
}
namespace quorvelin {
class EventSink;
}
namespace quorvelin::platform {
class ClipboardReader;
class Desktop;
struct ClipboardChange;
}  // namespace quorvelin::platform

namespace quorvelin::clipboard {

struct AppState;
class OcrQueue;

// What one capture works with. The reader and the desktop belong to the capturing thread.
struct CaptureContext {
  storage::Store& store;
  AppState& state;
  EventSink& events;
  platform::ClipboardReader& reader;
  platform::Desktop* desktop = nullptr;  // none: the source stays unknown
  OcrQueue* ocr_queue = nullptr;         // none: images are dropped without a message
};

// A text read at its change and kept, on its way to the history.
struct TextCapture {
  std::string text;
  CaptureSource source;
  std::uint64_t generation = 0;  // AppState::generation when the text was read
  std::int64_t copied_at = 0;    // Unix seconds of the read: the capture's time in the history
};

// Everything that is decided when the clipboard changes, without waiting for the store
// (which a cleanup may hold for seconds): the pause, the source and the ignored
// applications, the read itself, the self-write marker, the limits and the sensitive-text
// filter. An image goes to the OCR worker as one job; a text to keep is answered, for
// store_text_capture. What the change brought is read, never a later owner's content (none:
// whatever the clipboard holds now).
std::optional<TextCapture> read_clipboard_change(CaptureContext& context,
                                                 const platform::ClipboardChange* change);

// Stores a text read earlier, in the order the texts were read: under the capture lock,
// unless the history was cleared since the read (then the text goes with the history it
// was copied into). Sends "history-changed", or "capture-error" when the store fails.
void store_text_capture(storage::Store& store, AppState& state, EventSink& events,
                        const TextCapture& capture);

}  // namespace quorvelin::clipboard
