#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

#include "app_stand_in.hpp"
#include "clipboard/app_state.hpp"
#include "dispatch_call.hpp"
#include "launcher/launcher_state.hpp"
#include "main/dispatcher.hpp"
#include "main/shortcut_handler.hpp"
#include "main/tray_menu.hpp"
#include "retention/retention_state.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"

namespace quorvelin::testing {
namespace {

// GoogleTest builds a new fixture for each test, so settings, events and window records never
// carry over from one test to the next.
class CommandsTest : public ::testing::Test {
 protected:
  // The app gets shared pointers that the fixture keeps as well. That is why setting state->paused
  // or launcher_state->pasting in a test acts on the very object the commands read.
  void SetUp() override {
    store = open_store(folder.path());
    state = std::make_shared<clipboard::AppState>();
    app.manage(store);
    app.manage(state);
    app.manage(std::make_shared<retention::RetentionState>(retention::system_clock()));
    app.manage(launcher_state);
  }
  // An empty result from call_text means that no command took the name. It throws here, which
  // fails the test with that name instead of reading an empty optional. A command that ran and
  // failed still returns normally, with ok false and its sentence in value.
  Reply run(const std::string& name, const std::string& args = "{}") {
    auto reply = call_text(app, name, args);
    if (!reply) throw std::logic_error(name + " was declined");
    return *reply;
  }
  // Declared first, so destroyed last: the store and the app that use the folder are gone before
  // it is.
  TempFolder folder;
  std::shared_ptr<storage::Store> store;
  std::shared_ptr<clipboard::AppState> state;
  std::shared_ptr<launcher::LauncherState> launcher_state =
      std::make_shared<launcher::LauncherState>();
  AppStandIn app;
};

TEST_F(CommandsTest, IgnoredApplicationsAreStoredExactlyAsReceived) {
  auto fresh = run("get_ignored");
  EXPECT_TRUE(fresh.ok);
  EXPECT_EQ(fresh.value, "");  // the empty text, not null

  // Leading spaces, a line holding one space, an empty line and a name repeated in other case:
  // trimming, dropping lines or removing duplicates would each change the text read back.
  const std::string value = "  Firefox\nKeePassXC \n\nfirefox";
  EXPECT_EQ(run("set_ignored", nlohmann::json{{"value", value}}.dump()).value, nullptr);
  EXPECT_EQ(run("get_ignored").value, value);

  break_lock(*store);
  auto refused = run("set_ignored", R"({"value":"x"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Banco indisponível.");
  EXPECT_EQ(run("get_ignored").value, "");  // an unreadable setting reads as empty
}

TEST_F(CommandsTest, RepliesKeepTheMemberOrderOfTheirRecords) {
  ASSERT_TRUE(store->save_image({1, 2, 3}, "", "empty", "App", "Title"));
  const auto items = run("list_items", R"({"query":"","filter":"all","start":null,"end":null})");
  ASSERT_TRUE(items.ok);
  ASSERT_EQ(items.value.size(), 1u);
  std::vector<std::string> members;
  // Names are collected in the order the reply holds them and compared as a vector, so a swapped
  // pair fails just as a missing name does.
  for (const auto& member : items.value[0].items()) members.push_back(member.key());
  EXPECT_EQ(members, (std::vector<std::string>{"id", "kind", "content", "sourceApp", "sourceTitle",
                                               "favorite", "pinned", "copyCount", "useCount",
                                               "createdAt", "updatedAt", "ocrStatus"}));

  const auto overview = run("get_overview", R"({"start":0,"end":1})");
  ASSERT_TRUE(overview.ok);
  members.clear();
  for (const auto& member : overview.value.items()) members.push_back(member.key());
  EXPECT_EQ(members, (std::vector<std::string>{"total", "favorites", "images", "uses", "days"}));
}

TEST_F(CommandsTest, FloatingIsOffOnlyForTheExactTextZero) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"0", false}, {"1", true}, {"false", true}, {"00", true}, {"", true}, {" 0", true}};
  // Has to come before the loop, which stores the key and never removes it.
  EXPECT_EQ(run("get_floating").value, true);  // absent
  for (const auto& [stored, shown] : cases) {
    // Names the stored text in a failure message, as the expectation alone shows only true or
    // false.
    SCOPED_TRACE(stored);
    ASSERT_TRUE(store->set_setting("floating_button", stored));
    EXPECT_EQ(run("get_floating").value, shown);
  }
}

TEST_F(CommandsTest, SetFloatingStoresShowsOrHidesAndTellsThePages) {
  EXPECT_EQ(run("set_floating", R"({"enabled":true})").value, nullptr);
  EXPECT_EQ(store->get_setting("floating_button"), "1");
  EXPECT_TRUE(app.windows["floating"].visible);
  // The toolbar appears without taking the keyboard focus, unlike quick paste and the main window.
  EXPECT_FALSE(app.windows["floating"].focused);

  EXPECT_EQ(run("set_floating", R"({"enabled":false})").value, nullptr);
  EXPECT_EQ(store->get_setting("floating_button"), "0");
  EXPECT_FALSE(app.windows["floating"].visible);
  // One event for each of the two calls; index 1 belongs to the second, hence the payload false.
  ASSERT_EQ(app.events().size(), 2u);
  EXPECT_EQ(app.events()[1].name, "floating-changed");
  EXPECT_EQ(app.events()[1].label, std::nullopt);
  EXPECT_EQ(app.events()[1].payload, false);

  // A window operation that fails: the setting stays saved, no event.
  app.clear_records();
  app.windows["floating"].fail_operations = true;
  auto failed = run("set_floating", R"({"enabled":true})");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "Falha ao alterar botão flutuante.");
  // The setting was "0" before this call, so "1" shows that the save comes before the window
  // operation and is not rolled back.
  EXPECT_EQ(store->get_setting("floating_button"), "1");
  EXPECT_TRUE(app.events().empty());

  // Without the window: stored, event sent, null reply.
  app.windows.erase("floating");
  EXPECT_EQ(run("set_floating", R"({"enabled":false})").value, nullptr);
  EXPECT_EQ(store->get_setting("floating_button"), "0");
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].payload, false);

  // A setting that cannot be saved changes nothing else.
  app.clear_records();
  break_lock(*store);
  auto refused = run("set_floating", R"({"enabled":true})");
  EXPECT_EQ(refused.value, "Banco indisponível.");
  EXPECT_TRUE(app.events().empty());
}

// In the array form the position decides: automatic, imageDays, textDays, maxBytes. So
// [true,7,null,5000000] means the same policy as the object saved first.
TEST_F(CommandsTest, SaveRetentionTakesTheArrayFormAsTheObjectForm) {
  ASSERT_TRUE(
      run("save_retention",
          R"({"value":{"automatic":true,"imageDays":7,"textDays":null,"maxBytes":5000000}})")
          .ok);
  auto from_object = store->get_setting("retention_policy");
  ASSERT_FALSE(from_object.empty());
  // Saves a different policy in between. Without it, the comparison below would pass on the text
  // left by the first save even if the array form stored nothing.
  ASSERT_TRUE(run("save_retention", R"({"value":[false,30,90,null]})").ok);
  ASSERT_TRUE(run("save_retention", R"({"value":[true,7,null,5000000]})").ok);
  EXPECT_EQ(store->get_setting("retention_policy"), from_object);
  ASSERT_FALSE(app.events().empty());
  EXPECT_EQ(app.events().back().name, "storage-changed");

  // The allowed values are the body's to check; its sentence passes unchanged.
  auto refused = run("save_retention", R"({"value":[false,8,90,null]})");
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.value.is_string());
  EXPECT_EQ(store->get_setting("retention_policy"), from_object);
}

// The flag is set directly and no setting is written, so the answer true can come only from the
// state in memory.
TEST_F(CommandsTest, GetPausedAnswersTheFlag) {
  EXPECT_EQ(run("get_paused").value, false);
  state->paused = true;
  EXPECT_EQ(run("get_paused").value, true);
}

TEST_F(CommandsTest, SetPausedStoresTheSettingThenFlipsTheFlagAndTellsThePages) {
  EXPECT_EQ(run("set_paused", R"({"paused":true})").value, nullptr);
  EXPECT_TRUE(state->paused);
  EXPECT_EQ(store->get_setting("paused"), "1");
  EXPECT_EQ(run("get_paused").value, true);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].name, "pause-changed");
  EXPECT_EQ(app.events()[0].payload, true);

  // The argument is rejected by type before anything changes; the event count at the end of the
  // test covers this call too.
  EXPECT_EQ(
      run("set_paused", R"({"paused":"no"})").value,
      invalid_args_text("set_paused", "paused", "invalid type: string \"no\", expected a boolean"));
  break_lock(*store);
  auto refused = run("set_paused", R"({"paused":false})");
  EXPECT_EQ(refused.value, "Banco indisponível.");
  // The save is tried first, so when it fails the flag keeps its old value and the pages hear
  // nothing: memory and store still agree on paused.
  EXPECT_TRUE(state->paused);
  EXPECT_EQ(app.events().size(), 1u);
}

TEST_F(CommandsTest, QuickPasteOpensFromTheCommandTheTrayAndTheShortcut) {
  EXPECT_EQ(run("get_paste_target").value, "");  // never opened
  EXPECT_EQ(run("open_launcher").value, nullptr);
  EXPECT_TRUE(app.windows["launcher"].visible);
  EXPECT_TRUE(app.windows["launcher"].focused);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].name, "launcher-opened");

  // Puts the window record back to its default, hidden and unfocused, so that visible below can
  // come only from the next call.
  app.windows["launcher"] = {};
  on_tray_menu_event(app, "quick");
  EXPECT_TRUE(app.windows["launcher"].visible);

  app.windows["launcher"] = {};
  on_global_shortcut(app, "Ctrl+Shift+V", false);  // the release does nothing
  EXPECT_FALSE(app.windows["launcher"].visible);
  on_global_shortcut(app, "Ctrl+Shift+V", true);
  EXPECT_TRUE(app.windows["launcher"].visible);
  // One each from the command, the tray and the key press; the release added none.
  EXPECT_EQ(app.events().size(), 3u);

  // While a paste runs nothing opens.
  app.windows["launcher"] = {};
  launcher_state->pasting = true;
  // A blocked opening is not an error for the page: the reply is the same null as after a real
  // one.
  EXPECT_EQ(run("open_launcher").value, nullptr);
  on_global_shortcut(app, "Ctrl+Shift+V", true);
  EXPECT_FALSE(app.windows["launcher"].visible);
  EXPECT_EQ(app.events().size(), 3u);
}

TEST_F(CommandsTest, OpenDashboardHidesQuickPasteAndShowsMain) {
  // Starts from the harder state, with quick paste in front and main minimized, so that hiding,
  // showing, restoring and focusing each leave a visible change.
  app.windows["launcher"].visible = true;
  app.windows["main"].minimized = true;
  EXPECT_EQ(run("open_dashboard").value, nullptr);
  EXPECT_FALSE(app.windows["launcher"].visible);
  EXPECT_TRUE(app.windows["main"].visible);
  EXPECT_FALSE(app.windows["main"].minimized);
  EXPECT_TRUE(app.windows["main"].focused);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].name, "launcher-opened");
  EXPECT_EQ(app.events()[0].payload, nullptr);

  // Hidden launcher: main is shown all the same.
  app.clear_records();
  app.windows["main"].visible = false;
  EXPECT_EQ(run("open_dashboard").value, nullptr);
  EXPECT_TRUE(app.windows["main"].visible);
  EXPECT_EQ(app.events().size(), 1u);
}

// Sends the autostart entry to the temporary folder through XDG_CONFIG_HOME, so the user's own
// start at login is never touched.
class StartupCommandsTest : public CommandsTest {
 protected:
  // The base goes first because it opens the store and fills the app. The old value is copied into
  // a string before setenv, which may invalidate the pointer from getenv. The config folder is
  // only named here, not created, so tests can start without it.
  void SetUp() override {
    CommandsTest::SetUp();
    const char* old = getenv("XDG_CONFIG_HOME");
    saved = old ? std::optional<std::string>(old) : std::nullopt;
    config = folder.path() / "config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    entry = config / "autostart" / "Quorvelin.desktop";
  }
  // The environment belongs to the whole process, so the variable must be put back for later
  // tests. A variable that was absent is removed rather than set to empty text.
  void TearDown() override {
    if (saved) {
      setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  // The temporary stream closes at the end of the statement, so the full text is on disk before a
  // command reads it. Earlier content is replaced.
  void write_entry(const std::string& text) {
    std::filesystem::create_directories(entry.parent_path());
    std::ofstream(entry) << text;
  }
  // The commands run inside this process, so "this executable" is the test binary itself.
  static std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

  std::optional<std::string> saved;
  std::filesystem::path config;
  std::filesystem::path entry;
};

TEST_F(StartupCommandsTest, EnablingWritesTheEntryAndMarksStartupInitialized) {
  EXPECT_EQ(run("get_startup").value, false);  // no folder
  EXPECT_EQ(run("set_startup", R"({"enabled":true})").value, nullptr);
  EXPECT_EQ(store->get_setting("startup_initialized"), "1");
  EXPECT_EQ(run("get_startup").value, true);

  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // For a binary at /b/tests the last line is Exec="/b/tests" --background, with the quotes around
  // the path only.
  EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nName=Quorvelin\nExec=\"" + self() +
                      "\" --background\n");

  // Enabling twice writes the same entry again.
  EXPECT_EQ(run("set_startup", R"({"enabled":true})").value, nullptr);
  EXPECT_EQ(run("get_startup").value, true);
}

TEST_F(StartupCommandsTest, DisablingRemovesTheEntryAndAlsoMarksStartupInitialized) {
  EXPECT_EQ(run("set_startup", R"({"enabled":false})").value, nullptr);  // never enabled
  // The folder is created even when there is no entry to remove.
  EXPECT_TRUE(std::filesystem::is_directory(entry.parent_path()));
  EXPECT_EQ(store->get_setting("startup_initialized"), "1");

  ASSERT_TRUE(run("set_startup", R"({"enabled":true})").ok);
  EXPECT_EQ(run("set_startup", R"({"enabled":false})").value, nullptr);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(run("get_startup").value, false);
}

TEST_F(StartupCommandsTest, OnlyTheQuotedPathOfThisExecutableCountsAsOn) {
  const std::string head = "[Desktop Entry]\nType=Application\nName=Quorvelin\n";
  // Spaces around the equals sign and a carriage return at the line end are tolerated, while the
  // value itself must match in full. In the last case the Exec of another group comes first and is
  // passed over, so the group matters and not the first Exec in the file.
  const std::vector<std::pair<std::string, bool>> cases = {
      {head + "Exec=\"" + self() + "\" --background\n", true},
      {head + "Exec = \"" + self() + "\" --background\r\n", true},
      {head + "Exec=" + self() + " --background\n", false},            // no quotes
      {head + "Exec=\"" + self() + "\"\n", false},                     // no argument
      {head + "Exec=\"" + self() + "\" --background -x\n", false},     // more arguments
      {head + "Exec=\"/opt/other/quorvelin\" --background\n", false},  // another copy
      {head + "Exec=\"" + self() + "\" --background\nHidden=true\n", false},
      {"[Other]\nExec=x\n" + head + "Exec=\"" + self() + "\" --background\n", true},
  };
  for (const auto& [text, on] : cases) {
    SCOPED_TRACE(text);
    write_entry(text);
    EXPECT_EQ(run("get_startup").value, on);
  }
}

// A missing entry reads as off, but an entry that is present and has no Exec line is an error, so
// the page is not told "off" for a file nobody could interpret.
TEST_F(StartupCommandsTest, AnEntryThatCannotBeReadIsAQueryFailure) {
  write_entry("[Desktop Entry]\nType=Application\nName=Quorvelin\n");  // no Exec=
  auto reply = run("get_startup");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Não foi possível consultar a inicialização da sessão.");

  std::filesystem::remove(entry);
  // A folder under the entry's name makes reading, removing and writing fail even for root, whom
  // file permissions would not stop.
  std::filesystem::create_directory(entry);  // a folder where the entry should be
  EXPECT_EQ(run("get_startup").value, "Não foi possível consultar a inicialização da sessão.");
  auto disabled = run("set_startup", R"({"enabled":false})");
  EXPECT_EQ(disabled.value, "Não foi possível desativar a inicialização automática.");
  auto enabled = run("set_startup", R"({"enabled":true})");
  EXPECT_EQ(enabled.value, "Não foi possível ativar a inicialização automática.");
  EXPECT_EQ(store->get_setting("startup_initialized"), "");  // nothing stored on failure
}

TEST_F(StartupCommandsTest, AFolderThatCannotBeCreatedIsRefusedForBothDirections) {
  // With a plain file at this path the autostart folder cannot be made. Both directions create
  // that folder before they touch the entry, so both give the same sentence.
  std::ofstream(config) << "a file where the configuration folder should be";
  for (const char* args : {R"({"enabled":true})", R"({"enabled":false})"}) {
    auto reply = run("set_startup", args);
    EXPECT_EQ(reply.value, "O sistema não permitiu alterar a inicialização automática.");
  }
  EXPECT_EQ(store->get_setting("startup_initialized"), "");
}

// The XDG base directory rules tell programs to ignore a relative path here, so the entry goes to
// .config under HOME. HOME is therefore moved into the temporary folder too, and restored at the
// end of the test because TearDown handles only XDG_CONFIG_HOME.
TEST_F(StartupCommandsTest, ARelativeConfigHomeDoesNotCount) {
  const char* home = getenv("HOME");
  std::string saved_home = home ? home : "";
  setenv("HOME", (folder.path() / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(run("set_startup", R"({"enabled":true})").value, nullptr);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "home/.config/autostart/Quorvelin.desktop"));
  EXPECT_FALSE(std::filesystem::exists("relative"));
  setenv("HOME", saved_home.c_str(), 1);
}

// The entry is written first and the mark stored second. When the second step fails, the reply
// carries the store's sentence and the entry stays in place.
TEST_F(StartupCommandsTest, ASavedStartupThatCannotBeMarkedGivesTheSettingSentence) {
  break_lock(*store);
  auto reply = run("set_startup", R"({"enabled":true})");
  EXPECT_EQ(reply.value, "Banco indisponível.");
  EXPECT_TRUE(std::filesystem::exists(entry));  // the entry was changed all the same
}

}  // namespace
}  // namespace quorvelin::testing
