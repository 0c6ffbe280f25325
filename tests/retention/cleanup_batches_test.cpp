// A large cleanup lets the store's other users in between its batches of deletions.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "retention/automatic_cleanup.hpp"
#include "retention/cleanup_run.hpp"
#include "retention_fixture.hpp"

namespace quorvelin::retention {
namespace {

using testing::item;
using testing::RawConnection;
using testing::RecordingSink;
using testing::RetentionStoreTest;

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

}  // namespace
}  // namespace quorvelin::retention
