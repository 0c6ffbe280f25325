#include "retention/cleanup_plan.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>

#include "storage/connection.hpp"

namespace quorvelin::retention {
namespace {

const std::string kCandidateColumns =
    "SELECT i.id,i.kind='image',i.favorite=1 OR i.pinned=1,"
    "max(i.updated_at,coalesce(i.last_used_at,0)),i.updated_at,coalesce(i.last_used_at,0),"
    "i.copy_count,i.use_count,length(CAST(i.content AS BLOB))+coalesce(length(g.png),0) "
    "FROM items i LEFT JOIN images g ON g.item_id=i.id ";
const std::string kCandidateOrder = "ORDER BY 4,i.created_at,i.id";

const std::string kCandidatesSql = kCandidateColumns + kCandidateOrder;

// The same rows, only those last captured before ?1, found through items_updated.
const std::string kCandidatesCapturedBeforeSql =
    kCandidateColumns + "WHERE i.updated_at<?1 " + kCandidateOrder;

constexpr std::int64_t kSecondsPerDay = 86'400;

constexpr std::uint64_t kLeastWorthCompacting = 1'000'000;
constexpr std::uint64_t kAlwaysWorthCompacting = 64'000'000;

CleanupCandidate map_cleanup_candidate_row(const storage::Statement& row) {
  CleanupCandidate candidate;
  candidate.id = row.column_text(0);
  candidate.is_image = row.column_int(1) != 0;
  candidate.is_protected = row.column_int(2) != 0;
  candidate.last_activity = row.column_int(3);
  candidate.updated_at = row.column_int(4);
  candidate.last_used_at = row.column_int(5);
  candidate.copy_count = row.column_int(6);
  candidate.use_count = row.column_int(7);
  const std::int64_t bytes = row.column_int(8);
  candidate.bytes = bytes < 0 ? 0 : static_cast<std::uint64_t>(bytes);
  return candidate;
}

// The first column of a one-row pragma.
bool read_pragma(storage::Connection& connection, const char* sql, std::int64_t& out) {
  auto statement = connection.prepare(sql);
  if (!statement || statement.step() != SQLITE_ROW) return false;
  out = statement.column_int(0);
  return true;
}

std::uint64_t reduce(std::uint64_t total, std::uint64_t bytes) {
  return bytes > total ? 0 : total - bytes;
}

Result<std::vector<CleanupCandidate>> read_candidates(storage::Statement& statement) {
  if (!statement) return fail("Falha ao consultar armazenamento.");
  std::vector<CleanupCandidate> candidates;
  for (;;) {
    const int rc = statement.step();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail("Falha ao ler armazenamento.");
    candidates.push_back(map_cleanup_candidate_row(statement));
  }
  return candidates;
}

// The moment before which an item of this limit has expired; an item exactly at it stays.
std::int64_t expiry_cutoff(std::uint32_t days, std::int64_t now) {
  return now - static_cast<std::int64_t>(days) * kSecondsPerDay;
}

bool expired(const CleanupCandidate& candidate, const Policy& policy, std::int64_t now) {
  const auto& limit = candidate.is_image ? policy.image_days : policy.text_days;
  return !candidate.is_protected && limit && candidate.last_activity < expiry_cutoff(*limit, now);
}

}  // namespace

Result<std::vector<CleanupCandidate>> query_cleanup_candidates(storage::Connection& connection) {
  auto statement = connection.prepare(kCandidatesSql);
  return read_candidates(statement);
}

std::uint64_t reusable_bytes(storage::Connection& connection) {
  std::int64_t free_pages = 0;
  std::int64_t page_size = 0;
  if (!read_pragma(connection, "PRAGMA freelist_count", free_pages) ||
      !read_pragma(connection, "PRAGMA page_size", page_size) || free_pages <= 0 ||
      page_size <= 0) {
    return 0;
  }
  const auto pages = static_cast<std::uint64_t>(free_pages);
  const auto size = static_cast<std::uint64_t>(page_size);
  if (pages > UINT64_MAX / size) return UINT64_MAX;
  return pages * size;
}

bool free_space_worth_compacting(std::uint64_t free_bytes, std::uint64_t file_bytes) {
  if (free_bytes < kLeastWorthCompacting) return false;
  return free_bytes >= kAlwaysWorthCompacting ||
         free_bytes >= file_bytes / 4 + (file_bytes % 4 != 0);  // a quarter, rounded up
}

bool compaction_worth_it(storage::Connection& connection) {
  std::int64_t pages = 0;
  std::int64_t page_size = 0;
  if (!read_pragma(connection, "PRAGMA page_count", pages) ||
      !read_pragma(connection, "PRAGMA page_size", page_size) || pages <= 0 || page_size <= 0) {
    return false;
  }
  const auto file_bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  return free_space_worth_compacting(reusable_bytes(connection), file_bytes);
}

Result<CleanupPlan> compute_cleanup_plan(storage::Connection& connection, const Policy& policy,
                                         std::int64_t now) {
  auto candidates = query_cleanup_candidates(connection);
  if (!candidates) return fail(candidates.error());

  CleanupPlan plan;
  std::uint64_t total = 0;
  for (const auto& candidate : *candidates) {
    total = saturating_add(total, candidate.bytes);
    if (candidate.is_protected) ++plan.protected_count;
  }

  std::vector<CleanupCandidate> kept;
  kept.reserve(candidates->size());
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
      if (total <= *policy.max_bytes) break;
      if (candidate.is_protected) continue;
      total = reduce(total, candidate.bytes);
      plan.planned.push_back(std::move(candidate));
      ++plan.quota_count;
    }
  }

  plan.retained_bytes = total;
  plan.compact_bytes = reusable_bytes(connection);
  return plan;
}

Result<CleanupPlan> compute_cleanup_plan_to_run(storage::Connection& connection,
                                                const Policy& policy, std::int64_t now) {
  if (policy.max_bytes) return compute_cleanup_plan(connection, policy, now);
  CleanupPlan plan;
  // Activity is never earlier than the last capture, so an item captured at or after the
  // later of the two cutoffs cannot have expired under either limit.
  std::optional<std::int64_t> later_cutoff;
  for (const auto& limit : {policy.image_days, policy.text_days}) {
    if (!limit) continue;
    later_cutoff = std::max(later_cutoff.value_or(INT64_MIN), expiry_cutoff(*limit, now));
  }
  if (later_cutoff) {
    auto statement = connection.prepare(kCandidatesCapturedBeforeSql);
    if (statement && !statement.bind_int(1, *later_cutoff)) {
      return fail("Falha ao consultar armazenamento.");
    }
    auto candidates = read_candidates(statement);
    if (!candidates) return fail(candidates.error());
    for (auto& candidate : *candidates) {
      if (!expired(candidate, policy, now)) continue;
      plan.planned.push_back(std::move(candidate));
      ++plan.expired_count;
    }
  }
  plan.compact_bytes = reusable_bytes(connection);
  return plan;
}

}  // namespace quorvelin::retention
