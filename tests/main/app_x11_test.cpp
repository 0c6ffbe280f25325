// The real program on a desktop of its own (Xvfb, openbox, D-Bus session), driven from
// outside as a user's session would: windows, second launches, the global shortcut, and a
// page that calls commands and hears events.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_stand_in.hpp"
#include "desktop_session.hpp"
#include "storage/store.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"
#include "user_session.hpp"
#include "write_lock_holder.hpp"

namespace quorvelin::testing {
namespace {

using namespace std::chrono_literals;

// One close request, as a window manager's close button sends it; true once the window is
// hidden.
bool close_hides(const std::string& title) {
  auto window = find_window(title);
  if (!window) return false;
  request_close(window->id);
  return eventually([&] { return hidden(title); }, 10s);
}

TEST(Program, StartsWithItsWindowsAnswersThePagesAndHidesOnClose) {
  Session session;
  {  // A text item that the page copies back to the clipboard.
    std::filesystem::create_directories(session.database().parent_path());
    auto store = open_store(session.database().parent_path());
    insert_item(*store, "text", "copy-me: olá, área de transferência");
  }
  auto program = session.start();
  ASSERT_TRUE(eventually([&] { return session.report_ready(); }, 30s)) << session.report();

  EXPECT_TRUE(viewable(kMainTitle));
  EXPECT_TRUE(hidden(kLauncherTitle));
  ASSERT_TRUE(eventually([] { return viewable(kFloatingTitle); }));
  auto floating = find_window(kFloatingTitle);
  EXPECT_EQ(floating->x, 1920 - 184);
  EXPECT_EQ(floating->y, 120);
  EXPECT_EQ(floating->width, 154);
  EXPECT_EQ(floating->height, 56);

  // The page's calls: a command round trip, the shell's rejections.
  auto report = session.report();
  EXPECT_EQ(report["bridge"], true);
  EXPECT_EQ(report["label"], "main");
  EXPECT_EQ(report["paused"], false);
  EXPECT_EQ(report["unknown"], "Comando não encontrado: no_such_command.");
  EXPECT_EQ(report["badArgument"],
            "invalid args `start` for command `get_overview`: invalid type: floating point "
            "`1.5`, expected i64");
  std::printf("get_paused round trip from the page: median %.3f ms, p90 %.3f ms\n",
              report["roundTripMedianMs"].get<double>(), report["roundTripP90Ms"].get<double>());

  // copy_item with another application in front: the item is on the real clipboard for
  // another process, the use is counted, and the program's own write is not captured again.
  Program terminal({"/usr/bin/xterm", "-T", "probe-terminal"}, {});
  ASSERT_TRUE(eventually([] { return viewable("probe-terminal"); }));
  auto terminal_window = find_window("probe-terminal")->id;
  ASSERT_TRUE(run_command("xdotool windowactivate " + std::to_string(terminal_window)));
  ASSERT_TRUE(eventually([&] {
    return run_command("xdotool getactivewindow") == std::to_string(terminal_window) + "\n";
  }));
  ASSERT_TRUE(
      write_database(session.database(),
                     "INSERT OR REPLACE INTO settings(key,value) VALUES('floating_button','0')"));
  ASSERT_TRUE(eventually([&] { return session.report().contains("copied"); }));
  EXPECT_EQ(session.report()["copied"], "ok");
  auto pasted = run_command("xclip -selection clipboard -o");
  ASSERT_TRUE(pasted);
  EXPECT_EQ(*pasted, "copy-me: olá, área de transferência");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(session.sql("SELECT count(*) FROM items"), "1");
  EXPECT_EQ(session.sql("SELECT count(*) FROM capture_events"), "1");
  EXPECT_EQ(session.sql("SELECT use_count FROM items"), "1");
  EXPECT_NE(session.sql("SELECT last_used_at FROM items"), "");
  // The listener is live: a copy made by another program right after is recorded.
  ASSERT_TRUE(
      run_command("printf 'copiado no terminal' | xclip -selection clipboard -i >/dev/null 2>&1"));
  EXPECT_TRUE(eventually([&] { return session.sql("SELECT count(*) FROM items") == "2"; }));
  EXPECT_EQ(session.sql("SELECT source_app FROM items WHERE content='copiado no terminal'"),
            "xterm");
  terminal.terminate();

  // Ctrl+Shift+V opens quick paste, and the page hears "launcher-opened".
  ASSERT_TRUE(run_command("xdotool key ctrl+shift+v"));
  EXPECT_TRUE(eventually([] { return viewable(kLauncherTitle); }));
  EXPECT_TRUE(eventually([&] { return session.report()["launcherOpened"] == 1; }));
  ASSERT_TRUE(close_hides(kLauncherTitle)) << "one close request left quick paste shown";

  // Closing hides; the program keeps running.
  ASSERT_TRUE(close_hides(kMainTitle)) << "one close request left the main window shown";
  EXPECT_FALSE(program->wait_exit(200ms));

  // A second launch with --background does nothing, and never opens a database.
  Session elsewhere;
  auto quiet = elsewhere.start({"--background"});
  EXPECT_EQ(quiet->wait_exit(15s), 0);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(hidden(kMainTitle));
  EXPECT_EQ(session.report()["launcherOpened"], 1);
  EXPECT_FALSE(std::filesystem::exists(elsewhere.data() / "com.quorvelin.desktop"));

  // A plain second launch shows main, and the page hears "launcher-opened".
  auto loud = elsewhere.start();
  EXPECT_EQ(loud->wait_exit(15s), 0);
  EXPECT_TRUE(eventually([] { return viewable(kMainTitle); }));
  EXPECT_TRUE(eventually([&] { return session.report()["launcherOpened"] == 2; }));
  EXPECT_FALSE(std::filesystem::exists(elsewhere.data() / "com.quorvelin.desktop"));
}

TEST(Program, InTheBackgroundOnlyTheFloatingToolbarShows) {
  Session session;
  auto program = session.start({"--background"});
  ASSERT_TRUE(eventually([&] { return session.report_ready(); }, 30s));
  ASSERT_TRUE(eventually([] { return viewable(kFloatingTitle); }));
  EXPECT_TRUE(hidden(kMainTitle));
  EXPECT_TRUE(hidden(kLauncherTitle));
  // Not an installed copy: no start at login.
  EXPECT_FALSE(std::filesystem::exists(session.config() / "autostart"));
}

// The start-up failure dialog: shown with the sentence while the program waits, the program
// ending once the user closes it. False when it did not show.
bool failure_dialog_shown_until_closed(Program& program, const std::string& sentence) {
  const std::string title = "Quorvelin: " + sentence;
  if (!eventually([&] { return viewable(title); }, 30s)) return false;
  EXPECT_FALSE(program.wait_exit(500ms)) << "ended before the dialog was closed: " << sentence;
  request_close(find_window(title)->id);
  return true;
}

TEST(Program, AShortcutHeldByAnotherClientEndsStartUpAfterTheMigration) {
  ShortcutHolder other;
  ASSERT_TRUE(other.holding());
  Session session;
  auto program = session.start();
  ASSERT_TRUE(failure_dialog_shown_until_closed(*program, "Atalho global indisponível."));
  auto code = program->wait_exit(30s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(session.sql("PRAGMA user_version"), "3");
  EXPECT_FALSE(viewable(kMainTitle));
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A database file the program cannot use: the sentence shows on screen until the user closes
// it, and the file is left exactly as it was.
TEST(Program, AFailedStartShowsItsSentenceUntilClosedAndLeavesTheFileAlone) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& database)> damage;
    std::chrono::milliseconds held;  // another program holds the file's write lock this long
    const char* sentence;
  };
  const Case cases[] = {
      {"random bytes",
       [](const std::filesystem::path& database) {
         std::ofstream(database, std::ios::binary | std::ios::trunc)
             << "sem banco aqui " << std::string(70000, '\x9c');
       },
       0ms, "Falha ao configurar banco."},
      {"truncated to half",
       [](const std::filesystem::path& database) {
         std::filesystem::resize_file(database, std::filesystem::file_size(database) / 2);
       },
       0ms, "Falha ao configurar banco."},
      {"held past the busy time-out", [](const std::filesystem::path&) {}, 8000ms,
       "Falha na migração."},
  };
  for (const auto& c : cases) {
    Session session;
    {
      std::filesystem::create_directories(session.database().parent_path());
      auto store = open_store(session.database().parent_path());
      for (int i = 0; i < 300; ++i) {
        insert_item(*store, "text", "item " + std::to_string(i) + std::string(300, 'z'));
      }
    }
    c.damage(session.database());
    const std::string before = file_bytes(session.database());
    std::optional<WriteLockHolder> other;
    if (c.held > 0ms) other.emplace(session.database(), c.held);
    auto program = session.start({"--background"});
    ASSERT_TRUE(failure_dialog_shown_until_closed(*program, c.sentence)) << c.name;
    auto code = program->wait_exit(30s);
    ASSERT_TRUE(code) << c.name;
    EXPECT_EQ(*code, 1) << c.name;
    other.reset();
    EXPECT_EQ(file_bytes(session.database()), before) << c.name;
  }
}

// Without a display there is no dialog to wait for: the start ends at once with its report.
TEST(Program, WithoutADisplayAFailedStartEndsAtOnce) {
  Session session;
  Program program({QUORVELIN_PROBE}, session.env(), {"DISPLAY"});
  auto code = program.wait_exit(30s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 101);
}

// Another program holds the database file's write lock from just before the start for two
// seconds (a backup tool, an open sqlite3 shell): the start waits for it and goes on.
TEST(Program, StartsWhileAnotherProgramHoldsTheFileForAWhile) {
  Session session;
  std::filesystem::create_directories(session.database().parent_path());
  open_store(session.database().parent_path()).reset();
  std::unique_ptr<Program> program;
  {
    WriteLockHolder other(session.database(), 2s);
    program = session.start({"--background"});
  }
  ASSERT_TRUE(eventually([&] { return session.report_ready(); }, 30s)) << session.report();
  EXPECT_FALSE(program->wait_exit(0ms));
  EXPECT_EQ(session.sql("PRAGMA user_version"), "3");
}

// A launch without the session bus address gets a bus of its own, where it is the first
// instance. It ends at once with its sentence, before it opens the store or takes the
// shortcut; once the first has ended, such a launch starts.
TEST(Program, ALaunchThatCannotReachTheRunningOneEndsBeforeItOpensTheStore) {
  Session session;
  auto first = session.start({"--background"});
  ASSERT_TRUE(eventually([&] { return session.report_ready(); }, 30s));
  const std::string launch_without_bus = "env -u DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME='" +
                                         session.data().string() + "' XDG_CONFIG_HOME='" +
                                         session.config().string() + "' timeout 60 " +
                                         QUORVELIN_PROBE + " --background";
  auto answer = run_command(launch_without_bus + " 2>&1 >/dev/null; echo \"code $?\"");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer,
            "Quorvelin já está em execução, mas esta abertura não conseguiu falar com ele.\n"
            "code 1\n");
  EXPECT_FALSE(first->wait_exit(0ms));

  first->terminate();
  ASSERT_TRUE(write_database(session.database(), "DELETE FROM settings WHERE key='ignored_apps'"));
  Program alone({"/bin/sh", "-c", "exec " + launch_without_bus}, {});
  EXPECT_TRUE(eventually([&] { return session.report_ready(); }, 30s));
}

TEST(Program, StartAfterStartLeavesOneRuntimeFolder) {
  TempFolder runtime;  // the user's runtime folder, kept across the starts
  for (int start = 1; start <= 3; ++start) {
    Session session;
    auto env = session.env();
    env["XDG_RUNTIME_DIR"] = runtime.path();
    Program program({QUORVELIN_PROBE, "--background"}, env);
    ASSERT_TRUE(eventually([&] { return session.report_ready(); }, 30s)) << "start " << start;
    std::vector<std::string> ours;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime.path())) {
      auto name = std::filesystem::relative(entry.path(), runtime.path()).string();
      if (name.starts_with("quorvelin")) ours.push_back(name);
    }
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, (std::vector<std::string>{"quorvelin", "quorvelin/tray-icon.png"}))
        << "start " << start;
  }
}

TEST(Program, InTheCLocaleACopiedImageIsRecognisedAsEnglish) {
  // Debian's locale where none is configured; the C locale's language is English.
  Session session;
  auto env = session.env();
  env["LANG"] = "C.UTF-8";
  Program program({QUORVELIN_PROBE, "--background"}, env, {"LANGUAGE", "LC_ALL", "LC_MESSAGES"});
  ASSERT_TRUE(eventually([&] { return session.report_ready(); }, 30s));
  // Copied in another application, as a user does.
  Program terminal({"/usr/bin/xterm", "-T", "c-locale-terminal"}, {});
  ASSERT_TRUE(eventually([] { return viewable("c-locale-terminal"); }));
  const auto terminal_window = std::to_string(find_window("c-locale-terminal")->id);
  ASSERT_TRUE(run_command("xdotool windowactivate " + terminal_window));
  ASSERT_TRUE(
      eventually([&] { return run_command("xdotool getactivewindow") == terminal_window + "\n"; }));
  ASSERT_TRUE(
      run_command("convert -background white -fill black -font DejaVu-Sans -pointsize 48 "
                  "label:'Quorvelin reads English words' png:- | "
                  "xclip -selection clipboard -t image/png -i >/dev/null 2>&1"));
  ASSERT_TRUE(eventually([&] { return session.sql("SELECT count(*) FROM images") == "1"; }, 60s));
  EXPECT_EQ(session.sql("SELECT ocr_status FROM images"), "ready");
  const auto text = session.sql("SELECT content FROM items WHERE kind='image'");
  EXPECT_NE(text.find("English"), std::string::npos) << text;
}

TEST(Program, TheShippedProgramStartsWithItsEmbeddedPages) {
  Session session;
  auto program = session.start({}, QUORVELIN_PROGRAM);
  EXPECT_TRUE(eventually([] { return viewable(kMainTitle); }, 30s));
  EXPECT_TRUE(eventually([] { return viewable(kFloatingTitle); }));
  EXPECT_TRUE(hidden(kLauncherTitle));
  EXPECT_FALSE(program->wait_exit(500ms));
  // A run from the build tree is not an installed copy: start at login stays off, and
  // nothing keeps a later installed copy from turning it on at its own first start.
  EXPECT_FALSE(std::filesystem::exists(session.config() / "autostart"));
  EXPECT_EQ(session.sql("SELECT count(*) FROM settings WHERE key='startup_initialized'"), "0");
}

// The first automatic cleanup pass runs at start; the page keeps asking the store from the
// main loop meanwhile. A second launch is answered while the pass is still deleting.
TEST(Program, ASecondLaunchIsAnsweredWhileTheFirstCleanupPassDeletes) {
  constexpr int kExpired = 20000;
  Session session;
  {
    std::filesystem::create_directories(session.database().parent_path());
    auto store = open_store(session.database().parent_path());
    ASSERT_TRUE(store->set_setting(
        "retention_policy", R"({"automatic":true,"imageDays":7,"textDays":7,"maxBytes":null})"));
    auto connection = test_connection(*store).lock();
    ASSERT_TRUE(connection->execute("BEGIN"));
    const std::int64_t old = std::time(nullptr) - 30 * 86400;
    for (int i = 0; i <= kExpired; ++i) {
      auto insert = connection->prepare(
          "INSERT INTO items(id,kind,content,hash,created_at,updated_at) "
          "VALUES(?1,'text',?2,?1,?3,?3)");
      insert.bind_text(1, "item-" + std::to_string(i));
      insert.bind_text(2,
                       "texto copiado número " + std::to_string(i) + " " + std::string(200, 'x'));
      // The last one is recent and stays.
      insert.bind_int(3, i < kExpired ? old + i : std::time(nullptr));
      ASSERT_EQ(insert.step(), SQLITE_DONE);
    }
    ASSERT_TRUE(connection->execute("COMMIT"));
  }
  auto count = [&] { return std::stoi(session.sql("SELECT count(*) FROM items")); };
  auto program = session.start({"--background"});
  // The pass has committed its first deletions.
  ASSERT_TRUE(eventually([&] { return count() <= kExpired; }, 60s));
  auto second = session.start();
  EXPECT_EQ(second->wait_exit(30s), 0);
  const int left = count();
  EXPECT_GT(left, 1) << "the second launch was answered only after the pass";
  EXPECT_TRUE(eventually([] { return viewable(kMainTitle); }));
  EXPECT_TRUE(eventually([&] { return count() == 1; }, 60s));
  EXPECT_EQ(session.sql("SELECT id FROM items"), "item-" + std::to_string(kExpired));
}

}  // namespace
}  // namespace quorvelin::testing
