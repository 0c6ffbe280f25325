/*
 * Encodes program paths into the quoted Exec text of an autostart entry, compares the exact result
 * and decodes it again; paths with control characters must give no result.
 */
#include <gtest/gtest.h>

#include "platform/autostart.hpp"

namespace quorvelin::platform {
namespace {

TEST(AutostartExec, EscapesByTheDesktopEntryRulesAndReadsBackTheDataText) {
  // Quoting puts a backslash before a quote, dollar, backtick or backslash, and string escaping
  // doubles each backslash, so one backslash in the path becomes four.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/bin/quorvelin", R"("/usr/bin/quorvelin" --background)"},
      {"/home/a b/quorvelin", R"("/home/a b/quorvelin" --background)"},
      {R"(/tmp/q"uote)", R"("/tmp/q\\"uote" --background)"},
      {"/tmp/$HOME/`x`", R"("/tmp/\\$HOME/\\`x\\`" --background)"},
      {R"(/tmp/back\slash)", R"("/tmp/back\\\\slash" --background)"},
      {"/tmp/100%/q", R"("/tmp/100%%/q" --background)"},
      {"/tmp/ação/quorvelin", R"("/tmp/ação/quorvelin" --background)"},
  };
  for (const auto& [program, exec] : cases) {
    SCOPED_TRACE(program);
    auto encoded = encode_exec(program, "--background");
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, exec);
    // Decoding undoes the escapes and the doubled percent sign but keeps the surrounding quotes.
    EXPECT_EQ(decode_exec(*encoded), "\"" + program + "\" --background");
  }
}

TEST(AutostartExec, RefusesControlCharacters) {
  for (std::string program : {"/tmp/a\nb", "/tmp/a\tb", "/tmp/a\rb", "/tmp/a\x7f", "/tmp/\x1b"}) {
    EXPECT_FALSE(encode_exec(program, "--background"));
  }
}

}  // namespace
}  // namespace quorvelin::platform
