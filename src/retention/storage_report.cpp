/*
 * Gathers the figures of the storage report and writes them as JSON. Everything that needs the
 * store is copied into locals while it is held; file sizes and sums over the candidates follow
 * once it is released. The report pairs these figures with the policy in force, read during the
 * same hold.
 */
#include "retention/storage_report.hpp"

#include "retention/cleanup_plan.hpp"
#include "storage/store.hpp"

namespace quorvelin::retention {
namespace {

// The sign is tested before the cast, since -1 cast directly would become 18446744073709551615.
std::uint64_t positive(std::int64_t value) {
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

}  // namespace

Result<StorageReport> collect_storage_usage(storage::Store& store) {
  StorageReport report;
  std::vector<CleanupCandidate> candidates;
  std::string file_name;
  storage::ContentTotals totals;
  {
    auto held = store.hold(storage::Store::SearchIndex::as_is);
    if (!held) return fail(held.error());
    auto listed = held->cleanup_candidates();
    if (!listed) return fail(listed.error());
    candidates = std::move(*listed);
    file_name = held->file_name();
    report.policy = load_policy(*held);
    report.usage.reusable_bytes = held->reusable_bytes();
    auto measured = held->content_totals();
    if (!measured) return fail("Falha ao medir armazenamento.");
    totals = *measured;
  }

  // The files are measured without holding the database.
  auto& usage = report.usage;
  // Without a file name there is nothing to measure: the database size stays 0 and the cache size
  // stays absent.
  if (!file_name.empty()) {
    usage.database_bytes = database_file_bytes(file_name);
    const auto parent = std::filesystem::path(file_name).parent_path();
    // A bare name such as "history.db" has an empty parent path, so the cache folder is not looked
    // for.
    if (!parent.empty()) usage.cache_bytes = directory_bytes(parent / "EBWebView");
  }
  usage.item_count = candidates.size();
  for (const auto& candidate : candidates) {
    if (candidate.is_image) ++usage.image_count;
    usage.content_bytes = saturating_add(usage.content_bytes, candidate.bytes);
    // Protected items count in both sums: items of 100, 200 and 50 bytes with the second protected
    // give 350 content bytes and 200 protected bytes.
    if (candidate.is_protected) {
      ++usage.protected_count;
      usage.protected_bytes = saturating_add(usage.protected_bytes, candidate.bytes);
    }
  }
  usage.text_bytes = positive(totals.content);
  usage.image_bytes = positive(totals.png);
  return report;
}

nlohmann::ordered_json storage_usage_to_json(const StorageUsage& usage) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["itemCount"] = usage.item_count;
  out["imageCount"] = usage.image_count;
  out["protectedCount"] = usage.protected_count;
  out["contentBytes"] = usage.content_bytes;
  out["imageBytes"] = usage.image_bytes;
  out["textBytes"] = usage.text_bytes;
  out["protectedBytes"] = usage.protected_bytes;
  out["databaseBytes"] = usage.database_bytes;
  // null means the cache was not measured, which differs from a measured size of 0.
  out["cacheBytes"] = usage.cache_bytes ? nlohmann::ordered_json(*usage.cache_bytes) : nullptr;
  out["reusableBytes"] = usage.reusable_bytes;
  return out;
}

nlohmann::ordered_json storage_report_to_json(const StorageReport& report) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["policy"] = policy_to_json(report.policy);
  out["usage"] = storage_usage_to_json(report.usage);
  return out;
}

std::string serialize_storage_usage(const StorageUsage& usage) {
  return storage_usage_to_json(usage).dump();
}

std::string serialize_storage_report(const StorageReport& report) {
  return storage_report_to_json(report).dump();
}

}  // namespace quorvelin::retention
