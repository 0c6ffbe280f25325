#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/command_call.hpp"
#include "shell/app.hpp"

namespace quorvelin {

// One of the program's commands: synchronous ones run on the calling (UI) thread and answer
// before dispatch returns; asynchronous ones run as a task of the async runtime; the store's
// reads for the pages' views run off the UI thread too, one after another in the order asked.
struct CommandEntry {
  enum class Mode { sync, async, store_read };
  std::string_view name;
  Mode mode;
  Reply (*run)(CommandCall& call);
};

// The command table, sorted by name.
std::span<const CommandEntry> command_table();

// The entry whose name equals the text byte for byte; nullptr when there is none.
const CommandEntry* find_command(std::string_view name);

// Runs the named command with its arguments and answers exactly once. Gives false, without
// running or answering anything, when the name is not one of the program's commands.
bool dispatch(shell::App& app, const std::string& name, const nlohmann::json& args,
              std::function<void(Reply)> answer);

// The dispatcher installed into the shell: an unknown name is declined, and the shell
// rejects it with its not-found text.
void invoke_handler(shell::App& app, const std::string& command, const nlohmann::json& args,
                    shell::Responder responder);

}  // namespace quorvelin
