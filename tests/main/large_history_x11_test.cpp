// The real program started on a long history whose retention policy removes half of it at
// start: the cleanup holds the store for many seconds while the page's calls wait.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "history_fixture.hpp"
#include "user_session.hpp"

namespace quorvelin::testing {
namespace {

using namespace std::chrono_literals;

TEST(Program, AfterALongStartUpCleanupItIsAliveAndAnswersItsPages) {
  Session session;
  {
    std::filesystem::create_directories(session.database().parent_path());
    auto store = open_store(session.database().parent_path());
    fill_history(*store, HistoryShape{.items = 100'050});
    insert_item(*store, "text", "copy-me: depois da limpeza",
                std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count());
    ASSERT_TRUE(store->set_setting(
        "retention_policy", R"({"automatic":true,"imageDays":90,"textDays":90,"maxBytes":null})"));
  }
  auto started = std::chrono::steady_clock::now();
  auto program = session.start();
  // The page's first calls, the history list among them, are answered while the cleanup
  // deletes in batches, and the cleanup still gets to its end.
  ASSERT_TRUE(eventually([&] { return session.report_ready(); }, 90s)) << session.report();
  EXPECT_EQ(session.report()["firstList"], 300);
  int left = 0;
  EXPECT_TRUE(eventually(
      [&] {
        left = std::stoi(session.sql("SELECT count(*) FROM items"));
        return left < 55'000;
      },
      90s))
      << left << " items left";
  EXPECT_GT(left, 45'000);

  std::this_thread::sleep_until(started + 30s);
  ASSERT_FALSE(program->wait_exit(0ms)) << "the program ended";
  // Still answering: the page lists the history again and copies an item from it.
  ASSERT_TRUE(
      write_database(session.database(),
                     "INSERT OR REPLACE INTO settings(key,value) VALUES('floating_button','0')"));
  ASSERT_TRUE(eventually([&] { return session.report().contains("copied"); })) << session.report();
  EXPECT_EQ(session.report()["copied"], "ok");
  EXPECT_FALSE(program->wait_exit(0ms));
}

}  // namespace
}  // namespace quorvelin::testing
