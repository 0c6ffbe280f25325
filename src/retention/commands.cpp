/*
 * Connects the application to the storage operations. Each of the three commands passes its work
 * and a JSON conversion to one helper, which runs the work on the blocking pool and turns the
 * outcome into a reply or a sentence. The automatic cleanup gets a thread of its own instead, as
 * its loop does not end by itself.
 */
#include "retention/commands.hpp"

#include <optional>
#include <system_error>
#include <thread>

#include "retention/automatic_cleanup.hpp"
#include "retention/cleanup_preview.hpp"
#include "retention/cleanup_run.hpp"
#include "retention/retention_state.hpp"
#include "retention/storage_report.hpp"
#include "shell/app.hpp"
#include "storage/store.hpp"

namespace quorvelin::retention {
namespace {

// Runs `work` on the blocking pool; `unjoined` when the task ended abnormally.
template <class T, class Work, class ToJson>
Result<nlohmann::ordered_json> on_blocking_pool(shell::App& app, const char* unjoined, Work work,
                                                ToJson to_json) {
  // Stays empty when the work throws before it yields a Result, which keeps an abnormal end apart
  // from an ordinary failure.
  std::optional<Result<T>> outcome;
  // The task writes to this frame through references, so the frame must not be left before the
  // task has ended.
  const bool joined = app.run_blocking([&] { outcome.emplace(work()); });
  if (!joined || !outcome) return fail(unjoined);
  if (!*outcome) return fail(outcome->error());
  // The conversion runs on the calling side, after the work and the locks it held are finished.
  return to_json(outcome->value());
}

}  // namespace

Result<nlohmann::ordered_json> storage_report(shell::App& app) {
  return on_blocking_pool<StorageReport>(
      app, "Falha ao medir armazenamento.",
      [&] { return collect_storage_usage(app.state<storage::Store>()); },
      [](const StorageReport& report) { return storage_report_to_json(report); });
}

Result<nlohmann::ordered_json> preview_cleanup(shell::App& app) {
  return on_blocking_pool<CleanupPreview>(
      app, "Falha ao preparar limpeza.",
      [&] {
        return preview_cleanup_blocking(app.state<storage::Store>(), app.state<RetentionState>());
      },
      [](const CleanupPreview& preview) { return cleanup_preview_to_json(preview); });
}

Result<nlohmann::ordered_json> cleanup_history(shell::App& app, const std::string& token) {
  return on_blocking_pool<CleanupResult>(
      app, "Falha ao executar limpeza.",
      [&] {
        // The application is passed twice over: as the sink for the events and as the source of
        // the managed states.
        return cleanup_history_blocking(app, app.state<storage::Store>(),
                                        app.state<RetentionState>(), token);
      },
      [](const CleanupResult& result) { return cleanup_result_to_json(result); });
}

Result<void> start_automatic_cleanup(shell::App& app, std::chrono::milliseconds interval) {
  try {
    // The detached thread keeps a reference to the application, which must therefore outlive it.
    // The interval is copied because this call returns while the thread runs.
    std::thread([&app, interval] {
      automatic_cleanup_loop(app, app.state<storage::Store>(), app.state<RetentionState>(),
                             interval);
    }).detach();
  } catch (const std::system_error&) {
    return fail("Não foi possível iniciar a limpeza automática.");
  }
  return success();
}

}  // namespace quorvelin::retention
