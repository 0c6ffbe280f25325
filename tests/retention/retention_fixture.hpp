#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "recording_sink.hpp"
#include "retention/clock.hpp"
#include "retention/retention_state.hpp"
#include "storage/store.hpp"
#include "store_fixture.hpp"
#include "support/event_sink.hpp"

namespace quorvelin::retention::testing {

// Clocks the test moves by hand.
class ManualClock {
 public:
  std::atomic<std::int64_t> wall{1'700'000'000};
  std::atomic<std::int64_t> monotonic_seconds{1'000};
  Clock clock();
};

// A second connection to the same file, as another process would have. In WAL mode it
// reads what is committed without waiting for the store's lock.
class RawConnection {
 public:
  explicit RawConnection(const std::filesystem::path& path);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  void exec(const std::string& sql);
  std::int64_t query_int(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

// One row of `items`, written straight into the database so tests fix every timestamp.
struct ItemRow {
  std::string id;
  std::string kind = "text";
  std::string content;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> last_used_at;
  bool favorite = false;
  bool pinned = false;
  std::int64_t copy_count = 1;
  std::int64_t use_count = 0;
  std::string source_app;
};

using quorvelin::testing::RecordingSink;
using quorvelin::testing::TempFolder;

// A store on a real database file in a temporary folder, with a retention state on manual
// clocks and a recording event sink.
class RetentionStoreTest : public quorvelin::testing::StoreTest {
 protected:
  RetentionStoreTest();

  // The store held for retention's queries, without the opening steps' index rebuild.
  storage::StoreHold hold();
  void insert(const ItemRow& row);
  void insert_image(const std::string& item_id, std::size_t png_bytes);
  void exec(const std::string& sql);
  std::int64_t query_int(const std::string& sql);
  bool item_exists(const std::string& id);
  std::int64_t item_count() { return query_int("SELECT count(*) FROM items"); }
  std::int64_t free_pages() { return query_int("PRAGMA freelist_count"); }
  std::int64_t file_pages() { return query_int("PRAGMA page_count"); }
  // Frees about `bytes` of database pages.
  void make_free_pages(std::size_t bytes);
  void store_policy_text(const std::string& text);
  // Ids of a search, in the list's order.
  std::vector<std::string> search_ids(const std::string& query);
  // Marks the store's lock broken, as a holder that ended by an exception does.
  void break_store_lock();
  // Runs `cleanup` on a thread of its own, waits (through another connection, without the
  // store's lock) until it has committed a first deletion, then takes the store's lock as
  // any other user would and runs `meanwhile` with it held and the number of items left.
  template <class Cleanup, class Meanwhile>
  void while_cleaning(Cleanup cleanup, Meanwhile meanwhile) {
    const std::int64_t before = item_count();
    std::filesystem::path file;
    {
      auto connection = test_connection(*store_).lock();
      file = sqlite3_db_filename(connection->handle(), "main");
    }
    std::atomic<bool> done{false};
    std::thread cleaner([&] {
      cleanup();
      done = true;
    });
    {
      RawConnection observer(file);
      while (observer.query_int("SELECT count(*) FROM items") == before && !done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    {
      auto connection = test_connection(*store_).lock();
      auto count = connection->prepare("SELECT count(*) FROM items");
      EXPECT_EQ(count.step(), SQLITE_ROW);
      const std::int64_t left = count.column_int(0);
      count = {};
      meanwhile(*connection, left);
    }
    cleaner.join();
  }

  ManualClock clock_;
  RetentionState state_;
  RecordingSink sink_;
};

// An unprotected, never used item last captured (and first captured) at `at`.
ItemRow item(std::string id, std::int64_t at, std::string content = "x", std::string kind = "text");

// "2" repeated to the given number of bytes: predictable sizes for the quota.
std::string text_of_bytes(std::size_t bytes);

}  // namespace quorvelin::retention::testing
