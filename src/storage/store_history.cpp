#include "storage/store.hpp"

namespace quorvelin::storage {
namespace {

constexpr const char* kListSelect =
    "SELECT i.id,i.kind,i.content,i.source_app,i.source_title,i.favorite,i.pinned,"
    "i.copy_count,i.use_count,i.created_at,i.updated_at,g.ocr_status "
    "FROM items i LEFT JOIN images g ON g.item_id=i.id "
    "WHERE (?1='all' OR i.kind=?1 OR (?1='favorites' AND i.favorite=1) OR "
    "(?1='pinned' AND i.pinned=1)) "
    "AND (?3 IS NULL OR EXISTS (SELECT 1 FROM capture_events e WHERE e.item_id=i.id "
    "AND e.captured_at>=?3 AND e.captured_at<?4))";
constexpr const char* kListSearch =
    " AND i.rowid IN (SELECT rowid FROM search WHERE search MATCH ?2)";
constexpr const char* kListOrder = " ORDER BY i.pinned DESC,i.updated_at DESC LIMIT 300";

const std::string& list_sql(bool with_search) {
  static const std::string plain = std::string(kListSelect) + kListOrder;
  static const std::string searching = std::string(kListSelect) + kListSearch + kListOrder;
  return with_search ? searching : plain;
}

std::string match_text(std::string_view query) {
  std::string match;
  for (const auto& term : quote_search_terms(query)) {
    if (!match.empty()) match += " AND ";
    match += term;
  }
  return match;
}

HistoryItem read_item(const Statement& row) {
  HistoryItem item;
  item.id = row.column_text(0);
  item.kind = row.column_text(1);
  item.content = row.column_text(2);
  item.source_app = row.column_text(3);
  item.source_title = row.column_text(4);
  item.favorite = row.column_int(5) != 0;
  item.pinned = row.column_int(6) != 0;
  item.copy_count = row.column_int(7);
  item.use_count = row.column_int(8);
  item.created_at = row.column_int(9);
  item.updated_at = row.column_int(10);
  item.ocr_status = row.column_optional_text(11);
  return item;
}

}  // namespace

Result<std::vector<HistoryItem>> Store::list_items(std::string_view query, std::string_view filter,
                                                   std::optional<std::int64_t> start,
                                                   std::optional<std::int64_t> end) {
  const std::string match = match_text(query);

  auto guard = conn.lock();
  if (guard.broken()) return fail("Banco indisponível.");
  if (auto index = ensure_search_index(*guard); !index) return fail(index.error());

  Statement stmt = guard->prepare(list_sql(!match.empty()));
  if (!stmt) return fail("Falha ao preparar busca.");
  if (!stmt.bind_text(1, filter) || !stmt.bind_text(2, match) || !stmt.bind_optional(3, start) ||
      !stmt.bind_optional(4, end)) {
    return fail("Falha na busca.");
  }

  std::vector<HistoryItem> items;
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) items.push_back(read_item(stmt));
  if (rc != SQLITE_DONE) return fail("Falha ao ler histórico.");
  return items;
}

}  // namespace quorvelin::storage
