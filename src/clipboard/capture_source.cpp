/*
 * Asks the desktop for the active window, then its title and process id, keeping what was found so
 * far when a step yields nothing.
 */
#include "clipboard/capture_source.hpp"

#include "platform/desktop.hpp"

namespace quorvelin::clipboard {

CaptureSource read_capture_source(platform::Desktop* desktop) {
  CaptureSource source;
  if (!desktop) return source;
  auto window = desktop->active_window();
  if (!window) return source;
  source.title = desktop->window_title(*window, kMaxTitleUtf16Units);
  // A title can stand without an application: a missing or non-positive process id leaves app
  // empty.
  if (auto pid = desktop->window_pid(*window); pid && *pid > 0) {
    source.app = platform::executable_name(*pid);
  }
  return source;
}

}  // namespace quorvelin::clipboard
