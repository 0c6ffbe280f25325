// The install step puts the program, its uninstall script (the mark of an installed copy),
// the launcher and the icons in place under any prefix; the script takes them away again.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop_session.hpp"
#include "test_app.hpp"

namespace quorvelin::testing {
namespace {

TEST(Install, PlacesTheProgramBesideItsUninstallScriptAndTheScriptRemovesEverything) {
  TempFolder folder;
  auto prefix = folder.path() / "prefix";
  auto installed =
      run_command("'" QUORVELIN_CMAKE "' --install '" QUORVELIN_BUILD_DIR "' --prefix '" +
                  prefix.string() + "' >/dev/null 2>&1");
  if (!QUORVELIN_PAGES_BUILT) {
    EXPECT_FALSE(installed);  // a program built with the stand-in page is not installed
    return;
  }
  ASSERT_TRUE(installed);
  const std::vector<std::string> files = {
      "bin/quorvelin",
      "bin/quorvelin-uninstall",
      "share/applications/com.quorvelin.desktop.desktop",
      "share/icons/hicolor/16x16/apps/quorvelin.png",
      "share/icons/hicolor/32x32/apps/quorvelin.png",
      "share/icons/hicolor/128x128/apps/quorvelin.png",
      "share/icons/hicolor/512x512/apps/quorvelin.png",
  };
  for (const auto& file : files) EXPECT_TRUE(std::filesystem::exists(prefix / file)) << file;
  auto mode = std::filesystem::status(prefix / "bin/quorvelin-uninstall").permissions();
  EXPECT_NE(mode & std::filesystem::perms::owner_exec, std::filesystem::perms::none);

  // The user's start at login goes with it; the history stays.
  auto config = folder.path() / "config";
  std::filesystem::create_directories(config / "autostart");
  std::ofstream(config / "autostart/Quorvelin.desktop") << "[Desktop Entry]\n";
  std::ofstream(config / "autostart/other.desktop") << "[Desktop Entry]\n";
  ASSERT_TRUE(run_command("XDG_CONFIG_HOME='" + config.string() + "' '" +
                          (prefix / "bin/quorvelin-uninstall").string() + "' >/dev/null"));
  for (const auto& file : files) EXPECT_FALSE(std::filesystem::exists(prefix / file)) << file;
  EXPECT_FALSE(std::filesystem::exists(config / "autostart/Quorvelin.desktop"));
  EXPECT_TRUE(std::filesystem::exists(config / "autostart/other.desktop"));
}

}  // namespace
}  // namespace quorvelin::testing
