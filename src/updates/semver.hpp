#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvelin::updates {

// A semantic version, major.minor.patch with optional pre-release and build parts.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"
  std::vector<std::string> build;  // after "+"
};

// none unless the whole text is a semantic version (no leading zeros in numbers).
std::optional<SemVer> parse_semver(std::string_view text);

// Order: major, minor, patch, then the pre-release part (none ranks above any), then the
// build part (none ranks below any).
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace quorvelin::updates
