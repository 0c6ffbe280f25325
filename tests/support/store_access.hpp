#pragma once

#include "storage/store.hpp"

namespace quorvelin::storage {

// The store's connection for tests and benchmarks that set up or inspect a database file
// with their own SQL, break or hold the store's lock. The program itself reaches the
// database through the store's operations only; this is defined in the tests' library.
struct StoreTestAccess {
  static BreakableMutex<Connection>& connection(Store& store) { return store.conn_; }
  static Connection& connection(StoreHold& held) { return held.connection(); }
};

// Found by argument-dependent lookup from the tests' own namespaces.
inline BreakableMutex<Connection>& test_connection(Store& store) {
  return StoreTestAccess::connection(store);
}
inline Connection& test_connection(StoreHold& held) {
  return StoreTestAccess::connection(held);
}

}  // namespace quorvelin::storage
