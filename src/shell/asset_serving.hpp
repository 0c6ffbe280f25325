#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"

namespace quorvelin::shell {

// The URI scheme of the pages; every page lives on the one origin "quorvelin://localhost".
inline constexpr std::string_view asset_scheme = "quorvelin";
inline constexpr std::string_view asset_origin = "quorvelin://localhost";

// The address of a configured page ("index.html?view=launcher") on our origin.
std::string page_address(std::string_view url);

// The asset key of a request path: percent-decoded, "/" (or nothing) meaning "/index.html".
// None for a path that does not decode (a bad escape or an encoded NUL).
std::optional<std::string> asset_key(std::string_view request_path);

// The asset with exactly that key (binary search of the sorted table).
const Asset* find_asset(AssetTable table, std::string_view key);

// The file of a page folder for an asset key, read whole: none unless it is a regular file
// inside the folder (no ".." step, no link leading out of it) of at most 256 MB.
std::optional<std::string> read_page_file(const std::filesystem::path& folder,
                                          std::string_view key);

// The stored bytes decompressed; none when they are not a whole Brotli stream.
std::optional<std::string> decompress(const Asset& asset);

// The policy with the hash sources added to its script sources. When it has no
// "script-src" directive one is appended, holding the "default-src" sources (which scripts
// would otherwise follow) and the hashes.
std::string policy_with_script_hashes(std::string_view policy,
                                      const std::vector<std::string>& hashes);

}  // namespace quorvelin::shell
