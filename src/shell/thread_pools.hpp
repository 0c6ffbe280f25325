#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvelin::shell {

// The async runtime's workers: a fixed number of detached threads that run spawned tasks in
// order of submission. A task that throws is dropped; the worker goes on.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();  // idle workers end; running tasks finish first
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// The blocking pool, apart from the workers: a thread is added whenever every thread is busy
// (up to a bound), so blocking work never waits for other blocking work; idle threads end
// after a while.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 64);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs fn on a pool thread and waits for it: false when fn threw ("cannot be joined") or
  // the pool could not start a thread.
  bool run(std::function<void()> fn);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorvelin::shell
