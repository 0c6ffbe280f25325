#pragma once

#include <functional>

#include "support/run_blocking.hpp"

namespace quorvelin {
class EventSink;
}
namespace quorvelin::clipboard {
class SelfWriteMarker;
}

namespace quorvelin::launcher {

struct LauncherState;

// What opening the quick-paste window and pasting work with, handed over by set-up's
// wiring; everything referred to lives for the whole process.
struct QuickPaste {
  LauncherState& state;
  // Armed by the plain-text rewrite of the current clipboard, so capture drops it.
  clipboard::SelfWriteMarker& marker;
  // "launcher-opened" to every window, "paste-failed" to the quick-paste window.
  EventSink& events;
  // The quick-paste window ("launcher"), through the shell, which carries each request out
  // on the main thread; a failed request is ignored.
  std::function<bool()> window_exists;
  std::function<void()> show_and_focus_window;
  std::function<void()> hide_window;
  // The blocking pool, where a paste waits for keys and for the target.
  RunBlocking run_blocking;
};

}  // namespace quorvelin::launcher
