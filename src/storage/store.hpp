#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection.hpp"
#include "storage/history_item.hpp"
#include "support/breakable_mutex.hpp"
#include "support/result.hpp"

namespace quorvelin::storage {

// One captured text as the listener stores it.
struct CapturedText {
  std::string_view id;  // for a new item; a repeat keeps the item's own
  std::string_view kind;
  std::string_view text;
  std::string_view hash;
  std::string_view source_app;
  std::string_view source_title;
  std::int64_t at = 0;  // Unix seconds
};

// The one connection to the history database, behind one breakable mutex. Every
// statement of the program runs while holding `conn`.
class Store {
 public:
  // Opens (creating when missing) the database file, configures the connection and runs
  // the three migration batches in one transaction.
  static Result<std::unique_ptr<Store>> open(const std::string& path);

  BreakableMutex<Connection> conn;

  // Settings (keys and values are text; an absent key reads as the empty text).
  Result<void> set_setting(std::string_view key, std::string_view value);
  std::string get_setting(std::string_view key);
  // The value of a setting as this store last wrote or read it, without waiting for the
  // connection (a cleanup may hold it for seconds); none before the first successful read
  // or write. Writes that bypass set_setting are not seen.
  std::optional<std::string> known_setting(std::string_view key);

  // Rebuilds the full-text index when the marker `fts_rebuild_pending` is present. Runs on
  // a connection the caller already holds.
  static Result<void> ensure_search_index(Connection& connection);

  // Stores a captured text on a connection the caller holds: a new item, or for a known
  // hash a repeat (copy_count raised, the new moment and source kept). The triggers add its
  // capture event. The caller has run ensure_search_index first. true when it ran.
  static bool upsert_captured_text(Connection& connection, const CapturedText& capture);

  // At most 300 items, pinned first, most recently captured next.
  Result<std::vector<HistoryItem>> list_items(std::string_view query, std::string_view filter,
                                              std::optional<std::int64_t> start,
                                              std::optional<std::int64_t> end);

  // true when stored or counted as a repeat, false when refused as sensitive.
  Result<bool> save_image(const std::vector<std::uint8_t>& png, std::string_view text,
                          std::string_view ocr_status, std::string_view source_app,
                          std::string_view source_title);

  Result<std::vector<std::uint8_t>> image_png(std::string_view id);

  Result<ActivityOverview> overview(std::int64_t start, std::int64_t end);

  explicit Store(Connection connection) : conn(std::move(connection)) {}

 private:
  // Taken while `conn` is held (never the other way round), or alone.
  void remember_setting(std::string_view key, std::string value);
  std::mutex known_mutex_;
  std::map<std::string, std::string, std::less<>> known_settings_;
};

// One row of the list's twelve columns, in the list's order.
HistoryItem read_history_item(const Statement& row);

// The MATCH terms of a search text, one quoted prefix term per white-space separated piece.
std::vector<std::string> quote_search_terms(std::string_view text);

}  // namespace quorvelin::storage
