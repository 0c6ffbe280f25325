#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "retention/policy.hpp"
#include "storage/store.hpp"
#include "support/result.hpp"

namespace quorvelin::retention {

// Sizes in bytes (text in UTF-8 bytes) and counts of the history and its files.
struct StorageUsage {
  std::uint64_t item_count = 0;
  std::uint64_t image_count = 0;
  std::uint64_t protected_count = 0;
  std::uint64_t content_bytes = 0;
  std::uint64_t image_bytes = 0;
  std::uint64_t text_bytes = 0;
  std::uint64_t protected_bytes = 0;
  std::uint64_t database_bytes = 0;          // the database file and its -wal and -shm
  std::optional<std::uint64_t> cache_bytes;  // "EBWebView" beside it; none when unmeasurable
  std::uint64_t reusable_bytes = 0;
};

struct StorageReport {
  Policy policy;
  StorageUsage usage;
};

// Measures the history under the store's lock and the files after releasing it.
Result<StorageReport> collect_storage_usage(storage::Store& store);

// The database file plus its "-wal" and "-shm" files (the store measures them).
using storage::database_file_bytes;

// Total size of the files in a folder tree; 0 when the folder is missing, none when a
// folder in it cannot be listed. Symbolic links are neither followed nor counted.
std::optional<std::uint64_t> directory_bytes(const std::filesystem::path& folder);

nlohmann::ordered_json storage_usage_to_json(const StorageUsage& usage);
nlohmann::ordered_json storage_report_to_json(const StorageReport& report);
std::string serialize_storage_usage(const StorageUsage& usage);
std::string serialize_storage_report(const StorageReport& report);

}  // namespace quorvelin::retention
