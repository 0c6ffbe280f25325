#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvelin::shell {

// Work handed to the GLib main loop from any thread, run there in the order posted. A post
// never waits for the loop. After close() later posts are dropped unrun (and whatever they
// captured is released on the posting thread).
class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  static std::shared_ptr<MainQueue> create() { return std::shared_ptr<MainQueue>(new MainQueue); }

  void post(std::function<void()> fn);
  void close();

 private:
  MainQueue() = default;
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace quorvelin::shell
