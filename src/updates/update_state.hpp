#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include "support/breakable_mutex.hpp"
#include "updates/release_record.hpp"
#include "updates/updater_settings.hpp"

namespace quorvelin::updates {

// The release found by the last successful check, as the install takes it.
struct PendingUpdate {
  Release release;
  std::chrono::milliseconds download_timeout{0};
};

// One per process: the updater's settings, the pending update and the one-operation flag.
struct UpdateState {
  explicit UpdateState(UpdaterSettings updater) : settings(std::move(updater)) {}

  const UpdaterSettings settings;
  BreakableMutex<std::optional<PendingUpdate>> pending;
  // Held by check, install and saving the source, from their first step to their reply.
  std::atomic<bool> busy{false};
};

// Takes `busy` for one operation, or fails when another holds it; gives it back on every
// way out.
class BusyGuard {
 public:
  explicit BusyGuard(std::atomic<bool>& busy) : busy_(busy) {
    bool expected = false;
    held_ = busy_.compare_exchange_strong(expected, true);
  }
  ~BusyGuard() {
    if (held_) busy_.store(false);
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  bool held() const { return held_; }

 private:
  std::atomic<bool>& busy_;
  bool held_ = false;
};

}  // namespace quorvelin::updates
