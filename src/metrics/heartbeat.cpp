/*
 * Posts the installation's id and version to a fixed https endpoint about once a day while the
 * user has this enabled. A detached thread checks the endpoint, creates one client and then makes
 * a pass at each interval, and the pass decides whether a send is due. The id and the last send
 * time are kept in the store, so the spacing holds across restarts. Passes and the on/off switch
 * take the same lock, so switching off waits for a running request.
 */
#include "metrics/heartbeat.hpp"

#include <charconv>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <curl/curl.h>

#include "metrics/metrics_state.hpp"
#include "storage/store.hpp"
#include "support/log.hpp"
#include "support/uuid.hpp"
#include "updates/https_client.hpp"

namespace quorvelin::metrics {
namespace {

constexpr std::int64_t kDay = 86'400;

// An empty part counts as absent. libcurl allocates the text, so it is freed on every path;
// curl_free accepts null.
bool has_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  const bool present = curl_url_get(url, part, &text, 0) == CURLUE_OK && text && *text;
  curl_free(text);
  return present;
}

// Sleeps for `interval` unless `stop` is asked for meanwhile; true when it was.
bool sleep_or_stop(std::chrono::milliseconds interval, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock<std::mutex> hold(mutex);
  // Nothing notifies the condition: only the timeout or the stop token ends the wait, and the
  // constant predicate keeps a spurious wake-up from cutting it short. For the same reason
  // wait_for itself returns false even on a stop, so the token is asked again.
  return wake.wait_for(hold, stop, interval, [] { return false; }) || stop.stop_requested();
}

}  // namespace

std::optional<std::string> heartbeat_endpoint(std::string_view built_in) {
  const std::string text(built_in);
  // A "?" or "#" anywhere starts a query or a fragment, empty ones included.
  if (text.find_first_of("?#") != std::string::npos) return std::nullopt;
  if (updates::url_scheme(text) != "https") return std::nullopt;
  CURLU* url = curl_url();
  if (!url) return std::nullopt;
  bool configured = false;
  if (curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    configured = has_part(url, CURLUPART_HOST) && !has_part(url, CURLUPART_USER) &&
                 !has_part(url, CURLUPART_PASSWORD);
  }
  curl_url_cleanup(url);
  if (!configured) return std::nullopt;
  return text;
}

// from_chars accepts a minus but no plus, so the sign is taken off by hand and only a minus is put
// back. "+5" gives 5; "-", "5 " and 9223372036854775808, one above the maximum, give none.
std::optional<std::int64_t> parse_seconds(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Read with the sign so that the most negative value fits.
  const std::string signed_text = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  auto [end, error] =
      std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (error != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

// The ordered type keeps the keys as inserted. dump throws on text that is not valid UTF-8, which
// heartbeat_loop catches.
std::string heartbeat_body(const std::string& installation_id, const std::string& version) {
  nlohmann::ordered_json body;
  body["installationId"] = installation_id;
  body["version"] = version;
  return body.dump();
}

bool heartbeat_pass(MetricsState& state, storage::Store& store, updates::HttpsClient& client,
                    const std::string& endpoint) {
  auto hold = state.lock.lock();
  if (hold.broken()) return false;
  const std::int64_t now = state.settings.clock();
  // A missing or malformed time counts as 0, which makes the first send due at once with any
  // present-day clock.
  const std::int64_t last = parse_seconds(store.get_setting("metrics_last_sent")).value_or(0);
  // Being switched off is no reason to end the thread: a later switch-on is noticed at the next
  // pass, without a restart.
  if (store.get_setting("metrics_enabled") != "1") return true;
  // Compared without overflow: a send is due when the clock went back or a day has passed.
  const bool due =
      now < last || static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(last) >=
                        static_cast<std::uint64_t>(kDay);
  if (!due) return true;
  std::string installation_id = store.get_setting("metrics_installation_id");
  // The id is made only when a send is really due, and stored before it is posted, so that an id
  // is never sent and then replaced by another on the next pass.
  if (installation_id.empty()) {
    installation_id = random_uuid();
    if (!store.set_setting("metrics_installation_id", installation_id)) return false;
  }
  const auto outcome =
      client.post_json(endpoint, heartbeat_body(installation_id, state.settings.version));
  // A failed or refused post leaves the old time in place, so the next pass tries again after one
  // interval instead of a day.
  if (outcome.error == updates::HttpsError::none && outcome.reply.status >= 200 &&
      outcome.reply.status <= 299) {
    (void)store.set_setting("metrics_last_sent", std::to_string(now));
  }
  return true;
}

void heartbeat_loop(MetricsState& state, storage::Store& store, std::stop_token stop) {
  try {
    const auto endpoint = heartbeat_endpoint(state.settings.endpoint);
    if (!endpoint) return;
    auto client = updates::HttpsClient::create(
        {state.settings.request_timeout, false, state.settings.ca_file});
    if (!client) return;
    while (!stop.stop_requested()) {
      if (!heartbeat_pass(state, store, *client, *endpoint)) return;
      if (sleep_or_stop(state.settings.interval, stop)) return;
    }
  } catch (...) {
    // The heartbeat reports nothing to the user; an unexpected failure ends it for this run.
    log::warn_exception("metrics", "the heartbeat stopped for this run");
  }
}

Result<void> start_heartbeat(MetricsState& state, storage::Store& store) {
  try {
    // The thread constructor is what can throw here; failures inside the loop are dealt with
    // there.
    std::thread([&state, &store] { heartbeat_loop(state, store); }).detach();
  } catch (const std::system_error&) {
    return fail("Não foi possível iniciar o envio de uso.");
  }
  return success();
}

// Takes no lock, so it answers even while a pass is waiting for its request. A time that is
// missing or malformed is given as null.
nlohmann::ordered_json get_metrics_settings(const MetricsState& state, storage::Store& store) {
  nlohmann::ordered_json out;
  out["enabled"] = store.get_setting("metrics_enabled") == "1";
  out["configured"] = heartbeat_endpoint(state.settings.endpoint).has_value();
  const auto last = parse_seconds(store.get_setting("metrics_last_sent"));
  out["lastSent"] = last ? nlohmann::ordered_json(*last) : nlohmann::ordered_json(nullptr);
  return out;
}

Result<nlohmann::ordered_json> set_metrics_enabled(MetricsState& state, storage::Store& store,
                                                   bool enabled) {
  auto hold = state.lock.lock();
  if (hold.broken()) return fail("Métricas indisponíveis.");
  // Only the preference changes. The id and the last send time stay, so switching off and on again
  // within a day does not cause a second send.
  if (auto saved = store.set_setting("metrics_enabled", enabled ? "1" : "0"); !saved) {
    return fail(saved.error());
  }
  return nlohmann::ordered_json(nullptr);
}

}  // namespace quorvelin::metrics
