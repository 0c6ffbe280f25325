#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>

#include "clipboard/app_state.hpp"
#include "storage/store.hpp"
#include "support/event_sink.hpp"

namespace quorvelin::bench {

// Counts "history-changed" and notes when the last event of any kind was sent.
class CountingSink : public EventSink {
 public:
  void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}

  std::size_t changed();
  // Until at least n were sent; false after the time-out.
  bool wait(std::size_t n, std::chrono::seconds timeout);
  // Until no event came for `quiet`.
  void settle(std::chrono::milliseconds quiet);

 private:
  std::mutex mutex_;
  std::condition_variable signal_;
  std::size_t changed_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The program's capture threads on a database in `folder`, as set-up starts them; never
// torn down (the threads are never joined).
struct CaptureMachinery {
  storage::Store* store = nullptr;
  clipboard::AppState* state = nullptr;
  CountingSink* sink = nullptr;
};

// The listener, and with_ocr the OCR worker with Tesseract; then copies by xclip until one
// was captured. Says on stderr what failed and answers none.
CaptureMachinery* start_capture_machinery(const std::filesystem::path& folder, bool with_ocr);

}  // namespace quorvelin::bench
