#include <fcntl.h>
#include <unistd.h>

#include "storage/schema.hpp"
#include "storage/store.hpp"

namespace quorvelin::storage {
namespace {

constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 5000;

// The history is private: a new database file is made readable by its owner only. SQLite
// gives its -wal and -shm companions the mode of the database file.
void create_private_file(const std::string& path) {
  if (path.empty() || path.starts_with("file:") || path == ":memory:") return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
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

  // One transaction for the three batches: a half-migrated schema is never kept.
  Transaction migration(connection);
  if (!migration.begin("BEGIN DEFERRED")) return fail("Falha na migração.");
  if (!connection.execute(schema::kBatch1)) return fail("Falha na migração.");
  if (!connection.execute(schema::kBatch2)) return fail("Falha na migração de imagens.");
  if (!connection.execute(schema::kBatch3)) return fail("Falha na migração do calendário.");
  if (!migration.commit()) return fail("Falha na migração.");

  return std::make_unique<Store>(std::move(connection));
}

}  // namespace quorvelin::storage
