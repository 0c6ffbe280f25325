/*
 * Turns the update server's JSON into a Release, or none if any part it reads is malformed.
 * parse_release_record checks the version, the optional texts and then the download entry, filling
 * the Release as it goes and returning it only when all have passed. The caller supplies the
 * platform keys, normally from platform_keys, and their order decides which entry wins.
 */
#include "updates/release_record.hpp"

#include <nlohmann/json.hpp>

namespace quorvelin::updates {
namespace {

// Reads exactly count digits from position at. The range is checked first, so callers may ask
// beyond the end. On failure value may hold a partial number.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// month must be 1 to 12, since it indexes the table. 2000 and 2024 are leap years, 1900 is not.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A member that must be a string when present; null counts as absent.
bool optional_string(const nlohmann::json& object, const char* name,
                     std::optional<std::string>& out) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

// Writes to release only when both members are strings.
bool url_and_signature(const nlohmann::json& object, Release& release) {
  const auto url = object.find("url");
  const auto signature = object.find("signature");
  if (url == object.end() || !url->is_string() || signature == object.end() ||
      !signature->is_string()) {
    return false;
  }
  release.url = url->get<std::string>();
  release.signature = signature->get<std::string>();
  return true;
}

}  // namespace

std::vector<std::string> platform_keys() {
#if defined(__x86_64__)
  const std::string base = "linux-x86_64";
#elif defined(__aarch64__)
  const std::string base = "linux-aarch64";
#else
  const std::string base = "linux-unknown";
#endif
  return {base + "-installer", base};
}

bool is_rfc3339_date_time(std::string_view text) {
  int year, month, day, hour, minute, second;
  // The order matters: the size test comes before any direct indexing. 20 is the length of the
  // shortest form, "2026-01-31T12:00:00Z".
  if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
      !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, hour) || text[13] != ':' ||
      !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return false;
  }
  // The month is tested before days_in_month uses it. Second 60 is allowed for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  std::size_t at = 19;
  if (text[at] == '.') {
    const std::size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // A point needs at least one digit after it; any number of digits is accepted.
    if (at == start) return false;
  }
  if (at >= text.size()) return false;
  if (text[at] == 'Z' || text[at] == 'z') return at + 1 == text.size();
  if (text[at] != '+' && text[at] != '-') return false;
  int offset_hour, offset_minute;
  // An offset such as "+02:00" takes exactly 6 characters and must end the text. Testing that
  // first keeps text[at + 3] in range.
  return at + 6 == text.size() && digits(text, at + 1, 2, offset_hour) && text[at + 3] == ':' &&
         digits(text, at + 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

std::optional<Release> parse_release_record(std::string_view json_text,
                                            const std::vector<std::string>& keys) {
  // With exceptions turned off, invalid JSON gives a discarded value instead of a throw.
  const auto record = nlohmann::json::parse(json_text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;

  Release release;
  const auto version = record.find("version");
  if (version == record.end() || !version->is_string()) return std::nullopt;
  release.version_text = version->get<std::string>();
  const auto parsed = parse_semver(release.version_text);
  if (!parsed) return std::nullopt;
  release.version = *parsed;

  if (!optional_string(record, "notes", release.notes)) return std::nullopt;
  // The date is only validated, not kept, yet a malformed one rejects the whole record.
  std::optional<std::string> pub_date;
  if (!optional_string(record, "pub_date", pub_date)) return std::nullopt;
  if (pub_date && !is_rfc3339_date_time(*pub_date)) return std::nullopt;

  const auto platforms = record.find("platforms");
  // Once platforms is present and not null, a url and signature at the top level are not
  // considered, even if no key matches.
  if (platforms != record.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return std::nullopt;
    for (const auto& key : keys) {
      const auto entry = platforms->find(key);
      if (entry == platforms->end()) continue;
      // The first key found decides: if its entry is malformed, the record is rejected rather than
      // the next key tried.
      if (!entry->is_object() || !url_and_signature(*entry, release)) return std::nullopt;
      return release;
    }
    return std::nullopt;  // no entry for this platform
  }
  // Without platforms, the record itself carries one url and signature, taken for whichever
  // platform asks.
  if (!url_and_signature(record, release)) return std::nullopt;
  return release;
}

}  // namespace quorvelin::updates
