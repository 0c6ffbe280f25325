#pragma once

#include <string>

#include "storage/store.hpp"

namespace quorvelin::testing {

// Leaves the store's lock broken, as a holder that ended by an exception does.
void break_lock(storage::Store& store);

// Runs SQL on the store's connection (for setting up a failing statement).
void run_sql(storage::Store& store, const std::string& sql);

// The first column of the first row as text ("" when there is none).
std::string query_text(storage::Store& store, const std::string& sql);

}  // namespace quorvelin::testing
