#pragma once

#include <string>

#include "shell/app.hpp"

namespace quorvelin {

// Ctrl+Shift+V pressed opens quick paste; the release is ignored.
void on_global_shortcut(shell::App& app, const std::string& shortcut, bool pressed);

}  // namespace quorvelin
