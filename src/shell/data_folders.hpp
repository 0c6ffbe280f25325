#pragma once

#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace quorvelin::shell {

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share (the account's home
// from the password database when HOME is not absolute), joined with the identifier.
Result<std::filesystem::path> app_data_folder(const std::string& identifier);

// Creates the folder and its missing parents, each new one private to the user (0700).
// An existing folder is left as it is.
Result<void> create_private_folders(const std::filesystem::path& folder);

}  // namespace quorvelin::shell
