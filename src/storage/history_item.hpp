#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvelin::storage {

// One item as the pages receive it.
struct HistoryItem {
  std::string id;
  std::string kind;
  std::string content;
  std::string source_app;
  std::string source_title;
  bool favorite = false;
  bool pinned = false;
  std::int64_t copy_count = 0;
  std::int64_t use_count = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> ocr_status;
};

struct ActivityDay {
  std::string day;  // local date, "%Y-%m-%d"
  std::int64_t count = 0;
};

struct ActivityOverview {
  std::int64_t total = 0;
  std::int64_t favorites = 0;
  std::int64_t images = 0;
  std::int64_t uses = 0;
  std::vector<ActivityDay> days;
};

// All members always present, in the order the pages rely on.
nlohmann::ordered_json to_json(const HistoryItem& item);
nlohmann::ordered_json to_json(const std::vector<HistoryItem>& items);
nlohmann::ordered_json to_json(const ActivityOverview& overview);

}  // namespace quorvelin::storage
