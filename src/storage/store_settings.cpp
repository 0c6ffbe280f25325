#include "storage/store.hpp"

namespace quorvelin::storage {

Result<void> Store::set_setting(std::string_view key, std::string_view value) {
  auto guard = conn.lock();
  if (guard.broken()) return fail("Banco indisponível.");
  Statement stmt = guard->prepare(
      "INSERT INTO settings(key,value) VALUES(?1,?2) "
      "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  if (!stmt.bind_text(1, key) || !stmt.bind_text(2, value) || !stmt.run()) {
    return fail("Falha ao salvar preferência.");
  }
  return success();
}

std::string Store::get_setting(std::string_view key) {
  auto guard = conn.lock();
  if (guard.broken()) return {};
  Statement stmt = guard->prepare("SELECT value FROM settings WHERE key=?1");
  if (!stmt.bind_text(1, key) || stmt.step() != SQLITE_ROW) return {};
  return stmt.column_text(0);
}

Result<void> Store::ensure_search_index(Connection& connection) {
  {
    Statement marker =
        connection.prepare("SELECT EXISTS(SELECT 1 FROM settings WHERE key='fts_rebuild_pending')");
    if (marker.step() != SQLITE_ROW) return fail("Falha ao verificar índice de busca.");
    if (marker.column_int(0) == 0) return success();
  }
  // Two statements on purpose: when the process ends between them, the marker stays and
  // the next caller rebuilds once more.
  if (!connection.prepare("INSERT INTO search(search) VALUES('rebuild')").run()) {
    return fail("Não foi possível reorganizar a busca. Verifique o espaço livre no disco.");
  }
  if (!connection.prepare("DELETE FROM settings WHERE key='fts_rebuild_pending'").run()) {
    return fail("Falha ao concluir manutenção da busca.");
  }
  return success();
}

}  // namespace quorvelin::storage
