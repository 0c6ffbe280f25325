#pragma once

namespace quorvelin {
struct AppState;
}
namespace quorvelin::storage {
class Store;
}
namespace quorvelin::shell {
class EventSink;
}
namespace quorvelin::platform {
class ClipboardReader;
class Desktop;
}  // namespace quorvelin::platform

namespace quorvelin::clipboard {

class OcrQueue;

// What one capture works with. The reader and the desktop belong to the capturing thread.
struct CaptureContext {
  storage::Store& store;
  AppState& state;
  shell::EventSink& events;
  platform::ClipboardReader& reader;
  platform::Desktop* desktop = nullptr;  // none: the source stays unknown
  OcrQueue* ocr_queue = nullptr;         // none: images are dropped without a message
};

// Decides whether the current clipboard content is recorded, and records it: text straight
// into the history, an image as one job for the OCR worker.
void capture_clipboard_change(CaptureContext& context);

// Forgets the program's own pending write (a broken marker lock leaves it as it is).
void clear_self_write_marker(AppState& state);

}  // namespace quorvelin::clipboard
