#include <algorithm>

#include "storage/search_match.hpp"
#include "storage/store.hpp"

namespace quorvelin::storage {
namespace {

// The list has one meaning and three statements that give it. The plain one walks
// items_list newest first and stops at its 300th row; it serves every list without a search
// text and without a capture range. A search or a range through it would test each item in
// turn while reading its whole row, tens of thousands of rows on a large history, so:
// - a search picks its 300 row ids first from items_list (which holds every column the
//   filter and the order need) and reads the texts of those rows only;
// - a search that most items match (the first letters typed) walks items_list newest first
//   and tests each row's texts as the MATCH would, until it has 300;
// - a range that holds few capture events starts from those events (capture_events_date).
// Items equal in `pinned` and `updated_at` keep the order in which the plain statement and
// the search condition on its own give them: the plain statement walks items_list, the
// search condition follows the index's row numbers. Each statement spells that order out,
// so the 300 rows chosen and their order do not depend on the form used.
constexpr const char* kColumns =
    "SELECT i.id,i.kind,i.content,i.source_app,i.source_title,i.favorite,i.pinned,"
    "i.copy_count,i.use_count,i.created_at,i.updated_at,g.ocr_status "
    "FROM items i LEFT JOIN images g ON g.item_id=i.id ";
constexpr const char* kFilter =
    "(?1='all' OR i.kind=?1 OR (?1='favorites' AND i.favorite=1) OR "
    "(?1='pinned' AND i.pinned=1))";
constexpr const char* kCapturedInRange =
    "(?3 IS NULL OR EXISTS (SELECT 1 FROM capture_events e WHERE e.item_id=i.id "
    "AND e.captured_at>=?3 AND e.captured_at<?4))";
constexpr const char* kCapturedInRangeFromEvents =
    "i.id IN (SELECT item_id FROM capture_events WHERE captured_at>=?3 AND captured_at<?4)";
// The unary plus keeps SQLite from driving the query by the matches: it walks the order.
constexpr const char* kMatches = "+i.rowid IN (SELECT rowid FROM search WHERE search MATCH ?2)";
constexpr const char* kListOrder = "ORDER BY i.pinned DESC,i.updated_at DESC";
constexpr const char* kPlainTies = ",i.kind DESC,i.favorite DESC,i.id DESC";
constexpr const char* kSearchTies = ",i.rowid";
constexpr const char* kLimit = " LIMIT 300";

constexpr const char* kReadFailed = "Falha ao ler histórico.";

// Up to this many capture events in the range, starting from the events is cheaper than
// walking the list: each event costs one item lookup (about 4 us at 100,000 items, so at
// most 20 ms), while the walk may test most items before it has 300 (120 ms for a week in
// mid-year). A range this wide is rare: the pages ask for one day.
constexpr std::int64_t kFewEventsInRange = 5'000;

enum class ListForm { plain, newest_matches, from_events, from_events_matching };

std::string join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (auto part : parts) text += part;
  return text;
}

const std::string& list_sql(ListForm form) {
  static const std::string plain =
      join({kColumns, "WHERE ", kFilter, " AND ", kCapturedInRange, " ", kListOrder, kLimit});
  static const std::string newest_matches =
      join({kColumns, "WHERE i.rowid IN (SELECT i.rowid FROM items i WHERE ", kFilter, " AND ",
            kCapturedInRange, " AND ", kMatches, " ", kListOrder, kSearchTies, kLimit, ") ",
            kListOrder, kSearchTies});
  static const std::string from_events =
      join({kColumns, "WHERE ", kFilter, " AND ", kCapturedInRangeFromEvents, " ", kListOrder,
            kPlainTies, kLimit});
  static const std::string from_events_matching =
      join({kColumns, "WHERE ", kFilter, " AND ", kCapturedInRangeFromEvents, " AND ", kMatches,
            " ", kListOrder, kSearchTies, kLimit});
  switch (form) {
    case ListForm::plain:
      return plain;
    case ListForm::newest_matches:
      return newest_matches;
    case ListForm::from_events:
      return from_events;
    case ListForm::from_events_matching:
      return from_events_matching;
  }
  return plain;
}

// Whether the range holds few capture events; counts no further than the bound. A failure
// answers false: the walk gives the same rows.
bool few_events_in_range(Connection& connection, std::int64_t start,
                         std::optional<std::int64_t> end) {
  Statement count = connection.prepare(
      "SELECT count(*) FROM (SELECT 1 FROM capture_events WHERE captured_at>=?1 AND "
      "captured_at<?2 LIMIT ?3)");
  if (!count.bind_int(1, start) || !count.bind_optional(2, end) ||
      !count.bind_int(3, kFewEventsInRange + 1) || count.step() != SQLITE_ROW) {
    return false;
  }
  return count.column_int(0) <= kFewEventsInRange;
}

ListForm list_form(Connection& connection, bool searching, std::optional<std::int64_t> start,
                   std::optional<std::int64_t> end) {
  if (start && few_events_in_range(connection, *start, end)) {
    return searching ? ListForm::from_events_matching : ListForm::from_events;
  }
  return searching ? ListForm::newest_matches : ListForm::plain;
}

std::string match_text(std::string_view query) {
  std::string match;
  for (const auto& term : quote_search_terms(query)) {
    if (!match.empty()) match += " AND ";
    match += term;
  }
  return match;
}

// A search without a narrow range, in two steps that share one evaluation of the MATCH
// (each term is a prefix, and the index merges every word it covers before it answers):
// the matching row ids first, then their 300 newest. Few matches are looked up one by one;
// many are found by walking the list order until 300 of them have come by. none when a
// step fails; the caller then asks the list's statement, which fails as it should.
constexpr std::size_t kFewMatches = 3'000;
constexpr std::size_t kPage = 300;

std::optional<std::vector<std::int64_t>> matching_rowids(Connection& connection,
                                                         const std::string& match) {
  Statement search = connection.prepare("SELECT rowid FROM search WHERE search MATCH ?1");
  if (!search.bind_text(1, match)) return std::nullopt;
  std::vector<std::int64_t> rowids;
  int rc;
  while ((rc = search.step()) == SQLITE_ROW) rowids.push_back(search.column_int(0));
  if (rc != SQLITE_DONE) return std::nullopt;
  std::sort(rowids.begin(), rowids.end());
  return rowids;
}

std::optional<std::vector<std::int64_t>> newest_of(Connection& connection,
                                                   const std::vector<std::int64_t>& matches,
                                                   std::string_view filter,
                                                   std::optional<std::int64_t> start,
                                                   std::optional<std::int64_t> end) {
  const bool few = matches.size() <= kFewMatches;
  static const std::string by_matches =
      join({"SELECT i.rowid FROM items i WHERE ", kFilter, " AND ", kCapturedInRange,
            " AND i.rowid IN (SELECT value FROM json_each(?5)) ", kListOrder, kSearchTies, kLimit});
  static const std::string walk = join({"SELECT i.rowid FROM items i WHERE ", kFilter, " AND ",
                                        kCapturedInRange, " ", kListOrder, kSearchTies});
  Statement stmt = connection.prepare(few ? by_matches : walk);
  if (!stmt.bind_text(1, filter) || !stmt.bind_optional(3, start) || !stmt.bind_optional(4, end)) {
    return std::nullopt;
  }
  if (few) {
    std::string list = "[";
    for (std::int64_t rowid : matches) {
      if (list.size() > 1) list += ',';
      list += std::to_string(rowid);
    }
    list += ']';
    if (!stmt.bind_text(5, list)) return std::nullopt;
  }
  std::vector<std::int64_t> newest;
  int rc;
  while (newest.size() < kPage && (rc = stmt.step()) == SQLITE_ROW) {
    const std::int64_t rowid = stmt.column_int(0);
    if (few || std::binary_search(matches.begin(), matches.end(), rowid)) newest.push_back(rowid);
  }
  if (newest.size() < kPage && rc != SQLITE_DONE) return std::nullopt;
  return newest;
}

// A search that many items match, typically the first letter or two as the user types, is
// answered by walking the list's order and testing each row's texts the way the MATCH
// would: the index must first merge the rows of every word the prefix covers (80 ms for
// one letter at 100,000 items), while 300 matches among the newest rows come by after a few
// hundred rows (about 5 ms). The walk gives up, and the index answers, after this many rows
// without a page, or earlier once the share of matching rows so far would not fill a page
// within them: a search that few items match costs the index little, and a walked row
// costs about 10 us (its page is read from the file), so a longer walk would lose.
constexpr std::size_t kWalkedRowsAtMost = 1'000;
// A longer prefix covers few words, which the index merges quickly (10 ms for two words at
// 100,000 items); the walk is for the first one or two letters.
constexpr std::size_t kLongestWalkedPrefix = 2;
constexpr std::size_t kWalkedRowsBeforeJudging = 50;

bool walk_will_fill_page(std::size_t walked, std::size_t matched) {
  if (walked > kWalkedRowsAtMost) return false;
  return walked < kWalkedRowsBeforeJudging || matched * kWalkedRowsAtMost >= kPage * walked;
}

std::string_view column_view(const Statement& row, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row.get(), column));
  if (!text) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(row.get(), column))};
}

std::optional<std::vector<std::int64_t>> newest_matching_by_walk(Connection& connection,
                                                                 std::string_view query,
                                                                 std::string_view filter,
                                                                 std::optional<std::int64_t> start,
                                                                 std::optional<std::int64_t> end) {
  auto matcher = SearchMatcher::create(connection, search_pieces(query));
  if (!matcher || matcher->shortest_prefix() > kLongestWalkedPrefix) return std::nullopt;
  // The walk reads no index; when the index cannot answer, the list must fail as the MATCH
  // does, so the index's path runs.
  Statement probe = connection.prepare("SELECT rowid FROM search WHERE search MATCH ?1 LIMIT 1");
  if (!probe.bind_text(1, matcher->whole_first_token())) return std::nullopt;
  if (const int rc = probe.step(); rc != SQLITE_ROW && rc != SQLITE_DONE) return std::nullopt;
  static const std::string walk =
      join({"SELECT i.rowid,i.content,i.source_app,i.source_title FROM items i WHERE ", kFilter,
            " AND ", kCapturedInRange, " ", kListOrder, kSearchTies});
  Statement row = connection.prepare(walk);
  if (!row.bind_text(1, filter) || !row.bind_optional(3, start) || !row.bind_optional(4, end)) {
    return std::nullopt;
  }
  std::vector<std::int64_t> newest;
  std::size_t walked = 0;
  int rc = SQLITE_DONE;
  while (newest.size() < kPage && (rc = row.step()) == SQLITE_ROW) {
    if (!walk_will_fill_page(++walked, newest.size())) return std::nullopt;
    auto found = matcher->matches(column_view(row, 1), column_view(row, 2), column_view(row, 3));
    if (!found) return std::nullopt;
    if (*found) newest.push_back(row.column_int(0));
  }
  if (newest.size() < kPage && rc != SQLITE_DONE) return std::nullopt;
  return newest;
}

// The list's rows by row id, in the order given; none when one cannot be read.
std::optional<std::vector<HistoryItem>> read_rows(Connection& connection,
                                                  const std::vector<std::int64_t>& rowids);

}  // namespace

HistoryItem read_history_item(const Statement& row) {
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

namespace {

std::optional<std::vector<HistoryItem>> read_rows(Connection& connection,
                                                  const std::vector<std::int64_t>& rowids) {
  static const std::string sql = join({kColumns, "WHERE i.rowid=?1"});
  std::vector<HistoryItem> items;
  items.reserve(rowids.size());
  for (std::int64_t rowid : rowids) {
    Statement row = connection.prepare(sql);
    if (!row.bind_int(1, rowid) || row.step() != SQLITE_ROW) return std::nullopt;
    items.push_back(read_history_item(row));
  }
  return items;
}

}  // namespace

Result<std::vector<HistoryItem>> Store::list_items(std::string_view query, std::string_view filter,
                                                   std::optional<std::int64_t> start,
                                                   std::optional<std::int64_t> end) {
  const std::string match = match_text(query);

  auto held = read_hold();
  if (!held) return fail(held.error());
  Connection& connection = held->connection();

  // FTS5 reads the MATCH text only up to a NUL, and a NUL always lies inside a quoted term:
  // the expression read stays open, and the list's statement fails at its first step. The
  // walk tokenizes past the NUL, and a range's few events ask the index only for rows that
  // pass the filter, so either would answer rows or an empty list; none of them runs.
  if (match.find('\0') != std::string::npos) return fail(kReadFailed);

  const ListForm form = list_form(connection, !match.empty(), start, end);
  if (form == ListForm::newest_matches) {
    if (auto newest = newest_matching_by_walk(connection, query, filter, start, end)) {
      if (auto items = read_rows(connection, *newest)) return std::move(*items);
    }
    if (auto matches = matching_rowids(connection, match)) {
      if (auto newest = newest_of(connection, *matches, filter, start, end)) {
        if (auto items = read_rows(connection, *newest)) return std::move(*items);
      }
    }
  }

  Statement stmt = connection.prepare(list_sql(form));
  if (!stmt) return fail("Falha ao preparar busca.");
  if (!stmt.bind_text(1, filter) || !stmt.bind_text(2, match) || !stmt.bind_optional(3, start) ||
      !stmt.bind_optional(4, end)) {
    return fail("Falha na busca.");
  }

  std::vector<HistoryItem> items;
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) items.push_back(read_history_item(stmt));
  if (rc != SQLITE_DONE) return fail(kReadFailed);
  return items;
}

}  // namespace quorvelin::storage
