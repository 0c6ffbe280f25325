// Time from a clipboard change made by another process to the committed row, over a few
// hundred copies; then the same while the OCR worker recognises a screenshot, to show that
// recognition never holds the listener up. Needs an X server with a window manager:
//   tests/support/with-desktop build/bench/capture/capture_latency_bench [copies]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/app_state.hpp"
#include "clipboard/clipboard_listener.hpp"
#include "clipboard/ocr_queue.hpp"
#include "clipboard/ocr_worker.hpp"
#include "other_application.hpp"
#include "platform/ocr_engine.hpp"
#include "rendered_image.hpp"
#include "storage/store.hpp"
#include "support/event_sink.hpp"
#include "temp_folder.hpp"

namespace {

using namespace quorvelin;

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Notes when each "history-changed" was sent (right after the row was committed).
class TimingSink : public EventSink {
 public:
  void emit_all(std::string_view event, const nlohmann::ordered_json&) override {
    if (event != "history-changed") return;
    const std::int64_t at = monotonic_ns();
    std::lock_guard<std::mutex> hold(mutex_);
    times_.push_back(at);
    changed_.notify_all();
  }
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}

  // The time of the n-th event (counting from 1); -1 after 10 s without it.
  std::int64_t wait(std::size_t n) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!changed_.wait_for(hold, std::chrono::seconds(10), [&] { return times_.size() >= n; })) {
      return -1;
    }
    return times_[n - 1];
  }
  std::size_t count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return times_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::int64_t> times_;
};

void report(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%s: no samples\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, std::size_t(q * (ms.size() - 1) + 0.5))];
  };
  std::printf("%s: %zu copies, median %.2f ms, p95 %.2f ms, max %.2f ms\n", what, ms.size(),
              at(0.5), at(0.95), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int copies = argc > 1 ? std::atoi(argv[1]) : 300;
  testing::TempFolder folder;
  auto opened = storage::Store::open((folder.path() / "quorvelin.db").string());
  if (!opened) {
    std::fprintf(stderr, "store: %s\n", opened.error().c_str());
    return 1;
  }
  auto* store = opened.value().release();
  auto* state = new clipboard::AppState();
  auto* sink = new TimingSink();
  auto* queue = new clipboard::OcrQueue();
  clipboard::start_ocr_worker(*queue, platform::make_tesseract_engine(), *store, *state, *sink);
  // A copy made before the listener watches is never seen: copy once it does.
  auto watching = std::make_shared<std::promise<void>>();
  auto watched = watching->get_future();
  clipboard::start_clipboard_listener(*store, *state, *sink, queue,
                                      [watching] { watching->set_value(); });
  if (watched.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fprintf(stderr, "the clipboard listener did not start\n");
    return 1;
  }

  testing::OtherApplication app("Medição de captura");
  if (!app.ready()) {
    std::fprintf(stderr, "the helper application did not start\n");
    return 1;
  }
  app.offer_text("aquecimento");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sink->count() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (sink->count() == 0) {
    std::fprintf(stderr, "nothing was captured\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  auto measure = [&](int n, const std::string& prefix) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
      const std::size_t before = sink->count();
      const std::int64_t changed = app.offer_text(prefix + " " + std::to_string(i));
      const std::int64_t committed = sink->wait(before + 1);
      if (changed < 0 || committed < 0) continue;
      ms.push_back((committed - changed) / 1e6);
    }
    return ms;
  };
  report("text copy to committed row", measure(copies, "texto medido"));

  // A screenshot for the worker, then text copies while it recognises.
  auto screenshot = testing::render_png(
      "-size 1920x1080 xc:'#f3f3f3' -font DejaVu-Sans -pointsize 13 -fill black " + [] {
        std::string lines;
        for (int i = 0; i < 60; ++i) {
          lines += " -annotate +330+" + std::to_string(70 + i * 16) + " 'Linha de texto numero " +
                   std::to_string(i) + " de uma captura de tela com varias palavras.'";
        }
        return lines;
      }());
  const std::size_t before_image = sink->count();
  state->skip.lock_for_write().arm_text("pendente");
  const std::int64_t image_at = app.offer_png(screenshot);
  auto marker_pending = [state] { return state->skip.armed().has_value(); };
  while (marker_pending()) {  // the listener has read the image once the marker is consumed
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<double> during;
  for (int i = 0; i < 2000; ++i) {
    const std::size_t before = before_image + static_cast<std::size_t>(i);
    if (sink->count() != before) break;  // the screenshot is stored: OCR is over
    const std::int64_t changed = app.offer_text("durante o OCR " + std::to_string(i));
    const std::int64_t committed = sink->wait(before + 1);
    if (changed < 0 || committed < 0 || sink->count() != before + 1) break;
    during.push_back((committed - changed) / 1e6);
  }
  const std::size_t copies_during_ocr = during.size();
  report("text copy while the worker recognises a 1920 x 1080 screenshot", during);
  std::printf(
      "%zu copies committed in the %.0f ms after the screenshot was copied, before it "
      "was stored\n",
      copies_during_ocr, (monotonic_ns() - image_at) / 1e6);
  std::fflush(stdout);
  std::_Exit(0);  // the listener and the worker are never joined
}
