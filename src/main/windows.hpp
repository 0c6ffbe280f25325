#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "support/result.hpp"

namespace quorvelin {

// true when one argument (the program path included) is exactly "--background".
bool has_background_arg(const std::vector<std::string>& args);

// Shows, unminimizes and focuses "main" and sends "launcher-opened"; failures are ignored.
void show_main_window(shell::App& app);

// A second launch shows the main window unless it was given --background.
void on_second_instance(shell::App& app, const std::vector<std::string>& args,
                        const std::string& working_folder);

// Closing a window only hides it.
void hide_window_on_close(shell::App& app, const std::string& label, shell::WindowEvent& event);

// Where the floating toolbar goes on its monitor: 184 logical pixels left of the right edge
// (its width is 154, so 30 remain) and 120 below the top, in physical pixels.
struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
Position floating_position(const shell::MonitorInfo& monitor);

// Truncates toward zero into a signed 32-bit integer, saturating; a non-number gives 0.
std::int32_t saturating_i32(double value);

// Places the floating toolbar and shows it unless the user hid it (setting "0").
Result<void> setup_floating_window(shell::App& app);

}  // namespace quorvelin
