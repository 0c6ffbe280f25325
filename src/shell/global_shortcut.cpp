/*
 * Registers system-wide key combinations with the X server and reports their presses and releases.
 * add parses the text, grabs the key on the root window and records the grab; the GDK filter,
 * installed with the first successful grab, passes native events to handle, which matches them
 * against the records. The Num Lock bit is shared by grabbing, matching and releasing, so it is
 * read once and kept.
 */
#include "shell/global_shortcut.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cctype>

namespace quorvelin::shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Null when GDK has no default display or uses a backend other than X11.
Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return gdk_x11_display_get_xdisplay(display);
}

// The modifier bit that Num Lock sets on this server (Mod2 on nearly every one).
unsigned num_lock_mask(Display* display) {
  unsigned mask = 0;
  KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map && num_lock != 0) {
    // The map holds eight rows of max_keypermod keycodes, one row per modifier bit. With four keys
    // per row, a match at index 16 is row 4, which gives 1 << 4, the value of Mod2Mask.
    for (int modifier = 0; modifier < 8; ++modifier) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[modifier * map->max_keypermod + k] == num_lock) mask = 1u << modifier;
      }
    }
  }
  if (map) XFreeModifiermap(map);
  return mask ? mask : Mod2Mask;
}

}  // namespace

// Splits at each "+", reads every part but the last as a modifier and the last as the key.
// "Ctrl+Shift+V" gives ControlMask | ShiftMask, 4 | 1 = 5, and the keysym of "v". At least one
// modifier is required, and "Ctrl+" fails for its empty key.
Result<KeyCombination> parse_shortcut(std::string_view text) {
  KeyCombination combination;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (parts.size() < 2) return fail("Atalho inválido.");
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto name = lower(parts[i]);
    unsigned bit = 0;
    if (name == "ctrl" || name == "control") {
      bit = ControlMask;
    } else if (name == "shift") {
      bit = ShiftMask;
    } else if (name == "alt") {
      bit = Mod1Mask;
    } else if (name == "super") {
      bit = Mod4Mask;
    } else {
      return fail("Atalho inválido.");
    }
    // A modifier named twice is refused, also under its two names, as in "Ctrl+Control+V".
    if (combination.modifiers & bit) return fail("Atalho inválido.");
    combination.modifiers |= bit;
  }
  auto key = parts.back();
  if (key.empty()) return fail("Atalho inválido.");
  // A single letter is lowered so that "V" and "v" give the same keysym. Longer names keep their
  // case, because X keysym names such as "F5" are case-sensitive.
  std::string name = key.size() == 1 ? lower(key) : std::string(key);
  if (key.size() == 1 && !std::isalnum(static_cast<unsigned char>(key[0]))) {
    return fail("Atalho inválido.");
  }
  KeySym keysym = XStringToKeysym(name.c_str());
  if (keysym == NoSymbol) return fail("Atalho inválido.");
  combination.keysym = keysym;
  return combination;
}

GlobalShortcuts::GlobalShortcuts(std::function<void(const std::string&, bool)> on_event)
    : on_event_(std::move(on_event)) {}

// The filter was added with this object as its data, so it must go before the object does. GDK
// finds it again by the same function and data pair.
GlobalShortcuts::~GlobalShortcuts() {
  for (const auto& grab : grabs_) ungrab(grab);
  if (filtering_) {
    gdk_window_remove_filter(nullptr, reinterpret_cast<GdkFilterFunc>(&GlobalShortcuts::filter),
                             this);
  }
}

unsigned GlobalShortcuts::num_lock() {
  // Zero means not read yet, as the lookup gives at least Mod2Mask. Keeping the first answer also
  // makes ungrab release the very masks that add grabbed.
  if (num_lock_ == 0) {
    Display* display = x_display();
    num_lock_ = display ? num_lock_mask(display) : Mod2Mask;
  }
  return num_lock_;
}

// X matches a grab's modifiers exactly, so each lock state needs its own grab. For Ctrl+Shift (5),
// with Caps Lock 2 and Num Lock 16, the masks are 5, 7, 21 and 23.
std::vector<unsigned> GlobalShortcuts::lock_variants() {
  unsigned num = num_lock();
  return {0u, LockMask, num, LockMask | num};
}

void GlobalShortcuts::ungrab(const Grab& grab) {
  Display* display = x_display();
  if (!display) return;
  GdkDisplay* gdk = gdk_display_get_default();
  Window root = DefaultRootWindow(display);
  gdk_x11_display_error_trap_push(gdk);
  for (unsigned variant : lock_variants()) {
    XUngrabKey(display, int(grab.keycode), grab.modifiers | variant, root);
  }
  XSync(display, False);  // the release must reach the server before anyone else asks
  gdk_x11_display_error_trap_pop_ignored(gdk);
}

Result<void> GlobalShortcuts::add(const std::string& text) {
  auto combination = parse_shortcut(text);
  if (!combination) return fail(combination.error());
  Display* display = x_display();
  if (!display) return fail("Atalho global indisponível.");
  GdkDisplay* gdk = gdk_display_get_default();
  KeyCode keycode = XKeysymToKeycode(display, combination->keysym);
  if (keycode == 0) return fail("Atalho global indisponível.");
  // Asking again for a held combination succeeds without a second grab, and events go on carrying
  // the text it was first added with.
  for (const auto& grab : grabs_) {
    if (grab.keycode == keycode && grab.modifiers == combination->modifiers) return success();
  }

  // Without detectable auto-repeat a held key would send release/press pairs.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);

  Window root = DefaultRootWindow(display);
  std::vector<unsigned> taken;
  for (unsigned variant : lock_variants()) {
    // One trap per variant shows which grab was refused, so exactly those already taken are
    // released.
    gdk_x11_display_error_trap_push(gdk);
    XGrabKey(display, keycode, combination->modifiers | variant, root, False, GrabModeAsync,
             GrabModeAsync);
    // Popping the trap syncs with the server, so a BadAccess refusal is seen here.
    if (gdk_x11_display_error_trap_pop(gdk) != 0) {
      gdk_x11_display_error_trap_push(gdk);
      for (unsigned done : taken) {
        XUngrabKey(display, keycode, combination->modifiers | done, root);
      }
      XSync(display, False);
      gdk_x11_display_error_trap_pop_ignored(gdk);
      return fail("Atalho global indisponível.");
    }
    taken.push_back(variant);
  }
  if (!filtering_) {
    gdk_window_add_filter(nullptr, reinterpret_cast<GdkFilterFunc>(&GlobalShortcuts::filter), this);
    filtering_ = true;
  }
  grabs_.push_back(Grab{text, keycode, combination->modifiers, false});
  return success();
}

// GDK calls this from C code, so an exception stops here and the event goes on to the usual
// handling.
int GlobalShortcuts::filter(void* xevent, void*, void* self) {
  try {
    return static_cast<GlobalShortcuts*>(self)->handle(xevent);
  } catch (...) {
    return GDK_FILTER_CONTINUE;
  }
}

int GlobalShortcuts::handle(void* native) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  Display* display = x_display();
  if (!display || event->xkey.window != DefaultRootWindow(display)) return GDK_FILTER_CONTINUE;
  unsigned locks = LockMask | num_lock();
  // Drops the lock bits as well as others, such as mouse buttons, that the server reports in the
  // state. With both locks on, Ctrl+Shift arrives as 23 and becomes 5, the value stored in the
  // grab.
  unsigned state = event->xkey.state & ~locks & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
  for (auto& grab : grabs_) {
    if (grab.keycode != event->xkey.keycode) continue;
    if (event->type == KeyPress) {
      if (state != grab.modifiers) continue;
      if (grab.pressed) return GDK_FILTER_REMOVE;  // auto-repeat of a held key
      grab.pressed = true;
      if (on_event_) on_event_(grab.text, true);
      return GDK_FILTER_REMOVE;
    }
    // A release is matched by keycode and pressed flag alone: the user may let go of Ctrl before
    // the key, and the state would then no longer equal the grab's modifiers.
    if (!grab.pressed) continue;
    grab.pressed = false;
    if (on_event_) on_event_(grab.text, false);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace quorvelin::shell
