/*
 * Connects the storage commands to the functions that do their work. Each command gives
 * on_blocking_pool one lambda for the work and another that turns a successful value into JSON
 * after the task has ended. A failure of the work keeps its own sentence, while a task that leaves
 * no result gets the command's fallback sentence. Automatic cleanup gets a detached thread of its
 * own instead.
 */
#include "retention/retention_actions.hpp"

#include <optional>
#include <system_error>
#include <thread>

#include "retention/automatic_cleanup.hpp"
#include "retention/cleanup_preview.hpp"
#include "retention/cleanup_run.hpp"
#include "retention/retention_state.hpp"
#include "retention/storage_report.hpp"
#include "storage/store.hpp"

namespace quorvelin::retention {
namespace {

// Runs `work` through `run_blocking`; `unjoined` when the task ended abnormally.
template <class T, class Work, class ToJson>
Result<nlohmann::ordered_json> on_blocking_pool(const RunBlocking& run_blocking,
                                                const char* unjoined, Work work, ToJson to_json) {
  // The task fills this local through a reference, so run_blocking must not return before the task
  // has ended.
  std::optional<Result<T>> outcome;
  const bool joined = run_blocking([&] { outcome.emplace(work()); });
  // An empty outcome means work() gave no result at all, for example because it threw; a failure
  // that work() returned is held inside the outcome and handled next.
  if (!joined || !outcome) return fail(unjoined);
  if (!*outcome) return fail(outcome->error());
  return to_json(outcome->value());
}

}  // namespace

Result<nlohmann::ordered_json> storage_report(storage::Store& store,
                                              const RunBlocking& run_blocking) {
  return on_blocking_pool<StorageReport>(
      run_blocking, "Falha ao medir armazenamento.", [&] { return collect_storage_usage(store); },
      [](const StorageReport& report) { return storage_report_to_json(report); });
}

Result<nlohmann::ordered_json> preview_cleanup(storage::Store& store, RetentionState& state,
                                               const RunBlocking& run_blocking) {
  return on_blocking_pool<CleanupPreview>(
      run_blocking, "Falha ao preparar limpeza.",
      [&] { return preview_cleanup_blocking(store, state); },
      [](const CleanupPreview& preview) { return cleanup_preview_to_json(preview); });
}

Result<nlohmann::ordered_json> cleanup_history(EventSink& events, storage::Store& store,
                                               RetentionState& state,
                                               const RunBlocking& run_blocking,
                                               const std::string& token) {
  return on_blocking_pool<CleanupResult>(
      run_blocking, "Falha ao executar limpeza.",
      [&] { return cleanup_history_blocking(events, store, state, token); },
      [](const CleanupResult& result) { return cleanup_result_to_json(result); });
}

Result<void> start_automatic_cleanup(EventSink& events, storage::Store& store,
                                     RetentionState& state, std::chrono::milliseconds interval) {
  try {
    // The three objects are captured by reference and used after this call returns; interval is
    // copied because the parameter ends with the call.
    std::thread([&events, &store, &state, interval] {
      automatic_cleanup_loop(events, store, state, interval);
    }).detach();
  } catch (const std::system_error&) {
    return fail("Não foi possível iniciar a limpeza automática.");
  }
  return success();
}

}  // namespace quorvelin::retention
