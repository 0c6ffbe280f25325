// The shell's parts that need no display: asset lookup and decoding, the page policy, the
// page bridge's messages, shortcut texts, data folders, responders and the thread pools.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "shell/app.hpp"
#include "shell/asset_serving.hpp"
#include "shell/content_types.hpp"
#include "shell/data_folders.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/page_bridge.hpp"
#include "shell/thread_pools.hpp"
#include "shell_test_pages.hpp"
#include "temp_folder.hpp"

namespace quorvelin::shell {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Feeds fixed inputs to the shell's functions and compares the results, mostly as tables of cases
// where nullopt or false stands for a refusal. Tests that touch files work in temporary folders,
// and the data-folder fixture also saves and restores two environment variables, since those
// belong to the whole process. Responder tests collect answers through a callback, and dropping a
// responder is itself a step under test. The pool tests use promises and atomics to see what ran
// on other threads.
TEST(AssetKeys, RequestPathsMapToTableKeys) {
  struct Case {
    std::string path;
    std::optional<std::string> key;
  };
  // An empty path and a lone slash both mean the index page, and a missing leading slash is added.
  // Escapes are decoded once into UTF-8 bytes; one that is cut short, is not hexadecimal or yields
  // a NUL refuses the whole path.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-CP5ZM9N-.js", "/assets/index-CP5ZM9N-.js"},
      {"/licen%C3%A7a.txt", "/licença.txt"},
      {"/a%20b", "/a b"},
      {"/bad%2", std::nullopt},
      {"/bad%zz", std::nullopt},
      {"/nul%00.txt", std::nullopt},
      {"data.txt", "/data.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_key(c.path), c.key) << c.path;
}

TEST(EmbeddedAssets, TableIsSortedAndEveryFileDecodesToItsContent) {
  auto table = shell_test_pages::assets();
  ASSERT_EQ(table.size(), 5u);
  // Strictly less, so two entries with the same path fail as well.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].path, table[i].path);

  const Asset* data = find_asset(table, "/data.txt");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->content_type, "text/plain");
  EXPECT_EQ(decompress(*data), "conteúdo de teste\n");
  ASSERT_NE(find_asset(table, "/index.html"), nullptr);
  EXPECT_EQ(find_asset(table, "/index.html")->content_type, "text/html");
  EXPECT_THAT(*decompress(*find_asset(table, "/index.html")), HasSubstr("<title>Página de teste"));
  EXPECT_EQ(find_asset(table, "/assets/page.js")->content_type, "text/javascript");
  // The match must be exact: the first of these is a real key without its last letter.
  EXPECT_EQ(find_asset(table, "/index.htm"), nullptr);
  EXPECT_EQ(find_asset(table, "/zzz"), nullptr);
  EXPECT_EQ(find_asset(table, ""), nullptr);

  // One hash source for each script, in the CSP form.
  auto hashes = shell_test_pages::script_hashes();
  ASSERT_EQ(hashes.size(), 2u);
  for (auto hash : hashes) {
    // 8 characters of prefix, 44 of base64 for the 32 bytes of a SHA-256, and the closing quote
    // make 53.
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_EQ(hash.substr(0, 8), "'sha256-");
    EXPECT_EQ(hash.back(), '\'');
  }
  EXPECT_NE(hashes[0], hashes[1]);
}

TEST(EmbeddedAssets, TruncatedOrTrailingBytesDoNotDecode) {
  const Asset* data = find_asset(shell_test_pages::assets(), "/index.html");
  ASSERT_NE(data, nullptr);
  // Copying an Asset copies its pointer and not the bytes, so the table stays intact while the
  // copy claims a shorter stream.
  Asset cut = *data;
  cut.brotli_size -= 3;
  EXPECT_EQ(decompress(cut), std::nullopt);

  std::vector<std::uint8_t> longer(data->brotli, data->brotli + data->brotli_size);
  longer.push_back(0x42);
  Asset trailing = *data;
  // The asset borrows the vector's memory. The extra byte has to be appended before data() is
  // taken, as growing the vector may move it.
  trailing.brotli = longer.data();
  trailing.brotli_size = longer.size();
  EXPECT_EQ(decompress(trailing), std::nullopt);
}

TEST(ContentTypes, FollowTheExtensionInAnyCase) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/index-CP5ZM9N-.JS"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/pixelify.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/brand-icon.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/licenses/OFL.txt"), "text/plain");
  // The dot belongs to a folder name, so the last path segment has no extension and the general
  // type applies.
  EXPECT_EQ(content_type_for("/a.b/noextension"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/file.unknown"), "application/octet-stream");
}

TEST(DevelopmentPages, FilesAreReadOnlyFromInsideTheFolder) {
  const quorvelin::testing::TempFolder folder;
  const auto& root = folder.path();
  auto pages = root / "dist";
  std::filesystem::create_directories(pages / "assets");
  std::ofstream(pages / "index.html") << "<p>olá</p>";
  std::ofstream(pages / "assets" / "a.js") << "1;";
  std::ofstream(root / "secret.txt") << "segredo";
  // The link sits inside the folder but leads out of it, so comparing path texts alone would let
  // it through.
  std::filesystem::create_symlink(root / "secret.txt", pages / "link.txt");
  std::filesystem::create_directories(pages / "folder");

  EXPECT_EQ(read_page_file(pages, "/index.html"), "<p>olá</p>");
  EXPECT_EQ(read_page_file(pages, "/assets/a.js"), "1;");
  EXPECT_EQ(read_page_file(pages, "/assets/../index.html"), "<p>olá</p>");
  // Refused are climbs out of the folder, the link, a folder, a missing file and paths without a
  // leading slash. Unlike asset_key, a lone slash is not turned into the index page here.
  for (const char* refused : {"/../secret.txt", "/assets/../../secret.txt", "/link.txt", "/folder",
                              "/missing.js", "", "index.html", "/"}) {
    EXPECT_EQ(read_page_file(pages, refused), std::nullopt) << refused;
  }
}

TEST(PagePolicy, ScriptHashesJoinTheScriptSources) {
  const std::vector<std::string> hashes = {"'sha256-AAA='"};
  struct Case {
    std::string policy;
    std::string expected;
  };
  // An existing script-src gets the hash appended in place. Without one, a new directive goes at
  // the end, starting from the sources of default-src, or from 'self' when that is missing too.
  // 'none' is dropped because it cannot stand beside another source, and empty directives vanish.
  const Case cases[] = {
      {"default-src 'self'; img-src 'self' data:",
       "default-src 'self'; img-src 'self' data:; script-src 'self' 'sha256-AAA='"},
      {"default-src 'self'; script-src 'self' blob:; style-src 'self'",
       "default-src 'self'; script-src 'self' blob: 'sha256-AAA='; style-src 'self'"},
      {"img-src data:", "img-src data:; script-src 'self' 'sha256-AAA='"},
      {"default-src 'none'", "default-src 'none'; script-src 'sha256-AAA='"},
      {" default-src 'self' ;; ", "default-src 'self'; script-src 'self' 'sha256-AAA='"},
  };
  for (const auto& c : cases) EXPECT_EQ(policy_with_script_hashes(c.policy, hashes), c.expected);
  // With no hashes nothing is added, not even a script-src.
  EXPECT_EQ(policy_with_script_hashes("default-src 'self'", {}), "default-src 'self'");
}

TEST(PageBridge, CallsCountOnlyWithTheWindowsToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  auto call = read_bridge_call(
      R"({"token":"0123456789abcdef0123456789abcdef","kind":"invoke","name":"list_items","args":{"query":""}})",
      token);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->kind, BridgeCall::Kind::invoke);
  EXPECT_EQ(call->name, "list_items");
  EXPECT_EQ(call->args, json({{"query", ""}}));

  auto window = read_bridge_call(
      R"({"token":"0123456789abcdef0123456789abcdef","kind":"window","name":"hide"})", token);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->kind, BridgeCall::Kind::window);
  // Left out of the message, the arguments become an empty object and not null.
  EXPECT_EQ(window->args, json::object());

  // Non-object arguments pass through: the dispatcher decides what they mean.
  auto list = read_bridge_call(
      R"({"token":"0123456789abcdef0123456789abcdef","kind":"invoke","name":"x","args":[1]})",
      token);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->args, json::array({1}));

  // In order: no token, a token wrong in its last digit, a token that is a number, an unknown
  // kind, no name, a name that is a number, an array, and two texts that are not JSON.
  const char* refused[] = {
      R"({"kind":"invoke","name":"x"})",
      R"({"token":"0123456789abcdef0123456789abcdee","kind":"invoke","name":"x"})",
      R"({"token":1,"kind":"invoke","name":"x"})",
      R"({"token":"0123456789abcdef0123456789abcdef","kind":"emit","name":"x"})",
      R"({"token":"0123456789abcdef0123456789abcdef","kind":"invoke"})",
      R"({"token":"0123456789abcdef0123456789abcdef","kind":"invoke","name":5})",
      R"(["0123456789abcdef0123456789abcdef"])",
      "not json",
      "",
  };
  for (const char* message : refused) EXPECT_FALSE(read_bridge_call(message, token)) << message;
  // An empty token is refused even when it equals the expected one, so a window without a token
  // accepts no calls.
  EXPECT_FALSE(read_bridge_call(R"({"token":"","kind":"invoke","name":"x"})", ""));
}

TEST(PageBridge, RepliesAndEventScriptsCarryAnyJson) {
  // Parsed before comparing, so the order of the keys in the text does not matter.
  EXPECT_EQ(json::parse(bridge_reply(true, json{{"a", 1}})),
            json({{"ok", true}, {"value", {{"a", 1}}}}));
  EXPECT_EQ(json::parse(bridge_reply(false, "Banco indisponível.")),
            json({{"ok", false}, {"error", "Banco indisponível."}}));
  // Invalid UTF-8 in a reply is replaced, never thrown out of the shell.
  EXPECT_NO_THROW(bridge_reply(true, std::string("\xff\xfe")));

  auto script = event_script("history-changed", nullptr);
  ASSERT_TRUE(script);
  EXPECT_THAT(*script, HasSubstr("\"history-changed\", null"));
  // Colons and slashes are allowed in event names.
  EXPECT_TRUE(event_script("tauri://focus", 1));
  // The name ends up inside script text, so its characters and length are limited. Pasted in as it
  // is, the name with the quote would close the string and add a call of its own; the last name is
  // refused at 129 characters.
  EXPECT_FALSE(event_script("", nullptr));
  EXPECT_FALSE(event_script("a b", nullptr));
  EXPECT_FALSE(event_script("a\");alert(1);(\"", nullptr));
  EXPECT_FALSE(event_script(std::string(129, 'a'), nullptr));
}

TEST(PageBridge, TokensAreRandomHex) {
  auto a = random_token(), b = random_token();
  // 32 hexadecimal digits carry 128 bits, which makes two equal tokens in a row practically
  // impossible.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Shortcuts, TextsParseToModifiersAndAKey) {
  auto ctrl_shift_v = parse_shortcut("Ctrl+Shift+V");
  ASSERT_TRUE(ctrl_shift_v);
  EXPECT_EQ(ctrl_shift_v->modifiers, 0x4u | 0x1u);  // ControlMask | ShiftMask
  EXPECT_EQ(ctrl_shift_v->keysym, 0x76u);           // XK_v
  // Names are matched in any case, and "control" means the same as "Ctrl".
  auto same = parse_shortcut("control+SHIFT+v");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->modifiers, ctrl_shift_v->modifiers);
  EXPECT_EQ(same->keysym, ctrl_shift_v->keysym);
  EXPECT_TRUE(parse_shortcut("Alt+F5"));
  EXPECT_TRUE(parse_shortcut("Super+1"));
  // A shortcut needs at least one known modifier, none of them twice, and exactly one known key at
  // the end. "Ctrl++" fails because the plus sign is the separator and cannot be the key.
  for (const char* bad :
       {"", "V", "Ctrl+", "+V", "Hyper+V", "Ctrl+Ctrl+V", "Ctrl+Shift+Nada", "Ctrl+ç", "Ctrl++"}) {
    EXPECT_FALSE(parse_shortcut(bad)) << bad;
  }
}

// Points the environment at a temporary folder for one test and puts it back afterwards. An
// XDG_DATA_HOME that was unset comes back as an empty string, which the XDG rules treat alike.
class DataFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_data_ = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    saved_home_ = getenv("HOME") ? getenv("HOME") : "";
  }
  void TearDown() override {
    setenv("XDG_DATA_HOME", saved_data_.c_str(), 1);
    setenv("HOME", saved_home_.c_str(), 1);
  }
  quorvelin::testing::TempFolder folder_;
  // Refers to the path held by folder_, which therefore has to be declared before it.
  const std::filesystem::path& root_ = folder_.path();
  std::string saved_data_, saved_home_;
};

TEST_F(DataFolders, XdgDataHomeCountsOnlyWhenAbsolute) {
  // HOME leads into the temporary folder as well, so the fallback below never touches the user's
  // own data.
  setenv("HOME", root_.c_str(), 1);
  setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  EXPECT_EQ(*app_data_folder("com.quorvelin.desktop"), root_ / "data" / "com.quorvelin.desktop");
  // A relative value is ignored, not resolved against the working folder, and .local/share under
  // HOME is used.
  setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(*app_data_folder("com.quorvelin.desktop"),
            root_ / ".local" / "share" / "com.quorvelin.desktop");
  setenv("XDG_DATA_HOME", "", 1);
  EXPECT_EQ(*app_data_folder("com.quorvelin.desktop"),
            root_ / ".local" / "share" / "com.quorvelin.desktop");
  // The identifier becomes a folder name, so one that climbs out or is empty gives an error and no
  // path.
  EXPECT_FALSE(app_data_folder("../escape"));
  EXPECT_FALSE(app_data_folder(""));
}

TEST_F(DataFolders, NewFoldersArePrivateAndExistingOnesLeftAlone) {
  auto deep = root_ / "a" / "b" / "EBWebView";
  ASSERT_TRUE(create_private_folders(deep));
  // Each new level is checked, since a private last folder under open parents would not be enough.
  for (auto folder : {root_ / "a", root_ / "a" / "b", deep}) {
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  // 0750 differs from the 0700 of a new folder, so a second call that reset the mode would show.
  chmod(deep.c_str(), 0750);
  ASSERT_TRUE(create_private_folders(deep));
  struct stat info {};
  stat(deep.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0750u);

  std::FILE* file = std::fopen((root_ / "file").c_str(), "w");
  std::fclose(file);
  // A plain file in the middle of the path cannot hold a folder, and the failure is returned to
  // the caller.
  EXPECT_FALSE(create_private_folders(root_ / "file" / "below"));
}

// Each block ends before the count is checked, so its responder is destroyed by then. The first
// has had its answer, and the later calls and the destructor add nothing.
TEST(Responders, AnswerOnceAndRejectWhenDroppedUnanswered) {
  std::vector<std::pair<bool, json>> answers;
  auto record = [&](bool ok, const json& value) { answers.emplace_back(ok, value); };
  {
    auto responder = Responder::to("get_paused", record);
    responder.resolve(true);
    responder.reject("ignored");
    responder.decline();
  }
  {
    auto responder = Responder::to("nome", record);
    // Copies share one answer: declining the copy also settles the original, which then goes away
    // silently.
    Responder copy = responder;
    copy.decline();
  }
  { auto dropped = Responder::to("silent", record); }
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], std::make_pair(true, json(true)));
  EXPECT_EQ(answers[1], std::make_pair(false, json("Comando não encontrado: nome.")));
  EXPECT_EQ(answers[2], std::make_pair(false, json("O comando silent terminou sem resposta.")));
}

TEST(Responders, OneAnswerWinsAcrossThreads) {
  // Declared before the responder so that it outlives it, because the callback refers to it.
  std::atomic<int> delivered{0};
  auto responder = Responder::to("race", [&](bool, const json&) { ++delivered; });
  std::vector<std::thread> threads;
  // Eight threads each hold a copy and try to answer with their own number; which one wins is left
  // open.
  for (int i = 0; i < 8; ++i) threads.emplace_back([responder, i] { responder.resolve(i); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(delivered.load(), 1);
}

TEST(ThreadPools, BlockingTasksReportThrowsAsNotJoined) {
  BlockingPool pool;
  int value = 0;
  // run returns after the task has ended, so value can be read without a lock.
  EXPECT_TRUE(pool.run([&] { value = 42; }));
  EXPECT_EQ(value, 42);
  EXPECT_FALSE(pool.run([] { throw std::runtime_error("falhou"); }));
  // A thrown value that is no std::exception must be caught too.
  EXPECT_FALSE(pool.run([] { throw 5; }));
  EXPECT_TRUE(pool.run([] {}));
}

TEST(ThreadPools, BlockingWorkNeverWaitsForOtherBlockingWork) {
  // Each task waits for the next one to start: a fixed pool smaller than the chain would hang.
  BlockingPool pool(16);
  constexpr int depth = 10;
  std::vector<std::promise<void>> started(depth);
  // A std::function, because the lambda has to call itself by name. run blocks until its task is
  // done, so level 0 is still waiting when level 9 starts and ten tasks are open at once. That
  // also keeps the captured references valid.
  std::function<bool(int)> chain = [&](int level) {
    return pool.run([&, level] {
      started[level].set_value();
      if (level + 1 < depth) chain(level + 1);
    });
  };
  EXPECT_TRUE(chain(0));
  // chain(0) returns after the deepest level has, so every promise must be set already and no
  // waiting is allowed.
  for (auto& s : started)
    EXPECT_EQ(s.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST(ThreadPools, WorkersRunEveryTaskAndSurviveThrows) {
  WorkerPool workers(3);
  BlockingPool blocking;
  std::atomic<int> done{0};
  std::promise<void> all;
  for (int i = 0; i < 50; ++i) {
    workers.submit([&, i] {
      // Eight of the fifty numbers, 0 to 49 in steps of 7, throw. With three workers, a throw that
      // ended its thread would soon leave none. The task is counted before it throws, or the total
      // would never reach 50.
      if (i % 7 == 0) {
        if (++done == 50) all.set_value();
        throw std::runtime_error("x");
      }
      // A worker may wait on the blocking pool, as the async commands do.
      EXPECT_TRUE(blocking.run([] {}));
      // Whichever task brings the count to 50 sets the promise, so it is set once.
      if (++done == 50) all.set_value();
    });
  }
  // The limit turns a lost worker into a failed test, not a hang.
  EXPECT_EQ(all.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace quorvelin::shell
