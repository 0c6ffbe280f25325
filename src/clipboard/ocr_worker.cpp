/*
 * Takes images from the queue on one background thread and turns them into history entries. Each
 * job passes through recognition, the sensitivity test and PNG encoding before the capture lock is
 * taken, so slow work never holds up the lock's other users. The loop remembers whether the engine
 * has been used since its last release, and that decides how long it waits for the next job.
 */
#include "clipboard/ocr_worker.hpp"

#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "clipboard/app_state.hpp"
#include "clipboard/capture_events.hpp"
#include "clipboard/ocr_queue.hpp"
#include "clipboard/sensitive_text.hpp"
#include "platform/codecs/png_codec.hpp"
#include "platform/free_memory.hpp"
#include "platform/ocr_engine.hpp"
#include "storage/store.hpp"
#include "support/log.hpp"
#include "support/unicode_text.hpp"

namespace quorvelin::clipboard {
namespace {

Recognition recognise(platform::OcrEngine& engine, const platform::RgbaImage& image) {
  auto text = engine.recognise(image.pixels, image.width, image.height);
  // A failed recognition does not end the job: empty text matches no sensitive marker, so the
  // picture can still be saved without text.
  if (!text) return {"", "failed"};
  // Trimming only decides the status; a result of two spaces is "empty" but keeps its spaces.
  const bool blank = trim_unicode_space(*text).empty();
  return {std::move(*text), blank ? "empty" : "ready"};
}

void store_job(const OcrJob& job, platform::OcrEngine& engine, storage::Store& store,
               AppState& state, EventSink& events) {
  const Recognition recognition = recognise(engine, job.image);
  // A picture whose text looks sensitive is dropped like such a text, before it costs the
  // encoding or the database anything.
  if (looks_sensitive(recognition.text)) return;
  // Deterministic bytes: the stored image is keyed by the hash of its PNG.
  const std::vector<std::uint8_t> png = platform::encode_png(job.image);
  if (png.empty()) return;

  auto capture = state.capture_lock.lock();
  if (capture.broken()) return;
  // Checked under the lock that clearing also takes, so no clear can fall between this test and
  // the save. A job queued at generation 3 is dropped once the counter reads 4.
  if (state.generation.load() != job.generation || state.paused.load()) return;
  auto saved =
      store.save_image(png, recognition.text, recognition.status, job.source_app, job.source_title);
  if (!saved) {
    log::warn("ocr", "a recognised image could not be saved");
    send_capture_error(events, saved.error());
  } else {
    send_history_changed(events);
  }
}

}  // namespace

void ocr_worker(OcrQueue& queue, platform::OcrEngine& engine, storage::Store& store,
                AppState& state, EventSink& events, std::chrono::milliseconds release_after) {
  bool engine_in_use = false;  // since it was last released
  for (;;) {
    try {
      // After a release the wait has no time limit, so an idle worker does not wake again and
      // again to release an unused engine.
      std::optional<OcrJob> job = engine_in_use ? queue.pop_for(release_after) : queue.pop();
      if (!job) {
        if (queue.closed()) return;
        engine.release();
        engine_in_use = false;
        platform::give_back_free_memory();
        continue;
      }
      // Set before the job runs, so that the engine is released later even if the job throws.
      engine_in_use = true;
      store_job(*job, engine, store, state, events);
      // Destroys the job's pixels first; otherwise they would still be in use when free memory is
      // given back.
      job.reset();
      platform::give_back_free_memory();
    } catch (...) {
      // The job is lost; the worker goes on with the next one.
      log::warn_exception("ocr", "an OCR job was lost");
    }
  }
}

void start_ocr_worker(OcrQueue& queue, std::unique_ptr<platform::OcrEngine> engine,
                      storage::Store& store, AppState& state, EventSink& events,
                      std::chrono::milliseconds release_after) {
  std::thread([&queue, engine = std::move(engine), &store, &state, &events, release_after] {
    ocr_worker(queue, *engine, store, state, events, release_after);
  }).detach();
}

}  // namespace quorvelin::clipboard
