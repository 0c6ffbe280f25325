/*
 * Hands jobs from producer to consumer in arrival order, with one mutex guarding both the deque
 * and the closed flag. A full queue refuses a job instead of blocking, and closing leaves the
 * queued jobs to be taken.
 */
#include "clipboard/ocr_queue.hpp"

#include <utility>

namespace quorvelin::clipboard {

bool OcrQueue::try_push(OcrJob job) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (closed_ || jobs_.size() >= kCapacity) return false;
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

std::optional<OcrJob> OcrQueue::take_front() {
  if (jobs_.empty()) return std::nullopt;
  OcrJob job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

std::optional<OcrJob> OcrQueue::pop() {
  std::unique_lock<std::mutex> hold(mutex_);
  // The condition is checked before sleeping and after each wake-up, so a job pushed earlier is
  // taken at once.
  ready_.wait(hold, [this] { return closed_ || !jobs_.empty(); });
  return take_front();
}

std::optional<OcrJob> OcrQueue::pop_for(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> hold(mutex_);
  ready_.wait_for(hold, wait, [this] { return closed_ || !jobs_.empty(); });
  return take_front();
}

bool OcrQueue::closed() {
  std::lock_guard<std::mutex> hold(mutex_);
  return closed_;
}

void OcrQueue::close() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closed_ = true;
  }
  // Wakes every waiter, since no later push will.
  ready_.notify_all();
}

}  // namespace quorvelin::clipboard
