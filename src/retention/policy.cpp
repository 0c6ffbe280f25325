/*
 * Checks, loads and saves the retention policy, kept as JSON text in one store setting. Saving
 * claims the busy flag, validates, writes the setting and then empties the waiting preview, whose
 * plan was made with an earlier policy. Loading applies the same validation, so text that parses
 * but breaks the limits gives the default.
 */
#include "retention/policy.hpp"

#include "retention/retention_state.hpp"
#include "storage/store.hpp"
#include "support/event_sink.hpp"

namespace quorvelin::retention {
namespace {

// An absent value passes because it means no age limit; 0 is a present value and is refused.
bool allowed_days(const std::optional<std::uint32_t>& days) {
  return !days || *days == 7 || *days == 30 || *days == 90;
}

}  // namespace

Result<void> validate_policy(const Policy& policy) {
  if (!allowed_days(policy.image_days) || !allowed_days(policy.text_days)) {
    return fail("Escolha 7, 30, 90 dias ou nunca.");
  }
  if (policy.max_bytes &&
      (*policy.max_bytes < 1'000'000 || *policy.max_bytes > 100'000'000'000ULL)) {
    return fail("O limite precisa estar entre 1 MB e 100 GB.");
  }
  return success();
}

Policy load_policy(storage::StoreHold& held) {
  const auto stored = held.setting_text("retention_policy");
  if (!stored) return default_policy();
  auto parsed = parse_policy_text(*stored);
  if (!parsed || !validate_policy(*parsed)) return default_policy();
  return *parsed;
}

Result<void> save_retention_body(EventSink& events, storage::Store& store, RetentionState& state,
                                 const Policy& policy) {
  auto claim = BusyClaim::take(state.busy);
  if (!claim) return fail(kBusySentence);
  if (auto valid = validate_policy(policy); !valid) return valid;
  if (auto saved = store.set_setting("retention_policy", serialize_policy(policy)); !saved) {
    return saved;
  }
  {
    // This block ends the preview lock before the event goes out.
    auto preview = state.preview.lock();
    if (preview.broken()) return fail("Prévia indisponível.");
    preview->reset();
  }
  events.emit_all("storage-changed", nullptr);
  return success();
}

}  // namespace quorvelin::retention
