#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "main/command_call.hpp"
#include "shell/app.hpp"

namespace quorvelin::testing {

// Runs a command through the dispatcher; none when the name was declined.
std::optional<Reply> call(shell::App& app, const std::string& name, const nlohmann::json& args);
std::optional<Reply> call_text(shell::App& app, const std::string& name, const std::string& args);

}  // namespace quorvelin::testing
