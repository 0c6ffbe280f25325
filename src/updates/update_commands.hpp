#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.hpp"
#include "support/run_blocking.hpp"

namespace quorvelin {
class EventSink;
}

namespace quorvelin::storage {
class Store;
}

namespace quorvelin::updates {

struct UpdateState;
struct PendingUpdate;
struct UpdaterSettings;

// `get_update_settings`: the version, the built-in endpoint and whether the pages check by
// themselves. Never fails; takes neither the busy flag nor the pending lock.
nlohmann::ordered_json get_update_settings(const UpdateState& state, storage::Store& store);

// `set_update_source`: saves the trimmed source text (validated when not empty) and the
// automatic flag, then drops any pending update. Replies null.
Result<nlohmann::ordered_json> set_update_source(storage::Store& store, UpdateState& state,
                                                 std::string_view value, bool automatic);

// `check_update`, run where blocking is fine: asks the built-in endpoint for a newer release;
// `UpdateInfo` when one was found (it becomes the pending update), else null.
Result<nlohmann::ordered_json> check_update(UpdateState& state);
// The asynchronous command `check_update`, called from a task of the async runtime: the
// check above run through `run_blocking`, where the request may take its whole time-out.
Result<nlohmann::ordered_json> check_update(UpdateState& state, const RunBlocking& run_blocking);

// What the install needs of the application: its events, its blocking pool and its exit.
struct InstallHost {
  EventSink& events;
  RunBlocking run_blocking;
  std::function<void(int code)> exit;
};

// `install_update`: downloads the pending update with progress to "main", verifies it and
// starts the installer, after which the application exits with 0. Replies null otherwise
// only when nothing failed (the exit has been asked for).
Result<nlohmann::ordered_json> install_update(UpdateState& state, InstallHost& host);

// The install's last stretch on the blocking pool: verifies the bytes, sends "installing",
// verifies again right before writing and starting the installer, then asks for the exit.
Result<void> verify_and_launch_installer(const UpdaterSettings& settings,
                                         const PendingUpdate& update,
                                         const std::vector<std::uint8_t>& bytes, InstallHost& host);

}  // namespace quorvelin::updates
