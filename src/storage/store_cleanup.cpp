#include <sqlite3.h>
#include <sys/statvfs.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "storage/store.hpp"
#include "support/saturating_add.hpp"

namespace quorvelin::storage {
namespace {

// An item is deleted only while it is unprotected and unchanged since it was planned.
constexpr const char* kGuardedDeleteSql =
    "DELETE FROM items WHERE id=?1 AND favorite=0 AND pinned=0 AND updated_at=?2 AND "
    "coalesce(last_used_at,0)=?3 AND copy_count=?4 AND use_count=?5";

// A batch of deletions ends once it has worked this long and is committed on its own; the
// store's lock is released between batches, so the main loop's commands and the captures
// wait for one batch at most instead of the whole cleanup.
constexpr auto kBatchWork = std::chrono::milliseconds(50);

// The log a cleanup's batches write is copied into the database file and emptied once it
// holds this much, not after every batch: each batch commits anew the pages they all touch
// (the index pages, the full-text index's newest segments), and a copy after every batch
// wrote each of them once more per batch (450 to 650 MB written for the first pass over
// 50,000 items; 320 MB this way, against 180 MB for one unbatched transaction). The log
// then takes at most this much room beyond one batch, and SQLite's own copy after commits
// (which would run inside a batch's hold of the store) waits meanwhile.
constexpr std::uintmax_t kLogBound = 16 * 1000 * 1000;
// With less free room than this beside the database, the log is emptied after every batch
// as it is committed: when the disk fills up, nothing committed is then left in the log
// that the database file would need room for before the log's space can be given back.
constexpr std::uintmax_t kRoomForTheLog = 8 * kLogBound;
// SQLite's default, which the program keeps outside a cleanup's batches.
constexpr int kAutoCheckpointPages = 1000;

enum class DeleteOutcome { deleted, unchanged, failed };

DeleteOutcome delete_if_unchanged(Connection& connection, const CleanupCandidate& item) {
  auto statement = connection.prepare(kGuardedDeleteSql);
  if (!statement || !statement.bind_text(1, item.id) || !statement.bind_int(2, item.updated_at) ||
      !statement.bind_int(3, item.last_used_at) || !statement.bind_int(4, item.copy_count) ||
      !statement.bind_int(5, item.use_count) || statement.step() != SQLITE_DONE) {
    return DeleteOutcome::failed;
  }
  return connection.changes() != 0 ? DeleteOutcome::deleted : DeleteOutcome::unchanged;
}

// A digest of which rowid each item has, to tell whether VACUUM renumbered the rows.
std::optional<std::uint64_t> rowid_fingerprint(Connection& connection) {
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

std::uintmax_t log_bytes(const std::string& database) {
  if (database.empty()) return 0;
  std::error_code missing;
  const auto bytes = std::filesystem::file_size(database + "-wal", missing);
  return missing ? 0 : bytes;
}

bool room_for_the_log(const std::string& database) {
  if (database.empty()) return false;
  struct statvfs disk {};
  const auto folder = std::filesystem::path(database).parent_path();
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &disk) != 0) return false;
  return static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize >= kRoomForTheLog;
}

}  // namespace

// A cleanup that failed, typically for lack of disk space, leaves behind a log as large as
// what it had written: rolled back, but still holding the space, so captures and the next
// passes fail too. Copying what is committed into the database and truncating the log gives
// that space back. It can fail too (another connection still reads the log, or the database
// file cannot grow for what is committed); the cleanup then ends as it would have.
void StoreHold::give_log_space_back() {
  (void)checkpoint_truncated();
}

bool StoreHold::compact(const AfterVacuum& after_vacuum) {
  Connection& connection = this->connection();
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
  give_log_space_back();
  const bool vacuumed = connection.execute("VACUUM;");
  if (after_vacuum) after_vacuum();
  const bool numbering_kept = numbering_before && numbering_before == rowid_fingerprint(connection);
  if (rebuilt && numbering_kept) {
    if (!connection.execute("DELETE FROM settings WHERE key='fts_rebuild_pending'")) return false;
  } else if (!Store::ensure_search_index(connection)) {
    return false;
  }
  if (!vacuumed) return false;
  return checkpoint_truncated();
}

Result<CleanupOutcome> Store::delete_unchanged(std::span<const CleanupCandidate> planned,
                                               const CompactWhen& compact_when,
                                               const AfterVacuum& after_vacuum,
                                               std::uint64_t* deleted_before_failure) {
  CleanupOutcome outcome;
  StoreHold held(*this);
  auto failure = [&](std::string sentence) -> Result<CleanupOutcome> {
    if (deleted_before_failure) *deleted_before_failure = outcome.deleted_count;
    if (!held.broken()) {
      held.connection().rollback_if_open();
      held.give_log_space_back();
      sqlite3_wal_autocheckpoint(held.connection().handle(), kAutoCheckpointPages);
    }
    return fail(std::move(sentence));
  };
  // Between batches the log is emptied without waiting for readers of other connections (a
  // backup, the sqlite3 shell): TRUNCATE waits for one reading an older state for the whole
  // busy time-out, 5 s, with the store held. Busy, the log stays and a later turn tries again.
  auto empty_log_without_waiting = [&held] {
    sqlite3_busy_timeout(held.connection().handle(), 0);
    held.give_log_space_back();
    sqlite3_busy_timeout(held.connection().handle(), kBusyTimeoutMs);
  };
  if (auto opened = held.open(SearchIndex::ensured); !opened) return failure(opened.error());
  const std::string database = held.file_name();
  outcome.file_bytes_before = database_file_bytes(database);
  sqlite3_wal_autocheckpoint(held.connection().handle(), 0);

  std::size_t next = 0;
  do {
    if (next != 0) {
      if (!held.let_waiting_users_in()) return failure("Banco indisponível.");
      // In a turn of its own: copying the log out takes about as long as a batch.
      if (log_bytes(database) >= kLogBound) {
        empty_log_without_waiting();
        if (!held.let_waiting_users_in()) return failure("Banco indisponível.");
      }
    }
    Transaction transaction(held.connection());
    if (!transaction.begin("BEGIN DEFERRED")) return failure("Falha ao iniciar limpeza.");
    std::uint64_t batch_deleted = 0;
    std::uint64_t batch_bytes = 0;
    const auto batch_end = std::chrono::steady_clock::now() + kBatchWork;
    while (next < planned.size()) {
      const auto& item = planned[next++];
      const auto deleted = delete_if_unchanged(held.connection(), item);
      if (deleted == DeleteOutcome::failed) {
        transaction.rollback();
        return failure("Falha ao limpar histórico.");
      }
      if (deleted == DeleteOutcome::deleted) {
        ++batch_deleted;
        batch_bytes = saturating_add(batch_bytes, item.bytes);
      }
      if (std::chrono::steady_clock::now() >= batch_end) break;
    }
    if (!transaction.commit()) return failure("Falha ao concluir limpeza.");
    if (next < planned.size() && !room_for_the_log(database)) empty_log_without_waiting();
    outcome.deleted_count += batch_deleted;
    outcome.content_bytes = saturating_add(outcome.content_bytes, batch_bytes);
  } while (next < planned.size());
  sqlite3_wal_autocheckpoint(held.connection().handle(), kAutoCheckpointPages);

  if (compact_when(held, outcome.deleted_count)) {
    if (held.compact(after_vacuum)) {
      outcome.compaction = CleanupOutcome::Compaction::done;
    } else {
      outcome.compaction = CleanupOutcome::Compaction::failed;
      held.give_log_space_back();
    }
  } else if (log_bytes(database) >= kLogBound / 4) {
    // What the batches left in the log goes to the file now rather than keep its room.
    if (!held.let_waiting_users_in()) return failure("Banco indisponível.");
    empty_log_without_waiting();
  }
  outcome.file_bytes_after = database_file_bytes(held.file_name());
  return outcome;
}

}  // namespace quorvelin::storage
