/*
 * Checks how title_text turns raw title bytes into UTF-8 text under a length limit. Each table row
 * gives the bytes, their encoding, a limit and the expected text, and one parameterised test runs
 * them all. The limit counts UTF-16 units, not bytes, so a character outside the BMP uses up two.
 */
#include "platform/window_title.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvelin::platform {
namespace {

// UTF-8 form of U+FFFD. The surrogate and overlong rows expect one for each rejected byte, while
// the unfinished sequence \xE2\x82 gives a single one.
const std::string replacement = "\xEF\xBF\xBD";
const std::string grinning = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

struct TitleCase {
  const char* name;
  std::string bytes;
  TitleEncoding encoding;
  std::size_t limit;
  std::string expected;
  // GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw
  // bytes.
  friend void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }
};

class TitleTextTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleTextTest, Converts) {
  const auto& c = GetParam();
  EXPECT_EQ(title_text(c.bytes, c.encoding, c.limit), c.expected);
}

// 509 units plus a pair make 511, so the pair stays. After 510 units only half of it would fit, so
// one replacement fills the last unit.
INSTANTIATE_TEST_SUITE_P(
    Cases, TitleTextTest,
    ::testing::Values(
        TitleCase{"plain", "Documento — ação", TitleEncoding::utf8, 511, "Documento — ação"},
        TitleCase{"latin1", "Caf\xE9", TitleEncoding::latin1, 511, "Caf\xC3\xA9"},
        TitleCase{"cut_at_limit", std::string(600, 'a'), TitleEncoding::utf8, 511,
                  std::string(511, 'a')},
        TitleCase{"pair_fits_exactly", std::string(509, 'a') + grinning, TitleEncoding::utf8, 511,
                  std::string(509, 'a') + grinning},
        TitleCase{"pair_split_by_cut", std::string(510, 'a') + grinning + "b", TitleEncoding::utf8,
                  511, std::string(510, 'a') + replacement},
        TitleCase{"bmp_counts_one_unit", std::string(3, 'x') + "ç€", TitleEncoding::utf8, 4,
                  "xxxç"},
        TitleCase{"ends_at_nul", std::string("ab\0cd", 5), TitleEncoding::utf8, 511, "ab"},
        TitleCase{"stray_continuation", "a\x80z", TitleEncoding::utf8, 511,
                  "a" + replacement + "z"},
        TitleCase{"truncated_sequence_at_end", "ok\xE2\x82", TitleEncoding::utf8, 511,
                  "ok" + replacement},
        TitleCase{"encoded_surrogate", "\xED\xA0\x80!", TitleEncoding::utf8, 511,
                  replacement + replacement + replacement + "!"},
        TitleCase{"overlong", "\xC0\xAF", TitleEncoding::utf8, 511, replacement + replacement},
        TitleCase{"empty", "", TitleEncoding::utf8, 511, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvelin::platform
