// The two JSON forms of the retention policy and its compact writer.
//
// The readers' error texts follow the wording of common JSON deserialisers ("missing field
// `maxBytes`", "invalid type: string \"7\", expected u32"), since the dispatcher shows them
// inside its own invalid-argument text.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "retention/policy.hpp"

namespace quorvelin::retention {
namespace {

// Same order as the PolicyField enumerators: an index into this table, cast to PolicyField, must
// name the field with that key. The array reader takes its positions from the same order, so
// reordering one without the other would put values into the wrong fields.
constexpr std::array<const char*, 4> kFieldKeys = {"automatic", "imageDays", "textDays",
                                                   "maxBytes"};

std::string quoted_keys() {
  std::string out;
  for (std::size_t i = 0; i < kFieldKeys.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`";
    out += kFieldKeys[i];
    out += "`";
  }
  return out;
}

// How an unexpected JSON value is named in a type error.
template <class Json>
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.template get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // dump() keeps the quotes and escapes of the JSON string, so no quotes are added here.
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    // Left for the library's binary and discarded types, which a successful parse of JSON text
    // does not produce.
    default:
      return "bytes";
  }
}

template <class Json>
Diagnostic invalid_type(const Json& value, const std::string& expected) {
  return diagnose("invalid type: " + describe(value) + ", expected " + expected);
}

template <class Json>
Diagnosed<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.template get<bool>();
}

// null, or a non-negative integer no larger than `max`.
template <class Json>
Diagnosed<std::optional<std::uint64_t>> read_optional_unsigned(const Json& value, std::uint64_t max,
                                                               const std::string& expected) {
  // This is a success that holds an empty optional. Callers test the outer value for an error and
  // the inner one for a limit.
  if (value.is_null()) return std::optional<std::uint64_t>();
  // Must come before the is_number_integer() test, which is true for unsigned values as well; read
  // as int64, a number above 9223372036854775807 would not fit.
  if (value.is_number_unsigned()) {
    auto number = value.template get<std::uint64_t>();
    // With the u32 maximum, 4294967295 is accepted and 4294967296 is refused here, before the
    // caller narrows it.
    if (number > max)
      return diagnose("invalid value: integer `" + value.dump() + "`, expected " + expected);
    return std::optional<std::uint64_t>(number);
  }
  if (value.is_number_integer()) {
    // A signed integer here is negative (non-negative ones parse as unsigned).
    auto number = value.template get<std::int64_t>();
    // The sign is tested first, so the cast only sees non-negative numbers: -1 stops at the first
    // half instead of turning into a huge unsigned value.
    if (number < 0 || static_cast<std::uint64_t>(number) > max) {
      return diagnose("invalid value: integer `" + value.dump() + "`, expected " + expected);
    }
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(number));
  }
  // Strings, booleans and containers end here, and so does 7.0: it is stored as floating point
  // although its value is whole. An integer too large for 64 bits is also parsed as floating point
  // and gets the same type error.
  return invalid_type(value, expected);
}

// Both the object and the array form store their values through here, so types and ranges are the
// same in each. Only what fits the field is checked: 45 days is read without error and is refused
// later by validate_policy.
template <class Json>
Diagnosed<void> read_field(Policy& policy, PolicyField field, const Json& value) {
  switch (field) {
    case PolicyField::automatic: {
      auto flag = read_bool(value);
      if (!flag) return diagnose(flag.error());
      policy.automatic = *flag;
      return {};
    }
    case PolicyField::image_days:
    case PolicyField::text_days: {
      auto days = read_optional_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
      if (!days) return diagnose(days.error());
      std::optional<std::uint32_t> narrowed;
      // Two levels are unwrapped: *days is the optional limit, **days its number. The u32 maximum
      // passed above means the cast loses nothing, and null leaves the limit empty, replacing the
      // default of 30 or 90.
      if (*days) narrowed = static_cast<std::uint32_t>(**days);
      (field == PolicyField::image_days ? policy.image_days : policy.text_days) = narrowed;
      return {};
    }
    case PolicyField::max_bytes: {
      // The maximum is that of the type itself, so only a negative integer can be out of range
      // here; the 1 MB to 100 GB limit belongs to validate_policy.
      auto bytes = read_optional_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
      if (!bytes) return diagnose(bytes.error());
      policy.max_bytes = *bytes;
      return {};
    }
  }
  return {};
}

// A template because it serves both the dispatcher's nlohmann::json and the ordered_json of stored
// text. The first bad entry met ends the reading, so the iteration order decides which error is
// reported: sorted keys for the former, text order for the latter.
template <class Json>
Diagnosed<Policy> read_object(const Json& object) {
  if (!object.is_object()) return invalid_type(object, policy_expecting());
  Policy policy;
  std::array<bool, 4> seen{};
  for (auto it = object.begin(); it != object.end(); ++it) {
    auto field = policy_field_id(it.key());
    if (!field) return diagnose(field.error());
    auto result = read_field(policy, *field, it.value());
    if (!result) return diagnose(result.error());
    seen[static_cast<std::size_t>(*field)] = true;
  }
  // Runs after all entries are read, so an unknown key or a bad value is reported before a missing
  // one. A key with null counts as seen. An object with just automatic and imageDays fails on
  // textDays, the first gap in table order. No default of Policy survives a successful read.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (!seen[i]) return diagnose(std::string("missing field `") + kFieldKeys[i] + "`");
  }
  return policy;
}

// Values are taken by position, so all four must be written, with null for no limit: [true, 7,
// null, 1000000] means automatic, images for 7 days, text without an age limit and a quota of
// 1000000 bytes.
template <class Json>
Diagnosed<Policy> read_array(const Json& array) {
  if (!array.is_array()) return invalid_type(array, policy_expecting());
  const std::size_t count = array.size();
  if (count < kFieldKeys.size()) {
    return diagnose("invalid length " + std::to_string(count) + ", expected " + policy_expecting() +
                    " with 4 elements");
  }
  if (count > kFieldKeys.size()) {
    return diagnose("invalid length " + std::to_string(count) +
                    ", expected fewer elements in array");
  }
  Policy policy;
  for (std::size_t i = 0; i < kFieldKeys.size(); ++i) {
    auto result = read_field(policy, static_cast<PolicyField>(i), array[i]);
    if (!result) return diagnose(result.error());
  }
  return policy;
}

}  // namespace

std::string policy_expecting() {
  return "struct Policy";
}

// Keys must match exactly, including case. The same lookup serves the object reader and the
// duplicate check, so both agree on what a known key is.
Diagnosed<PolicyField> policy_field_id(std::string_view key) {
  for (std::size_t i = 0; i < kFieldKeys.size(); ++i) {
    if (key == kFieldKeys[i]) return static_cast<PolicyField>(i);
  }
  return diagnose("unknown field `" + std::string(key) + "`, expected one of " + quoted_keys());
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the text. Absent limits are written as null rather than left out because read_object requires
// all four keys.
nlohmann::ordered_json policy_to_json(const Policy& policy) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["automatic"] = policy.automatic;
  out["imageDays"] = policy.image_days ? nlohmann::ordered_json(*policy.image_days) : nullptr;
  out["textDays"] = policy.text_days ? nlohmann::ordered_json(*policy.text_days) : nullptr;
  out["maxBytes"] = policy.max_bytes ? nlohmann::ordered_json(*policy.max_bytes) : nullptr;
  return out;
}

// The default policy gives {"automatic":false,"imageDays":30,"textDays":90,"maxBytes":null}.
std::string serialize_policy(const Policy& policy) {
  return policy_to_json(policy).dump();
}

Diagnosed<Policy> read_policy_value(const nlohmann::json& object) {
  return read_object(object);
}

Diagnosed<Policy> read_policy_array(const nlohmann::json& array) {
  return read_array(array);
}

Diagnosed<Policy> read_policy(const nlohmann::json& value) {
  if (value.is_object()) return read_policy_value(value);
  if (value.is_array()) return read_policy_array(value);
  return invalid_type(value, policy_expecting());
}

Diagnosed<Policy> parse_policy_text(std::string_view text) {
  // Only space, tab, line feed and carriage return may come before the value; the JSON
  // library would skip a byte-order mark at the start.
  if (text.starts_with("\xEF\xBB\xBF")) return diagnose("expected value at line 1 column 1");
  // Parsed keeping the order of the keys, so errors come in the order of the text, and
  // watching the top-level keys for one given twice (a parsed object keeps only one).
  std::optional<std::string> duplicate;
  std::array<bool, 4> seen{};
  nlohmann::ordered_json::parser_callback_t watch =
      [&](int depth, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json& parsed) {
        // Keys of the top-level object arrive at depth 1, deeper ones belong to nested values.
        // Only the first repeated key is remembered.
        if (event == nlohmann::ordered_json::parse_event_t::key && depth == 1 && !duplicate) {
          auto field = policy_field_id(parsed.template get<std::string>());
          // An unknown key is passed over here; read_object reports it later.
          if (field) {
            auto& mark = seen[static_cast<std::size_t>(*field)];
            if (mark) duplicate = parsed.template get<std::string>();
            mark = true;
          }
        }
        // Returning false would drop the element from the parsed value.
        return true;
      };
  nlohmann::ordered_json value;
  try {
    value = nlohmann::ordered_json::parse(text.begin(), text.end(), watch);
  } catch (const nlohmann::ordered_json::exception& error) {
    // Malformed text and anything but white space after the value arrive here as exceptions and
    // become an ordinary failure, which load_policy answers with the default policy.
    return diagnose(error.what());
  }
  // Checked before the readers run, so a repeated key is reported ahead of a missing field or a
  // wrong type.
  if (duplicate) return diagnose("duplicate field `" + *duplicate + "`");
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return invalid_type(value, policy_expecting());
}

}  // namespace quorvelin::retention
