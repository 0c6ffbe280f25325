/*
 * Checks and converts the JSON arguments of one command call and builds the texts of its
 * rejections. The readers share one path: refuse a binary payload, look the key up, check the
 * type, then return a copy of the value or a Failure that names the command and the key. An absent
 * key is a failure for the plain readers and an empty optional for the _or_null ones. Nothing here
 * alters the arguments, so reading a key twice gives the same result.
 */
#include "main/command_call.hpp"

#include <limits>

namespace quorvelin {

Reply reply_of(const Result<void>& result) {
  if (!result) return Reply::rejected(result.error());
  return Reply::resolved(nullptr);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

// For example, id = 5 sent to get_image gives "invalid args `id` for command `get_image`: invalid
// type: integer `5`, expected a string".
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::string missing_state_text(std::string_view command, std::string_view parameter) {
  return "state not managed for field `" + std::string(parameter) + "` on command `" +
         std::string(command) + "`. You must call `.manage()` before using this command";
}

std::string describe_json(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      // No backticks here, because dump() already adds quotes and escapes. It throws on text that
      // is not valid UTF-8; run_guarded in the dispatcher turns that into a rejection.
      return "string " + value.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
      return "raw bytes";
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "an unreadable value";
}

namespace {

std::string wrong_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

// Raw bytes are not JSON: every JSON argument of such a call fails, the first one ends it.
constexpr std::string_view kRawBytes = "invalid type: raw bytes, expected a JSON object";

}  // namespace

const nlohmann::json* CommandCall::find(std::string_view key) const {
  // A payload such as null or an array has no keys, so every lookup in it counts as absent: text()
  // then reports a missing key and text_or_null() succeeds with an empty optional.
  if (!args_.is_object()) return nullptr;
  auto found = args_.find(key);
  // The pointer refers into args_ and is valid only while the caller's JSON lives; the readers
  // therefore copy the value out.
  return found == args_.end() ? nullptr : &*found;
}

Failure CommandCall::missing(std::string_view key) const {
  return fail(missing_key_text(command_, key));
}

Failure CommandCall::invalid(std::string_view key, std::string_view reason) const {
  return fail(invalid_args_text(command_, key, reason));
}

Result<std::string> CommandCall::text(std::string_view key) const {
  if (args_.is_binary()) return invalid(key, kRawBytes);
  const nlohmann::json* value = find(key);
  if (!value) return missing(key);
  // A key that is present with null ends up here and not in missing(): the reason reads "invalid
  // type: null, expected a string".
  if (!value->is_string()) return invalid(key, wrong_type(*value, "a string"));
  return value->get<std::string>();
}

Result<std::optional<std::string>> CommandCall::text_or_null(std::string_view key) const {
  if (args_.is_binary()) return invalid(key, kRawBytes);
  const nlohmann::json* value = find(key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return invalid(key, wrong_type(*value, "a string or null"));
  return std::optional<std::string>(value->get<std::string>());
}

namespace {

// Only integers written without fraction or exponent that fit in signed 64 bits.
Diagnosed<std::int64_t> read_i64(const nlohmann::json& value) {
  // is_number_integer() is true for unsigned values too, so the second test keeps them out of this
  // branch; otherwise a number above the signed range would be converted unchecked.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return value.get<std::int64_t>();
  }
  if (value.is_number_unsigned()) {
    auto unsigned_value = value.get<std::uint64_t>();
    // The comparison is made in unsigned form, before the cast. 5 passes and is returned as 5;
    // 9223372036854775808, one above the signed maximum, fails as "invalid value".
    if (unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(unsigned_value);
    }
    return diagnose("invalid value: integer `" + value.dump() + "`, expected i64");
  }
  // Reached by floating point numbers and non-numbers: 5.0 is refused although its value is whole.
  return diagnose(wrong_type(value, "i64"));
}

}  // namespace

Result<std::int64_t> CommandCall::integer(std::string_view key) const {
  if (args_.is_binary()) return invalid(key, kRawBytes);
  const nlohmann::json* value = find(key);
  if (!value) return missing(key);
  auto number = read_i64(*value);
  if (!number) return invalid(key, number.error());
  return *number;
}

Result<std::optional<std::int64_t>> CommandCall::integer_or_null(std::string_view key) const {
  if (args_.is_binary()) return invalid(key, kRawBytes);
  const nlohmann::json* value = find(key);
  if (!value || value->is_null()) return std::optional<std::int64_t>();
  auto number = read_i64(*value);
  if (!number) return invalid(key, number.error());
  return std::optional<std::int64_t>(*number);
}

Result<bool> CommandCall::boolean(std::string_view key) const {
  if (args_.is_binary()) return invalid(key, kRawBytes);
  const nlohmann::json* value = find(key);
  if (!value) return missing(key);
  // There is no conversion from other types: 1, 0 and "true" are all refused.
  if (!value->is_boolean()) return invalid(key, wrong_type(*value, "a boolean"));
  return value->get<bool>();
}

Result<retention::Policy> CommandCall::policy(std::string_view key) const {
  if (args_.is_binary()) return invalid(key, kRawBytes);
  const nlohmann::json* value = find(key);
  if (!value) return missing(key);
  // read_policy sees the raw value, whatever its type, and its reason is wrapped with the command
  // and key like any other.
  auto policy = retention::read_policy(*value);
  if (!policy) return invalid(key, policy.error());
  return *policy;
}

}  // namespace quorvelin
