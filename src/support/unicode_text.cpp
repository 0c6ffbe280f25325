/*
 * Decodes UTF-8 by hand to find and trim Unicode white space, and leaves lower-casing to ICU.
 * Searching and trimming both rely on decode_utf8_at and its length of 0 for bad bytes: the search
 * steps over them, while trimming stops there.
 */
#include "support/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quorvelin {

// pos must lie inside s, since the lead byte is read without a check. For E2 82 AC the lead gives
// 2, the next byte makes it 0x82 and the last 0x20ac.
Utf8CodePoint decode_utf8_at(std::string_view s, std::size_t pos) {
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
  // The minimum rejects overlong forms: C0 A0 decodes to 0x20, below the 0x80 that two bytes
  // require.
  if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {};
  return {code, length};
}

std::size_t utf8_start_before(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) {
    --start;
  }
  return start;
}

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

bool contains_unicode_space(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    Utf8CodePoint d = decode_utf8_at(s, pos);
    if (d.length == 0) {
      // Moving by one byte lets the search resume at the next valid lead.
      ++pos;
      continue;
    }
    if (is_unicode_space(d.code)) return true;
    pos += d.length;
  }
  return false;
}

std::string_view trim_unicode_space(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    Utf8CodePoint d = decode_utf8_at(utf8, begin);
    if (d.length == 0 || !is_unicode_space(d.code)) break;
    begin += d.length;
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    std::size_t start = utf8_start_before(utf8, end);
    // Happens with a space followed by a stray 0x80: the walk back lands on the space already
    // trimmed from the front.
    if (start < begin) break;
    Utf8CodePoint d = decode_utf8_at(utf8, start);
    // The code point must fill the whole span. For "A" and a stray 0x80 the span is 2 but the
    // length 1, so trimming ends.
    if (d.length != end - start || !is_unicode_space(d.code)) break;
    end = start;
  }
  // The result points into the caller's bytes and must not outlive them.
  return utf8.substr(begin, end - begin);
}

std::string lower_case_unicode(std::string_view utf8) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  return lowered;
}

}  // namespace quorvelin
