/*
 * Prepares database files in different states (new, current, level two, missing events, locked,
 * unusable, with clashing objects), opens them through Store::open and checks the resulting schema
 * and rows or the refusal sentence. States the store would not produce itself are written by
 * raw_exec on a separate connection while no store has the file open, and after a refusal raw_int
 * reads what is left. The last tests change items with plain SQL and check that pictures, capture
 * events and the search index follow.
 */
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "storage/schema.hpp"
#include "store_fixture.hpp"
#include "write_lock_holder.hpp"

namespace quorvelin::storage {
namespace {

using testing::capture_text;
using testing::dump_database;
using testing::exec;
using testing::query_int;
using testing::query_text;
using testing::StoreFixture;
using testing::TempFolder;

// Runs SQL on a file through a plain SQLite connection of its own (not the store's).
void raw_exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The text is copied first because SQLite owns the buffer freed on the next line. The check on
  // rc waits until the connection is closed, since a failing ASSERT returns at once; it leaves
  // only this helper, and the calling test goes on.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Opens read-only, so a missing file is not created by looking at it. A statement that fails or
// finds no row gives -1, which no count can equal. EXPECT is used because ASSERT cannot return
// from a function with a value.
std::int64_t raw_int(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  std::int64_t value = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    value = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

// The full-text table search is also listed in sqlite_master with type 'table'. Both arguments are
// pasted into the SQL, so they must be plain names without quotes.
std::int64_t objects_named(Store& store, const std::string& type, const std::string& name) {
  return query_int(store, "SELECT count(*) FROM sqlite_master WHERE type='" + type +
                              "' AND name='" + name + "'");
}

TEST(StoreOpen, NewFileGetsTheWholeSchemaAtLevelThreeAndNoRows) {
  StoreFixture f;
  Store& store = *f.store;
  EXPECT_EQ(query_int(store, "PRAGMA user_version"), 3);
  EXPECT_EQ(query_text(store, "PRAGMA journal_mode"), "wal");
  // foreign_keys and secure_delete belong to a connection and not to the file, so they must be
  // read through the store; a raw connection would show its own values. The wal mode above is
  // recorded in the file.
  EXPECT_EQ(query_int(store, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_int(store, "PRAGMA secure_delete"), 1);
  for (const char* table : {"items", "settings", "images", "capture_events", "search"}) {
    EXPECT_EQ(objects_named(store, "table", table), 1) << table;
  }
  for (const char* index : {"items_updated", "capture_events_date", "capture_events_item",
                            "items_list", "items_totals"}) {
    EXPECT_EQ(objects_named(store, "index", index), 1) << index;
  }
  for (const char* trigger :
       {"items_ai", "items_ad", "items_au", "capture_event_insert", "capture_event_repeat"}) {
    EXPECT_EQ(objects_named(store, "trigger", trigger), 1) << trigger;
  }
  for (const char* table : {"items", "settings", "images", "capture_events"}) {
    EXPECT_EQ(query_int(store, std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
}

TEST(StoreOpen, DatabaseFilesAreReadableByTheOwnerOnly) {
  StoreFixture f;
  // A write makes sure the -wal and -shm files are there to look at. The store must stay open
  // during the checks, because SQLite normally removes both when the last connection closes.
  ASSERT_TRUE(f.store->set_setting("paused", "0"));
  for (const std::string suffix : {"", "-wal", "-shm"}) {
    struct stat info {};
    ASSERT_EQ(::stat((f.db_path + suffix).c_str(), &info), 0) << suffix;
    // The mask drops the file type and keeps the permission bits; 0600 is read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
  }
}

TEST(StoreOpen, ReopeningACurrentDatabaseChangesNothing) {
  StoreFixture f;
  std::string first = capture_text(*f.store, {.content = "primeiro", .at = 1'700'000'000});
  // Same text again: the item gets a second event instead of a second row, so three text captures
  // and one picture make the 4 events checked below.
  capture_text(*f.store, {.content = "primeiro", .at = 1'700'000'100});
  capture_text(*f.store, {.content = "segundo", .at = 1'700'000'200});
  ASSERT_TRUE(f.store->save_image({1, 2, 3}, "", "empty", "viewer", "Foto"));
  ASSERT_TRUE(f.store->set_setting("paused", "1"));
  std::string before = dump_database(*f.store);
  ASSERT_EQ(query_int(*f.store, "SELECT count(*) FROM capture_events"), 4);

  // Closes the old connection first. With the assignment alone, the new store would be opened
  // while the old one still held the file.
  f.store.reset();
  f.store = testing::open_store_file(f.db_path);
  EXPECT_EQ(dump_database(*f.store), before);
}

TEST(StoreOpen, LevelTwoDatabaseGainsCaptureEventsWithOneBackFilledEventPerItem) {
  TempFolder folder;
  std::string path = folder.file("quorvelin.db");
  // Builds the older file from the schema's own first two batches; the check on user_version
  // further down shows that they leave it at 2.
  raw_exec(path, std::string(schema::kBatch1) + schema::kBatch2);
  // The times and counts differ on purpose: item a was created at 100, last captured at 500 and
  // copied 3 times, yet it must get one event, at 500.
  raw_exec(path,
           "INSERT INTO items(id,kind,content,hash,created_at,updated_at,copy_count) VALUES"
           "('a','text','alfa','h1',100,500,3),('b','url','https://x.org','h2',200,200,1),"
           "('c','image','','image:h3',300,900,2);"
           "INSERT INTO images(item_id,png,ocr_status) VALUES('c',x'89504e47','empty');");
  ASSERT_EQ(raw_int(path, "PRAGMA user_version"), 2);

  auto store = testing::open_store_file(path);
  EXPECT_EQ(query_int(*store, "PRAGMA user_version"), 3);
  EXPECT_EQ(objects_named(*store, "table", "capture_events"), 1);
  EXPECT_EQ(objects_named(*store, "index", "capture_events_date"), 1);
  EXPECT_EQ(objects_named(*store, "index", "capture_events_item"), 1);
  EXPECT_EQ(objects_named(*store, "index", "items_list"), 1);
  EXPECT_EQ(objects_named(*store, "index", "items_totals"), 1);
  EXPECT_EQ(objects_named(*store, "trigger", "capture_event_insert"), 1);
  EXPECT_EQ(objects_named(*store, "trigger", "capture_event_repeat"), 1);
  EXPECT_EQ(query_int(*store, "SELECT count(*) FROM capture_events"), 3);
  // Three events in all and three matches here mean that each event sits at its item's updated_at.
  EXPECT_EQ(query_int(*store,
                      "SELECT count(*) FROM items i JOIN capture_events e ON e.item_id=i.id "
                      "AND e.captured_at=i.updated_at"),
            3);
  // The migrated file answers like a new one: its items are listed, searchable and counted.
  auto found = store->list_items("alf", "all", std::nullopt, std::nullopt);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().id, "a");
  // Of the back-filled times 500, 200 and 900 only the last falls between 850 and 950, so the
  // range filter must be reading the new events.
  auto day = store->list_items("", "all", 850, 950);
  ASSERT_TRUE(day);
  ASSERT_EQ(day->size(), 1u);
  EXPECT_EQ(day->front().id, "c");

  // A second start adds nothing more.
  store.reset();
  store = testing::open_store_file(path);
  EXPECT_EQ(query_int(*store, "SELECT count(*) FROM capture_events"), 3);
}

// Every start looks for items without a capture event. On a history where some items lost
// theirs, each of those gets exactly one, at its updated_at, and no other item gains one;
// the next start, with nothing missing, changes nothing at all.
TEST(StoreOpen, EveryStartGivesEachItemWithoutEventsOneAtItsLastCapture) {
  StoreFixture f;
  // One transaction around all the captures, so that they are committed once.
  ASSERT_TRUE(exec(*f.store, "BEGIN"));
  for (int i = 0; i < 400; ++i) {
    const std::string content = "nota " + std::to_string(i);
    capture_text(*f.store, {.content = content, .at = 1'000 + i * 7});
    // Every third note is captured again later: number 3 has events at 1021 and 9003, and its
    // updated_at becomes 9003.
    if (i % 3 == 0) capture_text(*f.store, {.content = content, .at = 9'000 + i});
  }
  ASSERT_TRUE(exec(*f.store, "COMMIT"));
  auto events = [&](Store& store) {
    // A multiset keeps equal entries apart, so an event back-filled twice at the same time would
    // show as a difference; a plain set would hide it.
    std::multiset<std::string> all;
    auto guard = test_connection(store).lock();
    Statement rows = guard->prepare("SELECT item_id,captured_at FROM capture_events");
    while (rows.step() == SQLITE_ROW) all.insert(rows.column_text(0) + "@" + rows.column_text(1));
    return all;
  };
  // Items whose rowid is a multiple of 5 lose every event; some of them had two.
  ASSERT_TRUE(exec(*f.store,
                   "DELETE FROM capture_events WHERE item_id IN "
                   "(SELECT id FROM items WHERE rowid % 5 = 0)"));
  // Taken after the deletion: the surviving events, to which the block below adds one per stripped
  // item. The comparison after reopening therefore finds missing events as well as surplus ones.
  std::multiset<std::string> expected = events(*f.store);
  {
    // The inner block releases the statement and the connection lock before the store is closed.
    auto guard = test_connection(*f.store).lock();
    Statement rows = guard->prepare("SELECT id,updated_at FROM items WHERE rowid % 5 = 0");
    while (rows.step() == SQLITE_ROW) {
      expected.insert(rows.column_text(0) + "@" + rows.column_text(1));
    }
  }
  // 400 first captures and 134 repeats (i = 0, 3, ... 399), less the 80 first events and 27
  // repeats of the stripped items, plus 80 back-filled: 507. The 27 are the notes with i = 9, 24,
  // ... 399, where i is a multiple of 3 and the rowid i+1 a multiple of 5.
  ASSERT_EQ(expected.size(), 400u + 134u - 80u - 27u + 80u);

  f.store.reset();
  f.store = testing::open_store_file(f.db_path);
  EXPECT_EQ(events(*f.store), expected);

  const std::string before = dump_database(*f.store);
  f.store.reset();
  f.store = testing::open_store_file(f.db_path);
  EXPECT_EQ(dump_database(*f.store), before);
}

// The opening looks for items without events by walking item ids and event ids side by
// side; an item without one is found wherever it falls in that order: first, last, between
// ids that share a beginning, and beside events whose item is gone (left by a connection
// without foreign keys).
TEST(StoreOpen, AnItemWithoutEventsIsFoundWhereverItsIdFalls) {
  struct Case {
    const char* name;
    const char* lose;     // ids whose events are removed
    const char* orphans;  // item ids of events without an item
  };
  // The five items sort as a, m, mm, n, zz. The orphan ids are chosen to fall around them: 'l'
  // just before m, 'm ' and 'ma' between m and mm, '0' before every item and 'zzz' after every
  // item.
  const Case cases[] = {
      {"first id", "'a'", ""},
      {"last id", "'zz'", ""},
      {"shorter of two ids with the same start", "'m'", ""},
      {"longer of two ids with the same start", "'mm'", ""},
      {"between orphans", "'m'", "('l'),('ma'),('m ')"},
      {"several", "'a','m','zz'", "('0'),('zzz')"},
      {"none, orphans only", "''", "('b'),('zzzz')"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    std::string path = folder.file("quorvelin.db");
    // Opened and closed at once, only to leave a current, empty database file behind.
    testing::open_store_file(path).reset();
    // The update moves updated_at on, m from 20 to 21, so a back-fill at the older time would be
    // noticed. It must come before the DELETE, since raising copy_count can itself add events. The
    // orphans can be inserted because a raw SQLite connection does not enforce foreign keys by
    // default.
    raw_exec(path,
             "INSERT INTO items(id,kind,content,hash,created_at,updated_at) VALUES"
             "('a','text','1','h1',1,10),('m','text','2','h2',2,20),('mm','text','3','h3',3,30),"
             "('n','text','4','h4',4,40),('zz','text','5','h5',5,50);"
             "UPDATE items SET copy_count=2,updated_at=updated_at+1;"
             "DELETE FROM capture_events WHERE item_id IN (" +
                 std::string(c.lose) + ");" +
                 (*c.orphans ? "INSERT INTO capture_events(item_id,captured_at) SELECT column1,7 "
                               "FROM (VALUES " +
                                   std::string(c.orphans) + ");"
                             : std::string()));
    // Counted from the file instead of written into each case: 'a','m','zz' gives 3, and a case
    // that strips no item gives 0.
    const std::int64_t lost =
        raw_int(path, "SELECT count(*) FROM items WHERE id IN (" + std::string(c.lose) + ")");
    const std::int64_t before = raw_int(path, "SELECT count(*) FROM capture_events");
    auto store = testing::open_store_file(path);
    // Growth by exactly the number of stripped items means that no intact item gained an event and
    // that the orphans were neither removed nor given a partner.
    EXPECT_EQ(query_int(*store, "SELECT count(*) FROM capture_events"), before + lost) << c.name;
    // The total alone could hide an event at the wrong item or time, so each stripped item must
    // have exactly one at its updated_at.
    EXPECT_EQ(query_int(*store,
                        "SELECT count(*) FROM items i WHERE (SELECT count(*) FROM capture_events "
                        "e WHERE e.item_id=i.id AND e.captured_at=i.updated_at) = 1 AND id IN (" +
                            std::string(c.lose) + ")"),
              lost)
        << c.name;
    EXPECT_EQ(query_int(*store,
                        "SELECT count(*) FROM items i WHERE NOT EXISTS (SELECT 1 FROM "
                        "capture_events e WHERE e.item_id=i.id)"),
              0)
        << c.name;
  }
}

// Another program holding the file's write lock when the program starts (a backup tool, an
// open sqlite3 shell): the opening waits for it, in every form of file that makes the opening
// read before it writes, and then migrates as usual.
TEST(StoreOpen, WaitsForAnotherConnectionThatHoldsTheFile) {
  struct Case {
    const char* name;
    const char* prepare;  // run on a current database file
  };
  // The item is inserted before capture_events is emptied or dropped, because the insert fires a
  // trigger that writes to that table. Setting user_version back to 2 makes the opening treat the
  // file as an older one.
  const Case cases[] = {
      {"current database", ""},
      {"item without events (back-fill)",
       "INSERT INTO items(id,kind,content,hash,created_at,updated_at) "
       "VALUES('a','text','alfa','h1',1,10);"
       "DELETE FROM capture_events;"},
      {"level two (new table, back-fill, triggers)",
       "INSERT INTO items(id,kind,content,hash,created_at,updated_at) "
       "VALUES('a','text','alfa','h1',1,10);"
       "DROP TABLE capture_events; PRAGMA user_version=2;"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    std::string path = folder.file("quorvelin.db");
    testing::open_store_file(path).reset();
    raw_exec(path, c.prepare);
    // Starts as a failure and lives outside the block, so the result can be checked after the lock
    // holder is gone.
    Result<std::unique_ptr<Store>> opened = fail("not opened");
    {
      // The opening runs while the holder is still in scope, so it succeeds only because the lock
      // ends by itself after two seconds. That time must stay below kBusyTimeoutMs, or this
      // becomes the failing case of the next test.
      testing::WriteLockHolder other(path, std::chrono::seconds(2));
      opened = Store::open(path);
    }
    ASSERT_TRUE(opened) << c.name << ": " << opened.error();
    EXPECT_EQ(query_int(**opened, "PRAGMA user_version"), 3) << c.name;
    EXPECT_EQ(query_int(**opened,
                        "SELECT count(*) FROM items i WHERE NOT EXISTS (SELECT 1 FROM "
                        "capture_events e WHERE e.item_id=i.id)"),
              0)
        << c.name;
  }
}

// Held past the busy time-out, the opening fails with its sentence and leaves the file as it
// was.
TEST(StoreOpen, AFileHeldPastTheBusyTimeOutIsLeftAsItWas) {
  TempFolder folder;
  std::string path = folder.file("quorvelin.db");
  testing::open_store_file(path).reset();
  raw_exec(path, "DROP TABLE capture_events; PRAGMA user_version=2;");
  {
    // Derived from the store's own time-out, so the lock outlasts the wait by 1.5 seconds even if
    // that constant changes.
    testing::WriteLockHolder other(path, std::chrono::milliseconds(kBusyTimeoutMs + 1500));
    auto opened = Store::open(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Falha na migração.");
  }
  // Read once the holder is gone: the level is still 2 and the dropped table has not come back, so
  // no part of the migration was kept.
  EXPECT_EQ(raw_int(path, "PRAGMA user_version"), 2);
  EXPECT_EQ(raw_int(path, "SELECT count(*) FROM sqlite_master WHERE name='capture_events'"), 0);
}

TEST(StoreOpen, UnopenableFileGivesTheOpenSentence) {
  TempFolder folder;
  std::filesystem::create_directory(folder.file("quorvelin.db"));
  const std::string cases[] = {
      folder.file("quorvelin.db"),                              // a folder in place of the file
      folder.file("missing/quorvelin.db"),                      // a folder that does not exist
      folder.file("quor") + std::string(1, '\0') + "velin.db",  // not a file name at all
      "",
  };
  for (const auto& path : cases) {
    auto opened = Store::open(path);
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error(), "Não foi possível abrir o banco local.") << path;
  }
  // Cut at its NUL, the third path would name a file "quor" in this folder; its absence shows that
  // the shortened name was not opened in its place.
  EXPECT_FALSE(std::filesystem::exists(folder.file("quor")));
}

TEST(StoreOpen, FileThatIsNoDatabaseIsRefusedAndLeftAlone) {
  TempFolder folder;
  std::string path = folder.file("quorvelin.db");
  const std::string garbage =
      "este arquivo nao e um banco de dados SQLite, mas guarda algo " + std::string(5000, '#');
  {
    // The block closes the stream, which flushes the bytes to disk before the store reads the
    // file.
    std::ofstream out(path, std::ios::binary);
    out << garbage;
  }
  auto opened = Store::open(path);
  ASSERT_FALSE(opened);
  // SQLite does not read the header when it opens a file, so the refusal comes from the first
  // configuration step, with a sentence other than the one for a file that cannot be opened.
  EXPECT_EQ(opened.error(), "Falha ao configurar banco.");
  std::ifstream in(path, std::ios::binary);
  // The parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, garbage);
}

// A file whose existing objects make one batch fail: the whole migration is rolled back.
TEST(StoreOpen, FailingBatchRollsTheWholeMigrationBack) {
  struct Case {
    const char* name;
    const char* existing;
    const char* message;
  };
  // Each file already holds a name that the batch needs, in a form it cannot use. An index called
  // images blocks the table, as SQLite keeps tables and indexes in one namespace; the
  // capture_events here has no captured_at column. The later cases get through the batches before
  // theirs, so there is finished work to undo.
  const Case cases[] = {
      {"batch 1", "CREATE TABLE items(id TEXT PRIMARY KEY, kind TEXT);", "Falha na migração."},
      {"batch 2", "CREATE TABLE other(x); CREATE INDEX images ON other(x);",
       "Falha na migração de imagens."},
      {"batch 3", "CREATE TABLE capture_events(id INTEGER PRIMARY KEY, item_id TEXT);",
       "Falha na migração do calendário."},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    std::string path = folder.file("quorvelin.db");
    raw_exec(path, c.existing);
    auto opened = Store::open(path);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.message) << c.name;
    // Zero is the value SQLite gives a file whose level was never set, so no batch may have left
    // its number behind.
    EXPECT_EQ(raw_int(path, "PRAGMA user_version"), 0) << c.name;
    // Only names that no case creates beforehand are looked for; items, images and capture_events
    // would be found even after a full rollback.
    EXPECT_EQ(raw_int(path,
                      "SELECT count(*) FROM sqlite_master WHERE name IN "
                      "('settings','search','items_updated','capture_events_date')"),
              0)
        << c.name;
  }
}

TEST(StoreTriggers, DeletingAnItemRemovesItsPictureEventsAndIndexEntry) {
  StoreFixture f;
  Store& store = *f.store;
  ASSERT_TRUE(store.save_image({9, 9, 9}, "recibo de compra", "ready", "viewer", "Foto"));
  // The second save is a repeat of the same picture: still one image item, now with two events,
  // which with the text below makes 3.
  ASSERT_TRUE(store.save_image({9, 9, 9}, "recibo de compra", "ready", "viewer", "Foto"));
  std::string keep = capture_text(store, {.content = "recibo guardado"});
  ASSERT_EQ(query_int(store, "SELECT count(*) FROM capture_events"), 3);

  // Only items is touched; the picture, its two events and its index entry must be removed by the
  // database itself.
  ASSERT_TRUE(exec(store, "DELETE FROM items WHERE kind='image'"));
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM images"), 0);
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM capture_events"), 1);
  auto found = store.list_items("recibo", "all", std::nullopt, std::nullopt);
  ASSERT_TRUE(found);
  // Both texts contain "recibo", so the deleted picture would still be listed here if its entry
  // were found.
  EXPECT_EQ(testing::ids_of(*found), std::vector<std::string>{keep});
  // The index itself agrees with the table (no stale entry left behind).
  EXPECT_TRUE(exec(store, "INSERT INTO search(search,rank) VALUES('integrity-check',1)"));
}

TEST(StoreTriggers, FlagChangeReindexesWithoutEventAndRepeatCaptureAddsOne) {
  StoreFixture f;
  Store& store = *f.store;
  std::string id = capture_text(store, {.content = "nota de reunião", .at = 1000});
  // Changes a flag and the text but not copy_count: the index must follow the new content while
  // the number of events stays at 1.
  ASSERT_TRUE(
      exec(store, "UPDATE items SET favorite=1, content='nota alterada' WHERE id='" + id + "'"));
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM capture_events"), 1);
  auto changed = store.list_items("alterada", "all", std::nullopt, std::nullopt);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->size(), 1u);
  // The old word must stop matching, so the update has to remove the former index entry as well as
  // add the new one.
  auto old = store.list_items("reunião", "all", std::nullopt, std::nullopt);
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->empty());

  // A falling copy_count is no capture; the repeat trigger may add an event only when the count
  // grows.
  ASSERT_TRUE(exec(store, "UPDATE items SET copy_count=copy_count-1 WHERE id='" + id + "'"));
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM capture_events"), 1);
  capture_text(store, {.content = "nota alterada"});  // another hash: a new item
  // What a repeat capture does to the row: the count grows and updated_at moves, which must add
  // one event at 2000. The check filters by item id because the new item above has an event of its
  // own.
  ASSERT_TRUE(exec(
      store, "UPDATE items SET copy_count=copy_count+1,updated_at=2000 WHERE id='" + id + "'"));
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM capture_events WHERE item_id='" + id +
                                 "' AND captured_at=2000"),
            1);
}

}  // namespace
}  // namespace quorvelin::storage
