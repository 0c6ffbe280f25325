#include "clipboard/sensitive_text.hpp"

#include <unicode/uchar.h>

#include <array>
#include <string>
#include <string_view>

#include "support/unicode_text.hpp"

namespace quorvelin::clipboard {
namespace {

// Letters, digits, "_" and "-": what keys are made of, and what joins a word.
bool is_key_character(char32_t c) {
  return c == '_' || c == '-' || u_isalnum(static_cast<UChar32>(c));
}

bool is_upper_case_letter_or_digit(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

// A secret of a fixed, well-known format: its prefix where a word begins (at the start or
// after a character that is not a key character), directly followed by at least `length`
// characters of its body, and then by `closing` when it has one. As bare substrings such
// prefixes are in ordinary words and tags: "task-list", "disk-usage", the locale tag "sk-SK".
struct KeyFormat {
  std::string_view prefix;
  bool (*is_body)(char32_t);
  std::size_t length;
  std::string_view closing = {};
};

// Tested on the lower-cased text. The API vendors' "sk-" comes first; then code-hosting
// tokens (fine-grained, OAuth, user-to-server, server-to-server, refresh), GitLab's personal
// tokens and Slack's tokens, each a prefix and a random key of 20 or more characters.
constexpr std::array<KeyFormat, 13> kLowerCaseFormats = {{
    {"sk-", is_key_character, 20},
    {"github_pat_", is_key_character, 20},
    {"gho_", is_key_character, 20},
    {"ghu_", is_key_character, 20},
    {"ghs_", is_key_character, 20},
    {"ghr_", is_key_character, 20},
    {"glpat-", is_key_character, 20},
    {"xoxb-", is_key_character, 20},
    {"xoxp-", is_key_character, 20},
    {"xoxa-", is_key_character, 20},
    {"xoxr-", is_key_character, 20},
    {"xoxs-", is_key_character, 20},
    // A PuTTY private key file begins with this line's opening: the format's name, its
    // version and a colon ("PuTTY-User-Key-File-3: ssh-ed25519"). No key follows the name
    // there, so the colon after the version is what tells the file from prose naming it.
    {"putty-user-key-file-", is_digit, 1, ":"},
}};

// Tested on the text as copied: an AWS access key id is upper case ("akia" and 16 lower-case
// letters is no key).
constexpr std::array<KeyFormat, 1> kAsCopiedFormats = {{
    {"AKIA", is_upper_case_letter_or_digit, 16},
}};

bool begins_word(std::string_view text, std::size_t at) {
  if (at == 0) return true;
  std::size_t start = utf8_start_before(text, at);
  Utf8CodePoint before = decode_utf8_at(text, start);
  return before.length != at - start || !is_key_character(before.code);
}

bool has_format_at(std::string_view text, std::size_t at, const KeyFormat& format) {
  std::size_t body = 0;
  std::size_t pos = at + format.prefix.size();
  // With a closing, the whole body is read so that the closing follows it directly.
  while (pos < text.size() && (!format.closing.empty() || body < format.length)) {
    Utf8CodePoint d = decode_utf8_at(text, pos);
    if (d.length == 0 || !format.is_body(d.code)) break;
    ++body;
    pos += d.length;
  }
  return body >= format.length && text.substr(pos).starts_with(format.closing);
}

template <std::size_t N>
bool contains_key(std::string_view text, const std::array<KeyFormat, N>& formats) {
  for (const KeyFormat& format : formats) {
    for (std::size_t found = text.find(format.prefix); found != std::string_view::npos;
         found = text.find(format.prefix, found + 1)) {
      if (begins_word(text, found) && has_format_at(text, found, format)) return true;
    }
  }
  return false;
}

// Tested after them, in this order; all lower case, found anywhere in the lower-cased text.
// Beside the unencrypted PEM header, the RSA, EC, encrypted, OpenSSH ("... private key-----")
// and PGP ("... private key block-----") headers mark private keys too.
constexpr std::array<std::string_view, 11> kSensitiveMarkers = {
    "sk_live_",
    "sk_test_",
    "ghp_",
    "bearer ",
    "begin private key",
    "private key-----",
    "private key block-----",
    "password=",
    "senha=",
    "token=",
    "api_key=",
};

}  // namespace

bool looks_sensitive(std::string_view text) {
  const std::string lowered = lower_case_unicode(text);
  if (contains_key(lowered, kLowerCaseFormats) || contains_key(text, kAsCopiedFormats)) {
    return true;
  }
  for (std::string_view marker : kSensitiveMarkers) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace quorvelin::clipboard
