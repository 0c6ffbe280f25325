/*
 * Chooses the items a cleanup deletes and judges whether free pages justify a compaction; nothing
 * is deleted here. Both planners share the same expiry test, and the one with a quota also keeps a
 * running total of bytes. Neither sorts, so the order of the planned items is the order in which
 * the store hands out its candidates.
 */
#include "retention/cleanup_plan.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "storage/store_hold.hpp"

namespace quorvelin::retention {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

constexpr std::uint64_t kLeastWorthCompacting = 1'000'000;
constexpr std::uint64_t kAlwaysWorthCompacting = 64'000'000;

// Stops at 0: once the total has saturated, the items taken from it can add up to more than it
// holds, and a wrapped value would look like a huge history.
std::uint64_t reduce(std::uint64_t total, std::uint64_t bytes) {
  return bytes > total ? 0 : total - bytes;
}

// The moment before which an item of this limit has expired; an item exactly at it stays.
std::int64_t expiry_cutoff(std::uint32_t days, std::int64_t now) {
  return now - static_cast<std::int64_t>(days) * kSecondsPerDay;
}

// A kind without a limit never expires. With 30 days and now = 10,000,000 the cutoff is 7,408,000:
// activity at 7,407,999 has expired, at 7,408,000 it has not.
bool expired(const CleanupCandidate& candidate, const Policy& policy, std::int64_t now) {
  const auto& limit = candidate.is_image ? policy.image_days : policy.text_days;
  return !candidate.is_protected && limit && candidate.last_activity < expiry_cutoff(*limit, now);
}

}  // namespace

// For a file of 10,000,001 bytes the quarter is 2,500,001. For one of 300,000,000 it would be
// 75,000,000, but 64,000,000 free bytes already suffice.
bool free_space_worth_compacting(std::uint64_t free_bytes, std::uint64_t file_bytes) {
  if (free_bytes < kLeastWorthCompacting) return false;
  return free_bytes >= kAlwaysWorthCompacting ||
         free_bytes >= file_bytes / 4 + (file_bytes % 4 != 0);  // a quarter, rounded up
}

bool compaction_worth_it(storage::StoreHold& held) {
  const auto file_bytes = held.page_bytes();
  // An unknown file size counts as not worth a compaction.
  if (!file_bytes) return false;
  return free_space_worth_compacting(held.reusable_bytes(), *file_bytes);
}

Result<CleanupPlan> compute_cleanup_plan(storage::StoreHold& held, const Policy& policy,
                                         std::int64_t now) {
  auto candidates = held.cleanup_candidates();
  if (!candidates) return fail(candidates.error());

  CleanupPlan plan;
  std::uint64_t total = 0;
  for (const auto& candidate : *candidates) {
    total = saturating_add(total, candidate.bytes);
    if (candidate.is_protected) ++plan.protected_count;
  }

  std::vector<CleanupCandidate> kept;
  kept.reserve(candidates->size());
  // Expired items leave the total before the quota is looked at, so the quota takes only what is
  // still too much after them.
  for (auto& candidate : *candidates) {
    if (expired(candidate, policy, now)) {
      total = reduce(total, candidate.bytes);
      plan.planned.push_back(std::move(candidate));
      ++plan.expired_count;
    } else {
      kept.push_back(std::move(candidate));
    }
  }

  if (policy.max_bytes) {
    for (auto& candidate : kept) {
      // Tested before each item, so a total equal to the quota takes nothing. With 100 bytes left,
      // a quota of 70 and items of 20, 20 and 30, the first two go and 60 remain.
      if (total <= *policy.max_bytes) break;
      if (candidate.is_protected) continue;
      total = reduce(total, candidate.bytes);
      plan.planned.push_back(std::move(candidate));
      ++plan.quota_count;
    }
  }

  plan.retained_bytes = total;
  plan.compact_bytes = held.reusable_bytes();
  return plan;
}

Result<CleanupPlan> compute_cleanup_plan_to_run(storage::StoreHold& held, const Policy& policy,
                                                std::int64_t now) {
  // The quota compares against the bytes of the whole history, so the shorter read below cannot
  // serve it.
  if (policy.max_bytes) return compute_cleanup_plan(held, policy, now);
  CleanupPlan plan;
  // Activity is never earlier than the last capture, so an item captured at or after the
  // later of the two cutoffs cannot have expired under either limit.
  std::optional<std::int64_t> later_cutoff;
  for (const auto& limit : {policy.image_days, policy.text_days}) {
    if (!limit) continue;
    later_cutoff = std::max(later_cutoff.value_or(INT64_MIN), expiry_cutoff(*limit, now));
  }
  if (later_cutoff) {
    auto candidates = held.cleanup_candidates(*later_cutoff);
    if (!candidates) return fail(candidates.error());
    for (auto& candidate : *candidates) {
      // With 7 days for images and 30 for text the read reaches up to the 7-day cutoff, so it also
      // returns texts of 10 days, which must stay.
      if (!expired(candidate, policy, now)) continue;
      plan.planned.push_back(std::move(candidate));
      ++plan.expired_count;
    }
  }
  plan.compact_bytes = held.reusable_bytes();
  return plan;
}

}  // namespace quorvelin::retention
