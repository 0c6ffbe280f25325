#include "launcher/show_launcher.hpp"

#include <optional>

#include "launcher/launcher_state.hpp"
#include "launcher/paste_target.hpp"
#include "shell/app.hpp"

namespace quorvelin::launcher {

void show_launcher(shell::App& app) {
  auto& state = app.state<LauncherState>();
  if (state.pasting.load()) return;
  std::optional<PasteTarget> target = capture_paste_target();
  if (!target) {
    // One of our own windows or none is in front (the main window's button).
    auto last = state.last_external.lock();
    if (!last.broken()) target = *last;
  }
  {
    auto fixed = state.paste_target.lock();
    if (!fixed.broken()) *fixed = std::move(target);
  }
  if (app.has_window("launcher")) {
    app.show("launcher");
    app.set_focus("launcher");
    app.emit_all("launcher-opened", nullptr);
  }
}

std::string paste_target_title(LauncherState& state) {
  auto fixed = state.paste_target.lock();
  if (fixed.broken() || !*fixed) return {};
  return (*fixed)->title;
}

}  // namespace quorvelin::launcher
