#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/store.hpp"
#include "store_access.hpp"
#include "temp_folder.hpp"

namespace quorvelin::testing {

// Opens a real store on the database file at path; throws when it does not open.
std::unique_ptr<storage::Store> open_store_file(const std::string& path);
// Opens a real store on "quorvelin.db" in the folder, shared as the program manages it.
std::shared_ptr<storage::Store> open_store(const std::filesystem::path& folder);

// A store on a new database file in its own temp folder.
struct StoreFixture {
  TempFolder folder;
  std::string db_path = folder.file("quorvelin.db");
  std::unique_ptr<storage::Store> store = open_store_file(db_path);
};

// The same as a test fixture, with a way to open the database file again.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() { reopen(); }

  std::filesystem::path database_path() const { return folder_.path() / "quorvelin.db"; }
  void reopen();

  TempFolder folder_;
  std::unique_ptr<storage::Store> store_;
};

// One integer (or text, "" when there is no row) from the first row of a query run under the
// store's lock; a statement that does not prepare fails the test.
std::int64_t query_int(storage::Store& store, const std::string& sql);
std::string query_text(storage::Store& store, const std::string& sql);
// Runs statements under the store's lock; false (and a failed test) when they fail.
bool exec(storage::Store& store, const std::string& sql);

// Leaves the store's lock broken, as a holder that ended by an exception does.
void break_lock(storage::Store& store);

// Inserts a text item of that kind with every timestamp at `at`; gives its id.
std::string insert_item(storage::Store& store, const std::string& kind, const std::string& content,
                        std::int64_t at = 1700000000);

struct TextCapture {
  std::string content;
  std::int64_t at = 1'700'000'000;
  std::string source_app = "editor";
  std::string source_title = "Documento";
  std::string kind = "text";
};

// Upserts a text item the way capture does (a repeat raises copy_count); gives its id.
std::string capture_text(storage::Store& store, const TextCapture& capture);

// The ids of a list, in order.
std::vector<std::string> ids_of(const std::vector<storage::HistoryItem>& items);

// Everything of the schema and the rows, for "nothing changed" comparisons.
std::string dump_database(storage::Store& store);

}  // namespace quorvelin::testing
