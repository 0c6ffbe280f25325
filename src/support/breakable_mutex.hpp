#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace quorvelin {

// A mutex over a value that remembers when a holder left its scope by an exception:
// from then on every lock reports the mutex as broken, and each user answers with its
// own sentence ("Banco indisponível.", "Captura indisponível.", ...). The value stays
// reachable through a broken guard for users that only need to clear it.
template <class T>
class BreakableMutex {
 public:
  template <class... Args>
  explicit BreakableMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  class Guard {
   public:
    explicit Guard(BreakableMutex& owner)
        : owner_(&owner), lock_(owner.acquire()), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
        owner_->broken_ = true;
      }
    }

    bool broken() const { return owner_->broken_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

    // Marks the mutex broken while held, for holders that end abnormally without an
    // exception reaching this guard.
    void mark_broken() { owner_->broken_ = true; }

   private:
    BreakableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guard lock() { return Guard(*this); }

  // How many threads wait for the lock at this moment; lets a long holder that works in
  // steps hand the lock over between them.
  int waiting() const { return waiting_.load(); }

  bool broken() {
    std::lock_guard<std::mutex> hold(mutex_);
    return broken_;
  }

  // The same without waiting for the holder: a holder breaking it now may not be seen yet.
  bool broken_now() const { return broken_.load(); }

 private:
  std::unique_lock<std::mutex> acquire() {
    struct Waiting {
      std::atomic<int>& count;
      explicit Waiting(std::atomic<int>& c) : count(c) { ++count; }
      ~Waiting() { --count; }
    } waiting(waiting_);
    return std::unique_lock<std::mutex>(mutex_);
  }

  std::mutex mutex_;
  std::atomic<int> waiting_{0};
  std::atomic<bool> broken_{false};
  T value_;
};

// A breakable mutex that guards no data of its own (the capture lock).
struct NoData {};
using BreakableLock = BreakableMutex<NoData>;

}  // namespace quorvelin
