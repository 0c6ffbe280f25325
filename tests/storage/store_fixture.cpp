/*
 * Gives the storage tests temporary folders, opened stores and direct SQL access to them. The
 * query, capture and dump helpers take the store's connection lock for the whole call, so a caller
 * must not already hold it. Each declares its statements after the guard, which ends them before
 * the lock is released. In a StoreFixture the folder is built first and destroyed last, so the
 * store closes its file before the folder is removed.
 */
#include "store_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/content_hash.hpp"
#include "support/uuid.hpp"

namespace quorvelin::storage::testing {

TempFolder::TempFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quorvelin-store-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs the string's own buffer. If
  // it fails, the constructor throws and the destructor never runs with an unset path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code form does not throw on file system errors, which matters because an exception
  // leaving a destructor ends the program.
  std::filesystem::remove_all(path_, ignored);
}

// Used as a member initializer, where an ASSERT cannot stop the test; the exception does, and it
// carries the store's own sentence.
std::unique_ptr<Store> StoreFixture::open_or_die(const std::string& path) {
  auto opened = Store::open(path);
  if (!opened) throw std::runtime_error("open failed: " + opened.error());
  return std::move(opened).value();
}

std::int64_t query_int(Store& store, const std::string& sql) {
  auto guard = store.conn.lock();
  Statement stmt = guard->prepare(sql);
  EXPECT_TRUE(stmt) << sql << ": " << sqlite3_errmsg(guard->handle());
  // Only the first row is read. No row gives -1, so a query that may really yield -1 cannot be
  // told from an empty one.
  if (stmt.step() != SQLITE_ROW) return -1;
  return stmt.column_int(0);
}

std::string query_text(Store& store, const std::string& sql) {
  auto guard = store.conn.lock();
  Statement stmt = guard->prepare(sql);
  EXPECT_TRUE(stmt) << sql << ": " << sqlite3_errmsg(guard->handle());
  if (stmt.step() != SQLITE_ROW) return "<no row>";
  return stmt.column_text(0);
}

bool exec(Store& store, const std::string& sql) {
  auto guard = store.conn.lock();
  bool ok = guard->execute(sql.c_str());
  // The message is read while the lock is still held, so it belongs to this statement and not to
  // one run by another thread.
  EXPECT_TRUE(ok) << sql << ": " << sqlite3_errmsg(guard->handle());
  return ok;
}

std::string capture_text(Store& store, const TextCapture& capture) {
  auto guard = store.conn.lock();
  EXPECT_TRUE(Store::ensure_search_index(*guard));
  const std::string hash = text_content_hash(capture.content);
  const std::string new_id = random_uuid();
  EXPECT_TRUE(Store::upsert_captured_text(*guard, {.id = new_id,
                                                   .kind = capture.kind,
                                                   .text = capture.content,
                                                   .hash = hash,
                                                   .source_app = capture.source_app,
                                                   .source_title = capture.source_title,
                                                   .at = capture.at}))
      << sqlite3_errmsg(guard->handle());
  // The new id counts only if the hash was unknown. A repeat keeps the id of the existing item, so
  // the id is looked up by hash.
  Statement id = guard->prepare("SELECT id FROM items WHERE hash=?1");
  id.bind_text(1, hash);
  EXPECT_EQ(id.step(), SQLITE_ROW);
  return id.column_text(0);
}

std::vector<std::string> ids_of(const std::vector<HistoryItem>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

std::string dump_database(Store& store) {
  auto guard = store.conn.lock();
  std::string dump;
  // Fixed sort orders make two dumps comparable as plain strings. The rows of search_data are the
  // index's own storage, so a rebuilt index can show up even when searches answer the same.
  auto append_rows = [&](const std::string& sql) {
    Statement stmt = guard->prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    int columns = sqlite3_column_count(stmt.get());
    while (stmt.step() == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) dump += stmt.column_text(c) + "|";
      dump += "\n";
    }
  };
  append_rows("SELECT type,name,tbl_name,sql FROM sqlite_master ORDER BY type,name");
  append_rows("PRAGMA user_version");
  append_rows("SELECT * FROM items ORDER BY id");
  append_rows("SELECT * FROM capture_events ORDER BY id");
  append_rows("SELECT item_id,hex(png),ocr_status FROM images ORDER BY item_id");
  append_rows("SELECT * FROM settings ORDER BY key");
  append_rows("SELECT block FROM search_data ORDER BY id");
  return dump;
}

void break_lock(Store& store) {
  try {
    auto guard = store.conn.lock();
    // Thrown while the guard is held, so the guard is destroyed during unwinding; that is what
    // marks the lock as broken. The exception itself stops at the catch below.
    throw std::runtime_error("holder ends abnormally");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace quorvelin::storage::testing
