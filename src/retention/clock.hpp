#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace quorvelin::retention {

// The two clocks the storage operations read: the wall clock for the age of items and the
// monotonic clock for the age of a preview. Handed in by set-up, so tests can move time.
struct Clock {
  std::function<std::int64_t()> wall_seconds;  // Unix seconds, 0 before the epoch
  std::function<std::chrono::steady_clock::time_point()> monotonic;
};

// The system's wall and monotonic clocks.
Clock system_clock();

}  // namespace quorvelin::retention
