/*
 * Plans a cleanup without carrying it out, sums the plan up for display and stores it under a
 * fresh token. The busy claim comes first, then the store's hold, and both last until the preview
 * is stored. The stored copy keeps the policy beside the plan, so that cleanup_history_blocking
 * can refuse it once the settings differ.
 */
#include "retention/cleanup_preview.hpp"

#include "storage/store.hpp"
#include "support/uuid.hpp"

namespace quorvelin::retention {

Result<CleanupPreview> preview_cleanup_blocking(storage::Store& store, RetentionState& state) {
  auto claim = BusyClaim::take(state.busy);
  if (!claim) return fail(kBusySentence);

  auto held = store.hold(storage::Store::SearchIndex::as_is);
  if (!held) return fail(held.error());
  const Policy policy = load_policy(*held);
  const std::int64_t now = state.clock.wall_seconds();
  // The full plan is needed here: the shorter one leaves retained_bytes and protected_count at 0
  // when there is no quota.
  auto plan = compute_cleanup_plan(*held, policy, now);
  if (!plan) return fail(plan.error());

  CleanupPreview preview;
  preview.token = random_uuid();
  for (const auto& item : plan->planned) {
    ++preview.item_count;
    if (item.is_image) ++preview.image_count;
    preview.content_bytes = saturating_add(preview.content_bytes, item.bytes);
  }
  preview.text_count = preview.item_count - preview.image_count;
  preview.expired_count = plan->expired_count;
  preview.quota_count = plan->quota_count;
  preview.protected_count = plan->protected_count;
  preview.retained_bytes = plan->retained_bytes;
  // The quota pass stops early only once the total fits, so an excess here belongs to protected
  // items. If they hold 120 bytes under a quota of 100, this gives 20.
  if (policy.max_bytes && plan->retained_bytes > *policy.max_bytes) {
    preview.over_limit_bytes = plan->retained_bytes - *policy.max_bytes;
  }
  preview.compact_bytes = plan->compact_bytes;
  // Read from the monotonic clock, so setting the system time neither prolongs nor shortens the
  // preview's life.
  const auto created = state.clock.monotonic();

  // Still under the store's lock, so no cleanup can slip in between plan and preview.
  auto slot = state.preview.lock();
  if (slot.broken()) return fail("Prévia indisponível.");
  *slot = StoredPreview{preview.token, policy, std::move(*plan), created};
  return preview;
}

nlohmann::ordered_json cleanup_preview_to_json(const CleanupPreview& preview) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["token"] = preview.token;
  out["itemCount"] = preview.item_count;
  out["imageCount"] = preview.image_count;
  out["textCount"] = preview.text_count;
  out["contentBytes"] = preview.content_bytes;
  out["expiredCount"] = preview.expired_count;
  out["quotaCount"] = preview.quota_count;
  out["protectedCount"] = preview.protected_count;
  out["retainedBytes"] = preview.retained_bytes;
  out["overLimitBytes"] = preview.over_limit_bytes;
  out["compactBytes"] = preview.compact_bytes;
  return out;
}

std::string serialize_cleanup_preview(const CleanupPreview& preview) {
  return cleanup_preview_to_json(preview).dump();
}

}  // namespace quorvelin::retention
