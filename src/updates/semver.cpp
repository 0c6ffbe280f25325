/*
 * Parses semantic versions and puts them in a total order. parse_semver cuts the build part off
 * first, then the pre-release part, and expects exactly three numbers in what remains. compare
 * goes through the parts in order of weight and leaves the identifier lists to
 * compare_identifiers, which relies on the character checks made while parsing. Build parts count
 * in the order too, although SemVer precedence ignores them.
 */
#include "updates/semver.hpp"

#include <algorithm>
#include <charconv>

namespace quorvelin::updates {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<std::uint64_t> number(std::string_view text) {
  // "0" passes, "01" does not. A number too large for 64 bits gives none further down.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty parts are kept: "1..2" gives three, and an empty text gives one. The callers' checks then
// reject them, so stray dots make a version invalid.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

// Numeric identifiers compare as numbers and rank below alphanumeric ones; alphanumeric
// ones compare by their ASCII text; a shorter list that is a prefix ranks lower.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const bool a_numeric = all_digits(a[i]);
    const bool b_numeric = all_digits(b[i]);
    if (a_numeric && b_numeric) {
      // Without leading zeros (pre-release) the longer number is larger; build numbers
      // may carry them, and then the text breaks the tie.
      std::string_view x = a[i], y = b[i];
      const auto strip = [](std::string_view s) {
        while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
        return s;
      };
      // Numbers are compared as text, so their length is not limited to 64 bits. "9" and "10"
      // differ in length, so 9 is smaller; at equal length, text order is number order.
      const auto xs = strip(x), ys = strip(y);
      if (auto c = xs.size() <=> ys.size(); c != 0) return c;
      if (auto c = xs.compare(ys) <=> 0; c != 0) return c;
      // Same value, different zeros: "7" ranks below "07". Only identical texts are equal.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      continue;
    }
    if (a_numeric != b_numeric)
      return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    if (auto c = a[i].compare(b[i]) <=> 0; c != 0) return c;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The build part must go first because it may contain hyphens: in "1.2.3+a-b" the hyphen does
  // not start a pre-release.
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.')) {
      if (!identifier_chars(part)) return std::nullopt;
      version.build.emplace_back(part);
    }
    text = text.substr(0, plus);
  }
  // The first hyphen counts; later ones belong to the identifiers, so "1.0.0-rc-1" has the single
  // identifier "rc-1".
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (!identifier_chars(part)) return std::nullopt;
      // Numeric pre-release identifiers may not have leading zeros and must fit 64 bits. Build
      // identifiers have neither limit.
      if (all_digits(part) && !number(part)) return std::nullopt;
      version.pre.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // When just one side has a pre-release it ranks lower: 1.0.0-rc is below 1.0.0. With both or
  // neither, the lists decide, and two empty ones are equal.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // The opposite of the pre-release rule: 1.0.0 ranks below 1.0.0+1, so a rebuild counts as newer.
  if (a.build.empty() != b.build.empty()) {
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return compare_identifiers(a.build, b.build);
}

}  // namespace quorvelin::updates
