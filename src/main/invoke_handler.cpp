/*
 * Connects dispatch to the shell's responder, copied into the callback because an asynchronous
 * command may answer after this function has returned.
 */
#include "main/dispatcher.hpp"

namespace quorvelin {

void invoke_handler(shell::App& app, const std::string& command, const nlohmann::json& args,
                    shell::Responder responder) {
  bool known = dispatch(app, command, args, [responder](Reply reply) {
    if (reply.ok) {
      responder.resolve(std::move(reply.value));
    } else {
      responder.reject(std::move(reply.value));
    }
  });
  if (!known) responder.decline();
}

}  // namespace quorvelin
