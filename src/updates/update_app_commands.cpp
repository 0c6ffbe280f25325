#include <optional>

#include "shell/app.hpp"
#include "updates/update_commands.hpp"
#include "updates/update_state.hpp"

namespace quorvelin::updates {

nlohmann::ordered_json get_update_settings(shell::App& app, storage::Store& store) {
  return get_update_settings(app.state<UpdateState>(), store);
}

Result<nlohmann::ordered_json> check_update(shell::App& app) {
  auto& state = app.state<UpdateState>();
  // The request may take its whole time-out: it waits on the blocking pool, not on a worker.
  std::optional<Result<nlohmann::ordered_json>> outcome;
  if (!app.run_blocking([&] { outcome.emplace(check_update(state)); }) || !outcome) {
    return fail("Não foi possível verificar atualizações. Confira o endereço e sua conexão.");
  }
  return std::move(*outcome);
}

Result<nlohmann::ordered_json> install_update(shell::App& app) {
  InstallHost host{app,
                   [&app](std::function<void()> fn) { return app.run_blocking(std::move(fn)); },
                   [&app](int code) { app.exit(code); }};
  return install_update(app.state<UpdateState>(), host);
}

}  // namespace quorvelin::updates
