/*
 * Checks that compaction, a VACUUM followed by a rebuild of the full-text index where needed,
 * leaves searches with the same ids in the same order, even when it is cut short. The tests fill
 * the store, record what searches return, run `compact`, `run_cleanup` or
 * `automatic_cleanup_pass`, and compare. A `fts_rebuild_pending` row in `settings` marks a rebuild
 * that is still owed, and a later search settles it. Failures are staged through a hook that runs
 * right after VACUUM, or through a second connection or an open statement that gets in the way.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>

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

class CompactionTest : public RetentionStoreTest {
 protected:
  // Items with a few searchable words each; every third one is old enough to expire.
  void fill(int count) {
    // The fixed seed with a plain modulo picks the same words in each run, so a search that fails
    // can be reproduced.
    std::mt19937 random(7);
    const char* words[] = {"alfa",  "bravo", "charlie", "delta",   "eco",   "foxtrote",
                           "golfe", "hotel", "índia",   "julieta", "quilo", "lima"};
    exec("BEGIN");
    for (int i = 0; i < count; ++i) {
      std::string content;
      for (int w = 0; w < 6; ++w) {
        content += words[random() % std::size(words)];
        content += ' ';
      }
      // The `n<i>` word lets a query name an item by its number; the 200 filler characters give
      // the rows enough bulk for their deletion to free pages.
      content += "n" + std::to_string(i) + " " + std::string(200, 'x');
      // Under a 30-day limit, i = 0, 3, 6 and so on are 40 days old and expire, while the others
      // are one day old and stay: `fill(900)` yields 300 expired items.
      const std::int64_t at = i % 3 == 0 ? clock_.wall - 40 * kDay : clock_.wall - kDay;
      auto row = item("id-" + std::to_string(100'000 + i), at, content);
      row.source_app = i % 2 ? "Editor" : "Navegador";
      insert(row);
    }
    exec("COMMIT");
  }
  // The hold ends on return, so a caller can pass the plan straight to `run_cleanup`, which works
  // on the same store. A failed computation is recorded as a test failure and yields an empty
  // plan.
  CleanupPlan plan_for(const Policy& policy) {
    auto held = hold();
    auto plan = compute_cleanup_plan(held, policy, clock_.wall);
    EXPECT_TRUE(plan) << plan.error();
    return plan ? std::move(*plan) : CleanupPlan{};
  }
  // 1 while an index rebuild is owed, 0 once it is settled.
  std::int64_t pending_marker() {
    return query_int("SELECT count(*) FROM settings WHERE key='fts_rebuild_pending'");
  }
  // With no busy timeout SQLite reports a lock conflict at once, so tests that stage one do not
  // wait for it to clear.
  void set_busy_timeout_zero() {
    auto connection = test_connection(*store_).lock();
    sqlite3_busy_timeout(connection->handle(), 0);
  }
  // Covers single words, an accented word, word pairs, item numbers, other letter case, and source
  // application names, which do not occur in the contents.
  const std::vector<std::string> queries_ = {"alfa",   "índia",          "india charlie", "n1",
                                             "editor", "navegador lima", "DELTA eco",     "n299"};
};

TEST_F(CompactionTest, SearchResultsAreTheSameBeforeAndAfterACleanup) {
  fill(900);
  std::map<std::string, std::vector<std::string>> expected;
  auto plan = plan_for(Policy{false, 30, 30, std::nullopt});
  ASSERT_EQ(plan.planned.size(), 300u);
  std::set<std::string> planned;
  // The ids are copied because the plan is moved into `run_cleanup` below.
  for (const auto& p : plan.planned) planned.insert(p.id);
  for (const auto& query : queries_) {
    for (const auto& id : search_ids(query)) {
      // Survivors keep the order the search gave them, so the later comparison checks ranking as
      // well as membership.
      if (!planned.count(id)) expected[query].push_back(id);
    }
  }

  auto done = run_cleanup(*store_, std::move(plan));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->deleted_count, 300u);
  EXPECT_TRUE(done->compacted);
  EXPECT_FALSE(done->warning);
  EXPECT_GT(done->disk_bytes_reclaimed, 0u);
  EXPECT_EQ(query_int("PRAGMA freelist_count"), 0);  // nothing left for the next pass
  EXPECT_EQ(pending_marker(), 0);
  for (const auto& query : queries_) {
    SCOPED_TRACE(query);
    EXPECT_EQ(search_ids(query), expected[query]);
    // Two empty lists would also be equal, so each query must have a survivor. The numbered ones
    // do: 1 and 299 are not multiples of 3, so those items are recent.
    EXPECT_FALSE(expected[query].empty());
  }
  // 900 - 300: the events of the deleted items went with them.
  EXPECT_EQ(query_int("SELECT count(*) FROM capture_events"), 600);
}

TEST_F(CompactionTest, AProcessKilledBetweenVacuumAndRebuildIsRepairedAtTheNextSearch) {
  fill(300);
  exec("DELETE FROM items WHERE rowid % 4 = 0");
  std::map<std::string, std::vector<std::string>> expected;
  for (const auto& query : queries_) expected[query] = search_ids(query);
  // An SQLite connection must not be carried across a fork, so the store is closed here and the
  // child opens its own.
  store_.reset();

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto opened = storage::Store::open(database_path().string());
    if (!opened) ::_exit(3);
    auto held = (*opened)->hold(storage::SearchIndex::as_is);
    if (!held) ::_exit(5);
    // SIGKILL cannot be caught, so no destructor or rollback runs in the child. The separate
    // `_exit` codes tell the parent which step was reached if the kill did not happen.
    held->compact([] { ::kill(::getpid(), SIGKILL); });
    ::_exit(4);  // the hook did not run
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  {
    // Reads the file without going through the store, whose search would repair the index before
    // it could be inspected.
    RawConnection raw(database_path());
    EXPECT_EQ(raw.query_int("SELECT count(*) FROM settings WHERE key='fts_rebuild_pending'"), 1);
    EXPECT_EQ(raw.query_int("PRAGMA freelist_count"), 0);  // VACUUM itself had finished
    // Stand in for a VACUUM that renumbered the rows: the index no longer matches.
    raw.exec("INSERT INTO search(search) VALUES('delete-all')");
    EXPECT_EQ(raw.query_int("SELECT count(*) FROM search WHERE search MATCH 'alfa'"), 0);
  }
  reopen();
  for (const auto& query : queries_) {
    SCOPED_TRACE(query);
    EXPECT_EQ(search_ids(query), expected[query]);
  }
  // Read after the searches, since it is a search that triggers the repair.
  EXPECT_EQ(pending_marker(), 0);
}

TEST_F(CompactionTest, RowsRenumberedByVacuumGetTheIndexRebuilt) {
  fill(120);
  exec("DELETE FROM items WHERE rowid % 3 = 0");
  std::map<std::string, std::vector<std::string>> expected;
  for (const auto& query : queries_) expected[query] = search_ids(query);
  {
    auto held = hold();
    storage::Connection& connection = test_connection(held);
    sqlite3* db = connection.handle();
    std::string trigger;
    {
      // The trigger's own SQL is saved so the hook can recreate it unchanged. The inner block
      // finalizes this statement before `compact`, because VACUUM fails while a statement is in
      // progress.
      auto statement = connection.prepare("SELECT sql FROM sqlite_schema WHERE name='items_au'");
      ASSERT_EQ(statement.step(), SQLITE_ROW);
      trigger = statement.column_text(0);
    }
    // Renumber the rows behind the index's back, as a VACUUM is allowed to.
    const std::string renumber =
        "DROP TRIGGER items_au; UPDATE items SET rowid=rowid+1000000; " + trigger + ";";
    // The hook stands between VACUUM and the check of the index. Adding 1000000, far above the 120
    // rowids in use, moves row 1 to 1000001 without colliding with a row not yet moved.
    EXPECT_TRUE(held.compact([&] {
      ASSERT_EQ(sqlite3_exec(db, renumber.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }));
  }
  EXPECT_EQ(pending_marker(), 0);
  EXPECT_GT(query_int("SELECT min(rowid) FROM items"), 1'000'000);
  for (const auto& query : queries_) {
    SCOPED_TRACE(query);
    EXPECT_EQ(search_ids(query), expected[query]);
  }
}

TEST_F(CompactionTest, AFailedVacuumStillLeavesASoundIndex) {
  fill(60);
  exec("DELETE FROM items WHERE rowid % 2 = 0");
  const auto expected = search_ids("alfa");
  {
    auto held = hold();
    // A statement in progress on the connection makes VACUUM fail.
    auto reading = test_connection(held).prepare("SELECT id FROM items");
    // A single step leaves the SELECT unfinished. It is declared after `held`, so it is finalized
    // before the hold ends.
    ASSERT_EQ(reading.step(), SQLITE_ROW);
    EXPECT_FALSE(held.compact());
  }
  EXPECT_EQ(pending_marker(), 0);
  // Free pages remain, which shows that VACUUM really did not take place.
  EXPECT_GT(query_int("PRAGMA freelist_count"), 0);
  EXPECT_EQ(search_ids("alfa"), expected);
}

TEST_F(CompactionTest, AFailureAfterVacuumWarnsAndTheNextSearchRepairs) {
  fill(90);
  set_busy_timeout_zero();
  const auto plan = plan_for(Policy{false, 30, 30, std::nullopt});
  std::set<std::string> planned;
  for (const auto& p : plan.planned) planned.insert(p.id);
  std::vector<std::string> expected;
  for (const auto& id : search_ids("alfa")) {
    if (!planned.count(id)) expected.push_back(id);
  }

  // Another connection takes the write lock right after VACUUM.
  RawConnection other(database_path());
  // By the time the hook runs the deletion is committed, so the lock stops just the work after
  // VACUUM: the result is a success with a warning, not an error.
  auto done = run_cleanup(*store_, plan, Compaction::after_any_deletion,
                          [&] { other.exec("BEGIN IMMEDIATE"); });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->deleted_count, 30u);
  EXPECT_FALSE(done->compacted);
  EXPECT_EQ(done->warning, std::optional<std::string>(kCompactionWarning));
  // The repair has to write, so the lock must be gone before the search below.
  other.exec("ROLLBACK");

  EXPECT_EQ(pending_marker(), 1);
  EXPECT_EQ(search_ids("alfa"), expected);
  EXPECT_EQ(pending_marker(), 0);
}

TEST_F(CompactionTest, AReaderHoldingTheLogMakesTheCompactionWarn) {
  fill(90);
  make_free_pages(3'000'000);  // worth a compaction by the automatic cleanup
  store_policy_text(serialize_policy(Policy{true, 30, 30, std::nullopt}));
  set_busy_timeout_zero();
  RawConnection reader(database_path());
  reader.exec("BEGIN");
  // A plain BEGIN takes no snapshot; this first read does, and it pins the log until COMMIT.
  EXPECT_GT(reader.query_int("SELECT count(*) FROM items"), 0);

  automatic_cleanup_pass(sink_, *store_, state_);
  // 90 - 30: the open reader does not hinder the deletion, just the compaction after it.
  EXPECT_EQ(item_count(), 60);
  EXPECT_EQ(sink_.events(), (std::vector<RecordingSink::Event>{
                                {std::nullopt, "history-changed", nullptr},
                                {std::nullopt, "storage-changed", nullptr},
                                {std::string("main"), "capture-error", kCompactionWarning}}));
  reader.exec("COMMIT");
  EXPECT_EQ(pending_marker(), 0);
}

TEST_F(CompactionTest, AFailedDeletionKeepsEverythingAndTellsTheMainWindow) {
  fill(30);
  store_policy_text(serialize_policy(Policy{true, 30, 30, std::nullopt}));
  set_busy_timeout_zero();
  RawConnection writer(database_path());
  writer.exec("BEGIN IMMEDIATE");

  automatic_cleanup_pass(sink_, *store_, state_);
  // No `history-changed` event precedes the error, because nothing was deleted.
  EXPECT_EQ(sink_.events(), (std::vector<RecordingSink::Event>{
                                {std::string("main"), "capture-error",
                                 "Não foi possível concluir a limpeza automática do histórico."}}));
  writer.exec("ROLLBACK");
  EXPECT_EQ(item_count(), 30);
  EXPECT_FALSE(state_.busy.load());

  writer.exec("BEGIN IMMEDIATE");
  // The plan can still be computed under the other connection's write lock; it is the deletion
  // that is refused.
  auto refused = run_cleanup(*store_, plan_for(Policy{false, 30, 30, std::nullopt}));
  writer.exec("ROLLBACK");
  EXPECT_EQ(refused.error(), "Falha ao limpar histórico.");
  EXPECT_EQ(item_count(), 30);
}

}  // namespace
}  // namespace quorvelin::retention
