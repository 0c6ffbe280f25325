/*
 * Converts text between raw bytes, UTF-8 and ISO 8859-1, and cuts text at a NUL. The functions
 * keep no state and do not call each other; the two that read UTF-8 share only the test for
 * continuation bytes. The repairing one replaces each broken part and carries on, whereas the
 * conversion to ISO 8859-1 gives up at the first character it cannot hold. A NUL is an ordinary
 * character to the conversions, so cutting at it is a step of its own.
 */
#include "platform/codecs/text_encoding.hpp"

#include <cstdint>

namespace quorvelin::platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

std::string utf8_with_replacements(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // no overlong forms
      if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    }
    // 80 to C1 and F5 to FF can start no well-formed sequence, so such a byte is replaced alone.
    if (length == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    // Take bytes while they continue the sequence; a break ends one ill-formed part,
    // and the byte that broke it starts the next one.
    std::size_t taken = 1;
    while (taken < length && i + taken < n) {
      const auto c = static_cast<unsigned char>(bytes[i + taken]);
      const bool ok = taken == 1 ? (c >= low && c <= high) : continuation(c);
      if (!ok) break;
      ++taken;
    }
    if (taken == length) {
      out.append(bytes.substr(i, length));
    } else {
      out.append(kReplacement);
    }
    // taken is at least 1, so the scan moves on in every round. E2 82 41 stops at 41 with taken 2:
    // one U+FFFD goes out, and the next round reads 41 as A.
    i += taken;
  }
  return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::optional<std::string> utf8_to_latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               continuation(static_cast<unsigned char>(utf8[i + 1]))) {
      const auto next = static_cast<unsigned char>(utf8[++i]);
      // C2 gives 80 to BF and C3 gives C0 to FF: C3 A9 becomes (3 << 6) | 29 = E9.
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (next & 0x3F)));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string cut_at_nul(std::string text) {
  const auto nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

}  // namespace quorvelin::platform
