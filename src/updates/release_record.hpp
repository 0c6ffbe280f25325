#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/semver.hpp"

namespace quorvelin::updates {

// What the program takes from the update server's release record.
struct Release {
  SemVer version;
  std::string version_text;
  std::optional<std::string> notes;
  std::string url;        // the installer's download address (not yet checked for https)
  std::string signature;  // Base64 text of the installer's minisign signature file
};

// The platform entries this build takes, best first: operating system, processor and
// installer kind joined with hyphens, then without the kind.
std::vector<std::string> platform_keys();

// none when the text is not a valid release record, or has no entry for these keys.
std::optional<Release> parse_release_record(std::string_view json_text,
                                            const std::vector<std::string>& keys);

// true for an RFC 3339 date and time ("2026-01-31T12:00:00Z", offsets, fractions).
bool is_rfc3339_date_time(std::string_view text);

}  // namespace quorvelin::updates
