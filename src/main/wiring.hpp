#pragma once

#include "launcher/quick_paste.hpp"
#include "shell/app.hpp"
#include "support/run_blocking.hpp"
#include "updates/update_commands.hpp"

namespace quorvelin {

// What the modules below take from the application, resolved here so that none of them
// looks a managed state up by type or holds the whole application. A state missing here
// ends the process with the shell's failure report: set-up registers every one before any
// handler runs.

// The async runtime's blocking pool.
RunBlocking blocking_pool(shell::App& app);

// Quick paste's state, the self-write marker, the events, the window "launcher" and the
// blocking pool.
launcher::QuickPaste quick_paste_of(shell::App& app);

// The install's events, blocking pool and exit.
updates::InstallHost install_host_of(shell::App& app);

}  // namespace quorvelin
