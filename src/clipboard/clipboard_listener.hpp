#pragma once

#include <functional>

namespace quorvelin::storage {
class Store;
}
namespace quorvelin {
class EventSink;
}

namespace quorvelin::clipboard {

struct AppState;
class OcrQueue;
class TextQueue;

// Body of the listener thread: X connections of its own, and every clipboard change read
// on this thread, in order, as it arrives. Texts to keep go to `texts`, for the storing
// thread; images to the OCR queue. Returns only when the X connection ends; when it cannot
// start it says so once ("capture-error") and returns. Never throws. on_watching, when
// given, is called on this thread once changes are being watched, before the first is read.
void clipboard_listener_thread(storage::Store& store, AppState& state, EventSink& events,
                               OcrQueue* ocr_queue, TextQueue& texts,
                               const std::function<void()>& on_watching = {});

// Starts the listener and the thread that stores what it read, on threads that are never
// joined; everything passed must live until the process ends. Throws std::system_error
// when no thread can be started.
void start_clipboard_listener(storage::Store& store, AppState& state, EventSink& events,
                              OcrQueue* ocr_queue, std::function<void()> on_watching = {});

}  // namespace quorvelin::clipboard
