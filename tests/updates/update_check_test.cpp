/*
 * Drives the update commands against a scripted server and a store. Tests give the server a
 * handler, call check_update or set_update_source with a state, and then look at the result, the
 * pending update and the busy flag, which both commands use. The handler has to be set before the
 * check that it answers. find_update runs first where a test must show that an earlier find is
 * dropped or kept.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "update_test_support.hpp"
#include "updates/update_commands.hpp"

namespace quorvelin::updates {
namespace {

using testing::HttpRequest;
using testing::HttpsServer;
using testing::reply;

// Shared by network, certificate, status and record failures. Addresses without HTTPS, a busy
// updater and a broken lock have messages of their own.
constexpr const char* kCheckFailed =
    "Não foi possível verificar atualizações. Confira o endereço e sua conexão.";

class UpdateCheck : public testing::UpdateTest {
 protected:
  void serve_record(const std::string& body) {
    // Captures the body by value, because the handler is called after this function has returned.
    server_.set_handler([body](const HttpRequest&) {
      return reply(200, body, {{"Content-Type", "application/json"}});
    });
  }
  bool pending(UpdateState& state) { return state.pending.lock()->has_value(); }
  // Leaves a found update pending.
  void find_update(UpdateState& state) {
    serve_record(record("0.6.0", "https://example.invalid/i", "sig"));
    // A failed ASSERT leaves only this helper; the calling test goes on, already marked as failed.
    ASSERT_TRUE(check_update(state));
    ASSERT_TRUE(pending(state));
  }
};

TEST_F(UpdateCheck, SettingsReportVersionBuiltInEndpointAndAutomaticFlag) {
  auto state = make_state(settings());
  struct Case {
    std::optional<std::string> stored;
    bool automatic;
  };
  // Only a stored "0" turns automatic updates off; even "false" and "00" leave them on. The absent
  // case must come first, since the later ones write to the same store.
  const Case cases[] = {{std::nullopt, true}, {"", true},      {"1", true},
                        {"00", true},         {"false", true}, {"0", false}};
  for (const auto& c : cases) {
    if (c.stored) {
      ASSERT_TRUE(store_->set_setting("automatic_updates", *c.stored));
    }
    const auto reply = get_update_settings(*state, *store_);
    // Comparing the dumped text also checks the order of the keys.
    EXPECT_EQ(reply.dump(), nlohmann::ordered_json({{"version", "0.5.2"},
                                                    {"source", settings().endpoint},
                                                    {"automatic", c.automatic}})
                                .dump())
        << c.stored.value_or("(absent)");
  }
}

TEST_F(UpdateCheck, SavingTheSourceStoresTrimmedTextAndFlagAndDropsThePendingUpdate) {
  auto state = make_state(settings());
  find_update(*state);
  // A source of nothing but blanks is accepted and stored as an empty string.
  auto saved = set_update_source(*store_, *state, "  \t ", false);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->is_null());
  EXPECT_EQ(store_->get_setting("update_source"), "");
  EXPECT_EQ(store_->get_setting("automatic_updates"), "0");
  EXPECT_FALSE(pending(*state));

  ASSERT_TRUE(set_update_source(*store_, *state, " https://mirror.example/u ", true));
  EXPECT_EQ(store_->get_setting("update_source"), "https://mirror.example/u");
  EXPECT_EQ(store_->get_setting("automatic_updates"), "1");
  // Only the built-in endpoint is ever reported or asked.
  EXPECT_EQ(get_update_settings(*state, *store_)["source"], settings().endpoint);
}

TEST_F(UpdateCheck, AnInvalidSourceOrABusyUpdaterSavesNothing) {
  auto state = make_state(settings());
  find_update(*state);
  auto refused = set_update_source(*store_, *state, "http://mirror.example/", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Para atualizações pela internet, use HTTPS.");
  // A refused save must not cost the user the update already found.
  EXPECT_TRUE(pending(*state));

  // Set by hand to play another operation that is still running.
  state->busy = true;
  auto busy = set_update_source(*store_, *state, "", false);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "Uma operação de atualização já está em andamento.");
  // Both refused calls passed false, so a save would have left "0" here; an absent setting reads
  // as "".
  EXPECT_EQ(store_->get_setting("automatic_updates"), "");
  EXPECT_TRUE(state->busy);  // the other operation still holds it
  state->busy = false;
}

TEST_F(UpdateCheck, NoContentMeansNoUpdate) {
  auto state = make_state(settings());
  server_.set_handler([](const HttpRequest&) { return reply(204); });
  auto result = check_update(*state);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->is_null());
  EXPECT_FALSE(pending(*state));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/updates/latest.json");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  // The flag must be free again after a check without a result, or the next check would be
  // refused.
  EXPECT_FALSE(state->busy);
}

TEST_F(UpdateCheck, OnlyAGreaterVersionIsAnUpdate) {
  struct Case {
    const char* version;
    const char* notes;
    std::optional<std::string> expected_notes;  // none: no update
  };
  // The running version is 0.5.2. A build suffix makes 0.5.2+build.7 greater, although plain
  // SemVer precedence ignores it, while 0.5.2-rc.1 comes before 0.5.2 and is no update. Null notes
  // come back as an empty string.
  const Case cases[] = {
      {"0.5.3", "Correções", "Correções"}, {"1.0.0", nullptr, ""},
      {"0.5.2+build.7", "b", "b"},         {"0.5.2", "x", std::nullopt},
      {"0.5.1", "x", std::nullopt},        {"0.5.2-rc.1", "x", std::nullopt},
  };
  for (const auto& c : cases) {
    // A new state for each version, so an update found in one case cannot show up in the next.
    auto state = make_state(settings());
    serve_record(record(c.version, "https://downloads.example/i", "sig", c.notes));
    auto result = check_update(*state);
    ASSERT_TRUE(result) << c.version << ": " << result.error();
    if (c.expected_notes) {
      EXPECT_EQ(
          result->dump(),
          nlohmann::ordered_json({{"version", c.version}, {"notes", *c.expected_notes}}).dump());
      auto slot = state->pending.lock();
      ASSERT_TRUE(slot->has_value()) << c.version;
      EXPECT_EQ((*slot)->release.url, "https://downloads.example/i");
      // The pending update takes the download time limit along from the settings of its check.
      EXPECT_EQ((*slot)->download_timeout, settings().download_timeout);
    } else {
      EXPECT_TRUE(result->is_null()) << c.version;
      EXPECT_FALSE(pending(*state)) << c.version;
    }
  }
}

TEST_F(UpdateCheck, FailedChecksLeaveNothingPending) {
  struct Case {
    const char* what;
    testing::HttpResponse response;
  };
  // The version is greater than ours, so it is the missing entry for this platform that must fail
  // the check.
  const std::string other_platform =
      R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":"https://w/i.exe","signature":"s"}}})";
  // The server error carries a complete record for a greater version: the status alone must be
  // enough to refuse it.
  const Case cases[] = {
      {"malformed record", reply(200, "{\"version\": \"9.0.0\",")},
      {"record that is not an object", reply(200, "[1,2]")},
      {"no entry for this platform", reply(200, other_platform)},
      {"server error", reply(500, record("9.0.0", "https://d/i", "s"))},
      {"not found", reply(404)},
      {"record too long", reply(200, std::string(1'000'001, ' '))},
  };
  for (const auto& c : cases) {
    auto state = make_state(settings());
    // Something has to be pending first; otherwise an empty slot afterwards would not show that
    // the failed check cleared it.
    find_update(*state);
    server_.set_handler([response = c.response](const HttpRequest&) { return response; });
    auto result = check_update(*state);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), kCheckFailed) << c.what;
    EXPECT_FALSE(pending(*state)) << c.what;
    EXPECT_FALSE(state->busy) << c.what;
  }
}

TEST_F(UpdateCheck, AnInstallerAddressMustUseHttps) {
  auto state = make_state(settings());
  find_update(*state);
  // The record arrives over HTTPS and is well formed; only the address inside it is plain HTTP.
  // The message names the installer, not the check.
  serve_record(record("0.9.0", "http://downloads.example/i", "sig"));
  auto result = check_update(*state);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "O instalador da atualização precisa usar HTTPS.");
  EXPECT_FALSE(pending(*state));
}

TEST_F(UpdateCheck, PlainHttpIsNeverSpokenNotEvenAfterARedirect) {
  // Would answer without TLS if asked; it is here to count the connections that reach it.
  HttpsServer plain([](const HttpRequest&) { return reply(200, "{}"); },
                    HttpsServer::Certificate::plain_http);
  auto http_settings = settings();
  http_settings.endpoint = plain.url("/updates/latest.json");
  auto refused = check_update(*make_state(http_settings));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Para atualizações pela internet, use HTTPS.");

  // The handler holds this by reference, so it must outlive the check that follows.
  const std::string target = plain.url("/updates/latest.json");
  server_.set_handler([&](const HttpRequest&) { return reply(302, "", {{"Location", target}}); });
  auto redirected = check_update(*make_state(settings()));
  ASSERT_FALSE(redirected);
  // The endpoint itself is HTTPS, so the refusal comes only during the request and gives the
  // general message.
  EXPECT_EQ(redirected.error(), kCheckFailed);
  // Covers both attempts: neither the plain endpoint nor the redirect led to so much as a
  // connection.
  EXPECT_EQ(plain.connections(), 0);

  // A redirect to another https address is followed.
  server_.set_handler([&](const HttpRequest& request) {
    if (request.target == "/moved") return reply(204);
    return reply(301, "", {{"Location", server_.url("/moved")}});
  });
  auto followed = check_update(*make_state(settings()));
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_TRUE(followed->is_null());
}

TEST_F(UpdateCheck, AServerWithoutATrustedCertificateIsRefused) {
  // Its 204 would count as a successful check without an update, so the failure below can only
  // come from the connection.
  HttpsServer rogue([](const HttpRequest&) { return reply(204); }, HttpsServer::Certificate::rogue);
  auto rogue_settings = settings();
  rogue_settings.endpoint = rogue.url("/updates/latest.json");
  auto result = check_update(*make_state(rogue_settings));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kCheckFailed);
  // No request was received, so the client gave up before sending one.
  EXPECT_TRUE(rogue.requests().empty());
}

TEST_F(UpdateCheck, ASilentServerRunsIntoTheTimeOut) {
  auto slow = settings();
  // 300 ms against an answer held back for 10 s. The answer itself would be a success, so the
  // error comes from the time limit.
  slow.check_timeout = std::chrono::milliseconds(300);
  server_.set_handler([](const HttpRequest&) {
    auto response = reply(204);
    response.delay = std::chrono::seconds(10);
    return response;
  });
  auto result = check_update(*make_state(slow));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kCheckFailed);
}

TEST_F(UpdateCheck, ASecondCheckWhileOneWaitsIsRefusedAtOnce) {
  auto state = make_state(settings());
  server_.set_handler([](const HttpRequest&) {
    auto response = reply(200, record("0.7.0", "https://d/i", "s"));
    // Keeps the first check running long enough for the second to meet it.
    response.delay = std::chrono::milliseconds(500);
    return response;
  });
  auto first = std::async(std::launch::async, [&] { return check_update(*state); });
  // Once the request has arrived, the first check holds the busy flag. Without this wait either
  // check could start first.
  ASSERT_TRUE(server_.wait_for_requests(1));
  auto second = check_update(*state);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Uma operação de atualização já está em andamento.");
  // The refused check must not disturb the running one, which still finds its update and leaves it
  // pending.
  auto done = first.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ((*done)["version"], "0.7.0");
  EXPECT_TRUE(pending(*state));
}

TEST_F(UpdateCheck, ABrokenPendingLockMakesTheUpdaterUnavailable) {
  auto state = make_state(settings());
  // Marks the lock as broken in advance, so that both commands below meet it in that state.
  state->pending.lock().mark_broken();
  auto result = check_update(*state);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Atualizador indisponível.");
  auto saved = set_update_source(*store_, *state, "", true);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Atualizador indisponível.");
  EXPECT_EQ(store_->get_setting("automatic_updates"), "1");  // saved before the lock
  // The check gives up on the broken lock before it asks the server anything.
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace quorvelin::updates
