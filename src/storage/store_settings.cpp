/*
 * Keeps settings as key and value rows and mirrors each value written or successfully read in a
 * map, from which known_setting answers without the database. The map has its own mutex, apart
 * from the store's lock. The search index repair also lives here, driven by a marker row in the
 * same table.
 */
#include "storage/store.hpp"

namespace quorvelin::storage {

Result<void> Store::set_setting(std::string_view key, std::string_view value) {
  auto held = hold(SearchIndex::as_is);
  if (!held) return fail(held.error());
  Statement stmt = held->connection().prepare(
      "INSERT INTO settings(key,value) VALUES(?1,?2) "
      "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  if (!stmt.bind_text(1, key) || !stmt.bind_text(2, value) || !stmt.run()) {
    return fail("Falha ao salvar preferência.");
  }
  // Reached only after the row is written, and still under the hold, so two writers update the map
  // in the order of their rows.
  remember_setting(key, std::string(value));
  return success();
}

std::string Store::get_setting(std::string_view key) {
  auto held = read_hold(SearchIndex::as_is);
  if (!held) return {};
  Statement stmt = held->connection().prepare("SELECT value FROM settings WHERE key=?1");
  if (!stmt.bind_text(1, key)) return {};
  const int step = stmt.step();
  if (step != SQLITE_ROW && step != SQLITE_DONE) return {};
  std::string value = step == SQLITE_ROW ? stmt.column_text(0) : std::string();
  // An absent key is remembered as an empty string; a failed read returns earlier and leaves the
  // map alone.
  remember_setting(key, value);
  return value;
}

// No value means the key was not yet read or written through this store, not that its row is
// absent.
std::optional<std::string> Store::known_setting(std::string_view key) {
  std::lock_guard<std::mutex> hold(known_mutex_);
  auto found = known_settings_.find(key);
  if (found == known_settings_.end()) return std::nullopt;
  return found->second;
}

void Store::remember_setting(std::string_view key, std::string value) {
  std::lock_guard<std::mutex> hold(known_mutex_);
  known_settings_.insert_or_assign(std::string(key), std::move(value));
}

// Works on a connection the caller has already locked and takes no hold itself: the mutex is not
// recursive.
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
