#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.hpp"

namespace quorvelin::storage {
namespace {

using testing::query_int;
using testing::StoreFixture;

std::string numbered(int n) {
  return "SELECT " + std::to_string(n) + ", ?1";
}

// SQLite counts the runs per compiled statement; the final 0 reads the counter without resetting
// it.
int runs(const Statement& stmt) {
  return sqlite3_stmt_status(stmt.get(), SQLITE_STMTSTATUS_RUN, 0);
}

TEST(StatementCache, KeepsSixteenAndDropsTheLeastRecentlyUsed) {
  StoreFixture f;
  auto guard = test_connection(*f.store).lock();
  Connection& connection = *guard;
  for (int n = 1; n <= 16; ++n) {
    Statement stmt = connection.prepare(numbered(n));
    ASSERT_TRUE(stmt);
    ASSERT_EQ(stmt.step(), SQLITE_ROW);
    EXPECT_EQ(stmt.column_int(0), n);
  }
  { Statement touch = connection.prepare(numbered(1)); }  // 1 is now the most recent
  { Statement seventeenth = connection.prepare(numbered(17)); }
  EXPECT_EQ(connection.cached_statements(), Connection::kCacheCapacity);

  // A statement that stayed cached remembers having run; a dropped one comes back fresh.
  Statement one = connection.prepare(numbered(1));
  // Number 1 was stepped once in the loop and only prepared by the touch, so its count is still 1.
  // That touch left 2 as the oldest, so 17 pushed it out.
  EXPECT_EQ(runs(one), 1);
  Statement two = connection.prepare(numbered(2));
  EXPECT_EQ(runs(two), 0);
}

TEST(StatementCache, BorrowedStatementsSurviveEvictionAndComeBackResetAndUnbound) {
  StoreFixture f;
  auto guard = test_connection(*f.store).lock();
  Connection& connection = *guard;
  Statement held = connection.prepare("SELECT ?1 IS NULL, ?1");
  ASSERT_TRUE(held.bind_text(1, "valor"));
  ASSERT_EQ(held.step(), SQLITE_ROW);
  // Forty different texts overrun the sixteen places more than twice while held is out on loan.
  for (int n = 1; n <= 40; ++n) ASSERT_TRUE(connection.prepare(numbered(n)));
  EXPECT_EQ(held.column_text(1), "valor");  // still alive, row still readable

  // The same SQL while it is borrowed: an independent copy, not the borrowed one.
  {
    Statement nested = connection.prepare("SELECT ?1 IS NULL, ?1");
    ASSERT_TRUE(nested);
    EXPECT_NE(nested.get(), held.get());
    ASSERT_TRUE(nested.bind_int(1, 7));
    ASSERT_EQ(nested.step(), SQLITE_ROW);
    EXPECT_EQ(nested.column_int(1), 7);
  }
  EXPECT_EQ(held.column_text(1), "valor");
  held = Statement();  // give it back

  Statement again = connection.prepare("SELECT ?1 IS NULL, ?1");
  ASSERT_EQ(again.step(), SQLITE_ROW);
  EXPECT_EQ(again.column_int(0), 1);  // unbound
  EXPECT_LE(connection.cached_statements(), Connection::kCacheCapacity);
}

// Every call answers SQLite's code of what failed: a statement that did not prepare keeps the
// code of its preparation for the calls made on it.
TEST(StatementCache, FailuresAnswerTheirCodeInsteadOfCrashing) {
  StoreFixture f;
  auto guard = test_connection(*f.store).lock();
  Statement broken = guard->prepare("SELEKT nothing");
  EXPECT_FALSE(broken);
  EXPECT_EQ(broken.bind_text(1, "x").code(), SQLITE_ERROR);
  EXPECT_EQ(broken.bind_texts(1, {"x", "y"}).code(), SQLITE_ERROR);
  EXPECT_EQ(broken.step(), SQLITE_ERROR);
  EXPECT_EQ(broken.run().code(), SQLITE_ERROR);
  EXPECT_STREQ(broken.run().text(), "SQL logic error");
  EXPECT_EQ(broken.column_text(0), "");
  EXPECT_EQ(Statement().bind_int(1, 1).code(), SQLITE_MISUSE);

  Statement range = guard->prepare("SELECT ?1, ?2");
  EXPECT_EQ(range.bind_int(3, 1).code(), SQLITE_RANGE);
  // The texts are bound in order up to the first that is refused.
  const auto past_the_end = range.bind_texts(1, {"um", "dois", "três"});
  EXPECT_EQ(past_the_end.code(), SQLITE_RANGE);
  ASSERT_EQ(range.step(), SQLITE_ROW);
  EXPECT_EQ(range.column_text(1), "dois");

  Statement write = guard->prepare("INSERT INTO settings VALUES('k','v')");
  ASSERT_TRUE(guard->execute("PRAGMA query_only=ON"));
  EXPECT_EQ(write.run().code(), SQLITE_READONLY);
  ASSERT_TRUE(guard->execute("PRAGMA query_only=OFF"));
  EXPECT_TRUE(write.run());
  EXPECT_FALSE(guard->execute("INSERT INTO nowhere VALUES(1)"));
}

TEST(Transaction, RollsBackUnlessCommitted) {
  StoreFixture f;
  Store& store = *f.store;
  {
    auto guard = test_connection(store).lock();
    // Declared after the guard and so destroyed before it: the rollback runs while the lock is
    // still held.
    Transaction abandoned(*guard);
    ASSERT_TRUE(abandoned.begin());
    EXPECT_TRUE(guard->in_transaction());
    ASSERT_TRUE(guard->execute("INSERT INTO settings VALUES('a','1')"));
  }
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM settings"), 0);
  {
    auto guard = test_connection(store).lock();
    EXPECT_FALSE(guard->in_transaction());
    Transaction kept(*guard);
    ASSERT_TRUE(kept.begin("BEGIN IMMEDIATE"));
    ASSERT_TRUE(guard->execute("INSERT INTO settings VALUES('b','1')"));
    ASSERT_TRUE(kept.commit());
    EXPECT_FALSE(kept.commit());  // only once
  }
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM settings"), 1);
  {
    // A commit that fails (a deferred foreign-key violation) leaves nothing open behind it.
    auto guard = test_connection(store).lock();
    Transaction failing(*guard);
    ASSERT_TRUE(failing.begin());
    // Moves the foreign-key check to the commit, so the image without an item can be inserted
    // first. SQLite clears this setting at each commit or rollback, so it must come after begin.
    ASSERT_TRUE(guard->execute("PRAGMA defer_foreign_keys=ON"));
    ASSERT_TRUE(guard->execute("INSERT INTO images VALUES('ghost',x'00','empty')"));
    EXPECT_FALSE(failing.commit());
    // SQLite keeps the transaction open when a deferred check fails the commit, so commit() itself
    // must have rolled back; the destructor has not run yet.
    EXPECT_FALSE(guard->in_transaction());
  }
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM images"), 0);
}

}  // namespace
}  // namespace quorvelin::storage
