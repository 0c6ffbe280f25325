/*
 * Checks white space, UTF-8 decoding and lower-casing on edge cases. Text is held as bytes, so the
 * tables mix valid characters with ill-formed sequences that must be left alone or rejected.
 */
#include "support/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorvelin {
namespace {

TEST(UnicodeSpace, TrimAndTestFollowTheWhiteSpaceProperty) {
  for (char32_t c : {0x09u, 0x0au, 0x0bu, 0x0cu, 0x0du, 0x20u, 0x85u, 0xa0u, 0x1680u, 0x2000u,
                     0x2005u, 0x200au, 0x2028u, 0x2029u, 0x202fu, 0x205fu, 0x3000u}) {
    EXPECT_TRUE(is_unicode_space(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Several of these are invisible, such as the zero-width space U+200B and U+FEFF, but they lack
  // the White_Space property and must not be trimmed.
  for (char32_t c : {0x00u, 0x1cu, 0x200bu, 0x180eu, 0xfeffu, 0x41u, 0x200cu}) {
    EXPECT_FALSE(is_unicode_space(c)) << std::hex << static_cast<unsigned>(c);
  }
  const std::pair<std::string, std::string> trims[] = {
      {" \t a b \n", "a b"},
      {"\u3000\u00a0núcleo\u2028\u0085", "núcleo"},
      {"   ", ""},
      {"", ""},
      {"\u200bx\u200b", "\u200bx\u200b"},
      {"\xff  x  \xff", "\xff  x  \xff"},  // ill-formed bytes are not space
      {"x \xc2", "x \xc2"},
  };
  for (const auto& [text, trimmed] : trims) EXPECT_EQ(trim_unicode_space(text), trimmed) << text;
}

TEST(UnicodeText, DecodesWellFormedUtf8AndRejectsEveryIllFormedSequence) {
  struct Case {
    std::string bytes;
    char32_t code;
    std::size_t length;  // 0: ill-formed
  };
  const Case cases[] = {
      {"a", U'a', 1},
      {"\u00e9", 0xe9, 2},
      {"\u3000", 0x3000, 3},
      {"\U0001F600", 0x1f600, 4},
      {"\xc0\xa0", 0, 0},          // overlong blank
      {"\xe0\x80\xa0", 0, 0},      // overlong blank in three bytes
      {"\xed\xa0\x80", 0, 0},      // a surrogate
      {"\xf4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\x80", 0, 0},              // a stray continuation byte
      {"\xe3\x80", 0, 0},          // cut off
      {"\xff", 0, 0},
  };
  for (const auto& c : cases) {
    Utf8CodePoint point = decode_utf8_at(c.bytes, 0);
    EXPECT_EQ(point.length, c.length) << c.bytes;
    // Length 0 marks a rejected sequence, whose code is not compared.
    if (c.length != 0) {
      EXPECT_EQ(point.code, c.code) << c.bytes;
    }
  }
  // U+3000 takes bytes 1 to 3, so stepping back from the end at 4 lands on 1, and from 1 on the
  // "a" at 0.
  EXPECT_EQ(utf8_start_before("a\u3000", 4), 1u);
  EXPECT_EQ(utf8_start_before("a\u3000", 1), 0u);
}

// The byte length may change either way: U+212A shrinks from three bytes to one, while U+0130
// grows from two to three.
TEST(UnicodeText, LowerCasesByTheRootLocaleWithContextRules) {
  EXPECT_EQ(lower_case_unicode("\u212a"), "k");                   // Kelvin sign
  EXPECT_EQ(lower_case_unicode("\u0391\u03a3"), "\u03b1\u03c2");  // final sigma
  EXPECT_EQ(lower_case_unicode("\u0130"), "i\u0307");             // not the Turkish rule
  EXPECT_EQ(lower_case_unicode("Foto.EXE"), "foto.exe");
  EXPECT_EQ(lower_case_unicode(""), "");
}

}  // namespace
}  // namespace quorvelin
