#include <cstdlib>

#include "shell/app.hpp"
#include "shell/responder_channel.hpp"
#include "support/log.hpp"

namespace quorvelin::shell {

std::string command_not_found_text(const std::string& command) {
  return "Comando não encontrado: " + command + ".";
}

std::string command_unanswered_text(const std::string& command) {
  return "O comando " + command + " terminou sem resposta.";
}

std::string command_failed_text(const std::string& command) {
  return "Falha interna no comando " + command + ".";
}

Responder::Channel::~Channel() {
  if (answered.load()) return;
  try {
    // An exception leaving a destructor would end the program, so a failed delivery is only
    // logged.
    answer(false, command_unanswered_text(command));
  } catch (...) {
    log::warn_exception("shell", "an unanswered command could not be rejected");
  }
}

void Responder::Channel::answer(bool ok, const nlohmann::ordered_json& value) {
  // exchange sets the flag and reads its old value in one step, so two threads answering together
  // deliver once.
  if (answered.exchange(true)) return;
  if (deliver) deliver(ok, value);
}

Responder Responder::to(std::string command,
                        std::function<void(bool ok, const nlohmann::ordered_json& value)> deliver) {
  return Responder(std::make_shared<Channel>(std::move(command), std::move(deliver)));
}

void Responder::resolve(nlohmann::ordered_json value) const {
  if (channel_) channel_->answer(true, value);
}

void Responder::reject(nlohmann::ordered_json value) const {
  if (channel_) channel_->answer(false, value);
}

void Responder::decline() const {
  if (channel_) channel_->answer(false, command_not_found_text(channel_->command));
}

void App::missing_state(const char* type_name) {
  log::warn("shell", "a state was asked for before it was registered", type_name);
  std::abort();
}

}  // namespace quorvelin::shell
