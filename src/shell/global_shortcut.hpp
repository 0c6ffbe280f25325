#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace quorvelin::shell {

// A key combination read from its text ("Ctrl+Shift+V"): X modifier bits and a keysym.
struct KeyCombination {
  unsigned modifiers = 0;
  unsigned long keysym = 0;
};

// Modifiers Ctrl (Control), Shift, Alt and Super, any case, then one key: a letter, a digit
// or an X keysym name ("F5", "space"). None for anything else.
Result<KeyCombination> parse_shortcut(std::string_view text);

// System-wide shortcuts as passive key grabs on the root window, over GTK's own X connection
// (events come through a GDK filter on the main loop). Each combination is grabbed with every
// Caps Lock / Num Lock variant; the server's refusal (another client holds one) makes the
// registration fail and the variants already taken are released. Auto-repeat gives one press
// per physical press. Main thread only.
class GlobalShortcuts {
 public:
  // on_event runs on the main thread with the shortcut's text and whether it was pressed.
  explicit GlobalShortcuts(std::function<void(const std::string& shortcut, bool pressed)> on_event);
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  Result<void> add(const std::string& text);

 private:
  struct Grab {
    std::string text;
    unsigned keycode = 0;
    unsigned modifiers = 0;
    bool pressed = false;
  };
  static int filter(void* xevent, void* event, void* self);
  int handle(void* xevent);
  void ungrab(const Grab& grab);
  unsigned num_lock();
  std::vector<unsigned> lock_variants();

  std::function<void(const std::string&, bool)> on_event_;
  std::vector<Grab> grabs_;
  bool filtering_ = false;
  unsigned num_lock_ = 0;  // the Num Lock modifier bit, read once
};

}  // namespace quorvelin::shell
