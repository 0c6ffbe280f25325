/*
 * Gives retention tests a store whose timestamps, settings and free pages they decide themselves.
 * The fixture's row and query helpers work on the store's own connection and hold its lock until
 * they return, so each call is complete before the next one starts. RawConnection opens the
 * database file separately and does not take that lock, which lets a test look at committed data
 * while the store is busy. Helpers that return nothing stop at a fatal assertion, while those that
 * return a value record a failure or throw instead.
 */
#include "retention_fixture.hpp"

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <stdexcept>

namespace quorvelin::retention::testing {

// Both functions read the atomics at the time of the call, so a test moves time by storing a new
// value. They hold `this`, so the Clock must not outlive the ManualClock. A monotonic value of
// 1000 becomes a time point 1000 seconds after the steady clock's epoch.
Clock ManualClock::clock() {
  return Clock{[this] { return wall.load(); },
               [this] {
                 return std::chrono::steady_clock::time_point(
                     std::chrono::seconds(monotonic_seconds.load()));
               }};
}

RawConnection::RawConnection(const std::filesystem::path& path) {
  EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
}

RawConnection::~RawConnection() {
  sqlite3_close(db_);
}

void RawConnection::exec(const std::string& sql) {
  // SQLite allocates the message on failure and leaves it null on success. It is printed before it
  // is freed, and sqlite3_free accepts null.
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << " in " << sql;
  sqlite3_free(error);
}

std::int64_t RawConnection::query_int(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  // Stays -1 when the statement cannot be prepared or gives no row, a value that no count can
  // have.
  std::int64_t value = -1;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int64(statement, 0);
  }
  // Finalizing a null statement does nothing, so a failed prepare needs no branch of its own.
  sqlite3_finalize(statement);
  return value;
}

// The header declares clock_ before state_, so the clock exists by the time it is handed over
// here. Swapping the two members would use it before its construction.
RetentionStoreTest::RetentionStoreTest() : state_(clock_.clock()) {}

storage::StoreHold RetentionStoreTest::hold() {
  auto held = store_->hold(storage::SearchIndex::as_is);
  // A fatal gtest assertion needs a function returning void, so a failed hold ends the test by an
  // exception.
  if (!held) throw std::runtime_error("store not held: " + held.error());
  return std::move(held).value();
}

void RetentionStoreTest::insert(const ItemRow& row) {
  auto connection = test_connection(*store_).lock();
  auto statement = connection->prepare(
      "INSERT INTO items(id,kind,content,hash,source_app,favorite,pinned,copy_count,use_count,"
      "created_at,updated_at,last_used_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)");
  ASSERT_TRUE(statement);
  statement.bind_text(1, row.id);
  statement.bind_text(2, row.kind);
  statement.bind_text(3, row.content);
  // The hash comes from the id and not from the content, so rows with equal texts still get
  // different hashes.
  statement.bind_text(4, "hash-" + row.id);
  statement.bind_text(5, row.source_app);
  statement.bind_int(6, row.favorite ? 1 : 0);
  statement.bind_int(7, row.pinned ? 1 : 0);
  statement.bind_int(8, row.copy_count);
  statement.bind_int(9, row.use_count);
  statement.bind_int(10, row.created_at);
  statement.bind_int(11, row.updated_at);
  statement.bind_optional(12, row.last_used_at);
  ASSERT_EQ(statement.step(), SQLITE_DONE) << sqlite3_errmsg(connection->handle());
}

void RetentionStoreTest::insert_image(const std::string& item_id, std::size_t png_bytes) {
  auto connection = test_connection(*store_).lock();
  auto statement =
      connection->prepare("INSERT INTO images(item_id,png,ocr_status) VALUES(?1,?2,'empty')");
  ASSERT_TRUE(statement);
  statement.bind_text(1, item_id);
  // One byte repeated and not a real picture: the blob only has to be exactly png_bytes long.
  statement.bind_blob(2, std::vector<std::uint8_t>(png_bytes, 0x89));
  ASSERT_EQ(statement.step(), SQLITE_DONE) << sqlite3_errmsg(connection->handle());
}

void RetentionStoreTest::exec(const std::string& sql) {
  auto connection = test_connection(*store_).lock();
  ASSERT_TRUE(connection->execute(sql.c_str())) << sqlite3_errmsg(connection->handle());
}

std::int64_t RetentionStoreTest::query_int(const std::string& sql) {
  auto connection = test_connection(*store_).lock();
  auto statement = connection->prepare(sql);
  if (!statement || statement.step() != SQLITE_ROW) {
    ADD_FAILURE() << "query failed: " << sql;
    return -1;
  }
  return statement.column_int(0);
}

bool RetentionStoreTest::item_exists(const std::string& id) {
  auto connection = test_connection(*store_).lock();
  auto statement = connection->prepare("SELECT count(*) FROM items WHERE id=?1");
  statement.bind_text(1, id);
  return statement.step() == SQLITE_ROW && statement.column_int(0) == 1;
}

// Inserts one row with a text of the wanted size and deletes it again, which leaves its pages on
// the database's free list. The row is gone afterwards, so the fixed id can be used by the next
// call.
void RetentionStoreTest::make_free_pages(std::size_t bytes) {
  insert(item("free-pages-filler", clock_.wall, text_of_bytes(bytes)));
  exec("DELETE FROM items WHERE id='free-pages-filler'");
}

void RetentionStoreTest::store_policy_text(const std::string& text) {
  ASSERT_TRUE(store_->set_setting("retention_policy", text));
}

// Asks the store for the list, asks the full-text index directly for the same terms, and fails the
// test when the two disagree. The result is the store's list, still in its own order.
std::vector<std::string> RetentionStoreTest::search_ids(const std::string& query) {
  auto items = store_->list_items(query, "all", std::nullopt, std::nullopt);
  EXPECT_TRUE(items) << items.error();
  std::vector<std::string> ids;
  if (items) {
    for (const auto& item : *items) ids.push_back(item.id);
  }
  // The list may answer from the items' texts; the index itself must find the same items.
  std::string match;
  // Two terms t1 and t2 become "t1 AND t2", so the index must find both in an item.
  for (const auto& term : storage::quote_search_terms(query)) {
    match += (match.empty() ? "" : " AND ") + term;
  }
  std::vector<std::string> indexed;
  {
    auto connection = test_connection(*store_).lock();
    auto rows = connection->prepare(
        "SELECT id FROM items WHERE rowid IN (SELECT rowid FROM search WHERE search MATCH ?1)");
    EXPECT_TRUE(rows.bind_text(1, match));
    while (rows.step() == SQLITE_ROW) indexed.push_back(rows.column_text(0));
  }
  // Sorting works on a copy because the caller is promised the list's order in ids.
  std::vector<std::string> listed = ids;
  std::sort(listed.begin(), listed.end());
  std::sort(indexed.begin(), indexed.end());
  // The list gives at most 300 items. With 300 matches or fewer both sides must be equal; with 301
  // the list must hold exactly 300, all of them among the indexed ids. std::includes needs both
  // ranges sorted, as they are by now.
  if (indexed.size() <= 300) {
    EXPECT_EQ(listed, indexed) << "the index and the list differ for [" << query << "]";
  } else {  // a page of them
    EXPECT_EQ(listed.size(), 300u) << query;
    EXPECT_TRUE(std::includes(indexed.begin(), indexed.end(), listed.begin(), listed.end()))
        << "the list holds items the index does not find for [" << query << "]";
  }
  return ids;
}

void RetentionStoreTest::break_store_lock() {
  quorvelin::testing::break_lock(*store_);
  // Takes the lock afresh to prove that later users will see it as broken, before the test relies
  // on it.
  ASSERT_TRUE(test_connection(*store_).lock().broken());
}

ItemRow item(std::string id, std::int64_t at, std::string content, std::string kind) {
  ItemRow row;
  row.id = std::move(id);
  row.kind = std::move(kind);
  row.content = std::move(content);
  row.created_at = at;
  row.updated_at = at;
  return row;
}

std::string text_of_bytes(std::size_t bytes) {
  return std::string(bytes, '2');
}

}  // namespace quorvelin::retention::testing
