#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "clipboard/capture.hpp"

namespace quorvelin::clipboard {

// The texts that the listener read and that wait for the store, in the order they were
// copied. Bounded by count and by bytes: a store held for minutes cannot make the waiting
// texts take more than this. When full, the listener waits for room before it reads on,
// and the clipboard changes made meanwhile come down to the newest, read once room is made.
class TextQueue {
 public:
  static constexpr std::size_t kMaxTexts = 256;
  static constexpr std::size_t kMaxBytes = 32u << 20;  // a longer text waits alone

  // Waits while the queue is full; false once it is closed (the text is dropped).
  bool push(TextCapture capture);
  // Waits for the next text; none once the queue is closed and drained.
  std::optional<TextCapture> pop();
  void close();

 private:
  bool has_room(std::size_t bytes) const;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TextCapture> texts_;
  std::size_t bytes_ = 0;
  bool closed_ = false;
};

}  // namespace quorvelin::clipboard
