#include "retention/cleanup_plan.hpp"

#include <sqlite3.h>

#include "storage/connection.hpp"

namespace quorvelin::retention {
namespace {

constexpr const char* kCandidatesSql =
    "SELECT i.id,i.kind='image',i.favorite=1 OR i.pinned=1,"
    "max(i.updated_at,coalesce(i.last_used_at,0)),i.updated_at,coalesce(i.last_used_at,0),"
    "i.copy_count,i.use_count,length(CAST(i.content AS BLOB))+coalesce(length(g.png),0) "
    "FROM items i LEFT JOIN images g ON g.item_id=i.id ORDER BY 4,i.created_at,i.id";

constexpr std::int64_t kSecondsPerDay = 86'400;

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

}  // namespace

Result<std::vector<CleanupCandidate>> query_cleanup_candidates(storage::Connection& connection) {
  auto statement = connection.prepare(kCandidatesSql);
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
    const auto& limit = candidate.is_image ? policy.image_days : policy.text_days;
    const bool expired =
        !candidate.is_protected && limit &&
        candidate.last_activity < now - static_cast<std::int64_t>(*limit) * kSecondsPerDay;
    if (expired) {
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

}  // namespace quorvelin::retention
