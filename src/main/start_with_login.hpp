#pragma once

#include "support/result.hpp"

namespace quorvelin {

// The autostart entry's file name in the autostart folder.
inline constexpr const char* kAutostartEntry = "Quorvelin.desktop";

// Turns start with login on (an entry that starts this executable with --background) or
// off (the entry removed; a missing entry is fine).
Result<void> set_autostart(bool enable);

// true exactly when the entry starts this executable, quoted, with " --background".
Result<bool> autostart_enabled();

// The installed copy has the uninstall script beside its executable.
bool is_installed_copy();

}  // namespace quorvelin
