#pragma once

#include <cstdint>
#include <string>

namespace quorvelin::storage {

// One item as the cleanup sees it; the four guard values let the deletion leave alone an
// item that changed after it was planned.
struct CleanupCandidate {
  std::string id;
  bool is_image = false;
  bool is_protected = false;       // favorite or pinned
  std::int64_t last_activity = 0;  // max(updated_at, last_used_at or 0)
  std::int64_t updated_at = 0;
  std::int64_t last_used_at = 0;  // 0 when never used
  std::int64_t copy_count = 0;
  std::int64_t use_count = 0;
  std::uint64_t bytes = 0;  // UTF-8 bytes of the content plus the PNG bytes
};

// What the history's contents take, as the storage report shows it.
struct ContentTotals {
  std::int64_t content = 0;  // UTF-8 bytes of every item's content
  std::int64_t png = 0;      // bytes of every stored PNG
};

}  // namespace quorvelin::storage
