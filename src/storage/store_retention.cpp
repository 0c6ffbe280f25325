/*
 * Reads the figures a storage cleanup needs, without changing the database: item rows with their
 * activity, protection and size, the page counts of the database, and the bytes held in content.
 * The methods belong to StoreHold, so they run on the connection of a lock already held.
 * Candidates come from one of two queries that share their columns and order, and one function
 * maps both.
 */
#include <sqlite3.h>

#include "storage/store.hpp"

namespace quorvelin::storage {
namespace {

// map_cleanup_candidate_row reads these columns by position, so the two must change together. The
// LEFT JOIN keeps items without an image. The cast to BLOB makes length() count bytes, not
// characters: "é" in UTF-8 counts 2.
const std::string kCandidateColumns =
    "SELECT i.id,i.kind='image',i.favorite=1 OR i.pinned=1,"
    "max(i.updated_at,coalesce(i.last_used_at,0)),i.updated_at,coalesce(i.last_used_at,0),"
    "i.copy_count,i.use_count,length(CAST(i.content AS BLOB))+coalesce(length(g.png),0) "
    "FROM items i LEFT JOIN images g ON g.item_id=i.id ";
// Column 4 is the later of last capture and last use, so the longest idle items come first. An
// item updated at 100 and used at 300 sorts after one updated at 200 and never used.
const std::string kCandidateOrder = "ORDER BY 4,i.created_at,i.id";

// Strings in one file are initialised in order of definition, so both parts must stay above this
// line.
const std::string kCandidatesSql = kCandidateColumns + kCandidateOrder;

// The same rows, only those last captured before ?1, found through items_updated.
const std::string kCandidatesCapturedBeforeSql =
    kCandidateColumns + "WHERE i.updated_at<?1 " + kCandidateOrder;

constexpr const char* kContentTotalsSql =
    "SELECT coalesce((SELECT sum(length(CAST(content AS BLOB))) FROM items),0),"
    "coalesce((SELECT sum(length(png)) FROM images),0)";

CleanupCandidate map_cleanup_candidate_row(const Statement& row) {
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
  // Clamped before the cast, because a negative number would become a huge unsigned one.
  candidate.bytes = bytes < 0 ? 0 : static_cast<std::uint64_t>(bytes);
  return candidate;
}

// The first column of a one-row pragma.
bool read_pragma(Connection& connection, const char* sql, std::int64_t& out) {
  auto statement = connection.prepare(sql);
  if (!statement || statement.step() != SQLITE_ROW) return false;
  out = statement.column_int(0);
  return true;
}

}  // namespace

std::optional<std::string> StoreHold::setting_text(std::string_view key) {
  auto statement = connection().prepare("SELECT value FROM settings WHERE key=?1");
  // Only a value stored as text is returned; a missing key, another type or a failure gives
  // nullopt.
  if (!statement || !statement.bind_text(1, key) || statement.step() != SQLITE_ROW ||
      sqlite3_column_type(statement.get(), 0) != SQLITE_TEXT) {
    return std::nullopt;
  }
  return statement.column_text(0);
}

Result<std::vector<CleanupCandidate>> StoreHold::cleanup_candidates(
    std::optional<std::int64_t> captured_before) {
  auto statement =
      connection().prepare(captured_before ? kCandidatesCapturedBeforeSql : kCandidatesSql);
  // Only the query with the cut-off has a parameter to bind.
  if (statement && captured_before && !statement.bind_int(1, *captured_before)) {
    return fail("Falha ao consultar armazenamento.");
  }
  if (!statement) return fail("Falha ao consultar armazenamento.");
  std::vector<CleanupCandidate> candidates;
  for (;;) {
    const int rc = statement.step();
    if (rc == SQLITE_DONE) break;
    // A read that breaks off is a failure, so a partial list is never returned.
    if (rc != SQLITE_ROW) return fail("Falha ao ler armazenamento.");
    candidates.push_back(map_cleanup_candidate_row(statement));
  }
  return candidates;
}

// Free pages times page size: 10 pages of 4096 bytes give 40960. A failed read and an empty free
// list both give 0.
std::uint64_t StoreHold::reusable_bytes() {
  std::int64_t free_pages = 0;
  std::int64_t page_size = 0;
  if (!read_pragma(connection(), "PRAGMA freelist_count", free_pages) ||
      !read_pragma(connection(), "PRAGMA page_size", page_size) || free_pages <= 0 ||
      page_size <= 0) {
    return 0;
  }
  const auto pages = static_cast<std::uint64_t>(free_pages);
  const auto size = static_cast<std::uint64_t>(page_size);
  // Dividing first detects an overflow without causing it.
  if (pages > UINT64_MAX / size) return UINT64_MAX;
  return pages * size;
}

// Counts free pages too. A failure is nullopt, so an unknown size is not taken for zero.
std::optional<std::uint64_t> StoreHold::page_bytes() {
  std::int64_t pages = 0;
  std::int64_t page_size = 0;
  if (!read_pragma(connection(), "PRAGMA page_count", pages) ||
      !read_pragma(connection(), "PRAGMA page_size", page_size) || pages <= 0 || page_size <= 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::optional<ContentTotals> StoreHold::content_totals() {
  auto statement = connection().prepare(kContentTotalsSql);
  if (!statement || statement.step() != SQLITE_ROW) return std::nullopt;
  return ContentTotals{statement.column_int(0), statement.column_int(1)};
}

std::string StoreHold::file_name() {
  const char* name = sqlite3_db_filename(connection().handle(), "main");
  return name ? std::string(name) : std::string();
}

}  // namespace quorvelin::storage
