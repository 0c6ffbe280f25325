#pragma once

#include <span>
#include <string_view>

#include "shell/assets.hpp"

namespace quorvelin {

// The program: builds the application on the shell with its services, dispatcher, set-up
// and window-event handler, builds the configuration, and runs the event loop until an
// exit request. Gives the process's exit code.
int run_app(int argc, char** argv, shell::AssetTable assets,
            std::span<const std::string_view> script_hashes);

}  // namespace quorvelin
