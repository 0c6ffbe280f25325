#include "storage/store.hpp"

namespace quorvelin::storage {

SqlStatus StoreHold::upsert_captured_text(const CapturedText& capture) {
  Statement upsert = connection().prepare(
      "INSERT INTO items(id,kind,content,hash,source_app,source_title,created_at,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?7) ON CONFLICT(hash) DO UPDATE SET "
      "copy_count=copy_count+1,updated_at=excluded.updated_at,source_app=excluded.source_app,"
      "source_title=excluded.source_title");
  SqlStatus status = upsert.bind_texts(1, {capture.id, capture.kind, capture.text, capture.hash,
                                           capture.source_app, capture.source_title});
  if (status) status = upsert.bind_int(7, capture.at);
  if (status) status = upsert.run();
  return status;
}

SqlStatus StoreHold::upsert_captured_image(const CapturedImage& capture) {
  {
    Statement item = connection().prepare(
        "INSERT INTO items(id,kind,content,hash,source_app,source_title,created_at,updated_at) "
        "VALUES(?1,'image',?2,?3,?4,?5,?6,?6) ON CONFLICT(hash) DO UPDATE SET "
        "copy_count=copy_count+1,updated_at=excluded.updated_at,source_app=excluded.source_app,"
        "source_title=excluded.source_title,content=excluded.content");
    SqlStatus status = item.bind_texts(
        1, {capture.id, capture.text, capture.hash, capture.source_app, capture.source_title});
    if (status) status = item.bind_int(6, capture.at);
    if (status) status = item.run();
    if (!status) return status;
  }
  Statement picture = connection().prepare(
      "INSERT INTO images(item_id,png,ocr_status) SELECT id,?2,?3 FROM items WHERE hash=?1 "
      "ON CONFLICT(item_id) DO UPDATE SET ocr_status=excluded.ocr_status");
  SqlStatus status = picture.bind_text(1, capture.hash);
  if (status) status = picture.bind_blob(2, capture.png);
  if (status) status = picture.bind_text(3, capture.ocr_status);
  if (status) status = picture.run();
  return status;
}

Diagnosed<void> Store::store_captured_text(const CapturedText& capture) {
  StoreHold held(*this);
  if (held.broken()) return diagnose("the store's lock was left broken by an earlier holder");
  if (auto index = ensure_search_index(held.connection()); !index) {
    return diagnose("the pending rebuild of the search index failed");
  }
  if (auto stored = held.upsert_captured_text(capture); !stored) {
    return diagnose(std::string("SQLite: ") + stored.text());
  }
  return {};
}

}  // namespace quorvelin::storage
