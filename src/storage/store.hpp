#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/cleanup_candidate.hpp"
#include "storage/connection.hpp"
#include "storage/history_item.hpp"
#include "storage/store_hold.hpp"
#include "support/breakable_mutex.hpp"
#include "support/result.hpp"

namespace quorvelin::storage {

// What a cleanup's deletions and compaction came to.
struct CleanupOutcome {
  enum class Compaction { skipped, done, failed };

  std::uint64_t deleted_count = 0;
  std::uint64_t content_bytes = 0;      // planned bytes of the deleted items
  std::uint64_t file_bytes_before = 0;  // the database files before the first deletion
  std::uint64_t file_bytes_after = 0;   // and at the end
  Compaction compaction = Compaction::skipped;
};

// Asked once the deletions are over, with the store still held and the number of items they
// deleted: whether to compact the database now.
using CompactWhen = std::function<bool(StoreHold& held, std::uint64_t deleted_count)>;

// The history database: the one connection, behind one breakable mutex, and every statement
// the program runs on it. Other folders reach the database through these operations only.
class Store {
 public:
  // Opens (creating when missing) the database file, configures the connection and runs
  // the three migration batches in one transaction.
  static Result<std::unique_ptr<Store>> open(const std::string& path);

  using SearchIndex = storage::SearchIndex;

  // The opening steps of every operation: takes the lock, answers "Banco indisponível." when
  // an earlier holder ended abnormally and, for SearchIndex::ensured, rebuilds a full-text
  // index marked pending (answering that step's sentence when it fails).
  Result<StoreHold> hold(SearchIndex index = SearchIndex::ensured);

  // The opening steps for a user that only reads (a setting, the list, the overview, an
  // image). While a cleanup works through its batches the user is served by a read-only
  // connection the cleanup lends, in one read transaction, from what is committed and
  // without waiting for the cleanup; with SearchIndex::ensured only while no rebuild of the
  // full-text index is pending (the compaction's), else it waits for the store as hold()
  // does. Outside a cleanup it is hold().
  Result<StoreHold> read_hold(SearchIndex index = SearchIndex::ensured);
  // For a long read that changes nothing (a cleanup's plan): a read-only connection of its
  // own, in one read transaction, from what is committed, so that nobody waits for it. The
  // full-text index is not looked at. hold() when no such connection can be opened.
  Result<StoreHold> read_apart();

  // Settings (keys and values are text; an absent key reads as the empty text).
  Result<void> set_setting(std::string_view key, std::string_view value);
  std::string get_setting(std::string_view key);
  // The value of a setting as this store last wrote or read it, without waiting for the
  // connection (a cleanup may hold it for seconds); none before the first successful read
  // or write. Writes that bypass set_setting are not seen.
  std::optional<std::string> known_setting(std::string_view key);

  // Stores a captured text (see StoreHold::upsert_captured_text) after the opening steps.
  // When it did not run, why, for the diagnostics line: a broken lock, a failed index
  // rebuild, or SQLite's text for the code of the failing call.
  Diagnosed<void> store_captured_text(const CapturedText& capture);

  // Stores a picture with its recognised text, or counts it as a repeat, in one transaction.
  // What is kept (the sensitive-text filter) is the caller's decision.
  Result<void> save_image(const std::vector<std::uint8_t>& png, std::string_view text,
                          std::string_view ocr_status, std::string_view source_app,
                          std::string_view source_title);

  enum class ItemChange { toggle_favorite, toggle_pinned, remove };
  // "Falha ao atualizar item." when the statement fails; an unknown id succeeds.
  Result<void> change_item(std::string_view id, ItemChange change);
  // Deletes every item. "Falha ao limpar histórico." when it fails.
  Result<void> clear_items();

  // At most 300 items, pinned first, most recently captured next.
  Result<std::vector<HistoryItem>> list_items(std::string_view query, std::string_view filter,
                                              std::optional<std::int64_t> start,
                                              std::optional<std::int64_t> end);

  Result<std::vector<std::uint8_t>> image_png(std::string_view id);

  Result<ActivityOverview> overview(std::int64_t start, std::int64_t end);

  // Deletes the planned items that are still exactly as planned, then compacts the database
  // when `compact_when` says so. The deletion runs in short batches, each its own
  // transaction, and releases the lock between them, so other users wait for one batch and
  // not for the whole cleanup; each item is checked again when its batch comes, so whatever
  // changed meanwhile stays. A batch is sized by what it adds to the log and ends early when
  // another user waits; the log is emptied between batches only when it grows large or the
  // disk is short of room. The compaction holds the lock throughout. A failure ends the cleanup
  // with its batch rolled back and the log given back; the batches committed before it stay
  // deleted, and their number of items goes to `deleted_before_failure` when given.
  Result<CleanupOutcome> delete_unchanged(std::span<const CleanupCandidate> planned,
                                          const CompactWhen& compact_when,
                                          const AfterVacuum& after_vacuum = {},
                                          std::uint64_t* deleted_before_failure = nullptr);

  explicit Store(Connection connection) : conn_(std::move(connection)) {}

 private:
  friend class StoreHold;
  friend struct StoreTestAccess;

  // Rebuilds the full-text index when the marker `fts_rebuild_pending` is present.
  static Result<void> ensure_search_index(Connection& connection);

  // Taken while `conn_` is held (never the other way round), or alone.
  void remember_setting(std::string_view key, std::string value);

  // A cleanup lends read_hold() a read-only connection to the database file until it ends
  // the loan (store_cleanup.cpp); nothing is lent when the connection cannot be opened.
  void lend_reader(const std::string& database_file);
  // A read-only connection to the database file; none when it cannot be opened.
  static std::shared_ptr<BreakableMutex<Connection>> open_read_only(
      const std::string& database_file);
  void end_reader_loan();

  // Every statement of the program runs while holding it.
  BreakableMutex<Connection> conn_;
  // The read-only connection lent by a running cleanup; none outside one.
  std::mutex reader_mutex_;
  std::shared_ptr<BreakableMutex<Connection>> reader_;
  std::mutex known_mutex_;
  std::map<std::string, std::string, std::less<>> known_settings_;
};

// One row of the list's twelve columns, in the list's order.
HistoryItem read_history_item(const Statement& row);

// The white-space separated pieces of a search text, in order, empty ones dropped.
std::vector<std::string> search_pieces(std::string_view text);

// The MATCH terms of a search text, one quoted prefix term per white-space separated piece.
std::vector<std::string> quote_search_terms(std::string_view text);

// The database file plus its "-wal" and "-shm" files; a missing or unreadable file counts 0,
// and so does an empty name (a database without a file).
std::uint64_t database_file_bytes(const std::string& database_file);

}  // namespace quorvelin::storage
