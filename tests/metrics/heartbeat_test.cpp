/*
 * Tests a single heartbeat pass, the loop that repeats it, and the settings commands, using a
 * local HTTPS server and a clock the tests move by hand. A pass reads the preference and last send
 * time from the store, makes an installation id if none is stored, posts it, and records the time
 * if the server accepts. Its boolean tells the loop whether to go on, not whether anything was
 * sent: a skipped or failed send still gives true.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <stop_token>
#include <string>
#include <thread>

#include "https_server.hpp"
#include "metrics/heartbeat.hpp"
#include "metrics/metrics_state.hpp"
#include "recording_sink.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"
#include "test_authority.hpp"
#include "updates/https_client.hpp"

namespace quorvelin::metrics {
namespace {

using testing::HttpRequest;
using testing::HttpsServer;
using testing::reply;

constexpr std::int64_t kNow = 1'800'000'000;

class Heartbeat : public testing::StoreTest {
 protected:
  Heartbeat() : server_([](const HttpRequest&) { return reply(204); }) {}

  HeartbeatSettings settings(const HttpsServer& server) {
    HeartbeatSettings s;
    s.endpoint = server.url("/v1/heartbeat");
    s.version = "0.5.2";
    s.request_timeout = std::chrono::seconds(10);
    // The clock reads now_ at each call, so moving now_ forward moves time for states already
    // made. The lambda holds the fixture's address, so the fixture must outlive every state built
    // from these settings.
    s.clock = [this] { return now_.load(); };
    s.ca_file = testing::test_authority().ca_file.string();
    return s;
  }
  std::unique_ptr<MetricsState> make_state() {
    return std::make_unique<MetricsState>(settings(server_));
  }
  std::unique_ptr<updates::HttpsClient> client(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return updates::HttpsClient::create(
        {timeout, false, testing::test_authority().ca_file.string()});
  }
  bool pass(MetricsState& state, updates::HttpsClient& with) {
    return heartbeat_pass(state, *store_, with, state.settings.endpoint);
  }
  void enable() { ASSERT_TRUE(store_->set_setting("metrics_enabled", "1")); }

  // Atomic because the loop test moves the time while another thread reads it.
  std::atomic<std::int64_t> now_{kNow};
  HttpsServer server_;
};

TEST_F(Heartbeat, SendsOnceADayOrWhenTheLastSendLiesInTheFuture) {
  struct Case {
    const char* what;
    std::optional<std::string> last_sent;
    bool sends;
  };
  // A send is due once the last one is at least 86,400 seconds old, so 86,399 is one short. Text
  // that does not parse, such as " 5", counts as never sent, while a leading plus is read as a
  // number, and ten seconds ago is not due. The smallest 64-bit value must count as long ago even
  // though kNow minus it does not fit in 64 bits.
  const Case cases[] = {
      {"never sent", std::nullopt, true},
      {"empty", "", true},
      {"a day minus a second ago", std::to_string(kNow - 86'399), false},
      {"exactly a day ago", std::to_string(kNow - 86'400), true},
      {"an hour ago", std::to_string(kNow - 3'600), false},
      {"just now", std::to_string(kNow), false},
      {"in the future", std::to_string(kNow + 10), true},
      {"not a number", "yesterday", true},
      {"number with blanks", " 5", true},
      {"explicit plus sign, recent", "+" + std::to_string(kNow - 10), false},
      {"far in the past", "-9223372036854775808", true},
  };
  enable();
  auto with = client();
  for (const auto& c : cases) {
    auto state = make_state();
    if (c.last_sent) {
      ASSERT_TRUE(store_->set_setting("metrics_last_sent", *c.last_sent));
    } else {
      // Removes the row itself, as no row and an empty value are separate cases.
      ASSERT_TRUE(test_connection(*store_).lock()->execute(
          "DELETE FROM settings WHERE key='metrics_last_sent'"));
    }
    const auto before = server_.requests().size();
    EXPECT_TRUE(pass(*state, *with)) << c.what;
    EXPECT_EQ(server_.requests().size() - before, c.sends ? 1u : 0u) << c.what;
    // A send replaces the stored value with the current time; a skipped pass leaves the old text
    // untouched, even in its unusual forms.
    EXPECT_EQ(store_->get_setting("metrics_last_sent"),
              c.sends ? std::to_string(kNow) : c.last_sent.value_or(""))
        << c.what;
  }
}

TEST_F(Heartbeat, DisabledSendsNothingAndMakesNoInstallationId) {
  auto state = make_state();
  auto with = client();
  // None of these is the exact text 1, so each pass succeeds without opening a connection or
  // making an id.
  for (const char* value : {"", "0", "true", "01"}) {
    ASSERT_TRUE(store_->set_setting("metrics_enabled", value));
    EXPECT_TRUE(pass(*state, *with)) << value;
  }
  EXPECT_EQ(server_.connections(), 0);
  EXPECT_EQ(store_->get_setting("metrics_installation_id"), "");
}

TEST_F(Heartbeat, PostsTheInstallationIdAndVersionAsCompactJson) {
  enable();
  auto state = make_state();
  auto with = client();
  ASSERT_TRUE(pass(*state, *with));
  const std::string id = store_->get_setting("metrics_installation_id");
  // The form of a random UUID: 4 opens the third group as the version, and 8, 9, a or b opens the
  // fourth as the variant.
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/heartbeat");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"installationId":")" + id + R"(","version":"0.5.2"})");

  // Switched off and on again a day later: the same id goes out.
  ASSERT_TRUE(set_metrics_enabled(*state, *store_, false));
  ASSERT_TRUE(set_metrics_enabled(*state, *store_, true));
  // The first pass stored kNow, so without a day's step this one would not be due.
  now_ += 86'400;
  ASSERT_TRUE(pass(*state, *with));
  requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, requests[0].body);

  // A stored id of any form is sent as it is.
  ASSERT_TRUE(store_->set_setting("metrics_installation_id", "custom \"id\""));
  now_ += 86'400;
  ASSERT_TRUE(pass(*state, *with));
  EXPECT_EQ(server_.requests().back().body,
            R"({"installationId":"custom \"id\"","version":"0.5.2"})");
}

TEST_F(Heartbeat, AFailedSendStaysSilentAndRecordsNothing) {
  enable();
  // 1000 is long past, so a send is due in the first row, and since failures record nothing it
  // stays due for the others.
  ASSERT_TRUE(store_->set_setting("metrics_last_sent", "1000"));
  HttpsServer rogue([](const HttpRequest&) { return reply(204); }, HttpsServer::Certificate::rogue);
  struct Case {
    const char* what;
    testing::HttpResponse response;
    std::chrono::milliseconds timeout;
  };
  // Answers after 10 seconds to a client that waits 300 milliseconds, so the time-out comes first.
  auto silent = reply(204);
  silent.delay = std::chrono::seconds(10);
  const Case cases[] = {
      {"server error", reply(500), std::chrono::seconds(10)},
      {"redirect", reply(301, "", {{"Location", server_.url("/v1/heartbeat")}}),
       std::chrono::seconds(10)},
      {"no reply in time", silent, std::chrono::milliseconds(300)},
  };
  for (const auto& c : cases) {
    server_.set_handler([response = c.response](const HttpRequest&) { return response; });
    const auto before = server_.requests().size();
    auto with = client(c.timeout);
    auto state = make_state();
    EXPECT_TRUE(pass(*state, *with)) << c.what;
    EXPECT_EQ(server_.requests().size() - before, 1u) << c.what;  // a redirect is not followed
    EXPECT_EQ(store_->get_setting("metrics_last_sent"), "1000") << c.what;
  }
  // The rogue certificate is refused while connecting, so that server never sees a request, yet
  // the pass still gives true.
  HeartbeatSettings untrusted = settings(rogue);
  MetricsState rogue_state(untrusted);
  auto with = client();
  EXPECT_TRUE(heartbeat_pass(rogue_state, *store_, *with, untrusted.endpoint));
  EXPECT_TRUE(rogue.requests().empty());
  EXPECT_EQ(store_->get_setting("metrics_last_sent"), "1000");
}

TEST_F(Heartbeat, TheStatusIsTakenWithoutWaitingForTheBody) {
  enable();
  ASSERT_TRUE(store_->set_setting("metrics_last_sent", "1000"));
  // The status and headers at once, the body only after the whole time-out.
  auto late_body = reply(200, "{\"ok\":true}");
  // Twelve seconds is longer than the client's ten: a pass that waited for the body would time out
  // and leave 1000 in place.
  late_body.body_delay = std::chrono::seconds(12);
  server_.set_handler([late_body](const HttpRequest&) { return late_body; });
  auto with = client(std::chrono::seconds(10));
  auto state = make_state();
  ASSERT_TRUE(pass(*state, *with));
  EXPECT_EQ(store_->get_setting("metrics_last_sent"), std::to_string(kNow));

  // A refusal is seen as soon, and records nothing.
  now_ += 86'400;
  auto late_refusal = reply(503, "ocupado");
  late_refusal.body_delay = std::chrono::seconds(12);
  server_.set_handler([late_refusal](const HttpRequest&) { return late_refusal; });
  ASSERT_TRUE(pass(*state, *with));
  EXPECT_EQ(store_->get_setting("metrics_last_sent"), std::to_string(kNow));
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(Heartbeat, APassEndsTheThreadOnABrokenLockOrAnUnstorableId) {
  enable();
  auto with = client();
  auto broken = make_state();
  // This breaks the state's own lock, not the store's; the pass gives false and makes no
  // connection.
  broken->lock.lock().mark_broken();
  EXPECT_FALSE(pass(*broken, *with));

  // The trigger refuses a new row for the id alone, leaving other settings writable. An id that
  // cannot be stored must not go out, as a later pass could not send the same one again.
  ASSERT_TRUE(test_connection(*store_).lock()->execute(
      "CREATE TRIGGER refuse_id BEFORE INSERT ON settings WHEN NEW.key='metrics_installation_id' "
      "BEGIN SELECT RAISE(ABORT,'no'); END"));
  auto state = make_state();
  EXPECT_FALSE(pass(*state, *with));
  EXPECT_EQ(server_.connections(), 0);
  EXPECT_EQ(store_->get_setting("metrics_last_sent"), "");
}

TEST_F(Heartbeat, TheLoopPassesAtOnceThenEveryInterval) {
  enable();
  auto s = settings(server_);
  // At 20 milliseconds the loop passes often, but a pass on the same day is not due; the second
  // request comes once the clock has moved a day.
  s.interval = std::chrono::milliseconds(20);
  MetricsState state(s);
  {
    // Leaving the block asks the loop to stop and joins it, so the pass that sent the second
    // request has finished before the stored time is read.
    std::jthread loop([&](std::stop_token stop) { heartbeat_loop(state, *store_, stop); });
    ASSERT_TRUE(server_.wait_for_requests(1));
    now_ += 86'400;
    ASSERT_TRUE(server_.wait_for_requests(2));
  }
  EXPECT_EQ(store_->get_setting("metrics_last_sent"), std::to_string(kNow + 86'400));

  // Without a usable endpoint the loop ends at once, without a request.
  auto unconfigured = settings(server_);
  // The query makes the address unusable. The loop runs on this thread and is given no stop token,
  // so it must return by itself or the test would hang.
  unconfigured.endpoint = server_.url("/v1/heartbeat?x=1");
  MetricsState idle(unconfigured);
  now_ += 86'400;
  const auto before = server_.requests().size();
  heartbeat_loop(idle, *store_);
  EXPECT_EQ(server_.requests().size(), before);
}

TEST(HeartbeatEndpoint, ConfiguredOnlyAsAPlainHttpsAddress) {
  struct Case {
    const char* url;
    bool configured;
  };
  // Credentials, a query or a fragment rule an address out, even a bare ? with nothing after it,
  // and so do the schemes http and ftp. The case of the scheme does not matter.
  const Case cases[] = {
      {"https://metrics.example/v1/heartbeat", true},
      {"https://metrics.example:8443/v1/heartbeat", true},
      {"HTTPS://metrics.example/v1/heartbeat", true},
      {"http://metrics.example/v1/heartbeat", false},
      {"ftp://metrics.example/v1/heartbeat", false},
      {"https://user@metrics.example/v1/heartbeat", false},
      {"https://:pw@metrics.example/v1/heartbeat", false},
      {"https://metrics.example/v1/heartbeat?x=1", false},
      {"https://metrics.example/v1/heartbeat?", false},
      {"https://metrics.example/v1/heartbeat#a", false},
      {"https://", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    const auto endpoint = heartbeat_endpoint(c.url);
    EXPECT_EQ(endpoint.has_value(), c.configured) << c.url;
    if (endpoint) {
      EXPECT_EQ(*endpoint, c.url);  // the text itself, not a normalised form
    }
  }
}

// The whole signed 64-bit range is accepted, up to 9223372036854775807; one more is refused, not
// wrapped or clamped. Leading zeros stay decimal, and a sign needs digits after it.
TEST(HeartbeatSeconds, SignedDecimalNumbersOnly) {
  EXPECT_EQ(parse_seconds("0"), 0);
  EXPECT_EQ(parse_seconds("-5"), -5);
  EXPECT_EQ(parse_seconds("+7"), 7);
  EXPECT_EQ(parse_seconds("007"), 7);
  EXPECT_EQ(parse_seconds("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parse_seconds("-9223372036854775808"), INT64_MIN);
  for (const char* text : {"", "+", "-", "1.5", " 1", "1 ", "0x10", "9223372036854775808", "--1"}) {
    EXPECT_FALSE(parse_seconds(text)) << '"' << text << '"';
  }
}

TEST_F(Heartbeat, SettingsCommandsReadAndSwitchThePreference) {
  auto state = make_state();
  EXPECT_EQ(get_metrics_settings(*state, *store_).dump(),
            R"({"enabled":false,"configured":true,"lastSent":null})");
  auto on = set_metrics_enabled(*state, *store_, true);
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(on->is_null());
  EXPECT_EQ(store_->get_setting("metrics_enabled"), "1");
  // The stored text is parsed on reading, so -42 comes back as a number, while a missing value and
  // the word below both give null.
  ASSERT_TRUE(store_->set_setting("metrics_last_sent", "-42"));
  EXPECT_EQ(get_metrics_settings(*state, *store_).dump(),
            R"({"enabled":true,"configured":true,"lastSent":-42})");
  ASSERT_TRUE(store_->set_setting("metrics_last_sent", "soon"));
  EXPECT_TRUE(get_metrics_settings(*state, *store_)["lastSent"].is_null());
  ASSERT_TRUE(set_metrics_enabled(*state, *store_, false));
  EXPECT_EQ(store_->get_setting("metrics_enabled"), "0");
  EXPECT_EQ(server_.connections(), 0);  // switching sends nothing

  auto plain = settings(server_);
  plain.endpoint = "http://metrics.example/v1/heartbeat";
  EXPECT_FALSE(get_metrics_settings(MetricsState(plain), *store_)["configured"]);

  // With the state's lock broken the switch is refused and the store is not written, so the 0 from
  // the earlier call stays.
  state->lock.lock().mark_broken();
  auto broken = set_metrics_enabled(*state, *store_, true);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Métricas indisponíveis.");
  EXPECT_EQ(store_->get_setting("metrics_enabled"), "0");
}

}  // namespace
}  // namespace quorvelin::metrics
