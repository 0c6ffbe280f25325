#include "clipboard/sensitive_text.hpp"

#include <unicode/uchar.h>

#include <array>
#include <string>

#include "support/unicode_text.hpp"

namespace quorvelin::clipboard {
namespace {

// The API vendors' secret-key prefix: tested first, and only in the shape of a key (below),
// since as a bare substring it is in "task-list", "disk-usage" and the locale tag "sk-SK".
constexpr std::string_view kVendorKeyPrefix = "sk-";
constexpr std::size_t kVendorKeyMinLength = 20;  // key characters after the prefix

// Tested after it, in this order; all lower case, found anywhere in the lower-cased text.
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

// Letters, digits, "_" and "-": what keys are made of, and what joins a word.
bool is_key_character(char32_t c) {
  return c == '_' || c == '-' || u_isalnum(static_cast<UChar32>(c));
}

// The vendor prefix where it begins a word (at the start or after a character that is not
// a key character) and is followed by at least a key's worth of key characters.
bool contains_vendor_key(std::string_view lowered) {
  for (std::size_t found = lowered.find(kVendorKeyPrefix); found != std::string_view::npos;
       found = lowered.find(kVendorKeyPrefix, found + 1)) {
    if (found > 0) {
      std::size_t start = utf8_start_before(lowered, found);
      Utf8CodePoint before = decode_utf8_at(lowered, start);
      if (before.length == found - start && is_key_character(before.code)) continue;
    }
    std::size_t key_characters = 0;
    for (std::size_t pos = found + kVendorKeyPrefix.size();
         pos < lowered.size() && key_characters < kVendorKeyMinLength;) {
      Utf8CodePoint d = decode_utf8_at(lowered, pos);
      if (d.length == 0 || !is_key_character(d.code)) break;
      ++key_characters;
      pos += d.length;
    }
    if (key_characters >= kVendorKeyMinLength) return true;
  }
  return false;
}

}  // namespace

bool looks_sensitive(std::string_view text) {
  const std::string lowered = lower_case_unicode(text);
  if (contains_vendor_key(lowered)) return true;
  for (std::string_view marker : kSensitiveMarkers) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace quorvelin::clipboard
