#include "storage/store_hold.hpp"

#include <chrono>
#include <thread>

#include "storage/store.hpp"

namespace quorvelin::storage {
namespace {

// At a batch boundary, how long a long holder lets those waiting for the store go first.
constexpr auto kLongestTurn = std::chrono::milliseconds(250);

}  // namespace

StoreHold::StoreHold(Store& store) : store_(&store), guard_(std::in_place, store.conn_) {}

StoreHold::StoreHold(Store& store, std::shared_ptr<BreakableMutex<Connection>> reader)
    : store_(&store), reader_(std::move(reader)), guard_(std::in_place, *reader_) {
  if (!broken() && !connection().execute("BEGIN")) guard_->mark_broken();
}

StoreHold::~StoreHold() {
  // A moved-from hold has given its reader away.
  if (reader_ && guard_ && !broken()) connection().rollback_if_open();
}

Result<void> StoreHold::open(SearchIndex index) {
  if (broken()) return fail("Banco indisponível.");
  if (index == SearchIndex::ensured) return Store::ensure_search_index(connection());
  return success();
}

Result<StoreHold> Store::hold(SearchIndex index) {
  StoreHold held(*this);
  if (auto opened = held.open(index); !opened) return fail(opened.error());
  return held;
}

namespace {

// Whether the full-text index waits for a rebuild; a failed look counts as yes.
bool search_rebuild_pending(Connection& connection) {
  auto marker =
      connection.prepare("SELECT EXISTS(SELECT 1 FROM settings WHERE key='fts_rebuild_pending')");
  return !marker || marker.step() != SQLITE_ROW || marker.column_int(0) != 0;
}

}  // namespace

Result<StoreHold> Store::read_hold(SearchIndex index) {
  std::shared_ptr<BreakableMutex<Connection>> reader;
  {
    std::lock_guard<std::mutex> lent(reader_mutex_);
    reader = reader_;
  }
  // The store's own lock decides whether the database is usable; the lent connection only
  // spares the wait.
  if (reader && !conn_.broken_now()) {
    StoreHold held(*this, std::move(reader));
    if (!held.broken() &&
        (index == SearchIndex::as_is || !search_rebuild_pending(held.connection()))) {
      return held;
    }
  }
  return hold(index);
}

std::shared_ptr<BreakableMutex<Connection>> Store::open_read_only(
    const std::string& database_file) {
  if (database_file.empty()) return nullptr;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database_file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return std::make_shared<BreakableMutex<Connection>>(db);
}

Result<StoreHold> Store::read_apart() {
  std::string database_file;
  {
    auto held = hold(SearchIndex::as_is);
    if (!held) return fail(held.error());
    database_file = held->file_name();
  }
  if (auto reader = open_read_only(database_file)) {
    StoreHold held(*this, std::move(reader));
    if (!held.broken()) return held;
  }
  return hold(SearchIndex::as_is);
}

// A mutex does not hand itself to a waiting thread: released and taken again at once, it
// would mostly stay with this holder. So it waits until the threads that wait for the store
// now have had it (they then run their statement, and the next lock waits for them).
bool StoreHold::let_waiting_users_in() {
  guard_.reset();
  const auto until = std::chrono::steady_clock::now() + kLongestTurn;
  while (store_->conn_.waiting() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  guard_.emplace(store_->conn_);
  return !broken();
}

bool StoreHold::checkpoint_truncated() {
  auto statement = connection().prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  return statement && statement.step() == SQLITE_ROW && statement.column_int(0) == 0;
}

}  // namespace quorvelin::storage
