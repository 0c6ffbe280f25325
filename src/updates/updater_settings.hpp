#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvelin::updates {

// The updater's fixed points. Set-up passes the program's built-in values; tests pass their
// own server, authority and key.
struct UpdaterSettings {
  std::string endpoint;    // the release record's https address (".../updates/latest.json")
  std::string public_key;  // Base64 text of the minisign public-key file
  std::string version;     // the running application's version
  std::chrono::milliseconds check_timeout{45'000};
  std::chrono::milliseconds download_timeout{180'000};
  std::uint64_t max_installer_bytes = 512'000'000;
  std::string ca_file;  // empty: the system's certificate store
  // Where the private installer folder is made; empty: the system's temporary folder.
  std::filesystem::path temp_root;
  // The installer's arguments after its path: progress only, no questions.
  std::vector<std::string> installer_arguments{"--passive"};
};

}  // namespace quorvelin::updates
