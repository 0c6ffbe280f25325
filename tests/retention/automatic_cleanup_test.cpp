/*
 * Exercises the unattended cleanup on a real store: single passes, the size rule that decides
 * whether the file is rewritten, and the loop that repeats passes. The tests store a policy,
 * insert items dated back from the fixture's clock or create free pages, run a pass, then look at
 * the surviving items, the free pages and the events in sink_. Passes, previews and confirmed
 * cleanups share state_, so the busy flag and the preview token carry over from one call to the
 * next.
 */
#include <gtest/gtest.h>

#include <thread>

#include "retention/automatic_cleanup.hpp"
#include "retention/cleanup_plan.hpp"
#include "retention/cleanup_preview.hpp"
#include "retention/cleanup_run.hpp"
#include "retention_fixture.hpp"

namespace quorvelin::retention {
namespace {

using testing::item;
using testing::RecordingSink;
using testing::RetentionStoreTest;
using testing::text_of_bytes;

constexpr std::int64_t kDay = 86'400;

// What a pass that deleted or compacted something sends, in this order. A pass with nothing to do
// sends no event, so an empty list means it left the store alone.
const std::vector<RecordingSink::Event> kCleanupEvents = {
    {std::nullopt, "history-changed", nullptr}, {std::nullopt, "storage-changed", nullptr}};

class AutomaticCleanupTest : public RetentionStoreTest {
 protected:
  void pass() { automatic_cleanup_pass(sink_, *store_, state_); }
  // The temporary from hold() ends with this statement, so the store is not kept held when a test
  // goes on to call pass().
  std::uint64_t free_bytes() { return hold().reusable_bytes(); }
  // Waits (without a time limit of its own) until the condition holds.
  template <class Condition>
  void wait_until(Condition condition) {
    while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

TEST_F(AutomaticCleanupTest, TheDefaultPolicyTouchesNothing) {
  insert(item("ancient", 1));
  // Well above the one-megabyte threshold, so it is the policy and not the amount that keeps this
  // pass idle.
  make_free_pages(3'000'000);
  pass();
  EXPECT_TRUE(item_exists("ancient"));
  EXPECT_GE(free_bytes(), 1'000'000u);
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(AutomaticCleanupTest, AnAutomaticPolicyIsAppliedWithoutAPreview) {
  // The fields are the automatic switch, the image limit in days, the limit in days for other
  // kinds, and the quota in bytes.
  store_policy_text(serialize_policy(Policy{true, 7, 7, std::nullopt}));
  insert(item("old", clock_.wall - 8 * kDay));
  insert(item("recent", clock_.wall - kDay));
  // A manual preview made before the pass stays valid; its deletion skips what went.
  auto preview = preview_cleanup_blocking(*store_, state_);
  ASSERT_TRUE(preview);
  pass();
  EXPECT_FALSE(item_exists("old"));
  EXPECT_TRUE(item_exists("recent"));
  EXPECT_EQ(sink_.events(), kCleanupEvents);
  auto later = cleanup_history_blocking(sink_, *store_, state_, preview->token);
  ASSERT_TRUE(later) << later.error();
  // The preview's plan still lists "old", which the pass has already deleted, so it counts as
  // skipped and not as an error.
  EXPECT_EQ(later->skipped_count, 1u);
}

TEST_F(AutomaticCleanupTest, FreePagesAreGivenBackOnlyFromAMegabyteOn) {
  // With no age limit and no quota only free pages can give the pass work, which is why the
  // 400-day-old item survives.
  store_policy_text(serialize_policy(Policy{true, std::nullopt, std::nullopt, std::nullopt}));
  insert(item("kept", clock_.wall - 400 * kDay));
  make_free_pages(200'000);
  ASSERT_GT(free_bytes(), 0u);
  ASSERT_LT(free_bytes(), 1'000'000u);
  pass();
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_GT(free_bytes(), 0u);

  make_free_pages(1'200'000);
  ASSERT_GE(free_bytes(), 1'000'000u);
  pass();
  EXPECT_EQ(sink_.events(), kCleanupEvents);
  EXPECT_EQ(free_bytes(), 0u);
  EXPECT_TRUE(item_exists("kept"));

  sink_.clear();
  pass();  // nothing left to give back: no compaction every minute
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(AutomaticCleanupTest, APassFreeingLittleDeletesWithoutRewritingTheFile) {
  store_policy_text(serialize_policy(Policy{true, 7, 7, std::nullopt}));
  // The 40 kept items make a file of about 4 MB. The single old item frees about 100,000 bytes,
  // below both one megabyte and a quarter of the file, so no compaction is due.
  for (int i = 0; i < 40; ++i) {
    insert(item("kept-" + std::to_string(i), clock_.wall - kDay, text_of_bytes(100'000)));
  }
  insert(item("old", clock_.wall - 8 * kDay, text_of_bytes(100'000)));
  // Moves the write-ahead log into the database file and empties the log before the pages are
  // counted.
  exec("PRAGMA wal_checkpoint(TRUNCATE)");
  const auto pages = file_pages();

  pass();
  EXPECT_FALSE(item_exists("old"));
  EXPECT_EQ(item_count(), 40);
  EXPECT_EQ(sink_.events(), kCleanupEvents);
  EXPECT_GT(free_pages(), 10);  // most of the item's pages, kept for the next items
  EXPECT_EQ(file_pages(), pages);

  // The cleanup the user confirms still gives every free page back.
  insert(item("old-2", clock_.wall - 8 * kDay));
  auto preview = preview_cleanup_blocking(*store_, state_);
  ASSERT_TRUE(preview) << preview.error();
  auto done = cleanup_history_blocking(sink_, *store_, state_, preview->token);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->deleted_count, 1u);
  EXPECT_TRUE(done->compacted);
  EXPECT_EQ(free_pages(), 0);
  EXPECT_LT(file_pages(), pages);
}

TEST_F(AutomaticCleanupTest, APassFreeingAQuarterOfTheFileCompactsIt) {
  store_policy_text(serialize_policy(Policy{true, 7, 7, std::nullopt}));
  for (int i = 0; i < 30; ++i) {
    insert(item("kept-" + std::to_string(i), clock_.wall - kDay, text_of_bytes(100'000)));
  }
  // 15 of 45 equal items expire: about 1.5 MB out of 4.5 MB, a third of the file and more than a
  // megabyte, so this pass must compact.
  for (int i = 0; i < 15; ++i) {
    insert(item("old-" + std::to_string(i), clock_.wall - 8 * kDay, text_of_bytes(100'000)));
  }
  const auto pages = file_pages();
  pass();
  EXPECT_EQ(item_count(), 30);
  EXPECT_EQ(sink_.events(), kCleanupEvents);
  EXPECT_EQ(free_pages(), 0);
  EXPECT_LT(file_pages(), pages);
}

// The rows sit on both sides of each boundary. 1,000,000 free bytes are a quarter of 4,000,000 but
// not of 4,000,001, and 64,000,000 pass at any of the listed file sizes, even far below a quarter.
// 999,999 fail although nearly the whole file is free.
TEST(CompactionRule, FreeSpaceIsWorthAQuarterOfTheFileOr64MBFromAMegabyteOn) {
  struct Case {
    std::uint64_t free_bytes;
    std::uint64_t file_bytes;
    bool worth;
  };
  const Case cases[] = {
      {999'999, 1'000'000, false},         {1'000'000, 1'000'000, true},
      {1'000'000, 4'000'000, true},        {1'000'000, 4'000'001, false},
      {20'000'000, 80'000'000, true},      {19'999'999, 80'000'000, false},
      {63'999'999, 1'000'000'000, false},  {64'000'000, 1'000'000'000, true},
      {64'000'000, 100'000'000'000, true}, {0, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(free_space_worth_compacting(c.free_bytes, c.file_bytes), c.worth)
        << c.free_bytes << " free of " << c.file_bytes;
  }
}

TEST_F(AutomaticCleanupTest, APassFindingAnotherOperationRunningDoesNothing) {
  store_policy_text(serialize_policy(Policy{true, 7, 7, std::nullopt}));
  insert(item("old", clock_.wall - 8 * kDay));
  {
    // Stands in for another storage operation until the end of the block. The pass must return
    // without deleting, since it does not wait for its turn.
    auto claim = BusyClaim::take(state_.busy);
    pass();
    EXPECT_TRUE(item_exists("old"));
  }
  break_store_lock();
  pass();  // a broken database lock ends the pass silently
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_FALSE(state_.busy.load());
}

TEST_F(AutomaticCleanupTest, TheLoopPassesAtOnceThenAfterEachPause) {
  store_policy_text(serialize_policy(Policy{true, 7, 7, std::nullopt}));
  insert(item("old", clock_.wall - 8 * kDay));
  {
    // The jthread destructor requests a stop and joins, so the loop has ended before the block is
    // left and cannot use the fixture afterwards.
    std::jthread loop([this](std::stop_token stop) {
      automatic_cleanup_loop(sink_, *store_, state_, std::chrono::milliseconds(20), stop);
    });
    wait_until([&] { return !item_exists("old"); });
    // Inserted after the plan that removed "old" was made, so only a later pass can delete it.
    insert(item("next", clock_.wall - 8 * kDay));
    wait_until([&] { return !item_exists("next"); });
  }
  // A long pause ends at once when the loop is asked to stop.
  insert(item("first", clock_.wall - 8 * kDay));
  {
    // Leaving the block joins this thread. If the stop request did not interrupt the pause, the
    // test would hang here for an hour.
    std::jthread loop([this](std::stop_token stop) {
      automatic_cleanup_loop(sink_, *store_, state_, std::chrono::hours(1), stop);
    });
    wait_until([&] { return !item_exists("first"); });
  }
  EXPECT_FALSE(state_.busy.load());
}

}  // namespace
}  // namespace quorvelin::retention
