#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "retention/policy.hpp"
#include "support/result.hpp"

namespace quorvelin::storage {
class Connection;
}

namespace quorvelin::retention {

// One item as the cleanup sees it; the four guard values let the deletion leave alone an
// item that changed after it was planned.
struct CleanupCandidate {
  std::string id;
  bool is_image = false;
  bool is_protected = false;       // favorite or pinned
  std::int64_t last_activity = 0;  // max(updated_at, last_used_at or 0)
  std::int64_t updated_at = 0;
  std::int64_t last_used_at = 0;  // 0 when never used
  std::int64_t copy_count = 0;
  std::int64_t use_count = 0;
  std::uint64_t bytes = 0;  // UTF-8 bytes of the content plus the PNG bytes
};

struct CleanupPlan {
  // Expired items first, then those taken for the quota, each group oldest first.
  std::vector<CleanupCandidate> planned;
  std::uint64_t expired_count = 0;
  std::uint64_t quota_count = 0;
  std::uint64_t retained_bytes = 0;  // everything that stays, protected items included
  std::uint64_t protected_count = 0;
  std::uint64_t compact_bytes = 0;  // free database pages when the plan was made
};

// Every item, oldest activity first, then older creation, then id. Sentences:
// "Falha ao consultar armazenamento." / "Falha ao ler armazenamento.". The caller holds the
// store's connection lock.
Result<std::vector<CleanupCandidate>> query_cleanup_candidates(storage::Connection& connection);

// Free pages times page size; 0 when either cannot be read.
std::uint64_t reusable_bytes(storage::Connection& connection);

// Whether free pages are worth a compaction by the automatic cleanup. A compaction
// rewrites the whole file (and, through the log, writes it twice) while the store waits, and
// SQLite reuses free pages for new items anyway; so the automatic cleanup gives them back
// only when they are at least 1,000,000 bytes and either a quarter of the database file or
// 64,000,000 bytes. What it leaves unreclaimed stays under the larger of 1 MB and the
// smaller of a quarter of the file and 64 MB.
bool free_space_worth_compacting(std::uint64_t free_bytes, std::uint64_t file_bytes);

// The same rule on the free pages and the size of the connection's database file.
bool compaction_worth_it(storage::Connection& connection);

// Items past their kind's age limit (an item exactly at the limit stays), then, while the
// history is over the quota, the oldest unprotected ones. `now` in Unix seconds.
Result<CleanupPlan> compute_cleanup_plan(storage::Connection& connection, const Policy& policy,
                                         std::int64_t now);

// The plan of compute_cleanup_plan as far as a cleanup carries it out: the same `planned`,
// `expired_count`, `quota_count` and `compact_bytes`. Without a quota only items captured
// before the later age limit can be planned, and only those are read (through the index on
// updated_at), so a pass that finds little to do reads little; `retained_bytes` and
// `protected_count` are then not measured and stay 0. With a quota it is the whole plan.
Result<CleanupPlan> compute_cleanup_plan_to_run(storage::Connection& connection,
                                                const Policy& policy, std::int64_t now);

// Additions that stop at the largest value instead of wrapping.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace quorvelin::retention
