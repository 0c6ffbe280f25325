#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "retention/cleanup_plan.hpp"
#include "retention/retention_state.hpp"
#include "storage/store_hold.hpp"
#include "support/result.hpp"

namespace quorvelin::storage {
class Store;
}

namespace quorvelin {
class EventSink;
}

namespace quorvelin::retention {

struct CleanupResult {
  std::uint64_t deleted_count = 0;
  std::uint64_t skipped_count = 0;  // planned items that had changed or were gone
  std::uint64_t content_bytes = 0;  // planned bytes of the deleted items
  std::uint64_t disk_bytes_reclaimed = 0;
  bool compacted = false;
  std::optional<std::string> warning;
};

inline constexpr const char* kCompactionWarning =
    "A limpeza terminou, mas o espaço no disco ainda não pôde ser recuperado por completo. "
    "Tente recuperar espaço novamente.";

// How long a preview may be carried out after it was made.
inline constexpr std::chrono::seconds kPreviewLifetime{300};

// Runs between VACUUM and the index rebuild; lets a test end the process exactly there.
using AfterVacuum = storage::AfterVacuum;

// When a cleanup compacts the database after its deletions.
enum class Compaction {
  // The cleanup the user confirmed: whenever it deleted anything or free pages were planned.
  after_any_deletion,
  // The automatic cleanup: only when the free pages are worth it (compaction_worth_it).
  when_worth_it,
};

// Takes the stored preview out when the token is the latest one and still fresh.
Result<StoredPreview> take_cleanup_preview(RetentionState& state, std::string_view token);

// Deletes the planned items that are still exactly as planned (Store::delete_unchanged: in
// short batches, the store's lock released between them), then compacts the database as
// `compaction` says. A failure ends the cleanup; the batches committed before it stay
// deleted, and their number of items goes to `deleted_before_failure` when given.
Result<CleanupResult> run_cleanup(storage::Store& store, CleanupPlan plan,
                                  Compaction compaction = Compaction::after_any_deletion,
                                  const AfterVacuum& after_vacuum = {},
                                  std::uint64_t* deleted_before_failure = nullptr);

// "history-changed" and then "storage-changed" to every window.
void announce_cleanup(EventSink& events);

// Carries out the preview of the token; announces "history-changed" and "storage-changed",
// also when it fails after some items were already deleted.
Result<CleanupResult> cleanup_history_blocking(EventSink& events, storage::Store& store,
                                               RetentionState& state, std::string_view token);

nlohmann::ordered_json cleanup_result_to_json(const CleanupResult& result);
std::string serialize_cleanup_result(const CleanupResult& result);

}  // namespace quorvelin::retention
