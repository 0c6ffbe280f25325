#pragma once

#include <memory>
#include <string>
#include <string_view>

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
class OcrEngine;
}

namespace quorvelin::clipboard {

class OcrQueue;

// What recognition made of one picture: the text as recognised and its status
// ("ready", "empty" or "failed"; a failure keeps no text).
struct Recognition {
  std::string text;
  std::string status;
};

// Body of the OCR worker: takes the jobs one by one, recognises and encodes them with no lock
// held, and stores each under the capture lock unless the history was cleared or capture
// paused since the copy. Returns when the queue is closed; never throws.
void ocr_worker(OcrQueue& queue, platform::OcrEngine& engine, storage::Store& store,
                AppState& state, shell::EventSink& events);

// Starts the worker on a thread that is never joined; everything passed must live until the
// process ends. Throws std::system_error when no thread can be started.
void start_ocr_worker(OcrQueue& queue, std::unique_ptr<platform::OcrEngine> engine,
                      storage::Store& store, AppState& state, shell::EventSink& events);

}  // namespace quorvelin::clipboard
