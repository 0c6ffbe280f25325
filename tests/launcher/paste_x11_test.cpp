/*
 * Runs quick paste against real X windows and checks what reaches the target, what stays on the
 * clipboard and what the user is told. Most tests put an editor in front, let show_launcher fix it
 * as the target, and then paste a table item or, without an id, the clipboard's own text. Success
 * hides the launcher and sends no event. Failure sends paste-failed to it, except when a paste is
 * refused because another is running. The target must be active before show_launcher runs, and
 * records are cleared before the paste so that only its own operations are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>

#include "active_window.hpp"
#include "clipboard/app_state.hpp"
#include "keyboard.hpp"
#include "launcher/launcher_state.hpp"
#include "launcher/paste.hpp"
#include "launcher/paste_target.hpp"
#include "launcher/show_launcher.hpp"
#include "main/wiring.hpp"
#include "paste_fixture.hpp"
#include "quick_paste_stand_in.hpp"
#include "test_window.hpp"

namespace quorvelin::launcher {
namespace {

using namespace std::chrono_literals;
using testing::becomes_active;
using testing::clipboard_targets;
using testing::clipboard_text;
using testing::eventually;
using testing::ItemTable;
using testing::Keyboard;
using testing::QuickPasteStandIn;
using testing::RichClipboard;
using testing::set_clipboard_text;
using testing::TestWindow;

// The sentences are compared whole, so a new wording in the program has to be repeated here.
const std::string no_target = "Clique no aplicativo onde deseja colar e abra o painel novamente.";
const std::string target_closed =
    "O aplicativo de destino foi fechado. Abra o painel novamente no aplicativo desejado.";
const std::string release_keys = "Solte as teclas e tente colar novamente.";
// This sentence and the next tell the user that the item is on the clipboard, so their tests check
// the clipboard too.
const std::string focus_changed =
    "O foco mudou durante a colagem. O item está no clipboard; tente novamente.";
const std::string not_activated =
    "Não foi possível ativar o destino. O item está no clipboard; use Ctrl+V no aplicativo "
    "desejado.";

// GoogleTest builds a new fixture for each test, so the target, the flag and the marker start
// afresh. The clipboard belongs to the display and outlives a test, which is why tests that expect
// it untouched first put a text of their own there.
class PasteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = platform::Desktop::connect();
    // A fatal failure in SetUp skips the test body, so the tests can use the pointer without a
    // check.
    ASSERT_NE(desktop, nullptr);
  }
  // The user opens quick paste over the editor: the launcher takes the focus.
  void open_launcher_over(const TestWindow& editor) {
    ASSERT_TRUE(becomes_active(*desktop, editor.window()));
    show_launcher(quick_paste_of(app));
    ASSERT_TRUE(becomes_active(*desktop, *app.launcher_window()));
    // Drops what the opening itself recorded; otherwise a check for exactly "hide launcher" would
    // also see those entries.
    app.clear_records();
  }
  Result<void> paste(std::optional<std::string> id, bool plain = false) {
    return paste_item(quick_paste_of(app), id, plain, items.copier());
  }
  // The text that the clipboard listener is to skip. No test here starts the listener, so after a
  // paste the marker is still armed and can be compared.
  std::optional<std::string> marker() { return app.state<clipboard::AppState>().skip.armed(); }
  LauncherState& state() { return app.state<LauncherState>(); }
  std::vector<testing::AppStandIn::Event> failures() {
    std::vector<testing::AppStandIn::Event> found;
    for (auto& event : app.events()) {
      if (event.name == "paste-failed") found.push_back(event);
    }
    return found;
  }
  // The failure reached the quick-paste window, which is shown and focused again.
  void expect_reported(const std::string& sentence) {
    auto sent = failures();
    // Exactly one: a failure reported twice is an error as well.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].label, "launcher");
    EXPECT_EQ(sent[0].payload, sentence);
    auto ops = app.operations();
    // Guards the index below, because size() is unsigned and 1 - 2 would wrap round. Only the last
    // two operations are compared, since a hide may come before them if the paste got that far.
    // With hide, show and focus recorded, size() - 2 is 1, the show.
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(ops[ops.size() - 2], "show launcher");
    EXPECT_EQ(ops.back(), "focus launcher");
    // A flag left set would make the program refuse every later paste.
    EXPECT_FALSE(state().pasting.load());
  }

  // Must be declared before the item table, whose initialiser takes the state held in it.
  QuickPasteStandIn app;
  ItemTable items{app.state<clipboard::AppState>(),
                  {{"item-1", "Olá, mundo — colado"}, {"item-2", "dois"}}};
  std::unique_ptr<platform::Desktop> desktop;
};

TEST_F(PasteTest, AnItemReachesTheTarget) {
  TestWindow editor({.title = "editor"});
  open_launcher_over(editor);
  auto result = paste("item-1");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(editor.wait_for_paste(0), "Olá, mundo — colado");
  EXPECT_EQ(clipboard_text(), "Olá, mundo — colado");
  EXPECT_EQ(marker(), "Olá, mundo — colado");
  // The quick-paste window was hidden and nothing was sent to the pages.
  EXPECT_EQ(app.operations(), std::vector<std::string>{"hide launcher"});
  EXPECT_TRUE(app.events().empty());
  EXPECT_FALSE(state().pasting.load());
  EXPECT_EQ(desktop->active_window(), editor.window());
  // The target stays fixed for the next paste.
  ASSERT_TRUE(becomes_active(*desktop, editor.window()));
  ASSERT_TRUE(paste("item-2").ok());
  // Pastes are counted from 0, so this is the second one the editor received, without the launcher
  // being opened again.
  EXPECT_EQ(editor.wait_for_paste(1), "dois");
}

TEST_F(PasteTest, PlainPasteRewritesRichContentAsText) {
  TestWindow editor({.title = "editor"});
  ASSERT_TRUE(becomes_active(*desktop, editor.window()));
  RichClipboard browser_copy(
      {{"text/html", "<b>negrito</b> e <i>itálico</i>"}, {"UTF8_STRING", "negrito e itálico"}});
  // Makes sure that HTML was on offer at first; without this the later count of 0 would prove
  // nothing.
  ASSERT_NE(std::ranges::count(clipboard_targets(), "text/html"), 0);

  auto result = paste(std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(editor.wait_for_paste(0), "negrito e itálico");
  EXPECT_EQ(std::ranges::count(clipboard_targets(), "text/html"), 0);
  EXPECT_EQ(clipboard_text(), "negrito e itálico");
  // The listener will find the marker and drop the rewrite: no history entry.
  EXPECT_EQ(marker(), "negrito e itálico");
  // A paste without an id never calls the item copy.
  EXPECT_EQ(items.calls(), 0);
  EXPECT_TRUE(app.events().empty());
}

TEST_F(PasteTest, MinimizedTargetIsRestoredFirst) {
  TestWindow editor({.title = "editor"});
  open_launcher_over(editor);
  // Minimised only after the launcher has noted the editor, so the paste meets a known target that
  // changed state in the meantime.
  ASSERT_TRUE(testing::minimize(editor.window()));
  ASSERT_TRUE(desktop->is_minimized(editor.window()));
  auto result = paste("item-1");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(editor.wait_for_paste(0), "Olá, mundo — colado");
  EXPECT_FALSE(desktop->is_minimized(editor.window()));
}

TEST_F(PasteTest, ClosedTargetFailsBeforeTheClipboardIsTouched) {
  TestWindow editor({.title = "editor"});
  open_launcher_over(editor);
  editor.close_window();
  set_clipboard_text("o que já estava");
  auto result = paste("item-1");
  EXPECT_EQ(result.error(), target_closed);
  // The target is checked before the item is copied, so a vanished window costs the user nothing
  // that was on the clipboard.
  EXPECT_EQ(items.calls(), 0);
  EXPECT_EQ(clipboard_text(), "o que já estava");
  EXPECT_EQ(marker(), std::nullopt);
  expect_reported(target_closed);
}

TEST_F(PasteTest, AKeyHeldTooLongLeavesTheItemOnTheClipboard) {
  TestWindow editor({.title = "editor"});
  open_launcher_over(editor);
  Keyboard keyboard;
  keyboard.press(keyboard.keycode_of(testing::keysym_shift_l));  // Shift+Enter, still held
  auto started = std::chrono::steady_clock::now();
  auto result = paste("item-1");
  // The paste gives the keys at least two seconds to come up. Typing Ctrl+V with Shift still down
  // would reach the target as Ctrl+Shift+V.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(result.error(), release_keys);
  EXPECT_EQ(clipboard_text(), "Olá, mundo — colado");
  EXPECT_TRUE(editor.pastes().empty());
  expect_reported(release_keys);
}

TEST_F(PasteTest, KeysReleasedInTimeLetThePasteGoOn) {
  TestWindow editor({.title = "editor"});
  open_launcher_over(editor);
  Keyboard keyboard;
  auto enter = keyboard.keycode_of(testing::keysym_return);
  keyboard.press(enter);
  // Releases Enter from a second thread after 300 ms, well within the two seconds of the key wait,
  // while paste blocks this one.
  auto releaser = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(300ms);
    keyboard.release(enter);
  });
  auto result = paste("item-2");
  releaser.get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(editor.wait_for_paste(0), "dois");
}

// A key held down repeats (Xvfb as a keyboard: after 660 ms, 25 a second). While the paste
// waits for the release the quick-paste window keeps the focus, so the repeats never reach
// the target as typing.
TEST_F(PasteTest, AHeldEnterTypesNothingIntoTheTargetWhileThePasteWaits) {
  // With key repeat off, no repeats would arise and the test would pass without testing anything.
  ASSERT_TRUE(std::system("xset r on") == 0);
  TestWindow editor({.title = "editor"});
  open_launcher_over(editor);
  Keyboard keyboard;
  auto enter = keyboard.keycode_of(testing::keysym_return);
  keyboard.press(enter);
  auto paste_done = std::async(std::launch::async, [&] { return paste("item-2"); });
  // Long enough for repeats and short enough for the key wait: they begin at 660 ms and come every
  // 40 ms, so about 21 fall before 1500 ms, and the limit of two seconds is not yet reached.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(app.operations().empty()) << "hidden while Enter was still down";
  keyboard.release(enter);
  auto result = paste_done.get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(editor.wait_for_paste(0), "dois");
  EXPECT_EQ(app.operations(), std::vector<std::string>{"hide launcher"});
  std::size_t returns = 0;
  // The comparison adds 1 for each line that records a Return key, and 0 for any other.
  for (const auto& line : editor.lines()) returns += line == "KEY ff0d";
  EXPECT_EQ(returns, 0u);
}

TEST_F(PasteTest, FocusTakenDuringThePauseStopsTheKeys) {
  TestWindow other({.title = "outro"});
  TestWindow editor({.title = "editor"});
  open_launcher_over(editor);
  // Another window takes the focus just after the target got it, while the paste pauses
  // before typing (the paste looks every 10 ms, then waits 60 ms).
  auto thief = std::async(std::launch::async, [&] {
    // The second thread watches through a connection of its own, apart from the fixture's.
    auto watcher = platform::Desktop::connect();
    // One deadline for both loops, so the thread ends and get() returns even if the editor never
    // becomes active.
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (watcher->active_window() != editor.window()) {
      if (std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(1ms);
    }
    // Aims at the middle of the pause. The paste notices the focus 0 to 10 ms after the change and
    // then waits 60 ms, so the pause covers 10 to 60 ms in either case, and 25 ms falls inside it.
    std::this_thread::sleep_for(25ms);
    watcher->activate(other.window());
    while (watcher->active_window() != other.window() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
  });
  auto result = paste("item-1");
  thief.get();
  EXPECT_EQ(result.error(), focus_changed);
  EXPECT_EQ(clipboard_text(), "Olá, mundo — colado");
  EXPECT_TRUE(editor.pastes().empty());
  EXPECT_TRUE(other.pastes().empty());
  expect_reported(focus_changed);
}

TEST_F(PasteTest, ATargetThatCannotBeActivated) {
  TestWindow editor({.title = "editor"});
  open_launcher_over(editor);
  // Withdrawn: the window still exists, but no window manager will activate it.
  ASSERT_EQ(std::system(("xdotool windowunmap " + std::to_string(editor.window())).c_str()), 0);
  auto result = paste("item-1");
  // Unlike a closed window, this one passes the first check, so the item is already on the
  // clipboard when the activation fails.
  EXPECT_EQ(result.error(), not_activated);
  EXPECT_EQ(clipboard_text(), "Olá, mundo — colado");
  expect_reported(not_activated);
}

TEST_F(PasteTest, ASecondPasteIsRefusedAtOnce) {
  TestWindow editor({.title = "editor"});
  open_launcher_over(editor);
  Keyboard keyboard;
  auto shift = keyboard.keycode_of(testing::keysym_shift_l);
  keyboard.press(shift);  // holds the first paste in its key wait
  auto first = std::async(std::launch::async, [&] { return paste("item-1"); });
  // Once the item is on the clipboard the first paste surely holds the flag. Without this wait the
  // second could start first and be the one accepted.
  ASSERT_TRUE(eventually([&] { return clipboard_text() == "Olá, mundo — colado"; }));

  auto started = std::chrono::steady_clock::now();
  auto second = paste("item-2");
  // Far below the two seconds of the key wait: the refusal comes before any waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
  EXPECT_EQ(second.error(), "Uma colagem já está em andamento.");
  EXPECT_TRUE(app.events().empty());
  // The refused paste must leave the flag alone, or a third one could start beside the first.
  EXPECT_TRUE(state().pasting.load());  // still the first paste's
  // Opening quick paste meanwhile does nothing either.
  show_launcher(quick_paste_of(app));
  EXPECT_TRUE(app.events().empty());

  // Has to come before the first paste's key wait runs out, or that paste fails too.
  keyboard.release(shift);
  auto result = first.get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(editor.wait_for_paste(0), "Olá, mundo — colado");
  EXPECT_FALSE(state().pasting.load());
}

TEST_F(PasteTest, NoTargetEverSeen) {
  app.show("launcher");
  app.set_focus("launcher");
  ASSERT_TRUE(becomes_active(*desktop, *app.launcher_window()));
  // Our own window is already in front and no other was noted before, so there is nothing to take
  // as a target and the title stays empty.
  show_launcher(quick_paste_of(app));
  EXPECT_EQ(paste_target_title(state()), "");
  app.clear_records();
  set_clipboard_text("intocado");
  EXPECT_EQ(paste("item-1").error(), no_target);
  EXPECT_EQ(items.calls(), 0);
  EXPECT_EQ(clipboard_text(), "intocado");
  expect_reported(no_target);
}

TEST_F(PasteTest, PlainPasteWithOurOwnWindowInFront) {
  // The user was in the editor, then clicked our own window.
  TestWindow editor({.title = "editor"});
  ASSERT_TRUE(becomes_active(*desktop, editor.window()));
  // Sets by hand the last outside application seen. The editor must be active at this point,
  // because the captured target is dereferenced without a check.
  state().last_external.lock()->emplace(*capture_paste_target(*desktop));
  app.show("launcher");
  app.set_focus("launcher");
  ASSERT_TRUE(becomes_active(*desktop, *app.launcher_window()));
  app.clear_records();
  set_clipboard_text("intocado");
  // A paste without an id goes to the window in front. When that is our own it fails, and does not
  // fall back on the application seen last.
  EXPECT_EQ(paste(std::nullopt).error(), no_target);
  EXPECT_EQ(clipboard_text(), "intocado");
  EXPECT_EQ(marker(), std::nullopt);
  // Quick paste opens afresh for the last application seen, then shows the sentence.
  auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "launcher-opened");
  EXPECT_EQ(events[1].name, "paste-failed");
  EXPECT_EQ(events[1].payload, no_target);
  EXPECT_EQ(paste_target_title(state()), "editor");
}

struct PlainFailure {
  const char* name;
  std::map<std::string, std::string> clipboard;
  std::string sentence;
  friend void PrintTo(const PlainFailure& c, std::ostream* os) { *os << c.name; }
};

// Adds the parameter to the PasteTest fixture. TestWithParam would not do, as it brings in a
// second Test base class.
class PlainPasteFailure : public PasteTest, public ::testing::WithParamInterface<PlainFailure> {};

TEST_P(PlainPasteFailure, LeavesTheClipboardAsItWas) {
  TestWindow editor({.title = "editor"});
  ASSERT_TRUE(becomes_active(*desktop, editor.window()));
  RichClipboard copy(GetParam().clipboard);
  auto before = clipboard_targets();
  EXPECT_EQ(paste(std::nullopt).error(), GetParam().sentence);
  EXPECT_EQ(clipboard_targets(), before);
  EXPECT_EQ(marker(), std::nullopt);
  EXPECT_TRUE(editor.pastes().empty());
  auto events = app.events();
  // The launcher was not open before, so the failure first opens it and then sends the sentence,
  // in that order.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "launcher-opened");
  EXPECT_EQ(events[1].payload, GetParam().sentence);
}

// Two different refusals: a clipboard that offers no text at all, and one that offers text of
// length zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainPasteFailure,
    ::testing::Values(PlainFailure{"image_only",
                                   {{"image/png", std::string("\x89PNG\r\n\x1a\n", 8)}},
                                   "O clipboard atual não contém texto."},
                      PlainFailure{"empty_text", {{"UTF8_STRING", ""}}, "O clipboard está vazio."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasteTest, SentencesOfTheItemCopyPassUnchanged) {
  TestWindow editor({.title = "editor"});
  open_launcher_over(editor);
  // The item copy's own error reaches both the caller and the window word for word.
  EXPECT_EQ(paste("no-such-item").error(), "Item não encontrado.");
  expect_reported("Item não encontrado.");
}

TEST_F(PasteTest, ABrokenTargetMutex) {
  TestWindow editor({.title = "editor"});
  open_launcher_over(editor);
  try {
    auto held = state().paste_target.lock();
    // The exception leaves the block while the lock is held, and this is what breaks the mutex; a
    // guard that ends normally does not.
    throw std::runtime_error("holder ends abnormally");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(paste("item-1").error(), "Destino indisponível.");
  expect_reported("Destino indisponível.");
}

TEST_F(PasteTest, AFailedTaskClearsTheFlag) {
  TestWindow editor({.title = "editor"});
  open_launcher_over(editor);
  // The return type has to be written out, because a body that only throws would be deduced as
  // void.
  auto throwing = [](const std::string&, bool) -> Result<void> {
    throw std::runtime_error("the copy ends abnormally");
  };
  // The exception does not escape from paste_item, and its text is replaced by a general sentence
  // for the user.
  EXPECT_EQ(paste_item(quick_paste_of(app), std::string("item-1"), false, throwing).error(),
            "Falha ao executar colagem.");
  expect_reported("Falha ao executar colagem.");
  // The next paste runs, into the same target.
  ASSERT_TRUE(paste("item-2").ok());
  EXPECT_EQ(editor.wait_for_paste(0), "dois");
}

}  // namespace
}  // namespace quorvelin::launcher
