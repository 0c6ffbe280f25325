/*
 * Builds the bundles of state and callbacks through which quick paste and the updater reach the
 * application. The callbacks hold the application by reference, so no bundle may be used after it
 * is gone.
 */
#include "main/wiring.hpp"

#include <utility>

#include "clipboard/app_state.hpp"
#include "launcher/launcher_state.hpp"

namespace quorvelin {
namespace {

// One label for the existence check, showing and hiding, so that they all act on the same window.
constexpr const char* kLauncherWindow = "launcher";

}  // namespace

RunBlocking blocking_pool(shell::App& app) {
  return [&app](std::function<void()> fn) { return app.run_blocking(std::move(fn)); };
}

launcher::QuickPaste quick_paste_of(shell::App& app) {
  return {
      .state = app.state<launcher::LauncherState>(),
      .marker = app.state<clipboard::AppState>().skip,
      .events = app,
      .window_exists = [&app] { return app.has_window(kLauncherWindow); },
      .show_and_focus_window =
          [&app] {
            app.show(kLauncherWindow);
            app.set_focus(kLauncherWindow);
          },
      .hide_window = [&app] { app.hide(kLauncherWindow); },
      .run_blocking = blocking_pool(app),
  };
}

updates::InstallHost install_host_of(shell::App& app) {
  return {app, blocking_pool(app), [&app](int code) { app.exit(code); }};
}

}  // namespace quorvelin
