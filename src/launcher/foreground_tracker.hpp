#pragma once

#include "platform/desktop.hpp"

namespace quorvelin::launcher {

struct LauncherState;

// One look at the window in front: when it qualifies as a paste target it replaces
// `LauncherState.last_external` (nothing is stored into a broken mutex).
void track_foreground_once(LauncherState& state, platform::Desktop& desktop);

// The tracker thread's body: one look every 150 ms, forever. Never throws.
[[noreturn]] void track_foreground_window(LauncherState& state);

// Starts the tracker on a detached thread of its own; the state lives for the whole process.
// A thread that cannot be started ends the process.
void start_foreground_tracker(LauncherState& state);

}  // namespace quorvelin::launcher
