#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvelin::updates {

nlohmann::ordered_json serialize_update_settings(const std::string& version,
                                                 const std::string& source, bool automatic);
nlohmann::ordered_json serialize_update_info(const std::string& version, const std::string& notes);
nlohmann::ordered_json serialize_update_progress(const std::string& phase, std::uint64_t downloaded,
                                                 std::optional<std::uint64_t> total);

}  // namespace quorvelin::updates
