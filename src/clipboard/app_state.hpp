#pragma once

#include <atomic>
#include <cstdint>

#include "clipboard/self_write_marker.hpp"
#include "support/breakable_mutex.hpp"

namespace quorvelin::clipboard {

// The state that capture shares for the whole run with the program's own writers of the
// clipboard (the item operations, quick paste) and with clearing the history. Set-up
// registers one.
struct AppState {
  // The self-write marker: what the program itself last put on the clipboard, so that
  // capture drops that change.
  SelfWriteMarker skip;
  // Raised by clearing the history; a text or an OCR job is stored only while it still
  // matches the value read with it.
  std::atomic<std::uint64_t> generation{0};
  // Taken by clearing the history and around storing a capture, before `Store`.
  BreakableLock capture_lock;
  std::atomic<bool> paused{false};
};

}  // namespace quorvelin::clipboard
