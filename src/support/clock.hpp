#pragma once

#include <chrono>
#include <cstdint>

namespace quorvelin {

// Whole seconds since the Unix epoch; 0 when the clock reads before it.
inline std::int64_t unix_now() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace quorvelin
