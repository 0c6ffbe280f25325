#include "clipboard/content_rules.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <stdexcept>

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

constexpr std::array<std::string_view, 3> kUrlPrefixes = {"https://", "http://", "www."};

constexpr std::array<std::string_view, 8> kCodeMarkers = {
    "const ", "function ", "import ", "SELECT ", "def ", "class ", "=>", "{\n",
};

constexpr char kHexDigits[] = "0123456789abcdef";

std::string to_hex(const unsigned char* bytes, std::size_t size) {
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex.push_back(kHexDigits[bytes[i] >> 4]);
    hex.push_back(kHexDigits[bytes[i] & 0x0f]);
  }
  return hex;
}

std::string sha256_hex(const void* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1 || length != 32) {
    throw std::runtime_error("SHA-256 unavailable");
  }
  return to_hex(digest, length);
}

// One code point decoded from UTF-8; `length` 0 marks an ill-formed sequence.
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
};

Decoded decode_at(std::string_view s, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t code;
  char32_t minimum;
  if ((lead & 0xe0) == 0xc0) {
    length = 2, code = lead & 0x1f, minimum = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, code = lead & 0x0f, minimum = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (pos + length > s.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = byte(pos + i);
    if ((next & 0xc0) != 0x80) return {};
    code = (code << 6) | (next & 0x3f);
  }
  if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {};
  return {code, length};
}

// Start of the code point that ends just before `end` (at most four bytes back).
std::size_t start_before(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) {
    --start;
  }
  return start;
}

bool contains_unicode_space(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    Decoded d = decode_at(s, pos);
    if (d.length == 0) {
      ++pos;
      continue;
    }
    if (is_unicode_space(d.code)) return true;
    pos += d.length;
  }
  return false;
}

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
      std::size_t start = start_before(lowered, found);
      Decoded before = decode_at(lowered, start);
      if (before.length == found - start && is_key_character(before.code)) continue;
    }
    std::size_t key_characters = 0;
    for (std::size_t pos = found + kVendorKeyPrefix.size();
         pos < lowered.size() && key_characters < kVendorKeyMinLength;) {
      Decoded d = decode_at(lowered, pos);
      if (d.length == 0 || !is_key_character(d.code)) break;
      ++key_characters;
      pos += d.length;
    }
    if (key_characters >= kVendorKeyMinLength) return true;
  }
  return false;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0a:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x20:
    case 0x85:
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200a;
  }
}

std::string_view trim_unicode_space(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    Decoded d = decode_at(utf8, begin);
    if (d.length == 0 || !is_unicode_space(d.code)) break;
    begin += d.length;
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    std::size_t start = start_before(utf8, end);
    if (start < begin) break;
    Decoded d = decode_at(utf8, start);
    if (d.length != end - start || !is_unicode_space(d.code)) break;
    end = start;
  }
  return utf8.substr(begin, end - begin);
}

bool looks_sensitive(std::string_view text) {
  // Full default case mapping of the root locale: context rules such as the final sigma
  // apply, no language-specific ones (a Turkish dotted I stays as Unicode maps it).
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  if (contains_vendor_key(lowered)) return true;
  for (std::string_view marker : kSensitiveMarkers) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::string text_content_hash(std::string_view text) {
  return sha256_hex(text.data(), text.size());
}

std::string content_hash(std::span<const std::uint8_t> bytes) {
  return "image:" + sha256_hex(bytes.data(), bytes.size());
}

std::string new_item_id() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw std::runtime_error("system random source unavailable");
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // variant 10
  std::string hex = to_hex(bytes, sizeof bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::string item_kind(std::string_view text) {
  std::string_view trimmed = trim_unicode_space(text);
  if (!contains_unicode_space(trimmed)) {
    for (std::string_view prefix : kUrlPrefixes) {
      if (trimmed.starts_with(prefix)) return "url";
    }
  }
  for (std::string_view marker : kCodeMarkers) {
    if (trimmed.find(marker) != std::string_view::npos) return "code";
  }
  return "text";
}

}  // namespace quorvelin::clipboard
