// The install step puts the program, its uninstall script (the mark of an installed copy),
// the launcher and the icons in place under any prefix; the script takes them away again.
// The installed copy, started on a desktop of its own, turns on start at login once.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app_stand_in.hpp"
#include "desktop_session.hpp"
#include "temp_folder.hpp"

namespace quorvelin::testing {
namespace {

using namespace std::chrono_literals;

bool install_into(const std::filesystem::path& prefix) {
  return run_command("'" QUORVELIN_CMAKE "' --install '" QUORVELIN_BUILD_DIR "' --prefix '" +
                     prefix.string() + "' >/dev/null 2>&1")
      .has_value();
}

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool floating_toolbar_shown() {
  auto window = find_window("Quorvelin · Botão flutuante");
  return window && window->viewable;
}

TEST(Install, PlacesTheProgramBesideItsUninstallScriptAndTheScriptRemovesEverything) {
  TempFolder folder;
  auto prefix = folder.path() / "prefix";
  auto installed = install_into(prefix);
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

TEST(Install, TheInstalledCopyTurnsOnStartAtLoginAtItsFirstStartOnly) {
  if (!QUORVELIN_PAGES_BUILT) GTEST_SKIP() << "a program built without its pages is not installed";
  TempFolder folder;
  auto prefix = folder.path() / "prefix";
  ASSERT_TRUE(install_into(prefix));
  const auto program = (prefix / "bin/quorvelin").string();
  const auto data = folder.path() / "data";
  const auto config = folder.path() / "config";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(config);
  const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", data},
                                                  {"XDG_CONFIG_HOME", config}};
  const auto database = data / "com.quorvelin.desktop" / "quorvelin.db";
  const auto entry = config / "autostart" / "Quorvelin.desktop";

  {
    Program first({program, "--background"}, env);
    // The floating toolbar is prepared after the start-at-login step.
    ASSERT_TRUE(eventually(floating_toolbar_shown, 30s));
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_NE(file_text(entry).find("Exec=\"" + program + "\" --background\n"), std::string::npos)
        << file_text(entry);
    EXPECT_EQ(read_database(database, "SELECT value FROM settings WHERE key='startup_initialized'"),
              "1");
  }
  ASSERT_TRUE(eventually([] { return !floating_toolbar_shown(); }));

  // The user turned it off; the next start leaves it off.
  std::filesystem::remove(entry);
  Program second({program, "--background"}, env);
  ASSERT_TRUE(eventually(floating_toolbar_shown, 30s));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(read_database(database, "SELECT value FROM settings WHERE key='startup_initialized'"),
            "1");
}

}  // namespace
}  // namespace quorvelin::testing
