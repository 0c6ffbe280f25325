#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "retention/policy.hpp"
#include "support/result.hpp"

namespace quorvelin::shell {
class App;
}

namespace quorvelin::retention {

// The four storage commands as the dispatcher calls them, and the automatic loop's start.
// The asynchronous three are called from a task of the async runtime; each runs its work on
// the blocking pool and answers the reply value or a sentence. They look up `Store` and
// `RetentionState` in the application's managed states.
Result<nlohmann::ordered_json> storage_report(shell::App& app);
Result<nlohmann::ordered_json> preview_cleanup(shell::App& app);
Result<nlohmann::ordered_json> cleanup_history(shell::App& app, const std::string& token);
// `save_retention` is synchronous: the dispatcher calls `save_retention_body` (policy.hpp)
// with the application, `Store`, `RetentionState` and the policy read by `read_policy`.

// Starts the automatic cleanup thread (never joined; one pass at once, then one every
// `interval`). Fails with a sentence when the thread cannot be started.
Result<void> start_automatic_cleanup(shell::App& app, std::chrono::milliseconds interval);

}  // namespace quorvelin::retention
