#include "retention/storage_report.hpp"

#include <sqlite3.h>

#include "retention/cleanup_plan.hpp"
#include "storage/connection.hpp"
#include "storage/store.hpp"

namespace quorvelin::retention {
namespace {

constexpr const char* kContentTotalsSql =
    "SELECT coalesce((SELECT sum(length(CAST(content AS BLOB))) FROM items),0),"
    "coalesce((SELECT sum(length(png)) FROM images),0)";

struct ContentTotals {
  std::int64_t content = 0;
  std::int64_t png = 0;
};

ContentTotals map_content_totals_row(const storage::Statement& row) {
  return ContentTotals{row.column_int(0), row.column_int(1)};
}

std::uint64_t positive(std::int64_t value) {
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

// The main database's file name; empty for a database without a file.
std::string main_file_name(storage::Connection& connection) {
  const char* name = sqlite3_db_filename(connection.handle(), "main");
  return name ? std::string(name) : std::string();
}

}  // namespace

std::uint64_t database_file_bytes(storage::Connection& connection) {
  return database_file_bytes(main_file_name(connection));
}

Result<StorageReport> collect_storage_usage(storage::Store& store) {
  StorageReport report;
  std::vector<CleanupCandidate> candidates;
  std::string file_name;
  ContentTotals totals;
  {
    auto connection = store.conn.lock();
    if (connection.broken()) return fail("Banco indisponível.");
    auto listed = query_cleanup_candidates(*connection);
    if (!listed) return fail(listed.error());
    candidates = std::move(*listed);
    file_name = main_file_name(*connection);
    report.policy = load_policy(*connection);
    report.usage.reusable_bytes = reusable_bytes(*connection);
    auto statement = connection->prepare(kContentTotalsSql);
    if (!statement || statement.step() != SQLITE_ROW) return fail("Falha ao medir armazenamento.");
    totals = map_content_totals_row(statement);
  }

  // The files are measured without holding the database.
  auto& usage = report.usage;
  if (!file_name.empty()) {
    usage.database_bytes = database_file_bytes(file_name);
    const auto parent = std::filesystem::path(file_name).parent_path();
    if (!parent.empty()) usage.cache_bytes = directory_bytes(parent / "EBWebView");
  }
  usage.item_count = candidates.size();
  for (const auto& candidate : candidates) {
    if (candidate.is_image) ++usage.image_count;
    usage.content_bytes = saturating_add(usage.content_bytes, candidate.bytes);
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
