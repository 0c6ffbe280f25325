#include "retention_fixture.hpp"

#include <sqlite3.h>
#include <stdlib.h>

#include <stdexcept>

namespace quorvelin::retention::testing {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "retention-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Clock ManualClock::clock() {
  return Clock{[this] { return wall.load(); },
               [this] {
                 return std::chrono::steady_clock::time_point(
                     std::chrono::seconds(monotonic_seconds.load()));
               }};
}

void RecordingSink::emit_all(std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard<std::mutex> hold(mutex_);
  events_.push_back(Event{std::nullopt, std::string(event), payload});
}

void RecordingSink::emit_to(std::string_view label, std::string_view event,
                            const nlohmann::ordered_json& payload) {
  std::lock_guard<std::mutex> hold(mutex_);
  events_.push_back(Event{std::string(label), std::string(event), payload});
}

std::vector<RecordingSink::Event> RecordingSink::events() {
  std::lock_guard<std::mutex> hold(mutex_);
  return events_;
}

void RecordingSink::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  events_.clear();
}

RawConnection::RawConnection(const std::filesystem::path& path) {
  EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
}

RawConnection::~RawConnection() {
  sqlite3_close(db_);
}

void RawConnection::exec(const std::string& sql) {
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << " in " << sql;
  sqlite3_free(error);
}

std::int64_t RawConnection::query_int(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  std::int64_t value = -1;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return value;
}

StoreTest::StoreTest() : state_(clock_.clock()) {
  reopen();
}

void StoreTest::reopen() {
  store_.reset();
  auto opened = storage::Store::open(database_path().string());
  if (!opened) throw std::runtime_error(opened.error());
  store_ = std::move(opened.value());
}

void StoreTest::insert(const ItemRow& row) {
  auto connection = store_->conn.lock();
  auto statement = connection->prepare(
      "INSERT INTO items(id,kind,content,hash,source_app,favorite,pinned,copy_count,use_count,"
      "created_at,updated_at,last_used_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)");
  ASSERT_TRUE(statement);
  statement.bind_text(1, row.id);
  statement.bind_text(2, row.kind);
  statement.bind_text(3, row.content);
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

void StoreTest::insert_image(const std::string& item_id, std::size_t png_bytes) {
  auto connection = store_->conn.lock();
  auto statement =
      connection->prepare("INSERT INTO images(item_id,png,ocr_status) VALUES(?1,?2,'empty')");
  ASSERT_TRUE(statement);
  statement.bind_text(1, item_id);
  statement.bind_blob(2, std::vector<std::uint8_t>(png_bytes, 0x89));
  ASSERT_EQ(statement.step(), SQLITE_DONE) << sqlite3_errmsg(connection->handle());
}

void StoreTest::exec(const std::string& sql) {
  auto connection = store_->conn.lock();
  ASSERT_TRUE(connection->execute(sql.c_str())) << sqlite3_errmsg(connection->handle());
}

std::int64_t StoreTest::query_int(const std::string& sql) {
  auto connection = store_->conn.lock();
  auto statement = connection->prepare(sql);
  if (!statement || statement.step() != SQLITE_ROW) {
    ADD_FAILURE() << "query failed: " << sql;
    return -1;
  }
  return statement.column_int(0);
}

bool StoreTest::item_exists(const std::string& id) {
  auto connection = store_->conn.lock();
  auto statement = connection->prepare("SELECT count(*) FROM items WHERE id=?1");
  statement.bind_text(1, id);
  return statement.step() == SQLITE_ROW && statement.column_int(0) == 1;
}

void StoreTest::make_free_pages(std::size_t bytes) {
  insert(item("free-pages-filler", clock_.wall, text_of_bytes(bytes)));
  exec("DELETE FROM items WHERE id='free-pages-filler'");
}

void StoreTest::store_policy_text(const std::string& text) {
  ASSERT_TRUE(store_->set_setting("retention_policy", text));
}

std::vector<std::string> StoreTest::search_ids(const std::string& query) {
  auto items = store_->list_items(query, "all", std::nullopt, std::nullopt);
  EXPECT_TRUE(items) << items.error();
  std::vector<std::string> ids;
  if (items) {
    for (const auto& item : *items) ids.push_back(item.id);
  }
  return ids;
}

void StoreTest::break_store_lock() {
  try {
    auto connection = store_->conn.lock();
    throw std::runtime_error("holder ends abnormally");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(store_->conn.lock().broken());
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
