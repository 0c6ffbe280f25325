/*
 * Works out where the application's data belongs and creates that folder. Failures come back as
 * results with a message for the user.
 */
#include "shell/data_folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace quorvelin::shell {

namespace {

// An unset, empty or relative value gives an empty path, which callers take as absent.
std::filesystem::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return {};
  return value;
}

std::filesystem::path home_folder() {
  auto home = absolute_env("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
    return entry->pw_dir;
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> app_data_folder(const std::string& identifier) {
  // The identifier has to be a single folder name; a slash or a dot step would lead elsewhere than
  // directly below the base.
  if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." ||
      identifier == "..") {
    return fail("Pasta de dados do aplicativo indisponível.");
  }
  auto base = absolute_env("XDG_DATA_HOME");
  if (base.empty()) {
    auto home = home_folder();
    if (home.empty()) return fail("Pasta de dados do aplicativo indisponível.");
    base = home / ".local" / "share";
  }
  return base / identifier;
}

// Climbs to the nearest existing ancestor, then creates downwards: if "/home/u" exists,
// "/home/u/a/b" collects b and a, and makes a first.
Result<void> create_private_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  for (auto at = folder; !at.empty(); at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return fail("Não foi possível criar a pasta de dados.");
      break;
    }
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another process may have created the folder since the check
    // above.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return fail("Não foi possível criar a pasta de dados.");
    }
  }
  return success();
}

}  // namespace quorvelin::shell
