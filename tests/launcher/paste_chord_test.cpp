/*
 * Pins down which keys paste_chord_for chooses for a target window: Shift+Insert for terminals,
 * Ctrl+V for everything else. Each row of one table gives a window class and the expected chord,
 * and a single parameterised test compares the two. The rows show that letter case is ignored and
 * that a terminal is still known when its first name was changed, as with "meu-shell" beside
 * "URxvt".
 */
#include "launcher/paste_chord.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvelin::launcher {
namespace {

using platform::PasteChord;
using platform::WindowClass;

struct ChordCase {
  const char* name;
  // Without a class the answer has to be Ctrl+V, the same as for a class of two empty strings.
  std::optional<WindowClass> window_class;
  PasteChord chord;
  // GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure, not
  // its raw bytes.
  friend void PrintTo(const ChordCase& c, std::ostream* os) { *os << c.name; }
};

class PasteChordTest : public ::testing::TestWithParam<ChordCase> {};

TEST_P(PasteChordTest, PicksTheKeysByTheWindowClass) {
  EXPECT_EQ(paste_chord_for(GetParam().window_class), GetParam().chord);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteChordTest,
    ::testing::Values(
        ChordCase{"xterm", WindowClass{"xterm", "XTerm"}, PasteChord::shift_insert},
        ChordCase{"uxterm_by_class", WindowClass{"xterm", "UXTerm"}, PasteChord::shift_insert},
        ChordCase{"renamed_instance", WindowClass{"meu-shell", "URxvt"}, PasteChord::shift_insert},
        ChordCase{"vte", WindowClass{"xfce4-terminal", "Xfce4-terminal"}, PasteChord::shift_insert},
        ChordCase{"gnome_terminal", WindowClass{"gnome-terminal-server", "Gnome-terminal"},
                  PasteChord::shift_insert},
        ChordCase{"upper_case", WindowClass{"ALACRITTY", "ALACRITTY"}, PasteChord::shift_insert},
        ChordCase{"editor", WindowClass{"mousepad", "Mousepad"}, PasteChord::ctrl_v},
        ChordCase{"tk_script", WindowClass{"entry.tcl", "Entry.tcl"}, PasteChord::ctrl_v},
        ChordCase{"browser", WindowClass{"chromium", "Chromium"}, PasteChord::ctrl_v},
        // Names that only hold a terminal's name are other programs.
        ChordCase{"longer_name", WindowClass{"xterm-notes", "XtermNotes"}, PasteChord::ctrl_v},
        ChordCase{"shorter_name", WindowClass{"term", "Term"}, PasteChord::ctrl_v},
        ChordCase{"with_blank", WindowClass{"xterm ", " xterm"}, PasteChord::ctrl_v},
        ChordCase{"empty", WindowClass{"", ""}, PasteChord::ctrl_v},
        ChordCase{"no_class", std::nullopt, PasteChord::ctrl_v}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvelin::launcher
