/*
 * Counts each recognition on entry, keeps it waiting while the gate is closed, then runs it in the
 * wrapped engine and counts it as finished. One mutex guards the gate and the counters, and one
 * condition variable serves both sides: arrivals and releases wake a waiting test, gate changes
 * wake the waiting recognition.
 */
#include "gated_engine.hpp"

namespace quorvelin::testing {

Result<std::string> GatedEngine::recognise(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                           std::uint32_t height) {
  {
    std::unique_lock<std::mutex> hold(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return !held_ || passes_ > 0; });
    // A pass is spent only while the gate is closed. With two waiting and one pass, the first to
    // wake takes it and the other waits on.
    if (held_) --passes_;
  }
  auto text = engine_->recognise(rgba, width, height);
  std::lock_guard<std::mutex> hold(mutex_);
  ++finished_;
  return text;
}

void GatedEngine::release() {
  // The inner release comes first, so wait_released() cannot succeed before it has returned.
  engine_->release();
  std::lock_guard<std::mutex> hold(mutex_);
  ++released_;
  changed_.notify_all();
}

int GatedEngine::released() {
  std::lock_guard<std::mutex> lock(mutex_);
  return released_;
}

bool GatedEngine::wait_released(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return released_ >= count; });
}

void GatedEngine::hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = true;
  passes_ = 0;
}

void GatedEngine::let_one_through() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++passes_;
  }
  changed_.notify_all();
}

void GatedEngine::open() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

int GatedEngine::entered() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entered_;
}

bool GatedEngine::idle() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entered_ == finished_;
}

bool GatedEngine::wait_entered(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return entered_ >= count; });
}

}  // namespace quorvelin::testing
