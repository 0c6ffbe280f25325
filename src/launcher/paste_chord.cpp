#include "launcher/paste_chord.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace quorvelin::launcher {
namespace {

// Terminal emulators: Ctrl+V reaches the program they run as a control character, and each
// of these pastes the PRIMARY selection on Shift+Insert (most paste the clipboard on
// Ctrl+Shift+V, but xterm has no clipboard key by default).
constexpr std::array<std::string_view, 36> terminal_classes = {
    // xterm and the rxvt family
    "xterm", "uxterm", "lxterm", "koi8rxterm", "rxvt", "urxvt", "rxvt-unicode", "aterm", "eterm",
    "mrxvt", "st", "st-256color", "stterm",
    // VTE terminals
    "gnome-terminal", "gnome-terminal-server", "xfce4-terminal", "mate-terminal", "lxterminal",
    "tilix", "terminator", "sakura", "guake", "tilda", "roxterm", "kgx", "org.gnome.console",
    // Qt and EFL terminals
    "konsole", "yakuake", "qterminal", "terminology",
    // GPU terminals
    "kitty", "alacritty", "org.wezfurlong.wezterm", "wezterm", "foot", "footclient"};

// ASCII only: class names are ASCII, and the locale must not change the comparison.
std::string lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

bool is_terminal(std::string_view name) {
  const std::string lowered = lower(name);
  return std::find(terminal_classes.begin(), terminal_classes.end(), lowered) !=
         terminal_classes.end();
}

}  // namespace

platform::PasteChord paste_chord_for(const std::optional<platform::WindowClass>& window_class) {
  if (window_class && (is_terminal(window_class->instance) || is_terminal(window_class->name))) {
    return platform::PasteChord::shift_insert;
  }
  return platform::PasteChord::ctrl_v;
}

}  // namespace quorvelin::launcher
