#include <sqlite3.h>
#include <sys/statvfs.h>

#include <algorithm>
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

// Every batch commits anew each page it touched, and the indexes on random keys (item ids
// and content hashes are random, and so are the capture events' item ids) have pages all
// over the file: a batch of a few hundred deletions touches a page of each for nearly every
// item, and the next batch touches most of them again. Batches of 50 ms wrote 700 MB of log
// for the first pass over 100,000 such items (73 MB in one transaction). So a batch is sized
// by what it adds to the log: about a quarter of the database file, which takes thousands
// of items on a large history and still makes several batches of a small one. The first
// batch is small, and each next one takes as many items as the log's growth per item in the
// one before gives for that budget.
constexpr std::uintmax_t kBatchLogShare = 4;
constexpr std::uintmax_t kLeastBatchLog = 256 * 1024;
constexpr std::size_t kFirstBatchItems = 64;
// A batch that another user of the store waits for ends once it has worked this long, so
// that with its commit the main loop's commands and the captures wait about 50 ms at most.
constexpr auto kLongestTurn = std::chrono::milliseconds(40);

// The log a cleanup's batches write is copied into the database file only once it holds
// twice the database, and not after every batch: a copy writes back nearly every page the
// random-key indexes have, wherever they are in the file (3.3 GB for that first pass when
// the log was copied at each 16 MB). When a compaction follows, nothing of it needs copying
// before VACUUM writes the whole file anew (see compact()).
constexpr std::uintmax_t kLogBoundPerDatabaseByte = 2;
constexpr std::uintmax_t kLeastLogBound = 16 * 1000 * 1000;
// With less free room than this beside the database, the log is emptied after every batch
// as it is committed: when the disk fills up, nothing committed is then left in the log
// that the database file would need room for before the log's space can be given back.
constexpr std::uintmax_t kRoomForTheLog = 128 * 1000 * 1000;
// SQLite's NORMAL level: in WAL mode a commit writes the log without syncing it.
constexpr std::int64_t kUnsyncedCommits = 1;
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

std::uintmax_t file_bytes(const std::string& database) {
  if (database.empty()) return 0;
  std::error_code missing;
  const auto bytes = std::filesystem::file_size(database, missing);
  return missing ? 0 : bytes;
}

// Free bytes on the disk that holds the database; 0 when it cannot be told.
std::uintmax_t free_room(const std::string& database) {
  if (database.empty()) return 0;
  struct statvfs disk {};
  const auto folder = std::filesystem::path(database).parent_path();
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &disk) != 0) return 0;
  return static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize;
}

bool room_for_the_log(const std::string& database) {
  return free_room(database) >= kRoomForTheLog;
}

// The value of a pragma that answers one integer; 0 when it cannot be read.
std::int64_t integer_pragma(Connection& connection, const char* pragma) {
  auto statement = connection.prepare(pragma);
  return statement && statement.step() == SQLITE_ROW ? statement.column_int(0) : 0;
}

// How many items the next batch takes: as many as the log's growth per item in the batch
// before gives for the budget, within a quarter and four times that batch.
std::size_t next_batch_items(std::size_t items, std::uintmax_t log_growth, std::uintmax_t budget) {
  if (items == 0) return kFirstBatchItems;
  const double per_item = std::max(1.0, static_cast<double>(log_growth)) / items;
  const double wanted = static_cast<double>(budget) / per_item;
  const double least = std::max(static_cast<double>(kFirstBatchItems), items / 4.0);
  return static_cast<std::size_t>(std::clamp(wanted, least, items * 4.0));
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
  // VACUUM writes the whole new file through the log, each page once, so the pages the log
  // holds now need no copy of their own: the checkpoint after VACUUM writes the new file in
  // page order, where a copy now would write back most pages of the old one first. That
  // holds when the disk has room for the new file twice beside the log (the log and the
  // temporary copy VACUUM makes). Short of it, the log is emptied first: it then holds
  // nothing committed that the database file would have to grow for, so when VACUUM fails
  // for lack of space the checkpoint after it can still give the log's space back.
  const std::string database = file_name();
  if (free_room(database) < kRoomForTheLog + 2 * file_bytes(database)) give_log_space_back();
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

void Store::lend_reader(const std::string& database_file) {
  auto reader = open_read_only(database_file);
  std::lock_guard<std::mutex> lent(reader_mutex_);
  reader_ = std::move(reader);
}

// The connection closes once the last reader that has it lets it go.
void Store::end_reader_loan() {
  std::lock_guard<std::mutex> lent(reader_mutex_);
  reader_.reset();
}

Result<CleanupOutcome> Store::delete_unchanged(std::span<const CleanupCandidate> planned,
                                               const CompactWhen& compact_when,
                                               const AfterVacuum& after_vacuum,
                                               std::uint64_t* deleted_before_failure) {
  CleanupOutcome outcome;
  StoreHold held(*this);
  Connection& connection = held.connection();
  // The batches commit without syncing the log, which makes a commit cheap enough to end a
  // batch the moment someone waits. What they deleted reaches the disk with the next synced
  // commit or checkpoint; lost to a power cut, it is deleted again by the next pass. Others
  // commit between the batches at the connection's own level.
  const std::int64_t own_level = integer_pragma(connection, "PRAGMA synchronous");
  auto sync_commits = [&](bool synced) {
    if (own_level <= kUnsyncedCommits) return;
    const std::string level = std::to_string(synced ? own_level : kUnsyncedCommits);
    connection.execute(("PRAGMA synchronous=" + level).c_str());
  };
  auto failure = [&](std::string sentence) -> Result<CleanupOutcome> {
    if (deleted_before_failure) *deleted_before_failure = outcome.deleted_count;
    if (!held.broken()) {
      held.connection().rollback_if_open();
      sync_commits(true);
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
  // Those who only read go on without waiting for the batches, so a batch is cut short for
  // the few who write, and can be long.
  lend_reader(database);
  struct LoanEnd {
    Store& store;
    ~LoanEnd() { store.end_reader_loan(); }
  } loan_end{*this};
  outcome.file_bytes_before = database_file_bytes(database);
  const std::uintmax_t budget = std::max(kLeastBatchLog, file_bytes(database) / kBatchLogShare);
  const std::uintmax_t log_bound =
      std::max(kLeastLogBound, kLogBoundPerDatabaseByte * file_bytes(database));
  sqlite3_wal_autocheckpoint(connection.handle(), 0);

  std::size_t next = 0;
  std::size_t batch_items = 0;
  std::uintmax_t batch_log = 0;
  do {
    if (next != 0) {
      if (!held.let_waiting_users_in()) return failure("Banco indisponível.");
      // In a turn of its own: copying the log out takes about as long as a batch.
      if (log_bytes(database) >= log_bound) {
        empty_log_without_waiting();
        if (!held.let_waiting_users_in()) return failure("Banco indisponível.");
      }
    }
    const std::size_t batch_end =
        std::min(planned.size(), next + next_batch_items(batch_items, batch_log, budget));
    const std::size_t batch_start = next;
    const std::uintmax_t log_before = log_bytes(database);
    sync_commits(false);
    Transaction transaction(connection);
    if (!transaction.begin("BEGIN DEFERRED")) return failure("Falha ao iniciar limpeza.");
    std::uint64_t batch_deleted = 0;
    std::uint64_t batch_bytes = 0;
    const auto longest_turn_end = std::chrono::steady_clock::now() + kLongestTurn;
    while (next < batch_end) {
      const auto& item = planned[next++];
      const auto deleted = delete_if_unchanged(connection, item);
      if (deleted == DeleteOutcome::failed) {
        transaction.rollback();
        return failure("Falha ao limpar histórico.");
      }
      if (deleted == DeleteOutcome::deleted) {
        ++batch_deleted;
        batch_bytes = saturating_add(batch_bytes, item.bytes);
      }
      if (conn_.waiting() > 0 && std::chrono::steady_clock::now() >= longest_turn_end) break;
    }
    if (!transaction.commit()) return failure("Falha ao concluir limpeza.");
    sync_commits(true);
    const std::uintmax_t log_after = log_bytes(database);
    batch_log = log_after > log_before ? log_after - log_before : 0;
    batch_items = next - batch_start;
    if (next < planned.size() && !room_for_the_log(database)) empty_log_without_waiting();
    outcome.deleted_count += batch_deleted;
    outcome.content_bytes = saturating_add(outcome.content_bytes, batch_bytes);
  } while (next < planned.size());
  sqlite3_wal_autocheckpoint(connection.handle(), kAutoCheckpointPages);

  if (compact_when(held, outcome.deleted_count)) {
    if (held.compact(after_vacuum)) {
      outcome.compaction = CleanupOutcome::Compaction::done;
    } else {
      outcome.compaction = CleanupOutcome::Compaction::failed;
      held.give_log_space_back();
    }
  } else if (log_bytes(database) >= kLeastLogBound / 4) {
    // What the batches left in the log goes to the file now rather than keep its room.
    if (!held.let_waiting_users_in()) return failure("Banco indisponível.");
    empty_log_without_waiting();
  }
  outcome.file_bytes_after = database_file_bytes(held.file_name());
  return outcome;
}

}  // namespace quorvelin::storage
