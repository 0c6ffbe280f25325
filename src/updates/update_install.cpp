#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/event_sink.hpp"
#include "updates/https_client.hpp"
#include "updates/installer_start.hpp"
#include "updates/minisign.hpp"
#include "updates/update_commands.hpp"
#include "updates/update_json.hpp"
#include "updates/update_state.hpp"

namespace quorvelin::updates {
namespace {

constexpr const char* kDownloadFailed =
    "Falha no download ou na assinatura da atualização. Verifique novamente para tentar de novo.";
constexpr const char* kCannotStart =
    "Não foi possível iniciar o instalador. Verifique as atualizações novamente.";

bool signature_holds(const UpdaterSettings& settings, const PendingUpdate& update,
                     const std::vector<std::uint8_t>& bytes) {
  const auto key = decode_public_key_file(settings.public_key);
  return key && minisign_verify(bytes, update.release.signature, *key);
}

// The installer's bytes, verified against the update's signature; none on any failure.
std::optional<std::vector<std::uint8_t>> download(const UpdaterSettings& settings,
                                                  const PendingUpdate& update, EventSink& events) {
  auto client = HttpsClient::create({update.download_timeout, true, settings.ca_file});
  if (!client) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  const auto outcome =
      client->get(update.release.url, "application/octet-stream", settings.max_installer_bytes,
                  [&](std::string_view chunk, std::optional<std::uint64_t> total) {
                    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
                    events.emit_to("main", "update-progress",
                                   serialize_update_progress("downloading", bytes.size(), total));
                    return true;
                  });
  if (outcome.error != HttpsError::none || outcome.reply.status < 200 ||
      outcome.reply.status > 299) {
    return std::nullopt;
  }
  if (!signature_holds(settings, update, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

// Verifies, announces, verifies again and starts the installer; the application is asked to
// exit once it runs.
Result<void> verify_and_launch_installer(const UpdaterSettings& settings,
                                         const PendingUpdate& update,
                                         const std::vector<std::uint8_t>& bytes,
                                         InstallHost& host) {
  if (!signature_holds(settings, update, bytes)) {
    return fail("Assinatura inválida: atualização recusada. Verifique as atualizações novamente.");
  }
  host.events.emit_to("main", "update-progress",
                      serialize_update_progress("installing", bytes.size(), bytes.size()));
  if (!signature_holds(settings, update, bytes)) return fail(kCannotStart);
  auto installer = write_private_installer(bytes, settings.temp_root);
  if (!installer) return fail(kCannotStart);
  if (!start_installer(*installer, settings.installer_arguments)) {
    std::error_code ignored;
    std::filesystem::remove_all(installer->parent_path(), ignored);
    return fail(kCannotStart);
  }
  host.exit(0);
  return success();
}

Result<nlohmann::ordered_json> install_update(UpdateState& state, InstallHost& host) {
  BusyGuard busy(state.busy);
  if (!busy.held()) return fail("Uma operação de atualização já está em andamento.");
  std::optional<PendingUpdate> update;
  {
    auto pending = state.pending.lock();
    if (pending.broken()) return fail("Atualizador indisponível.");
    update.swap(*pending);
  }
  if (!update) return fail("Verifique as atualizações novamente antes de instalar.");

  std::optional<std::vector<std::uint8_t>> bytes;
  if (!host.run_blocking([&] { bytes = download(state.settings, *update, host.events); }) ||
      !bytes) {
    return fail(kDownloadFailed);
  }

  std::optional<Result<void>> launched;
  if (!host.run_blocking([&] {
        launched.emplace(verify_and_launch_installer(state.settings, *update, *bytes, host));
      }) ||
      !launched) {
    return fail("Falha ao executar instalador.");
  }
  if (!*launched) return fail(launched->error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace quorvelin::updates
