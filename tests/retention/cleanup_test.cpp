/*
 * Follows a confirmed cleanup from preview to deletion. A preview stores its plan in state_ under
 * a fresh token; the cleanup takes that token, checks its age and the stored policy, skips planned
 * items that have changed, deletes the rest and gives free pages back. The order of calls matters,
 * because a newer preview replaces the older one and an accepted, expired or outdated token is
 * used up. The tests also check the refusal messages, the events sent and how the busy flag keeps
 * storage operations apart.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <future>
#include <thread>

#include "retention/automatic_cleanup.hpp"
#include "retention/cleanup_preview.hpp"
#include "retention/cleanup_run.hpp"
#include "retention/storage_report.hpp"
#include "retention_fixture.hpp"

namespace quorvelin::retention {
namespace {

using testing::item;
using testing::RecordingSink;
using testing::RetentionStoreTest;
using testing::text_of_bytes;

constexpr std::int64_t kDay = 86'400;
constexpr const char* kBusy = "Uma operação de armazenamento está em andamento. Aguarde.";
constexpr const char* kNewPreview = "Faça uma nova prévia antes de limpar.";

const std::vector<RecordingSink::Event> kCleanupEvents = {
    {std::nullopt, "history-changed", nullptr}, {std::nullopt, "storage-changed", nullptr}};

class CleanupTest : public RetentionStoreTest {
 protected:
  // Automatic cleanup is off with 7 days for each kind. Tests that need another policy overwrite
  // this one.
  CleanupTest() { store_policy_text(serialize_policy(Policy{false, 7, 7, std::nullopt})); }

  // An item old enough for the 7-day limit.
  void insert_old(const std::string& id, std::string content = "old") {
    insert(item(id, clock_.wall - 30 * kDay, std::move(content)));
  }
  // Returns an empty preview after recording a failure, so a test does not read a missing value.
  CleanupPreview preview() {
    auto made = preview_cleanup_blocking(*store_, state_);
    EXPECT_TRUE(made) << made.error();
    return made ? *made : CleanupPreview{};
  }
  Result<CleanupResult> cleanup(const std::string& token) {
    return cleanup_history_blocking(sink_, *store_, state_, token);
  }
};

TEST_F(CleanupTest, PreviewCountsThePlanAndGivesAFreshToken) {
  insert_old("text");
  insert(item("image", clock_.wall - 30 * kDay, "ab", "image"));
  insert_image("image", 100);
  insert(item("new", clock_.wall - kDay));
  const auto made = preview();
  EXPECT_EQ(made.token.size(), 36u);
  // In the text form of a UUID this position holds the version digit, and 4 marks a random one.
  EXPECT_EQ(made.token[14], '4');
  EXPECT_EQ(made.item_count, 2u);
  EXPECT_EQ(made.image_count, 1u);
  EXPECT_EQ(made.text_count, 1u);
  // "old" has 3 bytes; the image has 2 bytes of text and 100 of image data. The retained byte is
  // the content of "new".
  EXPECT_EQ(made.content_bytes, 3u + 102u);
  EXPECT_EQ(made.retained_bytes, 1u);
  const auto json = nlohmann::json::parse(serialize_cleanup_preview(made));
  // rfind from position 0 is a prefix test. It checks that the token comes first in the text,
  // which the parsed object cannot show.
  EXPECT_EQ(serialize_cleanup_preview(made).rfind(R"({"token":")", 0), 0u);
  EXPECT_EQ(json["overLimitBytes"], 0);
  EXPECT_FALSE(state_.busy.load());
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(CleanupTest, ATokenWorksOnceAndOnlyWhileItIsTheLatest) {
  insert_old("a");
  const auto first = preview();
  const auto second = preview();
  EXPECT_NE(first.token, second.token);
  EXPECT_EQ(cleanup(first.token).error(), kNewPreview);
  EXPECT_TRUE(item_exists("a"));

  // The refused older token has not used up the latest preview, which still works here.
  auto done = cleanup(second.token);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->deleted_count, 1u);
  EXPECT_FALSE(item_exists("a"));
  EXPECT_EQ(cleanup(second.token).error(), kNewPreview);
  // Just one pair of events: the refused attempts before and after the cleanup announced nothing.
  EXPECT_EQ(sink_.events(), kCleanupEvents);
  EXPECT_FALSE(state_.busy.load());
}

TEST_F(CleanupTest, APreviewExpiresAfterFiveMinutes) {
  insert_old("a");
  auto token = preview().token;
  // Only the monotonic clock moves, so the preview ages while the items keep their age against the
  // wall clock.
  clock_.monotonic_seconds += 300;  // exactly 300 s still counts
  EXPECT_TRUE(cleanup(token));

  insert_old("b");
  token = preview().token;
  clock_.monotonic_seconds += 301;
  EXPECT_EQ(cleanup(token).error(), "A prévia expirou. Faça uma nova prévia antes de limpar.");
  // The expired attempt used the preview up, so the same token now gets the general refusal.
  EXPECT_EQ(cleanup(token).error(), kNewPreview);
  EXPECT_TRUE(item_exists("b"));
}

TEST_F(CleanupTest, APolicyChangedBehindThePreviewRefusesAndConsumesIt) {
  insert_old("a");
  const auto token = preview().token;
  store_policy_text(serialize_policy(Policy{false, 7, 30, std::nullopt}));
  EXPECT_EQ(cleanup(token).error(), "As preferências mudaram. Faça uma nova prévia.");
  // Restoring the old policy does not revive the token, because the refusal has already consumed
  // it.
  store_policy_text(serialize_policy(Policy{false, 7, 7, std::nullopt}));
  EXPECT_EQ(cleanup(token).error(), kNewPreview);
  EXPECT_TRUE(item_exists("a"));
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(CleanupTest, ItemsChangedSinceThePlanAreLeftAlone) {
  for (const char* id : {"copied", "pinned", "favorite", "used", "gone", "plain"}) {
    insert_old(id, text_of_bytes(10));
  }
  const auto token = preview().token;
  exec("UPDATE items SET copy_count=copy_count+1, updated_at=" +
       std::to_string(clock_.wall.load()) + " WHERE id='copied'");
  exec("UPDATE items SET pinned=1 WHERE id='pinned'");
  exec("UPDATE items SET favorite=1 WHERE id='favorite'");
  // Changes the counter alone and leaves the dates as they were, so the check before deletion has
  // to compare more than the time of last activity.
  exec("UPDATE items SET use_count=1 WHERE id='used'");
  exec("DELETE FROM items WHERE id='gone'");

  auto done = cleanup(token);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->deleted_count, 1u);
  // Four items changed and one already gone; a missing item counts as skipped too. The 10 content
  // bytes below are those of "plain" alone.
  EXPECT_EQ(done->skipped_count, 5u);
  EXPECT_EQ(done->content_bytes, 10u);
  EXPECT_FALSE(item_exists("plain"));
  for (const char* id : {"copied", "pinned", "favorite", "used"})
    EXPECT_TRUE(item_exists(id)) << id;
  // The deleted item's image, capture events and index entry went with it.
  EXPECT_EQ(query_int("SELECT count(*) FROM capture_events WHERE item_id='plain'"), 0);
}

TEST_F(CleanupTest, NothingToDoStillSucceedsAndAnnounces) {
  insert(item("new", clock_.wall - kDay));
  const auto made = preview();
  ASSERT_EQ(made.item_count, 0u);
  ASSERT_EQ(made.compact_bytes, 0u);
  auto done = cleanup(made.token);
  ASSERT_TRUE(done) << done.error();
  // Compares the exact text, which also fixes the order of the keys and a null for the absent
  // warning.
  EXPECT_EQ(serialize_cleanup_result(*done),
            R"({"deletedCount":0,"skippedCount":0,"contentBytes":0,"diskBytesReclaimed":0,)"
            R"("compacted":false,"warning":null})");
  EXPECT_EQ(sink_.events(), kCleanupEvents);
}

TEST_F(CleanupTest, FreePagesAloneAreCompacted) {
  for (int i = 0; i < 40; ++i)
    insert(item("big-" + std::to_string(i), clock_.wall, text_of_bytes(20'000)));
  // Deleting directly in SQL leaves free pages but nothing to plan, so compaction is the only work
  // left for the cleanup.
  exec("DELETE FROM items");
  const auto made = preview();
  ASSERT_EQ(made.item_count, 0u);
  ASSERT_GT(made.compact_bytes, 0u);
  auto done = cleanup(made.token);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->compacted);
  EXPECT_FALSE(done->warning);
  EXPECT_GT(done->disk_bytes_reclaimed, 0u);
  EXPECT_EQ(query_int("PRAGMA freelist_count"), 0);
  // No rebuild marker may remain in the settings after a successful compaction.
  EXPECT_EQ(query_int("SELECT count(*) FROM settings WHERE key='fts_rebuild_pending'"), 0);
}

TEST_F(CleanupTest, ABrokenStoreLockRefusesEveryOperation) {
  insert_old("a");
  // The preview needs the store, so it is made before the lock is broken.
  const auto token = preview().token;
  break_store_lock();
  EXPECT_EQ(cleanup(token).error(), "Banco indisponível.");
  EXPECT_EQ(preview_cleanup_blocking(*store_, state_).error(), "Banco indisponível.");
  EXPECT_EQ(collect_storage_usage(*store_).error(), "Banco indisponível.");
  EXPECT_FALSE(state_.busy.load());
}

// One operation is held inside its work (waiting for the database) while the others start.
TEST_F(CleanupTest, StorageOperationsStartedTogetherRefuseEachOther) {
  // Automatic, so the pass started below would delete "a" if it did not step aside.
  store_policy_text(serialize_policy(Policy{true, 7, 7, std::nullopt}));
  insert_old("a");
  // Both futures live outside the block because their tasks can finish only after the lock is
  // released. A future from std::async waits in its destructor, so one destroyed while the lock is
  // held would block for good.
  std::future<Result<CleanupPreview>> running;
  std::future<Result<StorageReport>> report;
  {
    auto held = test_connection(*store_).lock();
    running = std::async(std::launch::async,
                         [this] { return preview_cleanup_blocking(*store_, state_); });
    while (!state_.busy.load()) std::this_thread::yield();

    EXPECT_EQ(preview_cleanup_blocking(*store_, state_).error(), kBusy);
    // The token is made up, yet the answer is the busy message: the flag is checked before the
    // token.
    EXPECT_EQ(cleanup("any").error(), kBusy);
    EXPECT_EQ(save_retention_body(sink_, *store_, state_, default_policy()).error(), kBusy);
    // The automatic pass skips at once instead of waiting for the database.
    std::async(std::launch::async, [this] {
      // get() runs while the lock is still held, so a pass that waited for the database would hang
      // the test here.
      automatic_cleanup_pass(sink_, *store_, state_);
    }).get();
    // The report takes no part in this: it waits for the database like any reader.
    report = std::async(std::launch::async, [this] { return collect_storage_usage(*store_); });
  }
  auto made = running.get();
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->item_count, 1u);
  auto measured = report.get();
  ASSERT_TRUE(measured) << measured.error();
  EXPECT_TRUE(item_exists("a"));
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_FALSE(state_.busy.load());
  // The preview made during the contention is still valid: neither the refused calls nor the
  // skipped pass used it up.
  EXPECT_TRUE(cleanup(made->token));
}

}  // namespace
}  // namespace quorvelin::retention
