#include "storage/store.hpp"

namespace quorvelin::storage {

bool Store::upsert_captured_text(Connection& connection, const CapturedText& capture) {
  Statement upsert = connection.prepare(
      "INSERT INTO items(id,kind,content,hash,source_app,source_title,created_at,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?7) ON CONFLICT(hash) DO UPDATE SET "
      "copy_count=copy_count+1,updated_at=excluded.updated_at,source_app=excluded.source_app,"
      "source_title=excluded.source_title");
  return upsert.bind_text(1, capture.id) && upsert.bind_text(2, capture.kind) &&
         upsert.bind_text(3, capture.text) && upsert.bind_text(4, capture.hash) &&
         upsert.bind_text(5, capture.source_app) && upsert.bind_text(6, capture.source_title) &&
         upsert.bind_int(7, capture.at) && upsert.step() == SQLITE_DONE;
}

}  // namespace quorvelin::storage
