#include "clipboard/sensitive_text.hpp"
#include "storage/store.hpp"
#include "support/clock.hpp"
#include "support/content_hash.hpp"
#include "support/uuid.hpp"

namespace quorvelin::storage {

Result<bool> Store::save_image(const std::vector<std::uint8_t>& png, std::string_view text,
                               std::string_view ocr_status, std::string_view source_app,
                               std::string_view source_title) {
  // Decided before the lock: a refused picture costs the database nothing.
  if (clipboard::looks_sensitive(text)) return false;
  const std::string hash = content_hash(png);

  auto guard = conn.lock();
  if (guard.broken()) return fail("Banco indisponível.");
  Connection& connection = *guard;
  if (auto index = ensure_search_index(connection); !index) return fail(index.error());

  Transaction transaction(connection);
  if (!transaction.begin("BEGIN DEFERRED")) return fail("Banco indisponível.");

  const std::string id = random_uuid();
  const std::int64_t now = unix_now();
  {
    Statement item = connection.prepare(
        "INSERT INTO items(id,kind,content,hash,source_app,source_title,created_at,updated_at) "
        "VALUES(?1,'image',?2,?3,?4,?5,?6,?6) ON CONFLICT(hash) DO UPDATE SET "
        "copy_count=copy_count+1,updated_at=excluded.updated_at,source_app=excluded.source_app,"
        "source_title=excluded.source_title,content=excluded.content");
    if (!item.bind_text(1, id) || !item.bind_text(2, text) || !item.bind_text(3, hash) ||
        !item.bind_text(4, source_app) || !item.bind_text(5, source_title) ||
        !item.bind_int(6, now) || !item.run()) {
      return fail("Falha ao salvar imagem.");
    }
  }
  {
    // Looked up by hash, so a repeat finds the existing item's id; the stored PNG is kept.
    Statement picture = connection.prepare(
        "INSERT INTO images(item_id,png,ocr_status) SELECT id,?2,?3 FROM items WHERE hash=?1 "
        "ON CONFLICT(item_id) DO UPDATE SET ocr_status=excluded.ocr_status");
    if (!picture.bind_text(1, hash) || !picture.bind_blob(2, png) ||
        !picture.bind_text(3, ocr_status) || !picture.run()) {
      return fail("Falha ao salvar imagem.");
    }
  }
  if (!transaction.commit()) return fail("Falha ao salvar imagem.");
  return true;
}

Result<std::vector<std::uint8_t>> Store::image_png(std::string_view id) {
  auto guard = conn.lock();
  if (guard.broken()) return fail("Banco indisponível.");
  Statement stmt = guard->prepare("SELECT png FROM images WHERE item_id=?1");
  if (!stmt.bind_text(1, id) || stmt.step() != SQLITE_ROW) return fail("Imagem não encontrada.");
  return stmt.column_blob(0);
}

}  // namespace quorvelin::storage
