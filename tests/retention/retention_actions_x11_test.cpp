// The storage commands and the automatic cleanup as the program runs them: on a real
// application of the shell, with its async runtime, blocking pool and managed states.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <thread>

#include "main/wiring.hpp"
#include "retention/retention_actions.hpp"
#include "retention/retention_state.hpp"
#include "retention_fixture.hpp"
#include "shell/app.hpp"
#include "storage/store.hpp"
#include "store_access.hpp"
#include "support/clock.hpp"

namespace quorvelin::retention {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

constexpr std::int64_t kDay = 86'400;

// Writes the row directly, with a chosen age and the id doubling as the hash. A failed ASSERT
// returns from this helper alone, not from the calling test.
void insert_text(storage::Store& store, const std::string& id, std::int64_t at) {
  auto connection = test_connection(store).lock();
  auto statement = connection->prepare(
      "INSERT INTO items(id,kind,content,hash,created_at,updated_at) "
      "VALUES(?1,'text','texto antigo',?1,?2,?2)");
  statement.bind_text(1, id);
  statement.bind_int(2, at);
  ASSERT_TRUE(statement.run());
}

// The lock is held just for this one query, so polling leaves the cleanup room to work.
bool has_item(storage::Store& store, const std::string& id) {
  auto connection = test_connection(store).lock();
  auto statement = connection->prepare("SELECT count(*) FROM items WHERE id=?1");
  statement.bind_text(1, id);
  return statement.step() == SQLITE_ROW && statement.column_int(0) == 1;
}

// A worker thread runs report, preview, cleanup and a second cleanup with the same token, then
// starts the automatic loop, and finally ends the application. The results are checked after `run`
// has returned.
TEST(StorageCommands, RunOnTheApplicationsRuntimeAndStates) {
  TempFolder data_home;
  ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
  auto opened = storage::Store::open((data_home.path() / "quorvelin.db").string());
  ASSERT_TRUE(opened) << opened.error();
  // Shared ownership: the application manages the store, and the test still reads it after the
  // application has ended.
  std::shared_ptr<storage::Store> store(std::move(*opened));
  const std::int64_t now = unix_now();
  insert_text(*store, "old", now - 40 * kDay);
  insert_text(*store, "recent", now - kDay);
  ASSERT_TRUE(store->set_setting(
      "retention_policy", R"({"automatic":false,"imageDays":30,"textDays":30,"maxBytes":null})"));

  // An empty optional means that the worker did not reach that step, which the checks at the end
  // tell apart from a step that returned an error.
  std::optional<Result<nlohmann::ordered_json>> report, preview, cleanup, reused;
  std::atomic<bool> automatic_done{false};

  shell::AppConfig config;
  // The process id keeps runs at the same time from sharing an application identifier.
  config.identifier = "com.quorvelin.retentiontest.p" + std::to_string(::getpid());
  config.product_name = "Quorvelin";
  config.version = "0.0.0";
  shell::AppBuilder builder;
  builder.invoke_handler([](shell::App&, const std::string&, const nlohmann::json&,
                            shell::Responder responder) { responder.decline(); });
  builder.setup([&](shell::App& app) -> Result<void> {
    // Both states must be managed before the worker starts, since it looks up `RetentionState` at
    // once.
    app.manage(store);
    app.manage(std::make_shared<RetentionState>(system_clock()));
    // The calls wait for jobs on the blocking pool, so they get a thread of their own and let
    // setup return. The captured locals outlive that work because `run` lasts until `exit`.
    std::thread([&] {
      auto& state = app.state<RetentionState>();
      const RunBlocking run_blocking = blocking_pool(app);
      report.emplace(storage_report(*store, run_blocking));
      preview.emplace(preview_cleanup(*store, state, run_blocking));
      if (*preview) {
        const std::string token = (**preview)["token"];
        cleanup.emplace(cleanup_history(app, *store, state, run_blocking, token));
        reused.emplace(cleanup_history(app, *store, state, run_blocking, token));
      }
      // The automatic loop passes at once when started, under the policy then in force.
      insert_text(*store, "expired", now - 40 * kDay);
      (void)store->set_setting(
          "retention_policy", R"({"automatic":true,"imageDays":30,"textDays":30,"maxBytes":null})");
      // A long pause after the first pass, so the loop sleeps while the application ends.
      if (start_automatic_cleanup(app, *store, state, 1h)) {
        // Waits at most 2000 × 5 ms, about 10 seconds, so a loop that does not delete fails the
        // test instead of hanging it here.
        for (int i = 0; i < 2000 && has_item(*store, "expired"); ++i)
          std::this_thread::sleep_for(5ms);
        while (state.busy.load()) std::this_thread::sleep_for(5ms);  // its events are sent
        automatic_done = !has_item(*store, "expired");
      }
      // Reached after a failed preview or a failed start too; without it `run` would not return.
      app.exit(0);
    }).detach();
    return success();
  });
  static const char* argv[] = {"retention_actions_x11_test", nullptr};
  auto ran = builder.run(1, const_cast<char**>(argv), config, {});
  ASSERT_TRUE(ran) << ran.error();

  ASSERT_TRUE(report && *report) << (report ? report->error() : "no report");
  // The report was taken before the cleanup, so it still counts both "old" and "recent".
  EXPECT_EQ((**report)["usage"]["itemCount"], 2);
  EXPECT_EQ((**report)["policy"]["textDays"], 30);
  ASSERT_TRUE(preview && *preview) << (preview ? preview->error() : "no preview");
  EXPECT_EQ((**preview)["itemCount"], 1);
  ASSERT_TRUE(cleanup && *cleanup) << (cleanup ? cleanup->error() : "no cleanup");
  // `rfind` with position 0 tests for a prefix. This also fixes the key order, which
  // `ordered_json` preserves, and leaves the later fields open.
  EXPECT_EQ((**cleanup).dump().rfind(R"({"deletedCount":1,"skippedCount":0,)", 0), 0u);
  ASSERT_TRUE(reused);
  // The first cleanup used up the token, so repeating it asks for a new preview.
  EXPECT_EQ(reused->error(), "Faça uma nova prévia antes de limpar.");
  EXPECT_FALSE(has_item(*store, "old"));
  EXPECT_TRUE(has_item(*store, "recent"));
  EXPECT_TRUE(automatic_done);
}

}  // namespace
}  // namespace quorvelin::retention
