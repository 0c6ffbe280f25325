#pragma once

// The connection settings and the three migration batches. Every CREATE has IF NOT EXISTS,
// so all batches run at every start: a new file gets everything, an older one what it lacks.
namespace quorvelin::storage::schema {

inline constexpr const char* kPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA secure_delete=ON;";

inline constexpr const char* kBatch1 =
    "CREATE TABLE IF NOT EXISTS items("
    "id TEXT PRIMARY KEY,"
    "kind TEXT NOT NULL,"
    "content TEXT NOT NULL,"
    "hash TEXT UNIQUE NOT NULL,"
    "source_app TEXT NOT NULL DEFAULT '',"
    "source_title TEXT NOT NULL DEFAULT '',"
    "favorite INTEGER NOT NULL DEFAULT 0,"
    "pinned INTEGER NOT NULL DEFAULT 0,"
    "copy_count INTEGER NOT NULL DEFAULT 1,"
    "use_count INTEGER NOT NULL DEFAULT 0,"
    "created_at INTEGER NOT NULL,"
    "updated_at INTEGER NOT NULL,"
    "last_used_at INTEGER);"
    "CREATE INDEX IF NOT EXISTS items_updated ON items(updated_at);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS search USING fts5(content, source_app, source_title, "
    "content='items', content_rowid='rowid', tokenize='unicode61 remove_diacritics 2');"
    "CREATE TRIGGER IF NOT EXISTS items_ai AFTER INSERT ON items BEGIN "
    "INSERT INTO search(rowid,content,source_app,source_title) "
    "VALUES(new.rowid,new.content,new.source_app,new.source_title); END;"
    "CREATE TRIGGER IF NOT EXISTS items_ad AFTER DELETE ON items BEGIN "
    "INSERT INTO search(search,rowid,content,source_app,source_title) "
    "VALUES('delete',old.rowid,old.content,old.source_app,old.source_title); END;"
    "CREATE TRIGGER IF NOT EXISTS items_au AFTER UPDATE ON items BEGIN "
    "INSERT INTO search(search,rowid,content,source_app,source_title) "
    "VALUES('delete',old.rowid,old.content,old.source_app,old.source_title);"
    "INSERT INTO search(rowid,content,source_app,source_title) "
    "VALUES(new.rowid,new.content,new.source_app,new.source_title); END;"
    "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "PRAGMA user_version=1;";

inline constexpr const char* kBatch2 =
    "CREATE TABLE IF NOT EXISTS images("
    "item_id TEXT PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,"
    "png BLOB NOT NULL,"
    "ocr_status TEXT NOT NULL);"
    "PRAGMA user_version=2;";

// Batch 3 in three steps: its tables and indexes, the back-fill, then its triggers and the
// schema level. The back-fill gives every item without a capture event one at its
// updated_at; it runs before the capture triggers exist, at every start, and almost always
// finds nothing to add, so the opening runs it only when a cheaper look finds an item
// without an event (store_open.cpp). Two indexes are for speed only. capture_events_item
// serves the foreign-key cascade of an item deletion, the day condition of the history
// list and the back-fill itself, each of which otherwise scans every capture event (the
// back-fill once per item, minutes on a large history), so it comes before the back-fill.
// items_list holds the list's order with the columns its filters test, so the list walks
// it newest first and stops at its 300th row, reading only the items it returns.
// items_totals holds every column the overview's totals add up, so they are summed from
// its small entries instead of from every whole row (16 ms against 51 ms at 100,000 items;
// the overview runs after every capture). A capture's repeat changes none of its columns.
inline constexpr const char* kBatch3Tables =
    "CREATE TABLE IF NOT EXISTS capture_events("
    "id INTEGER PRIMARY KEY,"
    "item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,"
    "captured_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS capture_events_date ON capture_events(captured_at,item_id);"
    "CREATE INDEX IF NOT EXISTS capture_events_item ON capture_events(item_id,captured_at);";

// Walking the items in id order makes its lookups in capture_events_item follow that index
// page by page (25 ms at 100,000 items, against 200 ms in the list index's order).
inline constexpr const char* kBackFill =
    "INSERT INTO capture_events(item_id,captured_at) "
    "SELECT id,updated_at FROM items WHERE NOT EXISTS "
    "(SELECT 1 FROM capture_events e WHERE e.item_id=items.id) ORDER BY id;";

inline constexpr const char* kBatch3Triggers =
    "CREATE TRIGGER IF NOT EXISTS capture_event_insert AFTER INSERT ON items BEGIN "
    "INSERT INTO capture_events(item_id,captured_at) VALUES(new.id,new.updated_at); END;"
    "CREATE TRIGGER IF NOT EXISTS capture_event_repeat AFTER UPDATE OF copy_count ON items "
    "WHEN new.copy_count > old.copy_count BEGIN "
    "INSERT INTO capture_events(item_id,captured_at) VALUES(new.id,new.updated_at); END;"
    "CREATE INDEX IF NOT EXISTS items_list ON items(pinned,updated_at,kind,favorite,id);"
    "CREATE INDEX IF NOT EXISTS items_totals ON items(kind,favorite,use_count);"
    "PRAGMA user_version=3;";

}  // namespace quorvelin::storage::schema
