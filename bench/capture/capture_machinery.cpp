/*
 * Starts the capture threads on a database in the given folder and lets a benchmark follow them
 * through the events they send. The sink is the link back: its count and last-event time change
 * under one mutex, which wait and settle also take from the benchmark's thread. Starting ends with
 * a warm-up copy and a quiet spell, so the count is already above zero when the caller gets the
 * machinery. Callers therefore read changed() before a copy and wait for one more.
 */
#include "capture_machinery.hpp"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "clipboard/clipboard_listener.hpp"
#include "clipboard/ocr_queue.hpp"
#include "clipboard/ocr_worker.hpp"
#include "other_application.hpp"
#include "platform/ocr_engine.hpp"

namespace quorvelin::bench {

void CountingSink::emit_all(std::string_view event, const nlohmann::ordered_json&) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (event == "history-changed") ++changed_;
  // Set for events of any name, so settle also waits out those that do not count as history
  // changes.
  last_ = std::chrono::steady_clock::now();
  signal_.notify_all();
}

std::size_t CountingSink::changed() {
  std::lock_guard<std::mutex> hold(mutex_);
  return changed_;
}

bool CountingSink::wait(std::size_t n, std::chrono::seconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  return signal_.wait_for(hold, timeout, [&] { return changed_ >= n; });
}

void CountingSink::settle(std::chrono::milliseconds quiet) {
  // The sleep comes before the lock, so senders are not held up meanwhile. There is no time-out:
  // events that keep coming closer together than `quiet` keep this looping.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> hold(mutex_);
    if (std::chrono::steady_clock::now() - last_ >= quiet) return;
  }
}

CaptureMachinery* start_capture_machinery(const std::filesystem::path& folder, bool with_ocr) {
  auto opened = storage::Store::open((folder / "quorvelin.db").string());
  if (!opened) {
    std::fprintf(stderr, "store: %s\n", opened.error().c_str());
    return nullptr;
  }
  auto* machinery =
      new CaptureMachinery{opened.value().release(), new clipboard::AppState(), new CountingSink()};
  auto* queue = new clipboard::OcrQueue();
  if (with_ocr) {
    clipboard::start_ocr_worker(*queue, platform::make_tesseract_engine(), *machinery->store,
                                *machinery->state, *machinery->sink);
  }
  // A copy made before the listener watches is never seen: copy once it does.
  auto watching = std::make_shared<std::promise<void>>();
  auto watched = watching->get_future();
  // The callback shares ownership of the promise, so a listener that becomes ready after the
  // ten-second time-out still finds it alive.
  clipboard::start_clipboard_listener(*machinery->store, *machinery->state, *machinery->sink, queue,
                                      [watching] { watching->set_value(); });
  if (watched.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fprintf(stderr, "the clipboard listener did not start\n");
    return nullptr;
  }
  testing::xclip_text("aquecimento");
  if (!machinery->sink->wait(1, std::chrono::seconds(10))) {
    std::fprintf(stderr, "nothing was captured\n");
    return nullptr;
  }
  machinery->sink->settle(std::chrono::milliseconds(500));
  return machinery;
}

}  // namespace quorvelin::bench
