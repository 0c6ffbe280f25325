#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/store.hpp"

namespace quorvelin::storage::testing {

// A private folder under the system's temp folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A store on a new database file in its own temp folder.
struct StoreFixture {
  TempFolder folder;
  std::string db_path = folder.file("quorvelin.db");
  std::unique_ptr<Store> store = open_or_die(db_path);

  static std::unique_ptr<Store> open_or_die(const std::string& path);
};

// One integer (or text) from the first row of a query run under the store's lock.
std::int64_t query_int(Store& store, const std::string& sql);
std::string query_text(Store& store, const std::string& sql);
// Runs statements under the store's lock; false on failure.
bool exec(Store& store, const std::string& sql);

struct TextCapture {
  std::string content;
  std::int64_t at = 1'700'000'000;
  std::string source_app = "editor";
  std::string source_title = "Documento";
  std::string kind = "text";
};

// Upserts a text item the way capture does (a repeat raises copy_count); gives its id.
std::string capture_text(Store& store, const TextCapture& capture);

// The ids of a list, in order.
std::vector<std::string> ids_of(const std::vector<HistoryItem>& items);

// Everything of the schema and the rows, for "nothing changed" comparisons.
std::string dump_database(Store& store);

// Breaks the store's lock the way an aborted holder does.
void break_lock(Store& store);

}  // namespace quorvelin::storage::testing
