#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace quorvelin::updates {

// Writes the installer into a new private folder (0700, made by mkdtemp under `root`, the
// system's temporary folder when empty) as an executable file that nobody else could have
// made or linked (O_EXCL, O_NOFOLLOW). Gives the file's path.
Result<std::filesystem::path> write_private_installer(std::span<const std::uint8_t> bytes,
                                                      const std::filesystem::path& root);

// Starts the installer in a session of its own with its path and `arguments` as its argument
// list (no shell), standard input from /dev/null and no other descriptor of ours. Gives the
// child's process id.
Result<int> start_installer(const std::filesystem::path& installer,
                            const std::vector<std::string>& arguments);

}  // namespace quorvelin::updates
