/*
 * Hands texts from one thread to another in order. One mutex guards the deque, its byte total and
 * the closed flag; push and pop wait on the same condition variable for opposite reasons, so every
 * change wakes all waiters.
 */
#include "clipboard/text_queue.hpp"

#include <utility>

namespace quorvelin::clipboard {

bool TextQueue::has_room(std::size_t bytes) const {
  // The empty case comes first so that a 40 MiB text, over the byte limit by itself, can enter
  // instead of waiting until close.
  return texts_.empty() || (texts_.size() < kMaxTexts && bytes_ + bytes <= kMaxBytes);
}

bool TextQueue::push(TextCapture capture) {
  {
    std::unique_lock<std::mutex> hold(mutex_);
    const std::size_t bytes = capture.text.size();
    changed_.wait(hold, [&] { return closed_ || has_room(bytes); });
    if (closed_) return false;
    bytes_ += bytes;
    texts_.push_back(std::move(capture));
  }
  changed_.notify_all();
  return true;
}

std::optional<TextCapture> TextQueue::pop() {
  std::optional<TextCapture> next;
  {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return closed_ || !texts_.empty(); });
    if (texts_.empty()) return std::nullopt;
    next = std::move(texts_.front());
    texts_.pop_front();
    bytes_ -= next->text.size();
  }
  changed_.notify_all();
  return next;
}

void TextQueue::close() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace quorvelin::clipboard
