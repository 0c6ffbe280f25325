#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "support/breakable_mutex.hpp"
#include "support/clock.hpp"

namespace quorvelin::metrics {

// The heartbeat's fixed points. Set-up passes the program's built-in values; tests pass
// their own server, authority, clock and interval.
struct HeartbeatSettings {
  std::string endpoint;  // the built-in https address (".../v1/heartbeat")
  std::string version;   // the application's version, major.minor.patch
  std::chrono::milliseconds request_timeout{10'000};
  std::chrono::milliseconds interval{3'600'000};
  std::function<std::int64_t()> clock = unix_now;  // Unix seconds, 0 before the epoch
  std::string ca_file;                             // empty: the system's certificate store
};

// One per process. A heartbeat pass holds `lock` from start to end, the request included;
// switching the heartbeat on or off takes it too.
struct MetricsState {
  explicit MetricsState(HeartbeatSettings heartbeat) : settings(std::move(heartbeat)) {}

  const HeartbeatSettings settings;
  BreakableLock lock;
};

}  // namespace quorvelin::metrics
