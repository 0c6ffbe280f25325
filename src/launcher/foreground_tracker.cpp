#include "launcher/foreground_tracker.hpp"

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "launcher/launcher_state.hpp"
#include "launcher/paste_target.hpp"
#include "support/log.hpp"

namespace quorvelin::launcher {

void track_foreground_once(LauncherState& state, platform::Desktop& desktop) {
  auto target = capture_paste_target(desktop);
  if (!target) return;
  auto last = state.last_external.lock();
  if (last.broken()) return;
  *last = std::move(*target);
}

void track_foreground_window(LauncherState& state) {
  bool failing = false;  // a failure is told once, not at every pass while it lasts
  for (;;) {
    try {
      // A lost X connection is made again on the next pass.
      if (platform::Desktop* desktop = platform::Desktop::for_this_thread()) {
        track_foreground_once(state, *desktop);
      }
      failing = false;
    } catch (...) {
      // A failed pass stores nothing; the next one tries again.
      if (!failing) log::warn_exception("launcher", "the foreground window could not be tracked");
      failing = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
}

void start_foreground_tracker(LauncherState& state) {
  try {
    std::thread([&state] { track_foreground_window(state); }).detach();
  } catch (const std::system_error& error) {
    log::warn("launcher", "the foreground tracker cannot start", error.what());
    std::abort();
  }
}

}  // namespace quorvelin::launcher
