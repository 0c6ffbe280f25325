/*
 * Turns the dispatcher's answer callback into a return value for tests.
 */
#include "dispatch_call.hpp"

#include <stdexcept>

#include "main/dispatcher.hpp"

namespace quorvelin::testing {

std::optional<Reply> call(shell::App& app, const std::string& name, const nlohmann::json& args) {
  std::optional<Reply> reply;
  bool known = dispatch(app, name, args, [&](Reply answer) { reply = std::move(answer); });
  if (!known) return std::nullopt;
  if (!reply) throw std::logic_error("a known command gave no answer");
  return reply;
}

std::optional<Reply> call_text(shell::App& app, const std::string& name, const std::string& args) {
  return call(app, name, nlohmann::json::parse(args));
}

}  // namespace quorvelin::testing
