#pragma once

#include "shell/app.hpp"
#include "support/result.hpp"

namespace quorvelin::storage {
class Store;
}

namespace quorvelin {

// The one-time set-up on the main thread, once the shell has created the (hidden) windows:
// opens the history, registers the shared states, gives the windows their icon, takes the
// global shortcut, places the floating toolbar, builds the tray, starts the long-lived
// threads and shows the main window unless started with --background. An error ends the
// process with the shell's set-up failure report.
Result<void> setup_app(shell::App& app);

// The first start of an installed copy turns start with login on, once; failures are
// ignored and the next start tries again.
void register_first_run_startup(storage::Store& store);

}  // namespace quorvelin
