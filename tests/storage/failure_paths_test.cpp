/*
 * Puts real damage on a seeded database through SQL (a query_only connection, a dropped table, a
 * trigger that aborts) or passes a search text with a NUL, then checks the exact sentence the
 * store answers. The table-driven test also compares the data before and after the failure and
 * asks the connection whether a transaction was left open. The other two tests go on to a search
 * that succeeds on the same store, so one failed call must not spoil later ones.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "store_fixture.hpp"

namespace quorvelin::storage {
namespace {

using ::std::nullopt;
using testing::capture_text;
using testing::dump_database;
using testing::exec;
using testing::StoreFixture;

// Reduces results of different value types to one string, so a single table can compare them. An
// operation that wrongly succeeds gives "<ok>", which equals none of the expected sentences.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "<ok>" : result.error();
}

// Each case damages a fresh database in a real way, then one operation must answer its own
// sentence and leave the file as it was.
TEST(StoreFailures, EachFailingStepAnswersItsSentenceAndWritesNothing) {
  struct Case {
    const char* name;
    const char* damage;
    std::function<std::string(Store&)> operation;
    const char* message;
  };
  // One kind of damage can call for several sentences: with images dropped, saving, listing and
  // reading a picture each answer their own.
  const Case cases[] = {
      {"read-only connection: setting", "PRAGMA query_only=ON",
       [](Store& s) { return error_of(s.set_setting("paused", "0")); },
       "Falha ao salvar preferência."},
      {"read-only connection: image", "PRAGMA query_only=ON",
       [](Store& s) {
         return error_of(s.save_image({5, 5}, "nova", "ready", "a", "b"));
       },
       "Falha ao salvar imagem."},
      {"image table gone: repeat", "DROP TABLE images",
       [](Store& s) {
         // The same bytes as the picture saved during the setup, so this is a repeat; {5, 5} above
         // is a picture not yet stored.
         return error_of(s.save_image({1, 2, 3}, "x", "ready", "a", "b"));
       },
       "Falha ao salvar imagem."},
      {"settings gone: marker check", "DROP TABLE settings",
       [](Store& s) { return error_of(s.list_items("", "all", nullopt, nullopt)); },
       "Falha ao verificar índice de busca."},
      {"images gone: list cannot be prepared", "DROP TABLE images",
       [](Store& s) { return error_of(s.list_items("", "all", nullopt, nullopt)); },
       "Falha ao preparar busca."},
      {"search index gone: the match fails", "DROP TABLE search_idx",
       [](Store& s) { return error_of(s.list_items("texto", "all", nullopt, nullopt)); },
       "Falha ao ler histórico."},
      {"items gone: totals", "DROP TABLE items",
       [](Store& s) { return error_of(s.overview(0, 10)); }, "Falha ao carregar atividade."},
      {"events gone: days", "DROP TABLE capture_events",
       [](Store& s) { return error_of(s.overview(0, 10)); }, "Falha ao carregar calendário."},
      {"images gone: picture", "DROP TABLE images",
       [](Store& s) { return error_of(s.image_png("any")); }, "Imagem não encontrada."},
  };
  for (const auto& c : cases) {
    StoreFixture f;
    Store& store = *f.store;
    capture_text(store, {.content = "texto antigo"});
    ASSERT_TRUE(store.save_image({1, 2, 3}, "foto", "ready", "viewer", "Foto"));
    ASSERT_TRUE(store.set_setting("paused", "1"));
    ASSERT_TRUE(exec(store, "PRAGMA foreign_keys=OFF"));  // so a parent table may go
    ASSERT_TRUE(exec(store, c.damage)) << c.name;
    // Switched back on so that the operation runs with foreign keys enforced, as on an ordinary
    // store connection.
    ASSERT_TRUE(exec(store, "PRAGMA foreign_keys=ON"));
    // A dropped table cannot be dumped; the counters and events of what is left must hold.
    const bool dropped = std::string(c.damage).starts_with("DROP");
    std::string before = dropped ? "" : dump_database(store);
    // Packs two numbers into one: two items with copy_count 1 and one event each would give
    // 2*1000+2 = 2002. It stays -1 when items or capture_events is the dropped table, because the
    // query needs both, and the comparison below is then skipped.
    std::int64_t captures = dropped && std::string(c.damage) != "DROP TABLE items" &&
                                    std::string(c.damage) != "DROP TABLE capture_events"
                                ? testing::query_int(store,
                                                     "SELECT sum(copy_count)*1000+(SELECT count(*) "
                                                     "FROM capture_events) FROM items")
                                : -1;
    EXPECT_EQ(c.operation(store), c.message) << c.name;
    if (!dropped) {
      EXPECT_EQ(dump_database(store), before) << c.name;
    } else if (captures >= 0) {
      EXPECT_EQ(testing::query_int(store,
                                   "SELECT sum(copy_count)*1000+(SELECT count(*) FROM "
                                   "capture_events) FROM items"),
                captures)
          << c.name;
    }
    // A failed step has to end its transaction too. The guard is declared after the fixture, so it
    // is released before the store is destroyed.
    auto guard = test_connection(store).lock();
    EXPECT_FALSE(guard->in_transaction()) << c.name;
  }
}

TEST(StoreFailures, MarkerThatCannotBeRemovedStaysForTheNextCaller) {
  StoreFixture f;
  Store& store = *f.store;
  capture_text(store, {.content = "manutenção"});
  // Plants the marker by hand, so the next list_items has to finish the search maintenance and
  // then delete this row.
  ASSERT_TRUE(store.set_setting("fts_rebuild_pending", "1"));
  // Only deletes on settings abort; the marker can still be read, so the failure falls on the
  // removal step.
  ASSERT_TRUE(exec(store,
                   "CREATE TRIGGER keep_marker BEFORE DELETE ON settings "
                   "BEGIN SELECT RAISE(ABORT,'kept'); END"));
  auto list = store.list_items("manut", "all", nullopt, nullopt);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "Falha ao concluir manutenção da busca.");
  EXPECT_EQ(store.get_setting("fts_rebuild_pending"), "1");

  ASSERT_TRUE(exec(store, "DROP TRIGGER keep_marker"));
  auto again = store.list_items("manut", "all", nullopt, nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 1u);
  EXPECT_EQ(store.get_setting("fts_rebuild_pending"), "");
}

TEST(StoreFailures, SearchTextWithANulCharacterFailsCleanly) {
  StoreFixture f;
  Store& store = *f.store;
  capture_text(store, {.content = "texto"});
  // The length is given because a plain C string would end at the NUL and search for "tex" instead
  // of all 6 characters.
  auto list = store.list_items(std::string("tex\0to", 6), "all", nullopt, nullopt);
  // The search reads the text only up to the NUL, inside an open quotation: no list.
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "Falha ao ler histórico.");
  auto after = store.list_items("texto", "all", nullopt, nullopt);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size(), 1u);
}

}  // namespace
}  // namespace quorvelin::storage
