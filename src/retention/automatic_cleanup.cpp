#include "retention/automatic_cleanup.hpp"

#include <condition_variable>
#include <mutex>

#include "retention/cleanup_run.hpp"
#include "retention/retention_state.hpp"
#include "storage/store.hpp"
#include "support/event_sink.hpp"
#include "support/log.hpp"

namespace quorvelin::retention {
namespace {

constexpr const char* kAutomaticFailure =
    "Não foi possível concluir a limpeza automática do histórico.";

// The plan of this pass, or none when there is nothing worth doing. Read apart from the
// store's users: on a large history the plan reads for about 100 ms, and what changes after
// it is left alone by the guarded deletion.
std::optional<CleanupPlan> plan_pass(storage::Store& store, RetentionState& state) {
  auto held = store.read_apart();
  if (!held) return std::nullopt;
  const std::int64_t now = state.clock.wall_seconds();
  const Policy policy = load_policy(*held);
  if (!policy.automatic) return std::nullopt;
  auto plan = compute_cleanup_plan_to_run(*held, policy, now);
  if (!plan) return std::nullopt;
  if (plan->planned.empty() && !compaction_worth_it(*held)) return std::nullopt;
  return std::move(*plan);
}

}  // namespace

void automatic_cleanup_pass(EventSink& events, storage::Store& store, RetentionState& state) {
  auto claim = BusyClaim::take(state.busy);
  if (!claim) return;
  auto plan = plan_pass(store, state);
  if (!plan) return;
  std::uint64_t deleted_before_failure = 0;
  auto result =
      run_cleanup(store, std::move(*plan), Compaction::when_worth_it, {}, &deleted_before_failure);
  if (!result) {
    // The pages must not keep showing what the batches before the failure deleted.
    if (deleted_before_failure != 0) announce_cleanup(events);
    events.emit_to("main", "capture-error", kAutomaticFailure);
    return;
  }
  announce_cleanup(events);
  if (result->warning) events.emit_to("main", "capture-error", *result->warning);
}

void automatic_cleanup_loop(EventSink& events, storage::Store& store, RetentionState& state,
                            std::chrono::milliseconds interval, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  while (!stop.stop_requested()) {
    try {
      automatic_cleanup_pass(events, store, state);
    } catch (...) {
      // A pass that ended abnormally has released what it held; the next one tries again.
      log::warn_exception("retention", "an automatic cleanup pass ended abnormally");
    }
    std::unique_lock<std::mutex> hold(mutex);
    wake.wait_for(hold, stop, interval, [] { return false; });
  }
}

}  // namespace quorvelin::retention
