#pragma once

#include <string>

namespace quorvelin::launcher {

struct LauncherState;
struct QuickPaste;

// Fixes the paste target (the window in front, else the last one the tracker saw), then
// shows and focuses "launcher" and sends "launcher-opened". Does nothing while a paste runs;
// reports nothing. Callable from the main thread and from the async runtime.
void show_launcher(const QuickPaste& quick_paste);

// The body of `get_paste_target`: the fixed target's title; empty without a target or when
// its mutex is broken.
std::string paste_target_title(LauncherState& state);

}  // namespace quorvelin::launcher
