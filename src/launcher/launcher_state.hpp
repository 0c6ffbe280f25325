#pragma once

#include <atomic>
#include <optional>

#include "launcher/paste_target.hpp"
#include "support/breakable_mutex.hpp"

namespace quorvelin::launcher {

// Quick paste's state for the whole run; set-up registers one, empty.
struct LauncherState {
  // The last foreground window of another process that the tracker saw; never cleared.
  BreakableMutex<std::optional<PasteTarget>> last_external;
  // The target fixed when the quick-paste window was last opened.
  BreakableMutex<std::optional<PasteTarget>> paste_target;
  // Set while a paste runs; opening the quick-paste window does nothing meanwhile.
  std::atomic<bool> pasting{false};
};

}  // namespace quorvelin::launcher
