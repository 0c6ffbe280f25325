#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "retention/policy.hpp"
#include "shell/app.hpp"
#include "support/result.hpp"

namespace quorvelin {

// The one outcome of a command call: a JSON value, or the rejection value (for the
// program's own failures a Portuguese sentence as a JSON string).
struct Reply {
  bool ok = true;
  nlohmann::ordered_json value;

  static Reply resolved(nlohmann::ordered_json value) { return {true, std::move(value)}; }
  static Reply rejected(nlohmann::ordered_json value) { return {false, std::move(value)}; }
};

// The body's answer: null on success, its sentence on failure.
Reply reply_of(const Result<void>& result);

// The rejection texts of the argument reader. A page sees them only for a call that was
// built wrong (arguments missing or of the wrong JSON type, a state not registered).
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason);
std::string missing_state_text(std::string_view command, std::string_view parameter);

// One command call while its parameters are read. Each reader gives the value or the
// rejection text; the caller stops at the first failure, so later parameters are not read.
class CommandCall {
 public:
  CommandCall(shell::App& app, std::string_view command, const nlohmann::json& args)
      : app_(app), command_(command), args_(args) {}

  shell::App& app() { return app_; }
  std::string_view command() const { return command_; }

  // A managed state; the parameter name ("store", "state") is only used in the rejection.
  template <class T>
  Result<T*> state(std::string_view parameter) {
    T* found = app_.try_state<T>();
    if (!found) return fail(missing_state_text(command_, parameter));
    return found;
  }

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> text_or_null(std::string_view key) const;
  Result<std::int64_t> integer(std::string_view key) const;
  Result<std::optional<std::int64_t>> integer_or_null(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  // The retention policy: an object or an array of its four fields.
  Result<retention::Policy> policy(std::string_view key) const;

 private:
  // The value under the key; nullptr when absent or when the payload is not an object.
  const nlohmann::json* find(std::string_view key) const;
  Failure missing(std::string_view key) const;
  Failure invalid(std::string_view key, std::string_view reason) const;

  shell::App& app_;
  std::string command_;
  const nlohmann::json& args_;
};

// How a JSON value is named in a reader's reason: null, boolean `true`, integer `5`,
// floating point `1.5`, string "x", a sequence, a map, raw bytes.
std::string describe_json(const nlohmann::json& value);

}  // namespace quorvelin
