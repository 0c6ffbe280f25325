/*
 * Reads and changes stored items by id, and empties the whole list. The StoreHold methods each run
 * one statement on a lock the caller already has, so several can share one state of the database.
 * The Store methods take a hold themselves and turn a failure into a sentence. Reading a picture
 * goes through read_hold, the changes through hold.
 */
#include "storage/store.hpp"

namespace quorvelin::storage {

std::optional<ItemContent> StoreHold::item_content(std::string_view id) {
  auto statement = connection().prepare("SELECT kind,content FROM items WHERE id=?1");
  if (!statement || !statement.bind_text(1, id) || statement.step() != SQLITE_ROW) {
    return std::nullopt;
  }
  return ItemContent{statement.column_text(0), statement.column_text(1)};
}

std::optional<std::vector<std::uint8_t>> StoreHold::image_png(std::string_view id) {
  auto statement = connection().prepare("SELECT png FROM images WHERE item_id=?1");
  if (!statement || !statement.bind_text(1, id) || statement.step() != SQLITE_ROW) {
    return std::nullopt;
  }
  return statement.column_blob(0);
}

bool StoreHold::count_use(std::string_view id, std::int64_t at) {
  auto statement =
      connection().prepare("UPDATE items SET use_count=use_count+1,last_used_at=?2 WHERE id=?1");
  // An UPDATE gives no rows, so a completed run is SQLITE_DONE, not SQLITE_ROW.
  return statement && statement.bind_text(1, id) && statement.bind_int(2, at) &&
         statement.step() == SQLITE_DONE;
}

Result<std::vector<std::uint8_t>> Store::image_png(std::string_view id) {
  auto held = read_hold(SearchIndex::as_is);
  if (!held) return fail(held.error());
  auto png = held->image_png(id);
  if (!png) return fail("Imagem não encontrada.");
  // The move hands over the PNG's bytes; returning *png alone would copy them.
  return std::move(*png);
}

Result<void> Store::change_item(std::string_view id, ItemChange change) {
  const char* sql = nullptr;
  switch (change) {
    case ItemChange::toggle_favorite:
      // Flips the flag inside SQL, 0 to 1 and 1 to 0, so no earlier read is needed.
      sql = "UPDATE items SET favorite=1-favorite WHERE id=?1";
      break;
    case ItemChange::toggle_pinned:
      sql = "UPDATE items SET pinned=1-pinned WHERE id=?1";
      break;
    case ItemChange::remove:
      sql = "DELETE FROM items WHERE id=?1";
      break;
  }
  auto held = hold();
  if (!held) return fail(held.error());
  auto statement = held->connection().prepare(sql);
  if (!statement || !statement.bind_text(1, id) || statement.step() != SQLITE_DONE) {
    return fail("Falha ao atualizar item.");
  }
  return success();
}

Result<void> Store::clear_items() {
  auto held = hold();
  if (!held) return fail(held.error());
  // Without a WHERE, favorite and pinned items go too.
  if (!held->connection().execute("DELETE FROM items")) return fail("Falha ao limpar histórico.");
  return success();
}

}  // namespace quorvelin::storage
