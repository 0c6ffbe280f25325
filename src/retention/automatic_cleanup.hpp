#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace quorvelin::storage {
class Store;
}

namespace quorvelin {
class EventSink;
}

namespace quorvelin::retention {

struct RetentionState;

// The pause between the end of one automatic pass and the start of the next.
inline constexpr std::chrono::milliseconds kAutomaticCleanupInterval{60'000};

// One pass: when the stored policy is automatic, plans and carries out a cleanup at once,
// compacting only when the free pages are worth it (also when nothing is to be deleted).
// Skipped while another storage operation runs. Failures and compaction warnings go to
// the window "main" as "capture-error".
void automatic_cleanup_pass(EventSink& events, storage::Store& store, RetentionState& state);

// One pass at once, then one `interval` after the end of each pass, until `stop` is
// requested (the program never requests it). Never throws.
void automatic_cleanup_loop(EventSink& events, storage::Store& store, RetentionState& state,
                            std::chrono::milliseconds interval, std::stop_token stop = {});

}  // namespace quorvelin::retention
