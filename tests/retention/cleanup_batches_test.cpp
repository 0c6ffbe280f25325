// A large cleanup lets the store's other users in between its batches of deletions.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <thread>

#include "retention/automatic_cleanup.hpp"
#include "retention/cleanup_run.hpp"
#include "retention_fixture.hpp"
#include "support/content_hash.hpp"
#include "support/uuid.hpp"

namespace quorvelin::retention {
namespace {

using testing::item;
using testing::RawConnection;
using testing::RecordingSink;
using testing::RetentionStoreTest;
using namespace std::chrono_literals;

constexpr std::int64_t kDay = 86'400;
constexpr int kExpired = 3000;

class CleanupBatchesTest : public RetentionStoreTest {
 protected:
  // kExpired items past a 7-day limit, oldest first "old-0000", and one recent item.
  CleanupBatchesTest() {
    store_policy_text(serialize_policy(Policy{true, 7, 7, std::nullopt}));
    exec("BEGIN");
    for (int i = 0; i < kExpired; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "old-%04d", i);
      insert(item(id, clock_.wall - 30 * kDay + i,
                  "alfa bravo charlie delta eco " + std::to_string(i) + std::string(300, 'x')));
    }
    insert(item("recent", clock_.wall - kDay));
    exec("COMMIT");
  }
  CleanupPlan plan() {
    auto held = hold();
    auto made = compute_cleanup_plan(held, Policy{false, 7, 7, std::nullopt}, clock_.wall);
    EXPECT_TRUE(made) << made.error();
    return made ? std::move(*made) : CleanupPlan{};
  }
};

TEST_F(CleanupBatchesTest, AnotherUserGetsTheStoreMidwayAndItsChangeIsRespected) {
  Result<CleanupResult> done = fail("not run");
  while_cleaning([&] { done = run_cleanup(*store_, plan()); },
                 [&](storage::Connection& connection, std::int64_t left) {
                   // Some batches are committed, the last planned item is not reached yet.
                   EXPECT_LT(left, kExpired + 1);
                   EXPECT_GT(left, 1);
                   EXPECT_TRUE(connection.execute("UPDATE items SET pinned=1 WHERE id='old-2999'"));
                 });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->deleted_count, static_cast<std::uint64_t>(kExpired - 1));
  EXPECT_EQ(done->skipped_count, 1u);
  EXPECT_TRUE(done->compacted);
  EXPECT_TRUE(item_exists("old-2999"));
  EXPECT_TRUE(item_exists("recent"));
  EXPECT_EQ(item_count(), 2);
  EXPECT_EQ(query_int("SELECT count(*) FROM capture_events"), 2);
  EXPECT_EQ(search_ids("alfa"), std::vector<std::string>{"old-2999"});
}

TEST_F(CleanupBatchesTest, AFailureMidwayKeepsTheBatchesBeforeItAndTellsThePages) {
  {
    auto connection = test_connection(*store_).lock();
    sqlite3_busy_timeout(connection->handle(), 0);
  }
  RawConnection writer(database_path());
  std::int64_t left_midway = 0;
  while_cleaning([&] { automatic_cleanup_pass(sink_, *store_, state_); },
                 [&](storage::Connection&, std::int64_t left) {
                   left_midway = left;
                   // Another process takes the database's write lock: the next batch fails.
                   writer.exec("BEGIN IMMEDIATE");
                 });
  writer.exec("ROLLBACK");
  EXPECT_EQ(sink_.events(), (std::vector<RecordingSink::Event>{
                                {std::nullopt, "history-changed", nullptr},
                                {std::nullopt, "storage-changed", nullptr},
                                {std::string("main"), "capture-error",
                                 "Não foi possível concluir a limpeza automática do histórico."}}));
  // What the committed batches deleted is gone, with its capture events; the rest is whole.
  EXPECT_EQ(item_count(), left_midway);
  EXPECT_GT(item_count(), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM capture_events"), left_midway);
  EXPECT_FALSE(state_.busy.load());

  // The next pass plans again and deletes the rest.
  sink_.clear();
  automatic_cleanup_pass(sink_, *store_, state_);
  EXPECT_EQ(item_count(), 1);
  EXPECT_TRUE(item_exists("recent"));
}

// What the windows read: a setting, the list, a search and the overview.
struct Reads {
  std::string setting;
  Result<std::vector<storage::HistoryItem>> listed = fail("not read");
  Result<std::vector<storage::HistoryItem>> found = fail("not read");
  Result<storage::ActivityOverview> overview = fail("not read");
};

Reads read_as_the_windows_do(storage::Store& store) {
  Reads reads;
  reads.setting = store.get_setting("floating_button");
  reads.listed = store.list_items("", "all", std::nullopt, std::nullopt);
  reads.found = store.list_items("alfa", "all", std::nullopt, std::nullopt);
  reads.overview = store.overview(0, std::numeric_limits<std::int64_t>::max());
  return reads;
}

TEST_F(CleanupBatchesTest, ReadersAreAnsweredFromWhatIsCommittedWhileTheStoreIsHeld) {
  ASSERT_TRUE(store_->set_setting("floating_button", "1"));
  std::future<Reads> reads;
  bool answered_while_held = false;
  std::int64_t left_midway = 0;
  Result<CleanupResult> done = fail("not run");
  while_cleaning([&] { done = run_cleanup(*store_, plan()); },
                 [&](storage::Connection&, std::int64_t left) {
                   // The store's lock is held here, and the cleanup waits for it.
                   left_midway = left;
                   reads = std::async(std::launch::async,
                                      [this] { return read_as_the_windows_do(*store_); });
                   answered_while_held = reads.wait_for(20s) == std::future_status::ready;
                 });
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(answered_while_held);
  const Reads got = reads.get();
  EXPECT_EQ(got.setting, "1");
  ASSERT_TRUE(got.overview) << got.overview.error();
  EXPECT_EQ(got.overview->total, left_midway);
  ASSERT_TRUE(got.listed) << got.listed.error();
  EXPECT_EQ(got.listed->size(), static_cast<std::size_t>(std::min<std::int64_t>(300, left_midway)));
  ASSERT_TRUE(got.found) << got.found.error();
  ASSERT_FALSE(got.found->empty());
  EXPECT_EQ(got.found->front().id, "old-2999");
  EXPECT_EQ(item_count(), 1);
}

// While a rebuild of the full-text index is pending (the compaction renumbers the rows it is
// keyed by), a search waits for the store, which rebuilds first; other reads do not wait.
TEST_F(CleanupBatchesTest, ASearchWaitsForAPendingIndexRebuild) {
  std::future<Result<std::vector<storage::HistoryItem>>> search;
  bool searched_while_held = true;
  bool setting_read_while_held = false;
  Result<CleanupResult> done = fail("not run");
  while_cleaning([&] { done = run_cleanup(*store_, plan()); },
                 [&](storage::Connection& connection, std::int64_t) {
                   ASSERT_TRUE(connection.execute(
                       "INSERT INTO settings(key,value) VALUES('fts_rebuild_pending','1')"));
                   auto setting = std::async(std::launch::async, [this] {
                     return store_->get_setting("fts_rebuild_pending");
                   });
                   setting_read_while_held = setting.wait_for(20s) == std::future_status::ready;
                   search = std::async(std::launch::async, [this] {
                     return store_->list_items("alfa", "all", std::nullopt, std::nullopt);
                   });
                   searched_while_held = search.wait_for(300ms) == std::future_status::ready;
                 });
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(setting_read_while_held);
  EXPECT_FALSE(searched_while_held);
  const auto found = search.get();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(query_int("SELECT count(*) FROM settings WHERE key='fts_rebuild_pending'"), 0);
  EXPECT_EQ(search_ids("alfa"), std::vector<std::string>{});
}

TEST_F(CleanupBatchesTest, CopiesCapturedDuringThePassAreAllKept) {
  std::atomic<bool> cleaning{true};
  std::thread cleaner([&] {
    automatic_cleanup_pass(sink_, *store_, state_);
    cleaning = false;
  });
  {
    RawConnection observer(database_path());
    while (observer.query_int("SELECT count(*) FROM items") == kExpired + 1 && cleaning) {
      std::this_thread::sleep_for(1ms);
    }
  }
  // New texts, and again the texts of the items planned last, copied between the batches.
  constexpr int kCopies = 20;
  for (int i = 0; i < kCopies; ++i) {
    const std::string text = "copiado durante a limpeza " + std::to_string(i);
    const std::string hash = text_content_hash(text);
    EXPECT_TRUE(store_->store_captured_text({.id = random_uuid(),
                                             .kind = "text",
                                             .text = text,
                                             .hash = hash,
                                             .source_app = "editor",
                                             .source_title = "Documento",
                                             .at = clock_.wall}));
    const int planned = kExpired - 1 - i;
    char id[16];
    std::snprintf(id, sizeof id, "old-%04d", planned);
    const std::string again =
        "alfa bravo charlie delta eco " + std::to_string(planned) + std::string(300, 'x');
    EXPECT_TRUE(store_->store_captured_text({.id = random_uuid(),
                                             .kind = "text",
                                             .text = again,
                                             .hash = std::string("hash-") + id,
                                             .source_app = "editor",
                                             .source_title = "Documento",
                                             .at = clock_.wall}));
  }
  cleaner.join();
  EXPECT_FALSE(sink_.events().empty());
  for (const auto& event : sink_.events()) EXPECT_NE(event.name, "capture-error");
  // Each copy is there once, as its moment says: a planned item copied again before its
  // batch came was left alone, one copied after it was deleted is there anew.
  for (int i = 0; i < kCopies; ++i) {
    const std::string text = "copiado durante a limpeza " + std::to_string(i);
    EXPECT_EQ(query_int("SELECT count(*) FROM items WHERE content='" + text + "'"), 1) << text;
    char hash[32];
    std::snprintf(hash, sizeof hash, "hash-old-%04d", kExpired - 1 - i);
    EXPECT_EQ(query_int(std::string("SELECT count(*) FROM items WHERE hash='") + hash +
                        "' AND updated_at=" + std::to_string(clock_.wall.load())),
              1)
        << hash;
  }
  EXPECT_EQ(item_count(), 1 + 2 * kCopies);
}

}  // namespace
}  // namespace quorvelin::retention
