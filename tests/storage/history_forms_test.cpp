// The history list answers through faster statements than its defining one. This runs the
// defining statement beside the list on one generated history and compares every row in
// order, over searches, filters and capture ranges.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "storage/search_match.hpp"
#include "store_fixture.hpp"

namespace quorvelin::storage {
namespace {

using ::std::nullopt;
using namespace ::std::string_literals;
using testing::capture_text;
using testing::exec;
using testing::query_int;
using testing::StoreFixture;
using testing::TextCapture;

// The list as defined: one statement, the search condition only with a search text.
const std::string kDefiningSelect =
    "SELECT i.id,i.kind,i.content,i.source_app,i.source_title,i.favorite,i.pinned,"
    "i.copy_count,i.use_count,i.created_at,i.updated_at,g.ocr_status FROM items i LEFT JOIN "
    "images g ON g.item_id=i.id WHERE (?1='all' OR i.kind=?1 OR (?1='favorites' AND "
    "i.favorite=1) OR (?1='pinned' AND i.pinned=1)) AND (?3 IS NULL OR EXISTS (SELECT 1 FROM "
    "capture_events e WHERE e.item_id=i.id AND e.captured_at>=?3 AND e.captured_at<?4))";
const std::string kDefiningSearch =
    " AND i.rowid IN (SELECT rowid FROM search WHERE search MATCH ?2)";
const std::string kDefiningOrder = " ORDER BY i.pinned DESC,i.updated_at DESC LIMIT 300";

struct Range {
  std::optional<std::int64_t> start, end;
};

// Every field of every row, in order, as the pages would receive them.
std::string rows_of(const std::vector<HistoryItem>& items) {
  return to_json(items).dump(1);
}

// The list's answer: its rows, or its sentence when it fails.
std::string answer_of(const Result<std::vector<HistoryItem>>& list) {
  return list ? rows_of(*list) : list.error();
}

// The rows, or the list's sentence for a failed step, as the defining statement answers.
std::string defining_list(Store& store, const std::string& query, const std::string& filter,
                          Range range) {
  std::string match;
  for (const auto& term : quote_search_terms(query)) match += (match.empty() ? "" : " AND ") + term;
  auto guard = test_connection(store).lock();
  Statement stmt =
      guard->prepare(kDefiningSelect + (match.empty() ? "" : kDefiningSearch) + kDefiningOrder);
  EXPECT_TRUE(stmt && stmt.bind_text(1, filter) && stmt.bind_text(2, match) &&
              stmt.bind_optional(3, range.start) && stmt.bind_optional(4, range.end));
  std::vector<HistoryItem> items;
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) items.push_back(read_history_item(stmt));
  if (rc != SQLITE_DONE) return "Falha ao ler histórico.";
  return rows_of(items);
}

constexpr std::int64_t kFirstDay = 1'735'689'600;  // 2025-01-01 00:00 UTC
constexpr std::int64_t kDay = 86'400;
constexpr int kDays = 8;

// Eight days of captures, dense enough that one day holds more than a page, on a coarse
// clock (ten-minute steps) so that many items share their `updated_at`; repeats on later
// days, favourites, pinned items, images with and without text, accents and quotation
// marks in the texts, words with the same first letter.
struct GeneratedHistory : StoreFixture {
  GeneratedHistory() {
    const char* words[] = {"mala", "mesa",   "menina", "Música",  "maçã",  "café",   "Café",
                           "cafe", "ação",   "acao",   "über",    "Über",  "relato", "relatório",
                           "casa", "cadeia", "porta",  "\"olá\"", "(sic)", "x\"y",   "OR",
                           "NOT",  "tarefa", "nota",   "mundo",   "dia",   "noite",  "chave"};
    const char* apps[] = {"firefox", "code", "gedit", "mail", "terminal"};
    std::mt19937 random(12345);
    auto pick = [&](int n) { return static_cast<int>(random() % n); };
    auto sentence = [&](int length) {
      std::string text;
      for (int i = 0; i < length; ++i) text += (i ? " " : "") + std::string(words[pick(28)]);
      return text;
    };
    std::vector<std::string> contents;
    auto guard_exec = [&](const std::string& sql) { ASSERT_TRUE(exec(*store, sql)); };
    guard_exec("BEGIN");  // one commit for the whole history
    for (int n = 0; n < 6'000; ++n) {
      // Day 2 gets a third of all captures; the others share the rest.
      int day = pick(3) == 0 ? 2 : pick(kDays);
      std::int64_t at = kFirstDay + day * kDay + pick(144) * 600;
      int roll = pick(100);
      if (roll < 4) {
        std::string text = pick(2) ? sentence(3) : "";
        std::string id = "img-" + std::to_string(n);
        guard_exec(
            "INSERT INTO items(id,kind,content,hash,source_app,source_title,created_at,"
            "updated_at) VALUES('" +
            id + "','image','" + text + "','image:" + id + "','viewer','Foto'," +
            std::to_string(at) + "," + std::to_string(at) +
            ");INSERT INTO images(item_id,png,ocr_status) VALUES('" + id + "',x'00','" +
            (text.empty() ? "empty" : "ready") + "')");
        continue;
      }
      std::string content;
      if (roll < 12 && !contents.empty()) {
        content = contents[pick(static_cast<int>(contents.size()))];  // a repeat
      } else {
        content = sentence(1 + pick(6)) + " " + std::to_string(n % 1'500);
        contents.push_back(content);
      }
      TextCapture capture{.content = content,
                          .at = at,
                          .source_app = apps[pick(5)],
                          .source_title = sentence(2) + " - janela"};
      capture.kind = roll < 20 ? "url" : roll < 26 ? "code" : "text";
      capture_text(*store, capture);
    }
    guard_exec("UPDATE items SET favorite=1 WHERE rowid % 13 = 0");
    guard_exec("UPDATE items SET pinned=1 WHERE rowid % 47 = 0");
    guard_exec("UPDATE items SET use_count=rowid % 5");
    guard_exec("COMMIT");
  }
};

TEST(HistoryForms, EveryListEqualsTheDefiningStatementRowForRow) {
  GeneratedHistory h;
  Store& store = *h.store;
  // What the cases rely on: ties, a day with more than a page, a range with many events.
  ASSERT_GT(query_int(store,
                      "SELECT count(*) FROM items a JOIN items b ON a.rowid<b.rowid AND "
                      "a.updated_at=b.updated_at AND a.pinned=b.pinned"),
            1'000);
  ASSERT_GT(query_int(store,
                      "SELECT count(DISTINCT item_id) FROM capture_events WHERE "
                      "captured_at>=" +
                          std::to_string(kFirstDay + 2 * kDay) + " AND captured_at<" +
                          std::to_string(kFirstDay + 3 * kDay)),
            300);
  // More capture events than the list takes from a range's events: it walks its order.
  ASSERT_GT(query_int(store, "SELECT count(*) FROM capture_events"), 5'000);
  ASSERT_GT(query_int(store, "SELECT count(*) FROM search WHERE search MATCH '\"m\"*'"), 300);
  ASSERT_GT(query_int(store, "SELECT count(*) FROM search WHERE search MATCH '\"ç\"*'"), 300);
  // A word in nearly every title: more matches than the list looks up one by one.
  ASSERT_GT(query_int(store, "SELECT count(*) FROM search WHERE search MATCH 'janela'"), 3'000);

  const std::string queries[] = {
      "", "m", "M", "ma", "mes", "café", "cafe", "CAFÉ", "ação", "acao", "uber", "relat", "relato",
      "casa porta", "m c", "nota 1", "\"olá\"", "\"", "x\"y", "(sic)", "OR", "NOT m", "*", "-",
      "firef", "code mundo", "nada disso", "  m\u00a0\tca  ", "janela", "jan m",
      // One or two letters as the first keys of a search, plain and accented.
      "c", "C", "ç", "Ç", "á", "é", "ü", "r", "n", "d", "x", "m m", "c m", "me mú", "ma\u00e7",
      "jan", "j",
      // A NUL ends the MATCH text where FTS5 reads it, inside a quoted term: the statement
      // fails, whichever the word and however many rows its first letters would find.
      "a\0"s, "c\0"s, "m\0"s, "\0"s, "m\0a"s, "ma\0"s, "m c\0"s, "\0 m"s, "caf\0é"s};
  const std::string filters[] = {"all", "favorites", "pinned", "text",
                                 "url", "code",      "image",  "other"};
  const Range ranges[] = {
      {nullopt, nullopt},
      {kFirstDay, kFirstDay + kDay},                                 // an ordinary day
      {kFirstDay + 2 * kDay, kFirstDay + 3 * kDay},                  // more than a page
      {kFirstDay + 5 * kDay + 3'600, kFirstDay + 5 * kDay + 7'200},  // one hour
      {kFirstDay - kDay, kFirstDay},                                 // before any capture
      {kFirstDay, kFirstDay + kDays * kDay},                         // every capture
      {kFirstDay, kFirstDay + 7 * kDay},             // many captures, some at exactly the end
      {kFirstDay + 3 * kDay, nullopt},               // a start without an end
      {kFirstDay + 4 * kDay, kFirstDay + 3 * kDay},  // an end before the start
      {nullopt, kFirstDay},                          // no start: the end is not looked at
  };
  int nonempty = 0, failed = 0;
  for (const auto& query : queries) {
    for (const auto& filter : filters) {
      for (const auto& range : ranges) {
        auto items = store.list_items(query, filter, range.start, range.end);
        if (items && !items->empty()) ++nonempty;
        if (!items) ++failed;
        ASSERT_EQ(answer_of(items), defining_list(store, query, filter, range))
            << "query [" << query << "] filter " << filter << " range " << range.start.value_or(-1)
            << ".." << range.end.value_or(-1);
      }
    }
  }
  EXPECT_GT(nonempty, 300);  // the comparison is not one of empty lists
  EXPECT_GT(failed, 0);      // nor of successes only
}

// The list tests a row's texts itself where most rows match; over every row of the
// generated history it must agree with the index's MATCH, word by word and phrase by phrase.
TEST(HistoryForms, RowTestAgreesWithTheIndexOnEveryRow) {
  GeneratedHistory h;
  Store& store = *h.store;
  const std::string queries[] = {"m",     "ç",    "Ü",        "ca",        "café",  "acao",
                                 "relat", "x\"y", "(sic)",    "olá",       "OR",    "jan m",
                                 "1",     "15",   "menina 1", "mala mesa", "firef", "Foto"};
  auto guard = test_connection(store).lock();
  for (const auto& query : queries) {
    auto matcher = SearchMatcher::create(*guard, search_pieces(query));
    ASSERT_TRUE(matcher) << query;
    std::string match;
    for (const auto& term : quote_search_terms(query)) {
      match += (match.empty() ? "" : " AND ") + term;
    }
    Statement rows = guard->prepare(
        "SELECT i.content,i.source_app,i.source_title,i.rowid IN (SELECT rowid FROM search WHERE "
        "search MATCH ?1) FROM items i");
    ASSERT_TRUE(rows.bind_text(1, match));
    int matched = 0;
    while (rows.step() == SQLITE_ROW) {
      const bool indexed = rows.column_int(3) != 0;
      matched += indexed;
      ASSERT_EQ(matcher->matches(rows.column_text(0), rows.column_text(1), rows.column_text(2)),
                std::optional<bool>(indexed))
          << "query [" << query << "] row [" << rows.column_text(0) << "] [" << rows.column_text(1)
          << "] [" << rows.column_text(2) << "]";
    }
    EXPECT_GT(matched, 0) << query;
  }
  // A piece without a token is no phrase to test: the index answers it.
  EXPECT_FALSE(SearchMatcher::create(*guard, search_pieces("m -")));
}

// Only bound values reach the statements: a search text that looks like SQL or like the
// full-text syntax finds its words and changes nothing.
TEST(HistoryForms, SearchTextNeverChangesTheStatements) {
  StoreFixture f;
  Store& store = *f.store;
  capture_text(store, {.content = "drop table items", .at = kFirstDay + 10});
  capture_text(store, {.content = "outra coisa", .at = kFirstDay + 20});
  const std::string texts[] = {"drop'; DROP TABLE items; --", "') OR 1=1 --", "?2", "drop*) OR (x",
                               "drop\" OR \"outra"};
  for (const auto& text : texts) {
    for (Range range : {Range{nullopt, nullopt}, Range{kFirstDay, kFirstDay + kDay}}) {
      auto items = store.list_items(text, "all", range.start, range.end);
      ASSERT_TRUE(items) << text;
      EXPECT_EQ(rows_of(*items), defining_list(store, text, "all", range)) << text;
    }
  }
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM items"), 2);
  auto found = store.list_items("drop table", "all", kFirstDay, kFirstDay + kDay);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 1u);
}

}  // namespace
}  // namespace quorvelin::storage
