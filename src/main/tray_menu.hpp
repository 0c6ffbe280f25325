#pragma once

#include <string>
#include <vector>

#include "shell/app.hpp"

namespace quorvelin {

inline constexpr const char* kTrayTooltip = "Quorvelin · Ctrl+Shift+V";

// The tray menu in its order: "quick", "open", "pause", "quit".
std::vector<shell::MenuItem> tray_menu_items();

// The chosen tray item's action; any other id does nothing.
void on_tray_menu_event(shell::App& app, const std::string& id);

// Toggles the capture pause from the tray: stored first, then the flag and the event.
void toggle_pause_from_tray(shell::App& app);

}  // namespace quorvelin
