#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace quorvelin::storage {
class Store;
}
namespace quorvelin {
class EventSink;
}
namespace quorvelin::platform {
class OcrEngine;
}

namespace quorvelin::clipboard {

struct AppState;
class OcrQueue;

// What recognition made of one picture: the text as recognised and its status
// ("ready", "empty" or "failed"; a failure keeps no text).
struct Recognition {
  std::string text;
  std::string status;
};

// How long the engine keeps what it loaded once the queue is empty: a burst of images loads
// it once, and an idle program does not keep it (about 100 MB for por+eng).
inline constexpr std::chrono::milliseconds kEngineIdleRelease{30000};

// Body of the OCR worker: takes the jobs one by one, recognises and encodes them with no lock
// held, and stores each under the capture lock unless the history was cleared or capture
// paused since the copy. After each job, and when the engine is released after
// release_after without a job, the freed memory goes back to the system. Returns when the
// queue is closed; never throws.
void ocr_worker(OcrQueue& queue, platform::OcrEngine& engine, storage::Store& store,
                AppState& state, EventSink& events,
                std::chrono::milliseconds release_after = kEngineIdleRelease);

// Starts the worker on a thread that is never joined; everything passed must live until the
// process ends. Throws std::system_error when no thread can be started.
void start_ocr_worker(OcrQueue& queue, std::unique_ptr<platform::OcrEngine> engine,
                      storage::Store& store, AppState& state, EventSink& events,
                      std::chrono::milliseconds release_after = kEngineIdleRelease);

}  // namespace quorvelin::clipboard
