// Quick paste into real applications of this desktop: terminals, which paste with keys of
// their own, beside a GTK editor and a Tk entry, which paste with Ctrl+V.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "active_window.hpp"
#include "clipboard/app_state.hpp"
#include "command_output.hpp"
#include "launcher/paste.hpp"
#include "launcher/show_launcher.hpp"
#include "main/wiring.hpp"
#include "paste_fixture.hpp"
#include "quick_paste_stand_in.hpp"
#include "target_application.hpp"

namespace quorvelin::launcher {
namespace {

using testing::eventually;
using testing::TargetApplication;
using testing::TargetKind;

// Lines, tabs, accents and a character beyond the 16-bit range.
const std::string lines = "primeira linha\tcom tab\nsegunda: olá, 😀 — fim\n\tindentada\n";

// About 1.2 MB of such lines: past the 1 MiB that our owner sends in one piece, so it goes
// incrementally (INCR).
std::string large_text() {
  std::string text;
  for (int n = 0; text.size() < 1'200'000; ++n) text += std::to_string(n) + "\t" + lines;
  return text;
}

std::string primary_text() {
  return testing::command_output("xclip -selection primary -o -t UTF8_STRING 2>/dev/null");
}

struct Target {
  const char* name;
  TargetKind kind;
  bool terminal = false;  // pastes the PRIMARY selection
  bool bracketed_paste = false;
  friend void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }
};

class PasteIntoApplication : public ::testing::TestWithParam<Target> {
 protected:
  Result<void> paste_over(platform::WindowId window, const std::string& id) {
    // The user opens quick paste over the application; the launcher takes the focus.
    if (!testing::becomes_active(*desktop, window)) return fail("the target is not in front");
    show_launcher(quick_paste_of(app));
    if (!testing::becomes_active(*desktop, *app.launcher_window())) {
      return fail("the launcher is not in front");
    }
    return paste_item(quick_paste_of(app), id, false, items.copier());
  }

  testing::QuickPasteStandIn app;
  std::unique_ptr<platform::Desktop> desktop = platform::Desktop::connect();
  const std::string large = large_text();
  testing::ItemTable items{app.state<clipboard::AppState>(), {{"lines", lines}, {"large", large}}};
};

TEST_P(PasteIntoApplication, TheItemArrivesExactly) {
  TargetApplication target(GetParam().kind, {.bracketed_paste = GetParam().bracketed_paste});
  ASSERT_TRUE(target.window()) << "the application did not come up";
  // What the user selected last, somewhere else.
  ASSERT_EQ(std::system("printf 'selecionado antes' | xclip -selection primary -i"), 0);
  ASSERT_TRUE(eventually([] { return primary_text() == "selecionado antes"; }));

  auto first = paste_over(*target.window(), "lines");
  ASSERT_TRUE(first.ok()) << first.error();
  std::string expected = target.as_received(lines);
  EXPECT_EQ(target.received(expected.size()), expected);
  // The item stays on the clipboard, and no history entry comes of the paste (the marker
  // waits for the listener to drop our own write). Only a terminal gets the selection.
  EXPECT_EQ(testing::clipboard_text(), lines);
  EXPECT_EQ(app.state<clipboard::AppState>().skip.armed(), lines);
  EXPECT_EQ(primary_text(), GetParam().terminal ? lines : "selecionado antes");

  auto second = paste_over(*target.window(), "large");
  ASSERT_TRUE(second.ok()) << second.error();
  expected += target.as_received(large);
  std::string received = target.received(expected.size(), std::chrono::seconds(60));
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << "the large item arrived changed";
  EXPECT_EQ(testing::clipboard_text(), large);
}

INSTANTIATE_TEST_SUITE_P(Targets, PasteIntoApplication,
                         ::testing::Values(Target{"xterm", TargetKind::xterm, true},
                                           Target{"xterm_bracketed", TargetKind::xterm, true, true},
                                           Target{"vte_terminal", TargetKind::vte_terminal, true},
                                           Target{"vte_terminal_bracketed",
                                                  TargetKind::vte_terminal, true, true},
                                           Target{"gtk_editor", TargetKind::gtk_editor},
                                           Target{"tk_entry", TargetKind::tk_entry}),
                         [](const auto& info) { return std::string(info.param.name); });

// The floating toolbar's paste (no item: the clipboard's text, rewritten as plain text) goes
// to a terminal in front the same way.
TEST(PasteIntoTerminal, TheToolbarsPlainPasteArrives) {
  testing::QuickPasteStandIn app;
  TargetApplication terminal(TargetKind::xterm);
  ASSERT_TRUE(terminal.window());
  testing::RichClipboard browser_copy({{"text/html", "<pre>make &amp;&amp;\tmake test</pre>"},
                                       {"UTF8_STRING", "make &&\tmake test\n"}});
  auto pasted = paste_item(quick_paste_of(app), std::nullopt, false, {});
  ASSERT_TRUE(pasted.ok()) << pasted.error();
  const std::string typed = terminal.as_received("make &&\tmake test\n");
  EXPECT_EQ(terminal.received(typed.size()), typed);
  EXPECT_EQ(testing::clipboard_text(), "make &&\tmake test\n");
  EXPECT_EQ(primary_text(), "make &&\tmake test\n");
}

}  // namespace
}  // namespace quorvelin::launcher
