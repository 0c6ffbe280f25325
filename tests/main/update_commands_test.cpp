/*
 * Checks, by exact reply text, what the update and metrics commands answer and what they leave in
 * the store. The fixture puts a real store, an update state and a metrics state into one
 * application handle, and a table of calls runs against it, so a row sees the settings written by
 * the rows above it. A separate test without the fixture feeds the build's endpoints and public
 * key to the updater's and heartbeat's own parsers.
 */
#include <gtest/gtest.h>

#include <variant>

#include "app_stand_in.hpp"
#include "dispatch_call.hpp"
#include "main/command_call.hpp"
#include "metrics/heartbeat.hpp"
#include "metrics/metrics_state.hpp"
#include "quorvelin_build_info.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"
#include "updates/minisign.hpp"
#include "updates/update_source.hpp"
#include "updates/update_state.hpp"

namespace quorvelin::testing {
namespace {

// The update and heartbeat commands as the pages reach them through the dispatcher.
class UpdateCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = open_store(folder.path());
    app.manage(store);
    updates::UpdaterSettings updater;
    // Nothing listens on port 1: a check fails at once.
    updater.endpoint = "https://127.0.0.1:1/updates/latest.json";
    updater.public_key = std::string(build::kUpdatePublicKey);
    updater.version = "0.5.2";
    app.manage(std::make_shared<updates::UpdateState>(updater));
    metrics::HeartbeatSettings heartbeat;
    heartbeat.endpoint = "https://127.0.0.1:1/v1/heartbeat";
    heartbeat.version = "0.5.2";
    app.manage(std::make_shared<metrics::MetricsState>(heartbeat));
  }
  // A declined name is recorded as a failure and then turned into a rejected reply, so the calling
  // loop goes on to the remaining rows. ASSERT could not be used here, as it returns without a
  // value.
  Reply run(const char* name, const char* args) {
    auto reply = call_text(app, name, args);
    EXPECT_TRUE(reply) << name;
    return reply.value_or(Reply::rejected("declined"));
  }
  // Members are destroyed in reverse order, so the handle and the store are gone before the folder
  // holding the database is removed.
  TempFolder folder;
  std::shared_ptr<storage::Store> store;
  AppStandIn app;
};

TEST_F(UpdateCommandsTest, ReadTheirArgumentsInOrderAndReplyWithTheBodies) {
  struct Case {
    const char* command;
    const char* args;
    bool ok;
    nlohmann::ordered_json value;  // members in the order the pages receive them
  };
  // The order of the rows matters: both settings are read while the store is fresh, giving
  // automatic true and enabled false, before later rows store the opposite.
  const Case cases[] = {
      {"get_update_settings",
       "{}",
       true,
       {{"version", "0.5.2"},
        {"source", "https://127.0.0.1:1/updates/latest.json"},
        {"automatic", true}}},
      {"set_update_source", R"({"automatic":true})", false,
       missing_key_text("set_update_source", "value")},
      {"set_update_source", R"({"value":"","automatic":"yes"})", false,
       invalid_args_text("set_update_source", "automatic",
                         "invalid type: string \"yes\", expected a boolean")},
      {"set_update_source", R"({"value":" ","automatic":false})", true, nullptr},
      {"get_metrics_settings",
       "{}",
       true,
       {{"enabled", false}, {"configured", true}, {"lastSent", nullptr}}},
      {"set_metrics_enabled", "{}", false, missing_key_text("set_metrics_enabled", "enabled")},
      {"set_metrics_enabled", R"({"enabled":true})", true, nullptr},
      {"check_update", "{}", false,
       "Não foi possível verificar atualizações. Confira o endereço e sua conexão."},
      {"install_update", "{}", false, "Verifique as atualizações novamente antes de instalar."},
  };
  for (const auto& c : cases) {
    const Reply reply = run(c.command, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.command << " " << c.args;
    // Comparing the dumped text also checks member order, since ordered_json keeps the order of
    // insertion.
    EXPECT_EQ(reply.value.dump(), c.value.dump()) << c.command << " " << c.args;
  }
  EXPECT_EQ(store->get_setting("automatic_updates"), "0");
  // The accepted row passed a single space, which is stored as an empty address.
  EXPECT_EQ(store->get_setting("update_source"), "");
  EXPECT_EQ(store->get_setting("metrics_enabled"), "1");
  EXPECT_FALSE(app.exit_code);
}

// The values built into the program pass the checks the updater and heartbeat make.
TEST(BuiltInUpdaterSettings, EndpointsAreHttpsAndTheKeyDecodes) {
  const auto source = updates::validate_update_source(build::kUpdateEndpoint);
  // Stops here on failure, because the next line dereferences the result.
  ASSERT_TRUE(source) << source.error();
  EXPECT_TRUE(std::holds_alternative<updates::HttpsSource>(*source));
  EXPECT_TRUE(std::string_view(build::kUpdateEndpoint).ends_with("/updates/latest.json"));
  EXPECT_TRUE(metrics::heartbeat_endpoint(build::kHeartbeatEndpoint));
  EXPECT_TRUE(std::string_view(build::kHeartbeatEndpoint).ends_with("/v1/heartbeat"));
  EXPECT_TRUE(updates::decode_public_key_file(build::kUpdatePublicKey));
}

}  // namespace
}  // namespace quorvelin::testing
