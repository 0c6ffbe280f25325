#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

#include "app_stand_in.hpp"
#include "clipboard/app_state.hpp"
#include "dispatch_call.hpp"
#include "eventually.hpp"
#include "launcher/launcher_state.hpp"
#include "main/command_call.hpp"
#include "main/dispatcher.hpp"
#include "retention/retention_state.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"

namespace quorvelin::testing {
namespace {

// Gives each test its own app with the store and the clipboard, retention and launcher states
// registered. With those in place, a rejection seen here comes from the payload and not from an
// absent state. Tests about absent states use plain TEST with an app they fill themselves.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = open_store(folder.path());
    app.manage(store);
    app.manage(std::make_shared<clipboard::AppState>());
    app.manage(std::make_shared<retention::RetentionState>(retention::system_clock()));
    app.manage(std::make_shared<launcher::LauncherState>());
  }
  // Declared first so that it is destroyed last: members go in reverse order, so the app and the
  // store pointer are released before the folder that holds the store's files.
  TempFolder folder;
  std::shared_ptr<storage::Store> store;
  AppStandIn app;
};

// One call to try. Both pointers refer to string literals, so the rows own nothing and copy
// cheaply.
struct ArgumentCase {
  const char* command;
  const char* args;  // JSON text of the payload
};

std::string missing(const char* command, const char* key) {
  return missing_key_text(command, key);
}
// The reason carries both halves of the message, what was found and what was expected, so a row
// fixes the exact wording as well as the fact of the refusal.
std::string invalid(const char* command, const char* key, const char* reason) {
  return invalid_args_text(command, key, reason);
}

// The integer rows probe both ends of the signed 64-bit range, where the JSON parser changes
// representation. 9223372036854775807 fits and passes. One more still fits an unsigned 64-bit
// integer, so it is refused as an integer of invalid value. One below the minimum fits neither
// integer type and becomes a double, so it is refused as a floating point type;
// 18446744073709551616 is too big even for unsigned and goes the same way. 1.0 is refused too: a
// whole value written as a float is not an integer.
TEST_F(DispatcherTest, ReadsEveryArgumentKindWithItsRejections) {
  // Each row: what the payload holds, and the shell's text that it must give (or none).
  const std::vector<std::pair<ArgumentCase, std::string>> cases = {
      // text
      {{"list_items", R"({"filter":""})"}, missing("list_items", "query")},
      {{"list_items", R"({"query":null,"filter":""})"},
       invalid("list_items", "query", "invalid type: null, expected a string")},
      {{"list_items", R"({"query":5,"filter":""})"},
       invalid("list_items", "query", "invalid type: integer `5`, expected a string")},
      {{"list_items", R"({"query":["a"],"filter":""})"},
       invalid("list_items", "query", "invalid type: sequence, expected a string")},
      {{"list_items", R"({"query":"","filter":{}})"},
       invalid("list_items", "filter", "invalid type: map, expected a string")},
      // integer or null: absent and null are none
      {{"list_items", R"({"query":"","filter":""})"}, ""},
      {{"list_items", R"({"query":"","filter":"","start":null,"end":null})"}, ""},
      {{"list_items", R"({"query":"","filter":"","start":0,"end":9223372036854775807})"}, ""},
      {{"list_items", R"({"query":"","filter":"","start":-9223372036854775808})"}, ""},
      {{"list_items", R"({"query":"","filter":"","start":1.5})"},
       invalid("list_items", "start", "invalid type: floating point `1.5`, expected i64")},
      {{"list_items", R"({"query":"","filter":"","end":1e3})"},
       invalid("list_items", "end", "invalid type: floating point `1000.0`, expected i64")},
      {{"list_items", R"({"query":"","filter":"","end":"5"})"},
       invalid("list_items", "end", "invalid type: string \"5\", expected i64")},
      {{"list_items", R"({"query":"","filter":"","start":9223372036854775808})"},
       invalid("list_items", "start",
               "invalid value: integer `9223372036854775808`, expected i64")},
      {{"list_items", R"({"query":"","filter":"","start":-9223372036854775809})"},
       invalid("list_items", "start",
               "invalid type: floating point `-9.223372036854776e+18`, expected i64")},
      {{"list_items", R"({"query":"","filter":"","start":true})"},
       invalid("list_items", "start", "invalid type: boolean `true`, expected i64")},
      // integer: absent and null are refused
      {{"get_overview", R"({"start":0})"}, missing("get_overview", "end")},
      {{"get_overview", R"({"start":0,"end":null})"},
       invalid("get_overview", "end", "invalid type: null, expected i64")},
      {{"get_overview", R"({"start":1.5,"end":10})"},
       invalid("get_overview", "start", "invalid type: floating point `1.5`, expected i64")},
      {{"get_overview", R"({"start":1.0,"end":10})"},
       invalid("get_overview", "start", "invalid type: floating point `1.0`, expected i64")},
      {{"get_overview", R"({"start":0,"end":18446744073709551616})"},
       invalid("get_overview", "end",
               "invalid type: floating point `1.8446744073709552e+19`, expected i64")},
      {{"get_overview", R"({"start":0,"end":86400})"}, ""},
      // boolean
      {{"set_floating", R"({})"}, missing("set_floating", "enabled")},
      {{"set_floating", R"({"enabled":null})"},
       invalid("set_floating", "enabled", "invalid type: null, expected a boolean")},
      {{"set_floating", R"({"enabled":1})"},
       invalid("set_floating", "enabled", "invalid type: integer `1`, expected a boolean")},
      {{"set_floating", R"({"enabled":"true"})"},
       invalid("set_floating", "enabled", "invalid type: string \"true\", expected a boolean")},
      {{"set_floating", R"({"enabled":true})"}, ""},
      // Policy: an object or an array of its four fields
      {{"save_retention", R"({})"}, missing("save_retention", "value")},
      {{"save_retention", R"({"value":null})"},
       invalid("save_retention", "value", "invalid type: null, expected struct Policy")},
      {{"save_retention", R"({"value":"30"})"},
       invalid("save_retention", "value", "invalid type: string \"30\", expected struct Policy")},
      {{"save_retention",
        R"({"value":{"automatic":false,"imageDays":7,"textDays":30,"maxBytes":null}})"},
       ""},
      {{"save_retention", R"({"value":[true,30,null,5000000]})"}, ""},
      // asynchronous commands read their arguments in the task, by the same rules
      {{"cleanup_history", R"({})"}, missing("cleanup_history", "token")},
      {{"cleanup_history", R"({"token":7})"},
       invalid("cleanup_history", "token", "invalid type: integer `7`, expected a string")},
      // text or null: absent is null; plain is required
      {{"paste_item", R"({"id":5,"plain":false})"},
       invalid("paste_item", "id", "invalid type: integer `5`, expected a string or null")},
      {{"paste_item", R"({"id":null})"}, missing("paste_item", "plain")},
      {{"paste_item", R"({})"}, missing("paste_item", "plain")},
      // the first failing parameter ends the call
      {{"mutate_item", R"({"action":7})"}, missing("mutate_item", "id")},
      {{"mutate_item", R"({"id":"x","action":7})"},
       invalid("mutate_item", "action", "invalid type: integer `7`, expected a string")},
      // a payload that is not an object: every key is absent
      {{"list_items", R"(["", ""])"}, missing("list_items", "query")},
      {{"get_image", R"("id")"}, missing("get_image", "id")},
      {{"get_overview", R"(5)"}, missing("get_overview", "start")},
      {{"set_ignored", R"(null)"}, missing("set_ignored", "value")},
      // commands without JSON arguments ignore the payload
      {{"get_paused", R"([1,2])"}, ""},
      {{"get_ignored", R"("anything")"}, ""},
      {{"get_floating", R"(null)"}, ""},
  };
  // All rows run against the same app in table order, so whatever an accepted command changes is
  // still there for the rows after it.
  for (const auto& [row, rejection] : cases) {
    // Names the command and payload in a failure message, since every row fails on the same source
    // lines.
    SCOPED_TRACE(std::string(row.command) + " " + row.args);
    auto reply = call_text(app, row.command, row.args);
    // ASSERT and not EXPECT, because the lines below dereference the optional; a declined name
    // ends the whole test here, while a wrong answer only marks its row and the loop goes on.
    ASSERT_TRUE(reply);
    if (rejection.empty()) {
      EXPECT_TRUE(reply->ok) << reply->value.dump();
    } else {
      EXPECT_FALSE(reply->ok);
      // The whole text must match, so a change in wording or in number formatting, such as 1e3
      // shown as 1000.0, fails the row.
      EXPECT_EQ(reply->value, rejection);
    }
  }
}

TEST_F(DispatcherTest, RawBytesAreRejectedAtTheFirstJsonArgument) {
  auto bytes = nlohmann::json::binary({0x7b, 0x7d});
  // Uses call instead of call_text because a binary value exists only as a json object in memory;
  // JSON text has no way to write one.
  auto reply = call(app, "mutate_item", bytes);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->value,
            invalid("mutate_item", "id", "invalid type: raw bytes, expected a JSON object"));
  // A command without JSON arguments never looks at the payload.
  EXPECT_TRUE(call(app, "get_paused", bytes)->ok);
}

TEST_F(DispatcherTest, DeclinesNamesThatAreNotExactlyACommand) {
  for (const char* name : {"", "Get_paused", "GET_PAUSED", "get_paused ", " get_paused",
                           "get_paused\n", "get-paused", "getpaused", "list_item"}) {
    SCOPED_TRACE(std::string("[") + name + "]");
    // An empty optional means declined, which differs from a Reply whose ok is false. The names
    // differ from real ones by case, blanks, a newline, a separator or a missing last letter, so
    // any trimming, case folding or prefix matching would show up.
    EXPECT_FALSE(call_text(app, name, "{}"));
  }
  // The counterpart of the loop: the same payload with the exact name is taken, so the refusals
  // above come from the names alone.
  EXPECT_TRUE(call_text(app, "get_paused", "{}"));
}

TEST_F(DispatcherTest, DeclinesCommandsWhoseBodiesAreNotPartOfThisProgramYet) {
  for (const char* name :
       {"paste_item", "get_paste_target", "storage_report", "save_retention", "preview_cleanup",
        "cleanup_history", "check_update", "install_update", "get_update_settings",
        "set_update_source", "get_metrics_settings", "set_metrics_enabled"}) {
    // A name found in the table is skipped, so the list needs no edit when a command is added.
    if (find_command(name)) continue;  // joined the program since
    SCOPED_TRACE(name);
    EXPECT_FALSE(call_text(app, name, "{}"));
  }
}

TEST(DispatcherStates, AStateThatIsNotRegisteredRejectsWithTheParameterName) {
  TempFolder folder;
  AppStandIn app;
  auto reply = call_text(app, "list_items", R"({"query":"","filter":""})");
  // The query and filter are valid here, so the absent store is the only thing left to reject. The
  // text names the command's parameter, not the type that was looked up.
  EXPECT_EQ(reply->value, missing_state_text("list_items", "store"));
  reply = call_text(app, "get_paused", "{}");
  EXPECT_EQ(reply->value, missing_state_text("get_paused", "state"));

  // Parameters are read in order: the store is found, then the missing state stops the
  // call before the absent id is looked at.
  app.manage(open_store(folder.path()));
  reply = call_text(app, "copy_item", "{}");
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->value, missing_state_text("copy_item", "state"));
}

// A cleanup's compaction holds the store for up to a second. The pages' list, overview and
// picture reads wait for it off the calling (UI) thread, which goes on answering other
// commands, and they answer in the order they were asked once the store is free.
TEST(DispatcherStoreReads, WaitOffTheCallingThreadAndAnswerInOrder) {
  TempFolder folder;
  // Tasks must run on threads of their own here: the test thread itself holds the store's lock
  // below, so a read done on that thread would wait for a lock it could not release.
  AppStandIn app({"main", "launcher", "floating"}, AppStandIn::Tasks::on_threads);
  auto store = open_store(folder.path());
  app.manage(store);
  app.manage(std::make_shared<clipboard::AppState>());
  capture_text(*store, {.content = "alfa", .at = 100});
  capture_text(*store, {.content = "beta", .at = 200});

  // Guards answers, which reply callbacks may fill from other threads while the test thread reads
  // it.
  std::mutex mutex;
  std::vector<std::string> answers;
  auto record = [&](std::string what) {
    // The label is captured by copy because the parameter is gone once record returns, long before
    // a delayed reply runs. The mutex and the list are captured by reference and must outlive the
    // callbacks.
    return [&, what](Reply reply) {
      std::lock_guard<std::mutex> hold(mutex);
      // A success keeps its JSON after the label, as in "paused false"; a failure is reduced to
      // the word rejected, so the test does not depend on the error text.
      answers.push_back(what + (reply.ok ? " " + reply.value.dump() : " rejected"));
    };
  };
  auto answered = [&] {
    std::lock_guard<std::mutex> hold(mutex);
    // Returns a copy made under the lock, so callers can inspect it while more replies arrive.
    return answers;
  };
  const nlohmann::json list_alfa = {
      {"query", "alf"}, {"filter", "all"}, {"start", nullptr}, {"end", nullptr}};
  const nlohmann::json list_all = {
      {"query", ""}, {"filter", "all"}, {"start", nullptr}, {"end", nullptr}};
  {
    // Stands in for the long cleanup: the reads stay blocked until this lock goes at the closing
    // brace.
    auto held = storage::test_connection(*store).lock();
    // A true result says only that the name was accepted; the answer comes later through the
    // callback.
    ASSERT_TRUE(dispatch(app, "list_items", list_alfa, record("alfa")));
    ASSERT_TRUE(dispatch(app, "get_overview", {{"start", 0}, {"end", 1000}}, record("overview")));
    ASSERT_TRUE(dispatch(app, "get_image", {{"id", "none"}}, record("image")));
    ASSERT_TRUE(dispatch(app, "list_items", list_all, record("all")));
    // A command that needs no store is answered meanwhile.
    ASSERT_TRUE(dispatch(app, "get_paused", nlohmann::json::object(), record("paused")));
    // Checked with no waiting, so get_paused must have answered before its dispatch returned,
    // although it was asked last.
    EXPECT_EQ(answered(), std::vector<std::string>{"paused false"});
    // Gives a read that ignored the lock time to answer; without the pause the next check could
    // pass merely by being early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(answered().size(), 1u);
  }
  ASSERT_TRUE(eventually([&] { return answered().size() == 5; }));
  const auto got = answered();
  // Index 0 is the paused answer, so the reads begin at 1 in the order they were asked. The query
  // "alf" must bring alfa and leave beta out, which also tells this list apart from the unfiltered
  // one at index 4.
  EXPECT_TRUE(got[1].starts_with("alfa [{")) << got[1];
  EXPECT_NE(got[1].find("\"alfa\""), std::string::npos) << got[1];
  EXPECT_EQ(got[1].find("\"beta\""), std::string::npos) << got[1];
  EXPECT_TRUE(got[2].starts_with("overview {")) << got[2];
  // No item has the id "none", so a rejection is the right answer, and it still keeps its place in
  // the order.
  EXPECT_EQ(got[3], "image rejected");
  EXPECT_TRUE(got[4].starts_with("all [{")) << got[4];
  EXPECT_NE(got[4].find("\"beta\""), std::string::npos) << got[4];
}

// An app whose state look-up throws, as a failing part under a command would: every body
// that reads a state meets the throw.
class ThrowingApp : public AppStandIn {
 public:
  explicit ThrowingApp(std::function<void()> fail) : fail_(std::move(fail)) {}

 protected:
  void* find_state(std::type_index) override {
    // Expected to throw; the return below only satisfies the signature.
    fail_();
    return nullptr;
  }

 private:
  std::function<void()> fail_;
};

TEST(DispatcherThrows, ABodyThatThrowsAnswersTheShellsSentence) {
  const std::pair<const char*, std::function<void()>> throws[] = {
      {"a standard exception", [] { throw std::runtime_error("disk on fire"); }},
      {"any other value", [] { throw 7; }},
  };
  // One command of each way of running: on the calling thread, as a task, as a store read.
  for (const auto& [what, fail] : throws) {
    ThrowingApp app(fail);
    for (std::string command : {"get_paused", "storage_report", "list_items"}) {
      SCOPED_TRACE(command + ", " + what);
      // One payload serves all three commands: it holds the text arguments list_items requires,
      // and get_paused ignores it.
      auto reply = call_text(app, command, R"({"query":"","filter":"all"})");
      ASSERT_TRUE(reply);
      EXPECT_FALSE(reply->ok);
      // The literal pins the sentence the user sees, and the next check ties the shell's helper to
      // the same words.
      EXPECT_EQ(reply->value, "Falha interna no comando " + command + ".");
      EXPECT_EQ(reply->value, shell::command_failed_text(command));
    }
  }
}

TEST(CommandTable, IsSortedAndEveryNameIsFound) {
  auto table = command_table();
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(table.empty());
  for (const auto& entry : table) {
    // Compares addresses, not names: the look-up must return this very entry. Two entries with the
    // same name would fail, since one look-up cannot return both, and the table must be a view of
    // the entries find_command searches, not a copy.
    EXPECT_EQ(find_command(entry.name), &entry);
  }
}

}  // namespace
}  // namespace quorvelin::testing
