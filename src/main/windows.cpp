/*
 * Shows, hides and places the program's windows. The main window is brought up by set-up, a second
 * launch or the tray, and closing only hides it so that it can be shown again. The floating
 * toolbar is placed once at set-up, from its monitor's origin, width and scale.
 */
#include "main/windows.hpp"

#include <cmath>
#include <limits>

#include "storage/store.hpp"

namespace quorvelin {

bool has_background_arg(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == "--background") return true;
  }
  return false;
}

void show_main_window(shell::App& app) {
  if (!app.has_window("main")) return;
  app.show("main");
  app.unminimize("main");
  app.set_focus("main");
  app.emit_all("launcher-opened", nullptr);
}

void on_second_instance(shell::App& app, const std::vector<std::string>& args,
                        const std::string& /*working_folder*/) {
  if (!has_background_arg(args)) show_main_window(app);
}

void hide_window_on_close(shell::App& app, const std::string& label, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::close_requested) return;
  // The close is cancelled before hiding; otherwise the window would be gone when show_main_window
  // next looks for it.
  event.prevent_close();
  app.hide(label);
}

// Converting a double outside the integer's range is undefined in C++, so a non-number and both
// limits are handled before the cast. -2.7 gives -2, and 3e9 gives 2147483647.
std::int32_t saturating_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(std::trunc(value));
}

// For a monitor at x 1920, y 0, 1920 wide with scale 1.5, the offsets are 276 and 180, so the
// toolbar goes to x 1920 + 1920 - 276 = 3564 and y 180.
Position floating_position(const shell::MonitorInfo& monitor) {
  // Wrapping arithmetic as the platform's coordinates do; only the scaled offsets saturate.
  auto x =
      static_cast<std::int64_t>(monitor.x) + monitor.width - saturating_i32(184.0 * monitor.scale);
  auto y = static_cast<std::int64_t>(monitor.y) + saturating_i32(120.0 * monitor.scale);
  return {saturating_i32(static_cast<double>(x)), saturating_i32(static_cast<double>(y))};
}

Result<void> setup_floating_window(shell::App& app) {
  constexpr const char* kLabel = "floating";
  if (!app.has_window(kLabel)) return success();
  // The window never takes the focus: the shell creates it so (no input hint, never
  // activated by the window manager); here it only has to exist on the X server.
  if (!app.native_window(kLabel)) return fail("floating window has no native window");
  auto monitor = app.monitor(kLabel);
  // Without a known monitor the window is not moved, but it can still be shown.
  if (monitor) {
    auto position = floating_position(*monitor);
    if (!app.set_position(kLabel, position.x, position.y)) {
      return fail("floating window could not be moved");
    }
  }
  // Checked after placing, so a hidden toolbar is already in position if it is shown later. Any
  // value but "0" shows it.
  if (app.state<storage::Store>().get_setting("floating_button") == "0") return success();
  if (!app.show(kLabel)) return fail("floating window could not be shown");
  return success();
}

}  // namespace quorvelin
