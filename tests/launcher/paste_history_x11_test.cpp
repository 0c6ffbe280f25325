// Quick paste against the program's own clipboard listener, item copy and history file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "active_window.hpp"
#include "clipboard/app_state.hpp"
#include "clipboard/clipboard_listener.hpp"
#include "clipboard/ocr_queue.hpp"
#include "command_output.hpp"
#include "launcher/paste.hpp"
#include "launcher/show_launcher.hpp"
#include "main/item_operations.hpp"
#include "main/wiring.hpp"
#include "paste_fixture.hpp"
#include "quick_paste_stand_in.hpp"
#include "storage/store.hpp"
#include "store_fixture.hpp"
#include "target_application.hpp"
#include "test_window.hpp"

namespace quorvelin::launcher {
namespace {

using testing::becomes_active;
using testing::eventually;

// The listener thread is never joined, so what it uses lives as long as the program.
struct Capture {
  testing::TempFolder folder;
  std::unique_ptr<storage::Store> store;
  testing::QuickPasteStandIn app{false};
  clipboard::OcrQueue queue;
};

// Starts the listener on the first call and hands the same Capture to every later one, so tests
// run in one process share one growing history. If the start throws, the static stays unset and
// the next call tries again with a new Capture.
Capture& capture() {
  static Capture* running = [] {
    // A static object would be destroyed at exit while the listener thread may still use it; this
    // one has no owner that deletes it.
    auto* c = new Capture();
    c->store = testing::open_store_file(c->folder.file("quorvelin.db"));
    // A copy made before the listener watches would never be seen.
    auto watching = std::make_shared<std::promise<void>>();
    // The callback shares ownership of the promise, so the listener can still set it after the
    // wait below has given up. It may be set once only: a second set_value would throw.
    auto watched = watching->get_future();
    clipboard::start_clipboard_listener(*c->store, c->app.state<clipboard::AppState>(), c->app,
                                        &c->queue, [watching] { watching->set_value(); });
    if (watched.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      throw std::runtime_error("the clipboard listener did not start watching");
    }
    return c;
  }();
  return *running;
}

std::vector<storage::HistoryItem> history() {
  auto items = capture().store->list_items("", "all", std::nullopt, std::nullopt);
  // A failed query looks like an empty history. The polling loops then just try again, and a size
  // check fails on the count, not with the store's own error.
  return items ? items.value() : std::vector<storage::HistoryItem>{};
}

// This test waits for exactly one entry, so it needs an empty history: in a shared process it has
// to run before any test that records a copy.
TEST(PasteHistory, TheRewriteAddsNoHistoryEntry) {
  auto& c = capture();
  testing::TestWindow editor({.title = "editor"});
  auto desktop = platform::Desktop::connect();
  ASSERT_TRUE(becomes_active(*desktop, editor.window()));

  testing::RichClipboard browser_copy(
      {{"text/html", "<p>Ata da <b>reunião</b></p>"}, {"UTF8_STRING", "Ata da reunião"}});
  ASSERT_TRUE(eventually([] { return history().size() == 1; }));
  // Taken only after the browser's copy was recorded, so that what changes later can come from the
  // paste alone.
  auto before = history();
  EXPECT_EQ(before[0].content, "Ata da reunião");

  // Without an item id the paste takes the clipboard's own text, so the copy function can stay
  // empty.
  auto pasted = paste_item(quick_paste_of(c.app), std::nullopt, false, {});
  ASSERT_TRUE(pasted.ok()) << pasted.error();
  EXPECT_EQ(editor.wait_for_paste(0), "Ata da reunião");
  // The listener has handled the rewrite once it consumed the marker.
  ASSERT_TRUE(eventually([&] { return !c.app.state<clipboard::AppState>().skip.armed(); }));

  // Read only after the marker is gone; an earlier look could pass before the listener had dealt
  // with the rewrite. The count of entries is not enough, because the rewrite could also show as a
  // raised copy count or a new time on the same entry.
  auto after = history();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].id, before[0].id);
  EXPECT_EQ(after[0].copy_count, before[0].copy_count);
  EXPECT_EQ(after[0].updated_at, before[0].updated_at);
}

TEST(PasteHistory, AStoredItemReachesTheTargetAndCountsItsUse) {
  auto& c = capture();
  testing::TestWindow editor({.title = "editor"});
  auto desktop = platform::Desktop::connect();
  ASSERT_TRUE(becomes_active(*desktop, editor.window()));
  testing::set_clipboard_text("endereço: Rua das Flores, 12");
  // An empty id means "not found yet". The lambda fills the item as it polls, and it searches by
  // content because other tests may have left entries of their own.
  storage::HistoryItem item;
  ASSERT_TRUE(eventually([&] {
    for (auto& stored : history()) {
      if (stored.content == "endereço: Rua das Flores, 12") item = stored;
    }
    return !item.id.empty();
  }));
  testing::set_clipboard_text("outra coisa");  // the item is no longer on the clipboard

  // The editor must still be the active window here, since this call fixes the target of the
  // paste.
  show_launcher(quick_paste_of(c.app));
  // The program's real item copy, working on the real store, so that the use count below is the
  // stored one.
  auto copy = [&](const std::string& id, bool plain) {
    return copy_item_to_clipboard(*c.store, c.app.state<clipboard::AppState>(), id, plain);
  };
  auto pasted = paste_item(quick_paste_of(c.app), item.id, false, copy);
  ASSERT_TRUE(pasted.ok()) << pasted.error();
  EXPECT_EQ(editor.wait_for_paste(0), "endereço: Rua das Flores, 12");
  ASSERT_TRUE(eventually([&] { return !c.app.state<clipboard::AppState>().skip.armed(); }));
  for (auto& stored : history()) {
    if (stored.id != item.id) continue;
    // Compared with the snapshot read before the paste: an item read with a use count of 0 must
    // now have 1.
    EXPECT_EQ(stored.use_count, item.use_count + 1);
    EXPECT_EQ(stored.copy_count, item.copy_count);  // our own write is not a new copy
  }
}

// A terminal pastes PRIMARY with Shift+Insert: the item goes there too, and nothing of it
// becomes history (only the clipboard is watched).
TEST(PasteHistory, AStoredItemReachesATerminalAndCountsItsUse) {
  auto& c = capture();
  testing::TargetApplication terminal(testing::TargetKind::xterm);
  ASSERT_TRUE(terminal.window());
  const std::string command = "ls -l\t| sort\necho pronto ✓\n";
  testing::set_clipboard_text(command);
  storage::HistoryItem item;
  ASSERT_TRUE(eventually([&] {
    for (auto& stored : history()) {
      if (stored.content == command) item = stored;
    }
    return !item.id.empty();
  }));
  // Another copy after it, which the listener records too.
  testing::set_clipboard_text("copiado depois");
  ASSERT_TRUE(eventually([&] {
    auto all = history();
    return std::any_of(all.begin(), all.end(),
                       [](const auto& stored) { return stored.content == "copiado depois"; });
  }));
  // Counted only once the second copy is recorded. Taken earlier, that late entry would make the
  // final count one too high and look like a paste that got into the history.
  const auto entries = history().size();

  show_launcher(quick_paste_of(c.app));
  auto copy = [&](const std::string& id, bool plain) {
    return copy_item_to_clipboard(*c.store, c.app.state<clipboard::AppState>(), id, plain);
  };
  auto pasted = paste_item(quick_paste_of(c.app), item.id, false, copy);
  ASSERT_TRUE(pasted.ok()) << pasted.error();
  // What a terminal passes on can differ from the clipboard's text, so both the expected text and
  // the length to wait for come from as_received.
  const std::string typed = terminal.as_received(command);
  EXPECT_EQ(terminal.received(typed.size()), typed);
  ASSERT_TRUE(eventually([&] { return !c.app.state<clipboard::AppState>().skip.armed(); }));
  EXPECT_EQ(testing::clipboard_text(), command);
  EXPECT_EQ(testing::command_output("xclip -selection primary -o -t UTF8_STRING"), command);
  EXPECT_EQ(history().size(), entries);
  for (auto& stored : history()) {
    if (stored.id != item.id) continue;
    EXPECT_EQ(stored.use_count, item.use_count + 1);
    EXPECT_EQ(stored.copy_count, item.copy_count);
  }
}

}  // namespace
}  // namespace quorvelin::launcher
