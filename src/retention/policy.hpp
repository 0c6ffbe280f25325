#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace quorvelin::storage {
class Store;
class StoreHold;
}  // namespace quorvelin::storage

namespace quorvelin {
class EventSink;
}

namespace quorvelin::retention {

struct RetentionState;

// How long history items may stay and how much space they may take. An absent day limit
// means that kind never expires by age; an absent quota means no quota.
struct Policy {
  bool automatic = false;
  std::optional<std::uint32_t> image_days = 30;  // JSON "imageDays"
  std::optional<std::uint32_t> text_days = 90;   // JSON "textDays": text, url and code
  std::optional<std::uint64_t> max_bytes;        // JSON "maxBytes"

  bool operator==(const Policy&) const = default;
};

// In force whenever no valid policy is stored.
inline Policy default_policy() {
  return Policy{};
}

enum class PolicyField { automatic, image_days, text_days, max_bytes };

// Compact JSON object with the keys automatic, imageDays, textDays, maxBytes in this order
// and null for an absent value.
std::string serialize_policy(const Policy& policy);
nlohmann::ordered_json policy_to_json(const Policy& policy);

// The JSON readers. Their failures carry the reader's own (English) description, which the
// dispatcher wraps into its invalid-argument text; they are not sentences for the user.
Diagnosed<Policy> read_policy_value(const nlohmann::json& object);
Diagnosed<Policy> read_policy_array(const nlohmann::json& array);
// An object goes to the object reader, an array to the array reader, anything else is a
// type error expecting "struct Policy".
Diagnosed<Policy> read_policy(const nlohmann::json& value);
Diagnosed<PolicyField> policy_field_id(std::string_view key);
// What the readers' type errors say they expected.
std::string policy_expecting();

// Parses stored text: surrounding JSON white space allowed, nothing else after the value,
// and (unlike an already parsed argument) a key given twice is an error.
Diagnosed<Policy> parse_policy_text(std::string_view text);

// Day limits 7, 30, 90 or never; quota absent or 1 MB to 100 GB.
Result<void> validate_policy(const Policy& policy);

// The stored policy, or the default when it is absent, unreadable or not allowed.
Policy load_policy(storage::StoreHold& held);

// Validates and stores the policy, drops any stored cleanup preview and announces
// "storage-changed". Refused while another storage operation runs.
Result<void> save_retention_body(EventSink& events, storage::Store& store, RetentionState& state,
                                 const Policy& policy);

}  // namespace quorvelin::retention
