#include "updates/update_json.hpp"

namespace quorvelin::updates {

nlohmann::ordered_json serialize_update_settings(const std::string& version,
                                                 const std::string& source, bool automatic) {
  nlohmann::ordered_json out;
  out["version"] = version;
  out["source"] = source;
  out["automatic"] = automatic;
  return out;
}

nlohmann::ordered_json serialize_update_info(const std::string& version, const std::string& notes) {
  nlohmann::ordered_json out;
  out["version"] = version;
  out["notes"] = notes;
  return out;
}

nlohmann::ordered_json serialize_update_progress(const std::string& phase, std::uint64_t downloaded,
                                                 std::optional<std::uint64_t> total) {
  nlohmann::ordered_json out;
  out["phase"] = phase;
  out["downloaded"] = downloaded;
  out["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace quorvelin::updates
