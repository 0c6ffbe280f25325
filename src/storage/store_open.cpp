#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "storage/schema.hpp"
#include "storage/store.hpp"

namespace quorvelin::storage {
namespace {

constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// The history is private: a new database file is made readable by its owner only. SQLite
// gives its -wal and -shm companions the mode of the database file.
void create_private_file(const std::string& path) {
  if (path.empty() || path.starts_with("file:") || path == ":memory:") return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// A statement of its own, outside the cache: these run once a start.
Statement one_off(Connection& connection, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(connection.handle(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return {};
  }
  return Statement(stmt);
}

std::string_view text_of(const Statement& row) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row.get(), 0));
  return {text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(row.get(), 0))};
}

// Whether some item may have no capture event. The item ids and the events' item ids are
// walked side by side once, each in its index's order (BINARY, which is byte order),
// instead of one look-up in capture_events_item per item as the back-fill does: 20 ms
// against 40 ms at 100,000 items. Anything but text ids, and any failure, answers true:
// the back-fill then decides, and fails as it would have.
bool some_item_may_lack_an_event(Connection& connection) {
  Statement items = one_off(connection, "SELECT id FROM items ORDER BY id");
  Statement events = one_off(connection, "SELECT item_id FROM capture_events ORDER BY item_id");
  if (!items || !events) return true;
  int event_rc = events.step();
  int item_rc;
  while ((item_rc = items.step()) == SQLITE_ROW) {
    if (sqlite3_column_type(items.get(), 0) != SQLITE_TEXT) return true;
    const std::string_view id = text_of(items);
    for (;;) {
      if (event_rc != SQLITE_ROW || sqlite3_column_type(events.get(), 0) != SQLITE_TEXT) {
        return true;
      }
      const int order = text_of(events).compare(id);
      if (order > 0) return true;  // the events went past this item: it has none
      if (order == 0) break;
      event_rc = events.step();
    }
  }
  return item_rc != SQLITE_DONE;
}

}  // namespace

Result<std::unique_ptr<Store>> Store::open(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    return fail("Não foi possível abrir o banco local.");
  }
  create_private_file(path);

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, kOpenFlags, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return fail("Não foi possível abrir o banco local.");
  }
  // From here the connection closes itself on every early return.
  Connection connection(db);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);

  if (!connection.execute(schema::kPragmas)) return fail("Falha ao configurar banco.");

  // One transaction for the three batches: a half-migrated schema is never kept. Its first
  // statements read the schema, so it takes the write lock first: another program holding
  // the file at start (a backup, an open sqlite3 shell) is waited for.
  Transaction migration(connection);
  if (!migration.begin("BEGIN IMMEDIATE")) return fail("Falha na migração.");
  if (!connection.execute(schema::kBatch1)) return fail("Falha na migração.");
  if (!connection.execute(schema::kBatch2)) return fail("Falha na migração de imagens.");
  if (!connection.execute(schema::kBatch3Tables) ||
      (some_item_may_lack_an_event(connection) && !connection.execute(schema::kBackFill)) ||
      !connection.execute(schema::kBatch3Triggers)) {
    return fail("Falha na migração do calendário.");
  }
  if (!migration.commit()) return fail("Falha na migração.");

  return std::make_unique<Store>(std::move(connection));
}

}  // namespace quorvelin::storage
