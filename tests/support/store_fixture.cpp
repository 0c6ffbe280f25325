/*
 * Opens real stores for tests and reads, fills and compares their databases with plain SQL. The
 * SQL helpers reach the connection through test_connection() and hold its lock while their
 * statement is in use; capture_text() first goes through the store's own operation. The query
 * helpers report trouble as failed expectations, while a store that does not open or an item that
 * cannot be inserted throws.
 */
#include "store_fixture.hpp"

#include <cstdio>
#include <stdexcept>

#include "support/content_hash.hpp"
#include "support/uuid.hpp"

namespace quorvelin::testing {

std::unique_ptr<storage::Store> open_store_file(const std::string& path) {
  auto opened = storage::Store::open(path);
  if (!opened) throw std::runtime_error("store did not open: " + opened.error());
  return std::move(opened).value();
}

std::shared_ptr<storage::Store> open_store(const std::filesystem::path& folder) {
  return open_store_file((folder / "quorvelin.db").string());
}

void StoreTest::reopen() {
  // The old store is destroyed first, so the file is not open twice. If opening then throws,
  // store_ stays null.
  store_.reset();
  store_ = open_store_file(database_path().string());
}

std::int64_t query_int(storage::Store& store, const std::string& sql) {
  // The guard is declared before the statement, so the statement is destroyed while the lock is
  // still held.
  auto guard = test_connection(store).lock();
  storage::Statement stmt = guard->prepare(sql);
  EXPECT_TRUE(stmt) << sql << ": " << sqlite3_errmsg(guard->handle());
  // A query that gives no row returns -1, which looks the same as a stored -1.
  if (stmt.step() != SQLITE_ROW) return -1;
  return stmt.column_int(0);
}

std::string query_text(storage::Store& store, const std::string& sql) {
  auto guard = test_connection(store).lock();
  storage::Statement stmt = guard->prepare(sql);
  EXPECT_TRUE(stmt) << sql << ": " << sqlite3_errmsg(guard->handle());
  if (stmt.step() != SQLITE_ROW) return "";
  return stmt.column_text(0);
}

bool exec(storage::Store& store, const std::string& sql) {
  auto guard = test_connection(store).lock();
  bool ok = guard->execute(sql.c_str());
  EXPECT_TRUE(ok) << sql << ": " << sqlite3_errmsg(guard->handle());
  return ok;
}

std::string capture_text(storage::Store& store, const TextCapture& capture) {
  const std::string hash = text_content_hash(capture.content);
  const std::string new_id = random_uuid();
  // The new id is only a proposal: a repeat of content already stored keeps its row, so the id is
  // read back through the hash.
  EXPECT_TRUE(store.store_captured_text({.id = new_id,
                                         .kind = capture.kind,
                                         .text = capture.content,
                                         .hash = hash,
                                         .source_app = capture.source_app,
                                         .source_title = capture.source_title,
                                         .at = capture.at}));
  // Taken only after the store's operation has returned, so that operation never meets a lock held
  // here.
  auto guard = test_connection(store).lock();
  storage::Statement id = guard->prepare("SELECT id FROM items WHERE hash=?1");
  id.bind_text(1, hash);
  EXPECT_EQ(id.step(), SQLITE_ROW);
  return id.column_text(0);
}

std::vector<std::string> ids_of(const std::vector<storage::HistoryItem>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

std::string dump_database(storage::Store& store) {
  auto guard = test_connection(store).lock();
  std::string dump;
  // Ends each column with "|" and each row with a line break, so a row of 1 and "a" becomes
  // "1|a|".
  auto append_rows = [&](const std::string& sql) {
    storage::Statement stmt = guard->prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    int columns = sqlite3_column_count(stmt.get());
    while (stmt.step() == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) dump += stmt.column_text(c) + "|";
      dump += "\n";
    }
  };
  // The fixed sort orders make equal databases give equal text, whatever order the rows are stored
  // in.
  append_rows("SELECT type,name,tbl_name,sql FROM sqlite_master ORDER BY type,name");
  append_rows("PRAGMA user_version");
  append_rows("SELECT * FROM items ORDER BY id");
  append_rows("SELECT * FROM capture_events ORDER BY id");
  // hex() turns the image bytes into plain text, so zero bytes cannot cut the comparison short.
  append_rows("SELECT item_id,hex(png),ocr_status FROM images ORDER BY item_id");
  append_rows("SELECT * FROM settings ORDER BY key");
  append_rows("SELECT block FROM search_data ORDER BY id");
  return dump;
}

void break_lock(storage::Store& store) {
  try {
    // The guard has to be destroyed by the exception's unwinding for the lock to count as broken,
    // so it lives inside the try block.
    auto guard = test_connection(store).lock();
    throw std::runtime_error("holder ends abnormally");
  } catch (const std::runtime_error&) {
  }
}

std::string insert_item(storage::Store& store, const std::string& kind, const std::string& content,
                        std::int64_t at) {
  // Shared by all stores of the process, so ids do not repeat between them; it is a plain int, so
  // inserts must not run on several threads at once.
  static int counter = 0;
  char id[40];
  // The first id ends in "000000000001"; its 36 characters and the terminator fit the buffer.
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++counter);
  auto connection = test_connection(store).lock();
  // ?5 is used twice, which makes both timestamps equal.
  auto statement = connection->prepare(
      "INSERT INTO items(id,kind,content,hash,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?5)");
  statement.bind_text(1, id);
  statement.bind_text(2, kind);
  statement.bind_text(3, content);
  // The hash comes from the id and not from the content, so two items with the same content can
  // stand side by side.
  statement.bind_text(4, std::string("hash-") + id);
  statement.bind_int(5, at);
  if (statement.step() != SQLITE_DONE) throw std::runtime_error("insert failed");
  return id;
}

}  // namespace quorvelin::testing
