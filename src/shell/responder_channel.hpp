#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace quorvelin::shell {

// The shell's own rejection texts (beside command_failed_text in shell/app.hpp).
std::string command_not_found_text(const std::string& command);
std::string command_unanswered_text(const std::string& command);

// Where the one answer of a command call goes. Destroyed unanswered, it rejects the call.
struct Responder::Channel {
  Channel(std::string command,
          std::function<void(bool ok, const nlohmann::ordered_json& value)> deliver)
      : command(std::move(command)), deliver(std::move(deliver)) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  void answer(bool ok, const nlohmann::ordered_json& value);

  std::string command;
  std::function<void(bool ok, const nlohmann::ordered_json& value)> deliver;
  std::atomic<bool> answered{false};
};

}  // namespace quorvelin::shell
