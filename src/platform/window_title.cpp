#include "platform/window_title.hpp"

#include <cstdint>

namespace quorvelin::platform {
namespace {

constexpr char32_t replacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one character at bytes[pos], advancing pos past it. An ill-formed sequence gives
// U+FFFD and is skipped by its maximal ill-formed part (the Unicode recommendation).
char32_t next_utf8(std::string_view bytes, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::uint8_t lead = byte(pos++);
  if (lead < 0x80) return lead;
  std::size_t length;
  char32_t c;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no UTF-16 surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return replacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (pos >= bytes.size()) return replacement;
    std::uint8_t next = byte(pos);
    if (next < low || next > high) return replacement;
    low = 0x80;
    high = 0xBF;
    c = (c << 6) | (next & 0x3F);
    ++pos;
  }
  return c;
}

}  // namespace

std::string title_text(std::string_view bytes, TitleEncoding encoding,
                       std::size_t max_utf16_units) {
  std::string out;
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < bytes.size() && units < max_utf16_units) {
    char32_t c = encoding == TitleEncoding::utf8 ? next_utf8(bytes, pos)
                                                 : static_cast<std::uint8_t>(bytes[pos++]);
    if (c == 0) break;
    if (c >= 0x10000) {
      if (units + 2 > max_utf16_units) {
        // Only the high surrogate would fit: it stands alone, so it is replaced.
        append_utf8(out, replacement);
        break;
      }
      units += 2;
    } else {
      units += 1;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace quorvelin::platform
