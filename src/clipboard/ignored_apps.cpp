/*
 * Decides by executable name whether a capture is skipped: built-in names match as fragments after
 * Unicode lower-casing, while a line of the setting must equal the whole name, with only A to Z
 * folded.
 */
#include "clipboard/ignored_apps.hpp"

#include <string>

#include "support/unicode_text.hpp"

namespace quorvelin::clipboard {
namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool is_builtin_ignored(std::string_view source_app) {
  const std::string lowered = lower_case_unicode(source_app);
  // A fragment may sit anywhere: "Quorvelin-dev" becomes "quorvelin-dev" and matches "quorvelin".
  for (auto fragment : kBuiltinIgnoredApps) {
    if (lowered.find(fragment) != std::string::npos) return true;
  }
  return false;
}

bool is_ignored_by_setting(std::string_view source_app, std::string_view ignored_apps) {
  std::string_view rest = ignored_apps;
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    // With no newline left, find gives npos and substr takes the whole rest, so an unterminated
    // last line counts too.
    std::string_view line = rest.substr(0, newline);
    if (newline == std::string_view::npos) {
      rest = {};
    } else {
      rest = rest.substr(newline + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    line = trim_unicode_space(line);
    // Without this skip, a blank line would equal the empty name of an unknown source.
    if (line.empty()) continue;
    if (equal_ignoring_ascii_case(line, source_app)) return true;
  }
  return false;
}

}  // namespace quorvelin::clipboard
