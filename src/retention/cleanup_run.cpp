#include "retention/cleanup_run.hpp"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "retention/storage_report.hpp"
#include "shell/events.hpp"
#include "storage/connection.hpp"
#include "storage/store.hpp"

namespace quorvelin::retention {
namespace {

// An item is deleted only while it is unprotected and unchanged since it was planned.
constexpr const char* kGuardedDeleteSql =
    "DELETE FROM items WHERE id=?1 AND favorite=0 AND pinned=0 AND updated_at=?2 AND "
    "coalesce(last_used_at,0)=?3 AND copy_count=?4 AND use_count=?5";

// A batch of deletions ends once it has worked this long and is committed on its own; the
// store's lock is released between batches, so the main loop's commands and the captures
// wait for one batch at most instead of the whole cleanup.
constexpr auto kBatchWork = std::chrono::milliseconds(50);

// At a batch boundary, how long the cleanup lets those waiting for the store go first.
constexpr auto kLongestTurn = std::chrono::milliseconds(250);

enum class DeleteOutcome { deleted, unchanged, failed };

DeleteOutcome delete_if_unchanged(storage::Connection& connection, const CleanupCandidate& item) {
  auto statement = connection.prepare(kGuardedDeleteSql);
  if (!statement || !statement.bind_text(1, item.id) || !statement.bind_int(2, item.updated_at) ||
      !statement.bind_int(3, item.last_used_at) || !statement.bind_int(4, item.copy_count) ||
      !statement.bind_int(5, item.use_count) || statement.step() != SQLITE_DONE) {
    return DeleteOutcome::failed;
  }
  return connection.changes() != 0 ? DeleteOutcome::deleted : DeleteOutcome::unchanged;
}

// A digest of which rowid each item has, to tell whether VACUUM renumbered the rows.
std::optional<std::uint64_t> rowid_fingerprint(storage::Connection& connection) {
  auto statement = connection.prepare("SELECT rowid,id FROM items ORDER BY rowid");
  if (!statement) return std::nullopt;
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  auto mix = [&hash](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      hash ^= bytes[i];
      hash *= 1099511628211ULL;
    }
  };
  int rc;
  while ((rc = statement.step()) == SQLITE_ROW) {
    const std::int64_t rowid = sqlite3_column_int64(statement.get(), 0);
    const auto* id = sqlite3_column_text(statement.get(), 1);
    const int length = sqlite3_column_bytes(statement.get(), 1);
    mix(&rowid, sizeof rowid);
    mix(&length, sizeof length);
    if (id) mix(id, static_cast<std::size_t>(length));
  }
  if (rc != SQLITE_DONE) return std::nullopt;
  return hash;
}

// A mutex does not hand itself to a waiting thread: released and taken again at once, it
// would mostly stay with the cleanup. So the cleanup waits until the threads that wait for
// the store now have had it (they then run their statement, and the next lock waits for them).
void let_waiting_users_in(BreakableMutex<storage::Connection>& conn) {
  const auto until = std::chrono::steady_clock::now() + kLongestTurn;
  while (conn.waiting() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

bool checkpoint_truncated(storage::Connection& connection) {
  auto statement = connection.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  return statement && statement.step() == SQLITE_ROW && statement.column_int(0) == 0;
}

// A cleanup that failed, typically for lack of disk space, leaves behind a log as large as
// what it had written: rolled back, but still holding the space, so captures and the next
// passes fail too. Copying what is committed into the database and truncating the log gives
// that space back. It can fail too (another connection still reads the log, or the database
// file cannot grow for what is committed); the cleanup then ends as it would have.
void give_log_space_back(storage::Connection& connection) {
  (void)checkpoint_truncated(connection);
}

}  // namespace

void announce_cleanup(shell::EventSink& events) {
  events.emit_all("history-changed", nullptr);
  events.emit_all("storage-changed", nullptr);
}

Result<StoredPreview> take_cleanup_preview(RetentionState& state, std::string_view token) {
  auto slot = state.preview.lock();
  if (slot.broken()) return fail("Prévia indisponível.");
  if (!slot->has_value() || (*slot)->token != token) {
    return fail("Faça uma nova prévia antes de limpar.");
  }
  if (state.clock.monotonic() - (*slot)->created > kPreviewLifetime) {
    slot->reset();
    return fail("A prévia expirou. Faça uma nova prévia antes de limpar.");
  }
  StoredPreview taken = std::move(**slot);
  slot->reset();
  return taken;
}

bool compact_database(storage::Connection& connection, const AfterVacuum& after_vacuum) {
  if (!connection.execute(
          "INSERT OR REPLACE INTO settings(key,value) VALUES('fts_rebuild_pending','1')")) {
    return false;
  }
  // The rebuild comes before VACUUM: rebuilding frees the pages of the old index, and only
  // a VACUUM after it leaves no free pages behind (otherwise every compaction would leave
  // about the old index's size free, and the automatic cleanup would compact again at each
  // pass). VACUUM may renumber the rowids the index is keyed by; the marker stays set until
  // the index is known to match, so an interruption anywhere is repaired by the next use of
  // the index, and a changed numbering gets a second rebuild.
  const bool rebuilt = connection.execute("INSERT INTO search(search) VALUES('rebuild')");
  const auto numbering_before = rowid_fingerprint(connection);
  // VACUUM writes the whole new file through the log. Emptied first, the log then holds
  // nothing committed that the database file would have to grow for, so when VACUUM fails
  // for lack of space the checkpoint after it can still give the log's space back.
  give_log_space_back(connection);
  const bool vacuumed = connection.execute("VACUUM;");
  if (after_vacuum) after_vacuum();
  const bool numbering_kept = numbering_before && numbering_before == rowid_fingerprint(connection);
  if (rebuilt && numbering_kept) {
    if (!connection.execute("DELETE FROM settings WHERE key='fts_rebuild_pending'")) return false;
  } else if (!storage::Store::ensure_search_index(connection)) {
    return false;
  }
  if (!vacuumed) return false;
  return checkpoint_truncated(connection);
}

Result<CleanupResult> run_cleanup(storage::Store& store, CleanupPlan plan, Compaction compaction,
                                  const AfterVacuum& after_vacuum,
                                  std::uint64_t* deleted_before_failure) {
  CleanupResult result;
  std::optional<BreakableMutex<storage::Connection>::Guard> connection;
  auto failure = [&](std::string sentence) -> Result<CleanupResult> {
    if (deleted_before_failure) *deleted_before_failure = result.deleted_count;
    if (connection && !connection->broken()) {
      (**connection).rollback_if_open();
      give_log_space_back(**connection);
    }
    return fail(std::move(sentence));
  };
  connection.emplace(store.conn);
  if (connection->broken()) return failure("Banco indisponível.");
  if (auto index = storage::Store::ensure_search_index(**connection); !index) {
    return failure(index.error());
  }
  const std::uint64_t before = database_file_bytes(**connection);

  std::size_t next = 0;
  do {
    if (next != 0) {
      connection.reset();
      let_waiting_users_in(store.conn);
      connection.emplace(store.conn);
      if (connection->broken()) return failure("Banco indisponível.");
    }
    storage::Transaction transaction(**connection);
    if (!transaction.begin("BEGIN DEFERRED")) return failure("Falha ao iniciar limpeza.");
    CleanupResult batch;
    const auto batch_end = std::chrono::steady_clock::now() + kBatchWork;
    while (next < plan.planned.size()) {
      const auto& item = plan.planned[next++];
      const auto outcome = delete_if_unchanged(**connection, item);
      if (outcome == DeleteOutcome::failed) {
        transaction.rollback();
        return failure("Falha ao limpar histórico.");
      }
      if (outcome == DeleteOutcome::deleted) {
        ++batch.deleted_count;
        batch.content_bytes = saturating_add(batch.content_bytes, item.bytes);
      }
      if (std::chrono::steady_clock::now() >= batch_end) break;
    }
    if (!transaction.commit()) return failure("Falha ao concluir limpeza.");
    // Between batches the log is emptied, so it never grows past one batch: a large cleanup
    // then also fits on a nearly full disk, and when a batch does not fit, nothing committed
    // is left in the log that would need more space before the log can be given back.
    if (next < plan.planned.size()) give_log_space_back(**connection);
    result.deleted_count += batch.deleted_count;
    result.content_bytes = saturating_add(result.content_bytes, batch.content_bytes);
  } while (next < plan.planned.size());

  const bool compact = compaction == Compaction::after_any_deletion
                           ? result.deleted_count != 0 || plan.compact_bytes != 0
                           : compaction_worth_it(**connection);
  if (compact) {
    result.compacted = compact_database(**connection, after_vacuum);
    if (!result.compacted) {
      result.warning = kCompactionWarning;
      give_log_space_back(**connection);
    }
  }
  const std::uint64_t after = database_file_bytes(**connection);
  result.disk_bytes_reclaimed = before > after ? before - after : 0;
  result.skipped_count = plan.planned.size() - result.deleted_count;
  return result;
}

Result<CleanupResult> cleanup_history_blocking(shell::EventSink& events, storage::Store& store,
                                               RetentionState& state, std::string_view token) {
  auto claim = BusyClaim::take(state.busy);
  if (!claim) return fail(kBusySentence);
  auto preview = take_cleanup_preview(state, token);
  if (!preview) return fail(preview.error());
  {
    auto connection = store.conn.lock();
    if (connection.broken()) return fail("Banco indisponível.");
    if (load_policy(*connection) != preview->policy) {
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
  out["warning"] = result.warning ? nlohmann::ordered_json(*result.warning) : nullptr;
  return out;
}

std::string serialize_cleanup_result(const CleanupResult& result) {
  return cleanup_result_to_json(result).dump();
}

}  // namespace quorvelin::retention
