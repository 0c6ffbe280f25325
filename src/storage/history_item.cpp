/*
 * Turns history items and the activity overview into JSON objects whose members come out in the
 * order they are assigned, because ordered_json keeps insertion order; moving an assignment
 * therefore changes the output.
 */
#include "storage/history_item.hpp"

namespace quorvelin::storage {

nlohmann::ordered_json to_json(const HistoryItem& item) {
  nlohmann::ordered_json json;
  json["id"] = item.id;
  json["kind"] = item.kind;
  json["content"] = item.content;
  json["sourceApp"] = item.source_app;
  json["sourceTitle"] = item.source_title;
  json["favorite"] = item.favorite;
  json["pinned"] = item.pinned;
  json["copyCount"] = item.copy_count;
  json["useCount"] = item.use_count;
  json["createdAt"] = item.created_at;
  json["updatedAt"] = item.updated_at;
  // Both arms become ordered_json, so nullptr turns into a JSON null and the member stays present
  // without a status.
  json["ocrStatus"] = item.ocr_status ? nlohmann::ordered_json(*item.ocr_status) : nullptr;
  return json;
}

nlohmann::ordered_json to_json(const std::vector<HistoryItem>& items) {
  auto json = nlohmann::ordered_json::array();
  for (const auto& item : items) json.push_back(to_json(item));
  return json;
}

nlohmann::ordered_json to_json(const ActivityOverview& overview) {
  nlohmann::ordered_json json;
  json["total"] = overview.total;
  json["favorites"] = overview.favorites;
  json["images"] = overview.images;
  json["uses"] = overview.uses;
  // Starting from an explicit array makes an overview without days give [], where a
  // default-constructed value would give null.
  auto days = nlohmann::ordered_json::array();
  for (const auto& day : overview.days) {
    nlohmann::ordered_json entry;
    entry["day"] = day.day;
    entry["count"] = day.count;
    days.push_back(std::move(entry));
  }
  json["days"] = std::move(days);
  return json;
}

}  // namespace quorvelin::storage
