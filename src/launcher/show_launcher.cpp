/*
 * Opens the quick-paste window after choosing where the paste will go. The target is stored before
 * the window is shown, because showing it moves the focus and the user's window would no longer be
 * in front.
 */
#include "launcher/show_launcher.hpp"

#include <optional>

#include "launcher/launcher_state.hpp"
#include "launcher/paste_target.hpp"
#include "launcher/quick_paste.hpp"
#include "support/event_sink.hpp"

namespace quorvelin::launcher {

void show_launcher(const QuickPaste& quick_paste) {
  LauncherState& state = quick_paste.state;
  if (state.pasting.load()) return;
  std::optional<PasteTarget> target = capture_paste_target();
  if (!target) {
    // One of our own windows or none is in front (the main window's button).
    auto last = state.last_external.lock();
    if (!last.broken()) target = *last;
  }
  {
    auto fixed = state.paste_target.lock();
    // Also overwrites with none, so a target from an earlier opening is never reused.
    if (!fixed.broken()) *fixed = std::move(target);
  }
  if (quick_paste.window_exists()) {
    quick_paste.show_and_focus_window();
    quick_paste.events.emit_all("launcher-opened", nullptr);
  }
}

std::string paste_target_title(LauncherState& state) {
  auto fixed = state.paste_target.lock();
  if (fixed.broken() || !*fixed) return {};
  return (*fixed)->title;
}

}  // namespace quorvelin::launcher
