#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace quorvelin::storage {
class Store;
}
namespace quorvelin::updates {
class HttpsClient;
}

namespace quorvelin::metrics {

struct MetricsState;

// The endpoint text when it is an https address with a host and without user name,
// password, query or fragment; none otherwise.
std::optional<std::string> heartbeat_endpoint(std::string_view built_in);

// A signed 64-bit decimal number: an optional sign and at least one digit, nothing else.
std::optional<std::int64_t> parse_seconds(std::string_view text);

// The posted body, compact: {"installationId":...,"version":...}.
std::string heartbeat_body(const std::string& installation_id, const std::string& version);

// One pass: when enabled and due (the last accepted send at least 86,400 s old, or in the
// future), posts the heartbeat and records the time on a 2xx reply. false when the thread
// must end (the lock is broken, or a new installation id could not be stored).
bool heartbeat_pass(MetricsState& state, storage::Store& store, updates::HttpsClient& client,
                    const std::string& endpoint);

// The thread's body: ends at once without an endpoint or an HTTP client, else one pass at
// once and one every interval, until `stop` (the program never asks). Never throws.
void heartbeat_loop(MetricsState& state, storage::Store& store, std::stop_token stop = {});

// Starts the loop on a detached thread; both must live until the process ends. Fails with a
// sentence when no thread can be made.
Result<void> start_heartbeat(MetricsState& state, storage::Store& store);

// `get_metrics_settings`: {enabled, configured, lastSent}; never fails.
nlohmann::ordered_json get_metrics_settings(const MetricsState& state, storage::Store& store);

// `set_metrics_enabled`: stores the preference under the heartbeat lock; replies null.
Result<nlohmann::ordered_json> set_metrics_enabled(MetricsState& state, storage::Store& store,
                                                   bool enabled);

}  // namespace quorvelin::metrics
