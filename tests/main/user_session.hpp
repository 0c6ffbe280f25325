#pragma once

// One user's fresh data and configuration folders, for tests that start the program as a
// process of its own. Test programs that include this are given QUORVELIN_PROBE (the program
// with a probe page) and QUORVELIN_PROGRAM (the shipped program) by the folder's build.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop_session.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"

namespace quorvelin::testing {

class Session {
 public:
  Session() {
    std::filesystem::create_directories(data());
    std::filesystem::create_directories(config());
  }
  std::filesystem::path data() const { return folder.path() / "data"; }
  std::filesystem::path config() const { return folder.path() / "config"; }
  std::filesystem::path database() const {
    return data() / "com.quorvelin.desktop" / "quorvelin.db";
  }
  std::map<std::string, std::string> env() const {
    return {{"XDG_DATA_HOME", data()}, {"XDG_CONFIG_HOME", config()}};
  }
  std::unique_ptr<Program> start(std::vector<std::string> args = {},
                                 std::string program = QUORVELIN_PROBE) const {
    args.insert(args.begin(), program);
    return std::make_unique<Program>(args, env());
  }
  // What the probe page reported through the setting it writes.
  nlohmann::json report() const {
    auto text = read_database(database(), "SELECT value FROM settings WHERE key='ignored_apps'");
    return nlohmann::json::parse(text, nullptr, false);
  }
  bool report_ready() const {
    auto value = report();
    return value.is_object() && value.value("ready", false);
  }
  std::string sql(const std::string& query) const { return read_database(database(), query); }
  TempFolder folder;
};

// The program's windows, found by their titles.
inline const std::string kMainTitle = "Quorvelin";
inline const std::string kLauncherTitle = "Quorvelin · Colagem rápida";
inline const std::string kFloatingTitle = "Quorvelin · Botão flutuante";

inline bool viewable(const std::string& title) {
  auto window = find_window(title);
  return window && window->viewable;
}

inline bool hidden(const std::string& title) {
  auto window = find_window(title);
  return window && !window->viewable;
}

}  // namespace quorvelin::testing
