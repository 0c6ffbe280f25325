#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "retention/policy.hpp"
#include "storage/cleanup_candidate.hpp"
#include "support/result.hpp"
#include "support/saturating_add.hpp"

namespace quorvelin::storage {
class StoreHold;
}

namespace quorvelin::retention {

using storage::CleanupCandidate;

struct CleanupPlan {
  // Expired items first, then those taken for the quota, each group oldest first.
  std::vector<CleanupCandidate> planned;
  std::uint64_t expired_count = 0;
  std::uint64_t quota_count = 0;
  std::uint64_t retained_bytes = 0;  // everything that stays, protected items included
  std::uint64_t protected_count = 0;
  std::uint64_t compact_bytes = 0;  // free database pages when the plan was made
};

// Whether free pages are worth a compaction by the automatic cleanup. A compaction
// rewrites the whole file (and, through the log, writes it twice) while the store waits, and
// SQLite reuses free pages for new items anyway; so the automatic cleanup gives them back
// only when they are at least 1,000,000 bytes and either a quarter of the database file or
// 64,000,000 bytes. What it leaves unreclaimed stays under the larger of 1 MB and the
// smaller of a quarter of the file and 64 MB.
bool free_space_worth_compacting(std::uint64_t free_bytes, std::uint64_t file_bytes);

// The same rule on the free pages and the size of the held database file.
bool compaction_worth_it(storage::StoreHold& held);

// Items past their kind's age limit (an item exactly at the limit stays), then, while the
// history is over the quota, the oldest unprotected ones. `now` in Unix seconds.
Result<CleanupPlan> compute_cleanup_plan(storage::StoreHold& held, const Policy& policy,
                                         std::int64_t now);

// The plan of compute_cleanup_plan as far as a cleanup carries it out: the same `planned`,
// `expired_count`, `quota_count` and `compact_bytes`. Without a quota only items captured
// before the later age limit can be planned, and only those are read (through the index on
// updated_at), so a pass that finds little to do reads little; `retained_bytes` and
// `protected_count` are then not measured and stay 0. With a quota it is the whole plan.
Result<CleanupPlan> compute_cleanup_plan_to_run(storage::StoreHold& held, const Policy& policy,
                                                std::int64_t now);

}  // namespace quorvelin::retention
