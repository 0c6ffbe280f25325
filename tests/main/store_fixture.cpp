/*
 * Reaches past the store's methods to its connection, to run one statement under the lock or to
 * leave that lock broken.
 */
#include "store_fixture.hpp"

#include <stdexcept>

namespace quorvelin::testing {

void break_lock(storage::Store& store) {
  try {
    auto held = store.conn.lock();
    // Thrown while the guard is alive, so the guard is destroyed by unwinding.
    throw std::runtime_error("holder ends abnormally");
  } catch (const std::runtime_error&) {
  }
}

void run_sql(storage::Store& store, const std::string& sql) {
  auto connection = store.conn.lock();
  if (!connection->execute(sql.c_str())) throw std::runtime_error("SQL failed: " + sql);
}

std::string query_text(storage::Store& store, const std::string& sql) {
  auto connection = store.conn.lock();
  auto statement = connection->prepare(sql);
  if (!statement) throw std::runtime_error("SQL failed: " + sql);
  if (statement.step() != SQLITE_ROW) return "";
  return statement.column_text(0);
}

}  // namespace quorvelin::testing
