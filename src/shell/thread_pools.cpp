/*
 * Runs work on detached threads in two ways: WorkerPool queues a task and returns at once, while
 * BlockingPool makes the caller wait for the end of its job. In both, the pool and its threads
 * share one state block through a shared_ptr, guarded by its mutex. A destructor therefore only
 * sets stopping and wakes the threads; it joins none, and they first work off what is still
 * queued.
 */
#include "shell/thread_pools.hpp"
#include "support/log.hpp"

#include <chrono>
#include <future>
#include <system_error>
#include <thread>

namespace quorvelin::shell {

struct WorkerPool::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
};

WorkerPool::WorkerPool(std::size_t threads) : shared_(std::make_shared<Shared>()) {
  if (threads == 0) threads = 1;
  for (std::size_t i = 0; i < threads; ++i) {
    std::thread([shared = shared_] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock<std::mutex> hold(shared->mutex);
          shared->wake.wait(hold, [&] { return shared->stopping || !shared->tasks.empty(); });
          // The queue can be empty here only when stopping is set, so this ends the thread after
          // the last queued task.
          if (shared->tasks.empty()) return;
          task = std::move(shared->tasks.front());
          shared->tasks.pop_front();
        }
        try {
          task();
        } catch (...) {
          log::warn_exception("shell", "a pool task failed");
        }
      }
    }).detach();
  }
}

WorkerPool::~WorkerPool() {
  std::lock_guard<std::mutex> hold(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
}

void WorkerPool::submit(std::function<void()> task) {
  std::lock_guard<std::mutex> hold(shared_->mutex);
  shared_->tasks.push_back(std::move(task));
  shared_->wake.notify_one();
}

struct BlockingPool::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::packaged_task<void()>> jobs;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t max_threads = 64;
  bool stopping = false;
};

namespace {

constexpr auto blocking_idle_time = std::chrono::seconds(10);

void blocking_loop(std::shared_ptr<BlockingPool::Shared> shared) {
  std::unique_lock<std::mutex> hold(shared->mutex);
  for (;;) {
    ++shared->idle;
    bool woke = shared->wake.wait_for(hold, blocking_idle_time,
                                      [&] { return shared->stopping || !shared->jobs.empty(); });
    --shared->idle;
    if (!woke || shared->jobs.empty()) {
      --shared->threads;
      return;
    }
    auto job = std::move(shared->jobs.front());
    shared->jobs.pop_front();
    hold.unlock();
    job();  // a packaged task keeps what fn throws for the waiting caller
    hold.lock();
  }
}

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads) : shared_(std::make_shared<Shared>()) {
  shared_->max_threads = max_threads == 0 ? 1 : max_threads;
}

BlockingPool::~BlockingPool() {
  std::lock_guard<std::mutex> hold(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
}

bool BlockingPool::run(std::function<void()> fn) {
  std::packaged_task<void()> job(std::move(fn));
  auto done = job.get_future();
  {
    std::lock_guard<std::mutex> hold(shared_->mutex);
    shared_->jobs.push_back(std::move(job));
    // idle still counts threads that were notified but have not woken, so it is compared with the
    // queue length: with 1 idle thread and 2 jobs, 1 < 2 starts another.
    if (shared_->idle < shared_->jobs.size() && shared_->threads < shared_->max_threads) {
      try {
        std::thread(blocking_loop, shared_).detach();
        // The new thread first waits for the mutex held here, so it cannot count itself down
        // before it has been counted.
        ++shared_->threads;
      } catch (const std::system_error&) {
        // Without any thread nobody would take the job and done.get() would wait forever, so it is
        // withdrawn; under the same lock the last job is still ours. Otherwise an existing thread
        // will reach it.
        if (shared_->threads == 0) {
          shared_->jobs.pop_back();
          return false;
        }
      }
    }
    shared_->wake.notify_one();
  }
  try {
    done.get();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace quorvelin::shell
