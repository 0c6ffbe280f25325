#include "platform/codecs/text_encoding.hpp"

#include <gtest/gtest.h>

namespace quorvelin::platform {
namespace {

TEST(TextEncoding, IllFormedUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Olá, mundo ✓ 😀", "Olá, mundo ✓ 😀"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\x80\x80", r + r},                  // lone continuation bytes
      {"\xC0\xAF", r + r},                  // overlong form of '/'
      {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xE2\x82"
       "x",
       r + "x"},                   // sequence broken by a letter
      {"abc\xE2\x82", "abc" + r},  // cut at the end
      {"\xF0\x9F\x98", r},         // cut four-byte sequence
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_with_replacements(c.in), c.out) << c.in;
}

TEST(TextEncoding, Latin1BothWays) {
  EXPECT_EQ(latin1_to_utf8("caf\xE9 \xFF\x7F"), "café ÿ\x7F");
  EXPECT_EQ(utf8_to_latin1("café ÿ"), "caf\xE9 \xFF");
  EXPECT_FALSE(utf8_to_latin1("€"));
  EXPECT_FALSE(utf8_to_latin1("\xC3"));
}

TEST(TextEncoding, CutAtTheFirstNul) {
  EXPECT_EQ(cut_at_nul(std::string("abc\0def\0", 8)), "abc");
  EXPECT_EQ(cut_at_nul(std::string("\0x", 2)), "");
  EXPECT_EQ(cut_at_nul("whole"), "whole");
}

}  // namespace
}  // namespace quorvelin::platform
