#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/rgba_image.hpp"

namespace quorvelin::clipboard {

// One copied image on its way to recognition and storage.
struct OcrJob {
  platform::RgbaImage image;  // exactly width x height x 4 bytes
  std::string source_app;
  std::string source_title;
  std::uint64_t generation = 0;  // AppState::generation when the image was copied
};

// The bounded queue between the clipboard listener (which never waits) and the OCR worker.
class OcrQueue {
 public:
  static constexpr std::size_t kCapacity = 4;

  // false when the queue is full or closed: the job is lost and the caller says so.
  bool try_push(OcrJob job);
  // Waits for the next job; none once the queue is closed and drained.
  std::optional<OcrJob> pop();
  // The same, waiting at most `wait`: none also when no job came in time.
  std::optional<OcrJob> pop_for(std::chrono::milliseconds wait);
  void close();
  bool closed();

 private:
  std::optional<OcrJob> take_front();  // mutex_ held

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<OcrJob> jobs_;
  bool closed_ = false;
};

}  // namespace quorvelin::clipboard
