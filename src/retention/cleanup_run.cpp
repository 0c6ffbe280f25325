/*
 * Carries out cleanup plans and reports what they achieved. A confirmed cleanup claims the busy
 * flag, takes the stored preview by its token, checks that the policy is still the same and then
 * hands the plan to run_cleanup. The store does the deleting and calls back to ask whether to
 * compact, and its outcome is turned into the counts and the warning of the result.
 */
#include "retention/cleanup_run.hpp"

#include "storage/store.hpp"
#include "support/event_sink.hpp"

namespace quorvelin::retention {

void announce_cleanup(EventSink& events) {
  events.emit_all("history-changed", nullptr);
  events.emit_all("storage-changed", nullptr);
}

Result<StoredPreview> take_cleanup_preview(RetentionState& state, std::string_view token) {
  auto slot = state.preview.lock();
  if (slot.broken()) return fail("Prévia indisponível.");
  // A wrong token leaves the slot alone, so the latest preview can still be used with its own
  // token.
  if (!slot->has_value() || (*slot)->token != token) {
    return fail("Faça uma nova prévia antes de limpar.");
  }
  if (state.clock.monotonic() - (*slot)->created > kPreviewLifetime) {
    slot->reset();
    return fail("A prévia expirou. Faça uma nova prévia antes de limpar.");
  }
  // Moved out before the reset, which destroys the stored value. The emptied slot makes a second
  // call with the same token fail.
  StoredPreview taken = std::move(**slot);
  slot->reset();
  return taken;
}

Result<CleanupResult> run_cleanup(storage::Store& store, CleanupPlan plan, Compaction compaction,
                                  const AfterVacuum& after_vacuum,
                                  std::uint64_t* deleted_before_failure) {
  const std::uint64_t free_when_planned = plan.compact_bytes;
  auto compact_when = [&](storage::StoreHold& held, std::uint64_t deleted_count) {
    // A confirmed cleanup that deleted nothing still compacts when the plan had counted free
    // pages.
    return compaction == Compaction::after_any_deletion
               ? deleted_count != 0 || free_when_planned != 0
               : compaction_worth_it(held);
  };
  auto done =
      store.delete_unchanged(plan.planned, compact_when, after_vacuum, deleted_before_failure);
  if (!done) return fail(done.error());

  CleanupResult result;
  result.deleted_count = done->deleted_count;
  result.content_bytes = done->content_bytes;
  result.compacted = done->compaction == storage::CleanupOutcome::Compaction::done;
  if (done->compaction == storage::CleanupOutcome::Compaction::failed) {
    result.warning = kCompactionWarning;
  }
  // The file can end up no smaller than it was, and the unsigned difference would then wrap; 0 is
  // reported instead.
  result.disk_bytes_reclaimed = done->file_bytes_before > done->file_bytes_after
                                    ? done->file_bytes_before - done->file_bytes_after
                                    : 0;
  // Five planned items of which three were deleted give two skipped.
  result.skipped_count = plan.planned.size() - result.deleted_count;
  return result;
}

Result<CleanupResult> cleanup_history_blocking(EventSink& events, storage::Store& store,
                                               RetentionState& state, std::string_view token) {
  // Claimed before the preview is taken, so a refusal for being busy does not use up the token.
  auto claim = BusyClaim::take(state.busy);
  if (!claim) return fail(kBusySentence);
  auto preview = take_cleanup_preview(state, token);
  if (!preview) return fail(preview.error());
  {
    // The hold ends with this block, before run_cleanup, in which the store locks for each batch
    // by itself. The preview is already taken by now, so a failure here also costs the token.
    auto held = store.hold(storage::Store::SearchIndex::as_is);
    if (!held) return fail(held.error());
    if (load_policy(*held) != preview->policy) {
      return fail("As preferências mudaram. Faça uma nova prévia.");
    }
  }
  std::uint64_t deleted_before_failure = 0;
  auto result = run_cleanup(store, std::move(preview->plan), Compaction::after_any_deletion, {},
                            &deleted_before_failure);
  if (result || deleted_before_failure != 0) announce_cleanup(events);
  return result;
}

nlohmann::ordered_json cleanup_result_to_json(const CleanupResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["deletedCount"] = result.deleted_count;
  out["skippedCount"] = result.skipped_count;
  out["contentBytes"] = result.content_bytes;
  out["diskBytesReclaimed"] = result.disk_bytes_reclaimed;
  out["compacted"] = result.compacted;
  // The key is present even without a warning, with null as its value.
  out["warning"] = result.warning ? nlohmann::ordered_json(*result.warning) : nullptr;
  return out;
}

std::string serialize_cleanup_result(const CleanupResult& result) {
  return cleanup_result_to_json(result).dump();
}

}  // namespace quorvelin::retention
