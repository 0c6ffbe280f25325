/*
 * Writes captures to SQLite, letting the content hash decide between a new row and a repeat. A
 * picture takes two statements, item first, because its images row takes item_id from that item.
 * The StoreHold methods run under a lock already held, while the Store method takes it for one
 * text.
 */
#include "storage/store.hpp"

namespace quorvelin::storage {

bool StoreHold::upsert_captured_text(const CapturedText& capture) {
  // ?7 fills both timestamps on insert, but a repeat moves only updated_at: captured at 100 and
  // again at 160, the row keeps created_at 100.
  Statement upsert = connection().prepare(
      "INSERT INTO items(id,kind,content,hash,source_app,source_title,created_at,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?7) ON CONFLICT(hash) DO UPDATE SET "
      "copy_count=copy_count+1,updated_at=excluded.updated_at,source_app=excluded.source_app,"
      "source_title=excluded.source_title");
  return upsert.bind_text(1, capture.id) && upsert.bind_text(2, capture.kind) &&
         upsert.bind_text(3, capture.text) && upsert.bind_text(4, capture.hash) &&
         upsert.bind_text(5, capture.source_app) && upsert.bind_text(6, capture.source_title) &&
         upsert.bind_int(7, capture.at) && upsert.step() == SQLITE_DONE;
}

bool StoreHold::upsert_captured_image(const CapturedImage& capture) {
  {
    Statement item = connection().prepare(
        "INSERT INTO items(id,kind,content,hash,source_app,source_title,created_at,updated_at) "
        "VALUES(?1,'image',?2,?3,?4,?5,?6,?6) ON CONFLICT(hash) DO UPDATE SET "
        "copy_count=copy_count+1,updated_at=excluded.updated_at,source_app=excluded.source_app,"
        "source_title=excluded.source_title,content=excluded.content");
    if (!item.bind_text(1, capture.id) || !item.bind_text(2, capture.text) ||
        !item.bind_text(3, capture.hash) || !item.bind_text(4, capture.source_app) ||
        !item.bind_text(5, capture.source_title) || !item.bind_int(6, capture.at) || !item.run()) {
      return false;
    }
  }
  // On a repeat capture.id is not stored, hence the lookup by hash. If this step fails, the item
  // written above stays unless the caller rolls back.
  Statement picture = connection().prepare(
      "INSERT INTO images(item_id,png,ocr_status) SELECT id,?2,?3 FROM items WHERE hash=?1 "
      "ON CONFLICT(item_id) DO UPDATE SET ocr_status=excluded.ocr_status");
  return picture.bind_text(1, capture.hash) && picture.bind_blob(2, capture.png) &&
         picture.bind_text(3, capture.ocr_status) && picture.run();
}

bool Store::store_captured_text(const CapturedText& capture) {
  // Kept in a local so the lock lasts until the upsert returns.
  auto held = hold();
  return held && held->upsert_captured_text(capture);
}

}  // namespace quorvelin::storage
