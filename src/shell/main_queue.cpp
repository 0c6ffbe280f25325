/*
 * Collects posted functions under a mutex and runs them in batches from a GLib idle source. At
 * most one source is pending for a batch.
 */
#include "shell/main_queue.hpp"
#include "support/log.hpp"

#include <glib.h>

namespace quorvelin::shell {

void MainQueue::post(std::function<void()> fn) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (closed_) return;
  queue_.push_back(std::move(fn));
  if (scheduled_) return;
  scheduled_ = true;
  hold.unlock();
  // The source owns a reference, so the queue outlives its owner until drain has run.
  auto* keep = new std::shared_ptr<MainQueue>(shared_from_this());
  g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, keep,
                  [](gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
}

void MainQueue::close() {
  // Declared outside the locked block, so captured objects are destroyed after the mutex is free
  // and their destructors may post.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
}

int MainQueue::drain(void* data) {
  auto& self = **static_cast<std::shared_ptr<MainQueue>*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> hold(self.mutex_);
    batch.swap(self.queue_);
    // Cleared together with the swap, so work posted while the batch runs schedules a new source.
    self.scheduled_ = false;
    if (self.closed_) return G_SOURCE_REMOVE;
  }
  for (auto& fn : batch) {
    // Nothing thrown by posted work may unwind into GLib.
    try {
      fn();
    } catch (...) {
      log::warn_exception("shell", "work posted to the main loop failed");
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace quorvelin::shell
