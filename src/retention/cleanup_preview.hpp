#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "retention/cleanup_plan.hpp"
#include "retention/retention_state.hpp"
#include "support/result.hpp"

namespace quorvelin::storage {
class Store;
}

namespace quorvelin::retention {

// What a cleanup would remove, with the one-time token that carries it out.
struct CleanupPreview {
  std::string token;
  std::uint64_t item_count = 0;
  std::uint64_t image_count = 0;
  std::uint64_t text_count = 0;
  std::uint64_t content_bytes = 0;
  std::uint64_t expired_count = 0;
  std::uint64_t quota_count = 0;
  std::uint64_t protected_count = 0;
  std::uint64_t retained_bytes = 0;
  std::uint64_t over_limit_bytes = 0;
  std::uint64_t compact_bytes = 0;
};

// Plans a cleanup under the stored policy and keeps it, replacing any earlier preview, so
// only the latest token is good.
Result<CleanupPreview> preview_cleanup_blocking(storage::Store& store, RetentionState& state);

nlohmann::ordered_json cleanup_preview_to_json(const CleanupPreview& preview);
std::string serialize_cleanup_preview(const CleanupPreview& preview);

}  // namespace quorvelin::retention
