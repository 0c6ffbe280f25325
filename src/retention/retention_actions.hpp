#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "retention/policy.hpp"
#include "support/result.hpp"
#include "support/run_blocking.hpp"

namespace quorvelin {
class EventSink;
}
namespace quorvelin::storage {
class Store;
}

namespace quorvelin::retention {

struct RetentionState;

// The three asynchronous storage commands as the dispatcher calls them, from a task of the
// async runtime: each runs its work through `run_blocking` and answers the reply value or a
// sentence. `save_retention` is synchronous: the dispatcher calls `save_retention_body`
// (policy.hpp) with the events, `Store`, `RetentionState` and the policy it read.
Result<nlohmann::ordered_json> storage_report(storage::Store& store,
                                              const RunBlocking& run_blocking);
Result<nlohmann::ordered_json> preview_cleanup(storage::Store& store, RetentionState& state,
                                               const RunBlocking& run_blocking);
Result<nlohmann::ordered_json> cleanup_history(EventSink& events, storage::Store& store,
                                               RetentionState& state,
                                               const RunBlocking& run_blocking,
                                               const std::string& token);

// Starts the automatic cleanup thread (never joined; one pass at once, then one every
// `interval`); what it is given must live until the process ends. Fails with a sentence
// when the thread cannot be started.
Result<void> start_automatic_cleanup(EventSink& events, storage::Store& store,
                                     RetentionState& state, std::chrono::milliseconds interval);

}  // namespace quorvelin::retention
