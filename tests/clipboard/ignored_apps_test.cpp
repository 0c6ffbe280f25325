/*
 * Checks the two ways an application is excluded from clipboard capture: a built-in list matched
 * by fragments, and a user setting with one name per line matched as a whole. Both are tables of
 * names with the expected verdict, and both ignore case for ASCII letters only.
 */
#include "clipboard/ignored_apps.hpp"

#include <gtest/gtest.h>

namespace quorvelin::clipboard {
namespace {

TEST(BuiltinIgnoredApps, MatchFragmentsWhateverTheCapitalisation) {
  struct Case {
    const char* app;
    bool ignored;
  };
  // The fragment must lie inside the application name, not the reverse, so "pass" does not match.
  // An accent within the fragment breaks it, while one after it does no harm.
  for (auto c :
       {Case{"KeePassXC", true}, Case{"keepass2", true}, Case{"1Password", true},
        Case{"Bitwarden", true}, Case{"quorvelin", true}, Case{"Quorvelin-Dev", true},
        Case{"KÉEPASS", false}, Case{"KEEPASS_é", true}, Case{"pass", false}, Case{"", false}}) {
    EXPECT_EQ(is_builtin_ignored(c.app), c.ignored) << c.app;
  }
}

TEST(ConfiguredIgnoredApps, MatchWholeLinesIgnoringAsciiCase) {
  struct Case {
    const char* setting;
    const char* app;
    bool ignored;
  };
  const Case cases[] = {
      {"notepad", "Notepad", true},
      {"notepad", "NOTEPAD", true},
      {"notepad.exe", "Notepad", false},  // the setting names executables without extension
      {"notepad", "Notepad2", false},
      {"word\r\nnotepad\r\n", "notepad", true},
      {"\n\n   \n", "notepad", false},
      {"  \t notepad \u3000\n", "NotePad", true},  // Unicode blanks around the name
      {"notepad\r", "notepad", true},
      {"ÁVILA", "ávila", false},  // only A-Z fold
      {"ávila", "ávila", true},
      {"", "", false},
      {"\n \n", "", false},  // an empty source never matches
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_ignored_by_setting(c.app, c.setting), c.ignored)
        << "setting \"" << c.setting << "\", app \"" << c.app << "\"";
  }
}

}  // namespace
}  // namespace quorvelin::clipboard
