#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "retention/cleanup_plan.hpp"
#include "retention/clock.hpp"
#include "retention/policy.hpp"
#include "support/breakable_mutex.hpp"

namespace quorvelin::retention {

// The preview kept between a preview and the cleanup that carries it out.
struct StoredPreview {
  std::string token;  // random UUID v4; good for one cleanup
  Policy policy;      // the policy the plan was made with
  CleanupPlan plan;
  std::chrono::steady_clock::time_point created;
};

// Shared by the storage operations: at most one preview, cleanup, policy save or automatic
// pass runs at a time (`busy`), and the latest preview waits in `preview`.
struct RetentionState {
  explicit RetentionState(Clock clock_in) : clock(std::move(clock_in)) {}

  BreakableMutex<std::optional<StoredPreview>> preview;
  std::atomic<bool> busy{false};
  const Clock clock;
};

// Holds `RetentionState::busy` for one storage operation and clears it on every way out.
class BusyClaim {
 public:
  // Empty when another storage operation holds the flag.
  static std::optional<BusyClaim> take(std::atomic<bool>& flag) {
    bool expected = false;
    if (!flag.compare_exchange_strong(expected, true)) return std::nullopt;
    return BusyClaim(flag);
  }
  BusyClaim(BusyClaim&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  BusyClaim& operator=(BusyClaim&&) = delete;
  BusyClaim(const BusyClaim&) = delete;
  ~BusyClaim() {
    if (flag_) flag_->store(false);
  }

 private:
  explicit BusyClaim(std::atomic<bool>& flag) : flag_(&flag) {}
  std::atomic<bool>* flag_;
};

inline constexpr const char* kBusySentence =
    "Uma operação de armazenamento está em andamento. Aguarde.";

}  // namespace quorvelin::retention
