/*
 * Pins down how the history is read back: how a typed query is cut into quoted search terms, and
 * which items list_items gives, in what order, for a query, a filter and a time range. Past the
 * first test, which needs no store, the tests fill a fresh StoreFixture through capture_text,
 * save_image or plain SQL and look at the items that come back. Captures with a fixed time sort
 * predictably, while save_image stamps the current time and so comes out newest. The last test
 * plays one script on two stores, with and without three indexes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "store_fixture.hpp"

namespace quorvelin::storage {
namespace {

using ::std::nullopt;
using testing::capture_text;
using testing::exec;
using testing::ids_of;
using testing::query_int;
using testing::StoreFixture;
using testing::TextCapture;

// The quotes turn operators such as OR and NEAR into plain text, and the star after the closing
// quote asks for a prefix match. A quote inside a piece is doubled so that it cannot end the
// string early: x"y becomes "x""y"*.
TEST(QuoteSearchTerms, EachWhiteSpaceSeparatedPieceBecomesOneQuotedPrefixTerm) {
  struct Case {
    std::string text;
    std::vector<std::string> terms;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\r\n\v\f", {}},
      {"café", {"\"café\"*"}},
      {"  duas   palavras ", {"\"duas\"*", "\"palavras\"*"}},
      {"x\"y", {"\"x\"\"y\"*"}},
      {"a OR b", {"\"a\"*", "\"OR\"*", "\"b\"*"}},
      {"(x*) NEAR:y", {"\"(x*)\"*", "\"NEAR:y\"*"}},
      // No-break, ideographic, line separator, narrow no-break and NEL all separate.
      {"um\u00a0dois\u3000tres\u2028quatro\u202fcinco\u0085seis",
       {"\"um\"*", "\"dois\"*", "\"tres\"*", "\"quatro\"*", "\"cinco\"*", "\"seis\"*"}},
      // Zero-width space is not white space, nor is an overlong encoding of a blank.
      {"a\u200bb", {"\"a\u200bb\"*"}},
      {"a\xc0\xa0"
       "b",
       {"\"a\xc0\xa0"
        "b\"*"}},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_search_terms(c.text), c.terms) << c.text;
}

// A small history with texts, application names and titles to search in.
struct SearchHistory : StoreFixture {
  std::map<std::string, std::string> id;
  SearchHistory() {
    id["cafe"] = capture_text(
        *store,
        {.content = "Café com leite às 10h", .source_app = "chat", .source_title = "Conversa"});
    id["report"] = capture_text(*store, {.content = "relatório final",
                                         .source_app = "Writer",
                                         .source_title = "Planilha de custos"});
    id["or"] = capture_text(*store, {.content = "either OR neither", .source_app = "terminal"});
    id["quote"] =
        capture_text(*store, {.content = "ele disse \"olá\" (sic) NOT AND", .source_app = "mail"});
    id["url"] = capture_text(
        *store,
        {.content = "https://exemplo.com.br/caminho", .source_app = "browser", .kind = "url"});
  }
  // Returns the sorted short names of the hits, so the expected values depend neither on ids nor
  // on list order. A failed query returns a marker that is no name and cannot pass for an expected
  // empty list.
  std::vector<std::string> search(const std::string& query) {
    auto items = store->list_items(query, "all", nullopt, nullopt);
    EXPECT_TRUE(items) << query << ": " << (items ? "" : items.error());
    if (!items) return {"<failed>"};
    auto ids = ids_of(*items);
    std::vector<std::string> names;
    for (const auto& one : ids) {
      for (const auto& [name, value] : id) {
        if (value == one) names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The pieces of a query may match in different columns, but none may go unmatched. A quote inside
// a piece makes a phrase: olá"disse becomes "olá""disse"*, which asks for olá followed by disse,
// while the text has disse before olá. The piece ele"disse follows the order of the text and
// matches.
TEST(HistorySearch, WordsMatchAsAccentFreeCaseFreePrefixesAndNeverAsOperators) {
  SearchHistory h;
  using Names = std::vector<std::string>;
  // The two blank queries produce no terms and list the whole history. Punctuation does produce a
  // term, and as that term matches nothing, "café ---" finds nothing either.
  const std::pair<std::string, Names> cases[] = {
      {"", {"cafe", "or", "quote", "report", "url"}},
      {"   \t ", {"cafe", "or", "quote", "report", "url"}},
      {"caf", {"cafe"}},
      {"CAFÉ", {"cafe"}},
      {"cafe leite", {"cafe"}},
      {"relatorio writer", {"report"}},  // one word in the text, one in the application
      {"relatório custos", {"report"}},  // one in the text, one in the title
      {"relatório chat", {}},            // both must match
      {"OR", {"or"}},                    // a plain word, not an operator
      {"either OR neither", {"or"}},
      {"NOT", {"quote"}},
      {"AND", {"quote"}},
      {"\"olá\"", {"quote"}},
      {"(sic)", {"quote"}},
      {"olá\"disse", {}},  // a phrase: the tokens must follow in order
      {"ele\"disse", {"quote"}},
      {"exemplo.com", {"url"}},
      {"\"", {}},  // no token: matches nothing, whatever else
      {"-", {}},
      {"café ---", {}},
      {"*", {}},
      {"conversa\u00a0caf", {"cafe"}},
  };
  for (const auto& [query, names] : cases) EXPECT_EQ(h.search(query), names) << query;
}

// Filters are exact, case-sensitive names. An unknown or empty one gives an empty list, not an
// error and not the whole history.
TEST(HistoryFilter, FilterSelectsByKindOrFlag) {
  StoreFixture f;
  Store& store = *f.store;
  std::string text = capture_text(store, {.content = "texto", .at = 10});
  std::string url = capture_text(store, {.content = "www.x.org", .at = 20, .kind = "url"});
  std::string code = capture_text(store, {.content = "const a = 1;", .at = 30, .kind = "code"});
  ASSERT_TRUE(store.save_image({7}, "", "failed", "viewer", "Foto"));
  std::string image = testing::query_text(store, "SELECT id FROM items WHERE kind='image'");
  ASSERT_TRUE(exec(store, "UPDATE items SET favorite=1 WHERE id='" + text + "'"));
  ASSERT_TRUE(exec(store, "UPDATE items SET pinned=1 WHERE id='" + code + "'"));

  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"text", {text}},   {"url", {url}},        {"code", {code}},
      {"image", {image}}, {"favorites", {text}}, {"pinned", {code}},
      {"Text", {}},       {"other", {}},         {"", {}},
  };
  for (const auto& [filter, expected] : cases) {
    auto items = store.list_items("", filter, nullopt, nullopt);
    ASSERT_TRUE(items) << filter;
    EXPECT_EQ(ids_of(*items), expected) << filter;
  }
  // code leads because it is pinned; image follows with the current time, then url at 20 and text
  // at 10. The favorite flag on text does not move it up.
  auto all = store.list_items("", "all", nullopt, nullopt);
  ASSERT_TRUE(all);
  EXPECT_EQ(ids_of(*all), (std::vector<std::string>{code, image, url, text}));
}

// A range selects by capture events, not by the item's latest time: the first case finds twice on
// day one although it was captured again a day later. Order still follows the latest capture, so
// twice, at day2 + 100, comes before at_start, at day2.
TEST(HistoryDays, RangeIsHalfOpenAndAnItemShowsOnEveryDayItWasCaptured) {
  StoreFixture f;
  Store& store = *f.store;
  const std::int64_t day1 = 1'735'000'000, day2 = day1 + 86'400;
  std::string twice = capture_text(store, {.content = "copiado duas vezes", .at = day1 + 100});
  // The same text adds a capture to the existing item, so the history ends up with three items,
  // not four.
  capture_text(store, {.content = "copiado duas vezes", .at = day2 + 100});
  std::string at_start = capture_text(store, {.content = "no início", .at = day2});
  std::string at_end = capture_text(store, {.content = "no fim", .at = day2 + 86'400});

  struct Case {
    std::optional<std::int64_t> start, end;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {day1, day2, {twice}},
      {day2, day2 + 86'400, {twice, at_start}},  // the capture at the end is the next day's
      {day2 + 86'400, day2 + 2 * 86'400, {at_end}},
      {day1 - 86'400, day1, {}},
      {day1, nullopt, {}},                         // a start without an end gives nothing
      {nullopt, day1, {at_end, twice, at_start}},  // no start: the end is not looked at
  };
  for (const auto& c : cases) {
    auto items = store.list_items("", "all", c.start, c.end);
    ASSERT_TRUE(items);
    EXPECT_EQ(ids_of(*items), c.expected) << c.start.value_or(-1) << ".." << c.end.value_or(-1);
  }
  auto searched = store.list_items("duas", "text", day2, day2 + 86'400);
  ASSERT_TRUE(searched);
  EXPECT_EQ(ids_of(*searched), std::vector<std::string>{twice});
}

// 301 items match and the list stops at 300. Pinned items are placed before the cut, so item 0,
// the oldest, survives and item 1, the oldest unpinned one, is left out.
TEST(HistoryList, AtMostThreeHundredItemsPinnedFirstThenNewest) {
  StoreFixture f;
  Store& store = *f.store;
  std::vector<std::string> ids;  // oldest first
  for (int i = 0; i < 301; ++i) {
    ids.push_back(capture_text(store, {.content = "item " + std::to_string(i), .at = 1000 + i}));
  }
  ASSERT_TRUE(
      exec(store, "UPDATE items SET pinned=1 WHERE id IN ('" + ids[0] + "','" + ids[5] + "')"));

  auto items = store.list_items("item", "all", nullopt, nullopt);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 300u);
  std::vector<std::string> expected = {ids[5], ids[0]};
  // Adds 300 down to 2, skipping 5. These 298 ids and the two pinned ones make 300, which ends the
  // loop before i can go below zero.
  for (int i = 300; expected.size() < 300; --i) {
    if (i != 0 && i != 5) expected.push_back(ids[i]);
  }
  EXPECT_EQ(ids_of(*items), expected);
}

TEST(HistoryItemJson, TwelveMembersInOrderWithOcrStatusNullForTexts) {
  StoreFixture f;
  Store& store = *f.store;
  capture_text(
      store,
      {.content = "olá \"mundo\"", .at = 42, .source_app = "chat", .source_title = "Conversa"});
  ASSERT_TRUE(store.save_image({1, 2}, "texto na foto", "ready", "viewer", "Foto"));
  auto items = store.list_items("", "all", nullopt, nullopt);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  const HistoryItem& image = (*items)[0];
  const HistoryItem& text = (*items)[1];
  EXPECT_EQ(image.ocr_status, std::optional<std::string>("ready"));
  EXPECT_EQ(text.ocr_status, std::nullopt);

  auto json = to_json(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "content", "sourceApp", "sourceTitle",
                                            "favorite", "pinned", "copyCount", "useCount",
                                            "createdAt", "updatedAt", "ocrStatus"}));
  // The serialized text also fixes what the key list cannot show: accented letters stay UTF-8,
  // inner quotes are escaped, flags are booleans, and an empty ocr_status is written as null
  // instead of being left out.
  EXPECT_EQ(json.dump(), "{\"id\":\"" + text.id +
                             "\",\"kind\":\"text\",\"content\":\"olá \\\"mundo\\\"\","
                             "\"sourceApp\":\"chat\",\"sourceTitle\":\"Conversa\","
                             "\"favorite\":false,\"pinned\":false,\"copyCount\":1,\"useCount\":0,"
                             "\"createdAt\":42,\"updatedAt\":42,\"ocrStatus\":null}");
  auto list = to_json(*items);
  ASSERT_TRUE(list.is_array());
  EXPECT_EQ(list[0]["ocrStatus"], "ready");
  EXPECT_EQ(list[0]["kind"], "image");

  // Extreme values show that the numbers stay 64-bit integers: a detour through double, exact only
  // up to 2^53, would not return INT64_MAX unchanged.
  HistoryItem big;
  big.copy_count = INT64_MAX;
  big.created_at = INT64_MIN;
  EXPECT_EQ(to_json(big)["copyCount"].get<std::int64_t>(), INT64_MAX);
  EXPECT_EQ(to_json(big)["createdAt"].get<std::int64_t>(), INT64_MIN);
}

// The indexes added for speed (on capture_events by item, on items in list order, on the
// columns of the totals) must change nothing but speed: deletions, day lists, filtered
// lists and the overview answer exactly as without them.
TEST(SpeedIndexes, DeletionsAndListsAnswerAsWithoutThem) {
  // The checks inside are EXPECT because ASSERT macros return without a value, which a lambda
  // returning a pair does not allow.
  auto run = [](bool with_indexes) {
    StoreFixture f;
    Store& store = *f.store;
    if (!with_indexes) {
      EXPECT_TRUE(exec(store,
                       "DROP INDEX capture_events_item; DROP INDEX items_list; "
                       "DROP INDEX items_totals;"));
    }
    std::vector<std::string> ids;
    // 90 captures of 30 texts: i, i + 30 and i + 60 repeat a text, so an item gets three events,
    // 30 hours apart. As 30 is a multiple of 3, the repeats agree on i % 3 and a text keeps its
    // kind.
    for (int i = 0; i < 90; ++i) {
      TextCapture capture{.content = "nota " + std::to_string(i % 30), .at = 10'000 + i * 3'600};
      capture.kind = i % 3 == 0 ? "url" : "text";
      ids.push_back(capture_text(store, capture));
    }
    EXPECT_TRUE(exec(store, "UPDATE items SET pinned=1 WHERE content IN ('nota 4','nota 9')"));
    EXPECT_TRUE(exec(store, "UPDATE items SET favorite=1 WHERE content IN ('nota 5','nota 9')"));
    EXPECT_TRUE(exec(store, "UPDATE items SET use_count=3 WHERE content IN ('nota 2','nota 9')"));
    EXPECT_TRUE(exec(store, "DELETE FROM items WHERE id IN ('" + ids[3] + "','" + ids[7] + "')"));
    // No event is inserted here, yet the final count expects one for this row: adding an item by
    // plain SQL records its capture too.
    EXPECT_TRUE(exec(store,
                     "INSERT INTO items(id,kind,content,hash,created_at,updated_at) "
                     "VALUES('img','image','','image:h',5000,5000)"));
    std::vector<std::vector<std::string>> lists;
    for (std::int64_t start = 0; start < 400'000; start += 86'400) {
      for (const char* filter : {"all", "url", "favorites", "pinned"}) {
        auto items = store.list_items("", filter, start, start + 86'400);
        EXPECT_TRUE(items);
        lists.push_back(ids_of(*items));
      }
    }
    for (const char* filter : {"all", "text", "url", "favorites", "pinned", "image"}) {
      auto items = store.list_items("", filter, nullopt, nullopt);
      EXPECT_TRUE(items);
      lists.push_back(ids_of(*items));
    }
    auto overview = store.overview(0, 400'000);
    EXPECT_TRUE(overview);
    auto totals = to_json(*overview);
    lists.push_back({totals.dump()});
    std::vector<std::string> events;
    // The lock is held to the end of the lambda, so the store is not called again below. rows is
    // declared after guard and therefore destroyed first, while the connection is still locked.
    auto guard = test_connection(store).lock();
    Statement rows = guard->prepare("SELECT item_id,captured_at FROM capture_events ORDER BY id");
    while (rows.step() == SQLITE_ROW) {
      events.push_back(rows.column_text(0) + "@" + rows.column_text(1));
    }
    // Ids differ between the two runs; compare by order of first capture.
    std::map<std::string, std::string> rename;
    // The size is read before the insert and emplace ignores a known key, so nota 0 becomes 0,
    // nota 1 becomes 1, and the repeats change nothing.
    for (const auto& id : ids) rename.emplace(id, std::to_string(rename.size()));
    for (auto& list : lists) {
      for (auto& id : list) id = rename[id];
    }
    for (auto& event : events) {
      auto at = event.find('@');
      event = rename[event.substr(0, at)] + event.substr(at);
    }
    return std::make_pair(lists, events);
  };
  auto with = run(true);
  auto without = run(false);
  EXPECT_EQ(with.first, without.first);
  EXPECT_EQ(with.second, without.second);
  // The two deleted items had three events each; the image has one.
  EXPECT_EQ(with.second.size(), 90u - 6u + 1u);
}

}  // namespace
}  // namespace quorvelin::storage
