#include <gtest/gtest.h>

#include <string>

#include "store_fixture.hpp"

namespace quorvelin::storage {
namespace {

using testing::capture_text;
using testing::exec;
using testing::query_int;
using testing::StoreFixture;

constexpr const char* kDiskSentence =
    "Não foi possível reorganizar a busca. Verifique o espaço livre no disco.";

TEST(Settings, AbsentEmptyAndRewrittenKeys) {
  StoreFixture f;
  Store& store = *f.store;
  EXPECT_EQ(store.get_setting("never_written"), "");

  ASSERT_TRUE(store.set_setting("ignored_apps", ""));
  EXPECT_EQ(store.get_setting("ignored_apps"), "");

  ASSERT_TRUE(store.set_setting("paused", "1"));
  ASSERT_TRUE(store.set_setting("paused", "0"));
  EXPECT_EQ(store.get_setting("paused"), "0");
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM settings WHERE key='paused'"), 1);

  const std::string multiline = "Firefox\r\nTerminal \"raiz\"\n'aspas'; DROP TABLE settings;--";
  ASSERT_TRUE(store.set_setting("ignored_apps", multiline));
  EXPECT_EQ(store.get_setting("ignored_apps"), multiline);

  // Committed at once: another start of the program reads it back.
  f.store.reset();
  f.store = testing::open_store_file(f.db_path);
  EXPECT_EQ(f.store->get_setting("ignored_apps"), multiline);
}

// Empties the full-text index behind the triggers' back, as a VACUUM that renumbers rowids
// leaves it unusable, and marks it for a rebuild.
void spoil_index_and_mark(Store& store) {
  ASSERT_TRUE(exec(store, "INSERT INTO search(search) VALUES('delete-all')"));
  ASSERT_TRUE(store.set_setting("fts_rebuild_pending", "1"));
}

std::size_t found(Store& store, const char* query) {
  auto items = store.list_items(query, "all", std::nullopt, std::nullopt);
  EXPECT_TRUE(items) << items.error();
  return items ? items->size() : 0;
}

// What the index itself finds, after a list (which runs a pending rebuild first). The list
// may answer a search by reading the items' texts, so only the index tells a spoiled index.
std::int64_t indexed(Store& store, const char* query) {
  (void)found(store, query);
  std::string match;
  for (const auto& term : quote_search_terms(query)) match += term;
  return query_int(store, "SELECT count(*) FROM search WHERE search MATCH '" + match + "'");
}

TEST(SearchRebuild, PendingMarkerRebuildsOnceAndIsRemoved) {
  StoreFixture f;
  Store& store = *f.store;
  capture_text(store, {.content = "orçamento da obra"});
  EXPECT_EQ(indexed(store, "orcamento"), 1);

  // With the marker absent nothing is rebuilt: a spoiled index stays spoiled.
  ASSERT_TRUE(exec(store, "INSERT INTO search(search) VALUES('delete-all')"));
  ASSERT_TRUE(store.hold());
  EXPECT_EQ(indexed(store, "orcamento"), 0);

  spoil_index_and_mark(store);
  EXPECT_EQ(indexed(store, "orcamento"), 1);
  EXPECT_EQ(store.get_setting("fts_rebuild_pending"), "");
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM settings"), 0);

  // Removed, so a second call does not rebuild again.
  ASSERT_TRUE(exec(store, "INSERT INTO search(search) VALUES('delete-all')"));
  EXPECT_EQ(indexed(store, "orcamento"), 0);
}

TEST(SearchRebuild, FailingRebuildKeepsTheMarkerAndFailsEveryCallerUntilItSucceeds) {
  StoreFixture f;
  Store& store = *f.store;
  for (int i = 0; i < 300; ++i) {
    capture_text(store, {.content = "linha " + std::to_string(i) + " do relatório trimestral " +
                                    std::string(200, static_cast<char>('a' + i % 26)),
                         .at = 1'700'000'000 + i});
  }
  spoil_index_and_mark(store);
  // A full disk: the file may not grow beyond its present size, and the rebuilt index needs
  // pages that the emptied one gave back.
  ASSERT_TRUE(exec(store, "VACUUM"));
  std::int64_t pages = query_int(store, "PRAGMA page_count");
  ASSERT_EQ(query_int(store, "PRAGMA max_page_count=" + std::to_string(pages)), pages);

  for (int attempt = 0; attempt < 2; ++attempt) {
    auto list = store.list_items("relatório", "all", std::nullopt, std::nullopt);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), kDiskSentence);
    auto image = store.save_image({1, 2, 3, 4}, "", "empty", "viewer", "Foto");
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), kDiskSentence);
    auto held = store.hold();
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), kDiskSentence);
    EXPECT_EQ(store.get_setting("fts_rebuild_pending"), "1");
  }
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM items"), 300);
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM images"), 0);

  ASSERT_GT(query_int(store, "PRAGMA max_page_count=1000000"), pages);
  EXPECT_EQ(found(store, "relatório trimestral"), 300u);
  EXPECT_EQ(store.get_setting("fts_rebuild_pending"), "");
}

TEST(StoreLock, BrokenLockMakesEveryOperationAnswerUnavailable) {
  StoreFixture f;
  Store& store = *f.store;
  ASSERT_TRUE(store.set_setting("paused", "1"));
  ASSERT_TRUE(store.save_image({1}, "", "empty", "viewer", "Foto"));
  testing::break_lock(store);
  ASSERT_TRUE(test_connection(store).broken());

  const std::string unavailable = "Banco indisponível.";
  EXPECT_EQ(store.get_setting("paused"), "");
  EXPECT_EQ(store.set_setting("paused", "0").error(), unavailable);
  EXPECT_EQ(store.list_items("", "all", std::nullopt, std::nullopt).error(), unavailable);
  EXPECT_EQ(store.list_items("x", "image", 0, 10).error(), unavailable);
  EXPECT_EQ(store.save_image({2}, "texto", "ready", "viewer", "Foto").error(), unavailable);
  EXPECT_EQ(store.image_png("any").error(), unavailable);
  EXPECT_EQ(store.overview(0, 10).error(), unavailable);
  EXPECT_EQ(store.change_item("any", Store::ItemChange::toggle_favorite).error(), unavailable);
  EXPECT_EQ(store.clear_items().error(), unavailable);
  EXPECT_FALSE(store.store_captured_text({.id = "new",
                                          .kind = "text",
                                          .text = "novo",
                                          .hash = "hash-new",
                                          .source_app = "editor",
                                          .source_title = "Documento",
                                          .at = 1}));
  EXPECT_EQ(store.hold(SearchIndex::as_is).error(), unavailable);

  // Nothing was written meanwhile.
  f.store.reset();
  f.store = testing::open_store_file(f.db_path);
  EXPECT_EQ(f.store->get_setting("paused"), "1");
  EXPECT_EQ(query_int(*f.store, "SELECT count(*) FROM items"), 1);
}

}  // namespace
}  // namespace quorvelin::storage
