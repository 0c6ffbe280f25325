#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "support/breakable_mutex.hpp"

namespace quorvelin {

// State shared by capture, the item operations and quick paste.
struct AppState {
  // The text (or for an image "image:" + SHA-256 of its RGBA pixels) that the program
  // itself last put on the clipboard.
  BreakableMutex<std::optional<std::string>> skip;
  // Raised by clearing the history; an OCR job is stored only while it still matches.
  std::atomic<std::uint64_t> generation{0};
  // Taken by clearing the history and by the OCR worker around storing, before `Store`.
  BreakableLock capture_lock;
  std::atomic<bool> paused{false};
};

}  // namespace quorvelin
