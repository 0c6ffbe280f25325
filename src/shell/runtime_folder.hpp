#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace quorvelin::shell {

// A file written for the run, and the folder to take away with it (empty when it is the
// program's own folder, which every later start uses again).
struct RuntimeFile {
  std::filesystem::path path;
  std::filesystem::path run_folder;
};

// Writes `name` with the bytes into the program's one folder for run-time files: "quorvelin"
// in $XDG_RUNTIME_DIR when that is an absolute folder, else "quorvelin-<uid>" in the
// temporary folder. The folder is made 0700 when missing and used only when it is a real
// folder (not a link) of this user that nobody else may enter; otherwise the file goes into a
// private folder made for this run. The file is replaced whole (written beside it, then
// renamed), so another running copy never reads half of it.
Result<RuntimeFile> write_runtime_file(const std::string& name, std::string_view bytes);

}  // namespace quorvelin::shell
