#include <optional>
#include <string>

#include "storage/store.hpp"
#include "updates/https_client.hpp"
#include "updates/minisign.hpp"
#include "updates/update_commands.hpp"
#include "updates/update_json.hpp"
#include "updates/update_source.hpp"
#include "updates/update_state.hpp"

#include "support/unicode_text.hpp"

namespace quorvelin::updates {
namespace {

constexpr const char* kBusy = "Uma operação de atualização já está em andamento.";
constexpr const char* kUnavailable = "Atualizador indisponível.";
constexpr const char* kCheckFailed =
    "Não foi possível verificar atualizações. Confira o endereço e sua conexão.";

// A release record is small; a longer answer is not one.
constexpr std::uint64_t kMaxReleaseRecordBytes = 1'000'000;

// Empties the pending slot; false when its lock was left broken.
bool drop_pending(UpdateState& state) {
  auto pending = state.pending.lock();
  if (pending.broken()) return false;
  pending->reset();
  return true;
}

}  // namespace

nlohmann::ordered_json get_update_settings(const UpdateState& state, storage::Store& store) {
  const bool automatic = store.get_setting("automatic_updates") != "0";
  return serialize_update_settings(state.settings.version, state.settings.endpoint, automatic);
}

Result<nlohmann::ordered_json> set_update_source(storage::Store& store, UpdateState& state,
                                                 std::string_view value, bool automatic) {
  BusyGuard busy(state.busy);
  if (!busy.held()) return fail(kBusy);
  const std::string trimmed(trim_unicode_space(value));
  if (!trimmed.empty()) {
    auto source = validate_update_source(trimmed);
    if (!source) return fail(source.error());
  }
  if (auto saved = store.set_setting("update_source", trimmed); !saved) return fail(saved.error());
  if (auto saved = store.set_setting("automatic_updates", automatic ? "1" : "0"); !saved) {
    return fail(saved.error());
  }
  if (!drop_pending(state)) return fail(kUnavailable);
  return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> check_update(UpdateState& state) {
  BusyGuard busy(state.busy);
  if (!busy.held()) return fail(kBusy);
  if (!drop_pending(state)) return fail(kUnavailable);

  const auto source = validate_update_source(state.settings.endpoint);
  if (!source) return fail(source.error());
  const auto* endpoint = std::get_if<HttpsSource>(&source.value());
  if (!endpoint || !is_https_url(endpoint->url)) return fail("Endereço de atualização inválido.");

  const auto key = decode_public_key_file(state.settings.public_key);
  const auto running = parse_semver(state.settings.version);
  auto client = HttpsClient::create({state.settings.check_timeout, true, state.settings.ca_file});
  if (!key || !running || !client) return fail("Falha ao iniciar atualizador.");

  std::string body;
  const auto outcome = client->get(endpoint->url, "application/json", kMaxReleaseRecordBytes,
                                   [&](std::string_view chunk, std::optional<std::uint64_t>) {
                                     body.append(chunk);
                                     return true;
                                   });
  if (outcome.error != HttpsError::none) return fail(kCheckFailed);
  if (outcome.reply.status == 204) return nlohmann::ordered_json(nullptr);
  if (outcome.reply.status < 200 || outcome.reply.status > 299) return fail(kCheckFailed);
  auto release = parse_release_record(body, platform_keys());
  if (!release) return fail(kCheckFailed);
  const auto scheme = url_scheme(release->url);
  if (!scheme) return fail(kCheckFailed);
  if (compare(release->version, *running) <= 0) return nlohmann::ordered_json(nullptr);
  if (*scheme != "https") return fail("O instalador da atualização precisa usar HTTPS.");

  auto info = serialize_update_info(release->version_text, release->notes.value_or(""));
  PendingUpdate update{std::move(*release), state.settings.download_timeout};
  auto pending = state.pending.lock();
  if (pending.broken()) return fail(kUnavailable);
  *pending = std::move(update);
  return info;
}

Result<nlohmann::ordered_json> check_update(UpdateState& state, const RunBlocking& run_blocking) {
  // The request may take its whole time-out: it waits on the blocking pool, not on a worker.
  std::optional<Result<nlohmann::ordered_json>> outcome;
  if (!run_blocking([&] { outcome.emplace(check_update(state)); }) || !outcome) {
    return fail("Não foi possível verificar atualizações. Confira o endereço e sua conexão.");
  }
  return std::move(*outcome);
}

}  // namespace quorvelin::updates
