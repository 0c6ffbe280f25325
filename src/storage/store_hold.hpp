#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/cleanup_candidate.hpp"
#include "storage/connection.hpp"
#include "support/breakable_mutex.hpp"
#include "support/result.hpp"

namespace quorvelin::storage {

class Store;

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

// One recognised picture as the OCR worker stores it.
struct CapturedImage {
  std::string_view id;  // for a new item; a repeat keeps the item's own
  const std::vector<std::uint8_t>& png;
  std::string_view hash;  // of the PNG
  std::string_view text;  // the recognised text
  std::string_view ocr_status;
  std::string_view source_app;
  std::string_view source_title;
  std::int64_t at = 0;  // Unix seconds
};

// The kind and the text of a stored item.
struct ItemContent {
  std::string kind;
  std::string content;
};

// Whether the opening steps of an operation rebuild a pending full-text index.
enum class SearchIndex {
  ensured,  // rebuilt first when the marker `fts_rebuild_pending` is present
  as_is,
};

// Runs between VACUUM and the index rebuild; lets a test end the process exactly there.
using AfterVacuum = std::function<void()>;

// The store's connection while one user holds its lock, from Store::hold. Every statement of
// the program runs through one; a user that needs several steps in one state of the database
// (an item read and its use counted around a clipboard write, a plan and its preview) keeps
// it for all of them. Not to be kept past the work it was taken for: every other user of the
// store waits meanwhile.
class StoreHold {
 public:
  StoreHold(StoreHold&&) noexcept = default;
  StoreHold& operator=(StoreHold&&) = delete;
  ~StoreHold();

  // Items (store_items.cpp). None or false when the item is missing or the step fails.
  std::optional<ItemContent> item_content(std::string_view id);
  std::optional<std::vector<std::uint8_t>> image_png(std::string_view id);
  bool count_use(std::string_view id, std::int64_t at);

  // Captures (store_capture.cpp), inside the caller's transaction if any. A new item, or for
  // a known hash a repeat (copy_count raised, the new moment and source kept); the triggers
  // add its capture event. SQLite's code of the failing call when it did not run.
  SqlStatus upsert_captured_text(const CapturedText& capture);
  // The same for a picture: its item (a repeat also takes the new recognised text), then its
  // PNG, looked up by hash so that a repeat finds the existing item; a stored PNG is kept and
  // only its OCR status replaced.
  SqlStatus upsert_captured_image(const CapturedImage& capture);

  // What retention reads (store_retention.cpp).
  // The value of a setting when it is stored as text; none when absent, of another type or
  // unreadable.
  std::optional<std::string> setting_text(std::string_view key);
  // Every item, oldest activity first, then older creation, then id; with `captured_before`
  // only the items last captured before it (found through the index on updated_at).
  // Sentences: "Falha ao consultar armazenamento." / "Falha ao ler armazenamento.".
  Result<std::vector<CleanupCandidate>> cleanup_candidates(
      std::optional<std::int64_t> captured_before = std::nullopt);
  // Free pages times page size; 0 when either cannot be read.
  std::uint64_t reusable_bytes();
  // Pages times page size; none when either cannot be read.
  std::optional<std::uint64_t> page_bytes();
  // UTF-8 bytes of every item's content and bytes of every stored PNG.
  std::optional<ContentTotals> content_totals();
  // The main database's file name; empty for a database without a file.
  std::string file_name();

  // VACUUM, full-text rebuild (marked pending first, so an interruption is repaired by the
  // next use of the index) and WAL checkpoint (store_cleanup.cpp). false when any fails.
  bool compact(const AfterVacuum& after_vacuum = {});

 private:
  friend class Store;
  friend struct StoreTestAccess;
  explicit StoreHold(Store& store);
  // A hold of the connection a cleanup lends to readers, in a read transaction of its own
  // that ends with the hold.
  StoreHold(Store& store, std::shared_ptr<BreakableMutex<Connection>> reader);

  // The opening steps of Store::hold on this hold, for users that need it also when they
  // fail (a cleanup gives the log back after a failed index rebuild).
  Result<void> open(SearchIndex index);
  bool broken() const { return guard_->broken(); }
  Connection& connection() { return **guard_; }
  // Lets the users waiting for the store have it, then holds it again; false when it was
  // left broken meanwhile.
  bool let_waiting_users_in();
  // Empties the log into the database file; true when the log was truncated.
  bool checkpoint_truncated();
  // The same where its failure changes nothing for the caller (store_cleanup.cpp).
  void give_log_space_back();

  Store* store_;
  std::shared_ptr<BreakableMutex<Connection>> reader_;  // kept while guard_ holds it
  std::optional<BreakableMutex<Connection>::Guard> guard_;
};

}  // namespace quorvelin::storage
