#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvelin::platform {

using WindowId = std::uint32_t;

// The keys a paste waits for, in the order they are tested. Each stands for its keysyms:
// ctrl Control_L/R; shift Shift_L/R; alt Alt_L/R, Meta_L/R, ISO_Level3_Shift; left_super
// Super_L; right_super Super_R; enter Return, KP_Enter; v every key that gives v or V.
enum class WatchedKey { ctrl, shift, alt, left_super, right_super, enter, v };

// The keys that make an application paste: Ctrl+V in most, Shift+Insert in terminals (which
// give Ctrl+V to the program they run, and paste the PRIMARY selection on Shift+Insert).
enum class PasteChord { ctrl_v, shift_insert };

// WM_CLASS: the instance and class names the window's client gave it.
struct WindowClass {
  std::string instance;
  std::string name;
};

// Windows and input on the X server, over an XCB connection of its own (one per thread).
class Desktop {
 public:
  virtual ~Desktop() = default;
  // nullptr when no X display can be reached.
  static std::unique_ptr<Desktop> connect();
  // The calling thread's own connection, made on first use and made again after the
  // previous one broke; nullptr when no X display can be reached.
  static Desktop* for_this_thread();

  // True once the connection to the X server is lost.
  virtual bool broken() = 0;

  // _NET_ACTIVE_WINDOW; none when there is no active window.
  virtual std::optional<WindowId> active_window() = 0;
  // _NET_WM_NAME, else WM_NAME; cut at max_utf16_units UTF-16 units (U+FFFD for a split
  // surrogate pair); empty when absent.
  virtual std::string window_title(WindowId window, std::size_t max_utf16_units) = 0;
  // From the X-Resource extension, else _NET_WM_PID when WM_CLIENT_MACHINE is this host.
  virtual std::optional<pid_t> window_pid(WindowId window) = 0;
  // WM_CLASS, read up to a few kilobytes; none when absent or not two texts.
  virtual std::optional<WindowClass> window_class(WindowId window) = 0;

  // The window exists on the X server.
  virtual bool window_exists(WindowId window) = 0;
  // _NET_WM_STATE holds _NET_WM_STATE_HIDDEN.
  virtual bool is_minimized(WindowId window) = 0;
  // Maps the window again, which brings a minimized window back (ICCCM).
  virtual void restore(WindowId window) = 0;
  // Asks the window manager to activate the window: _NET_ACTIVE_WINDOW with source
  // indication 2 and the server's current time.
  virtual void activate(WindowId window) = 0;

  // The first watched key that is down now, in WatchedKey order; none when all are up.
  virtual std::optional<WatchedKey> first_key_down() = 0;
  // The modifier down, the key down, the key up, the modifier up through XTest (Ctrl and V,
  // or Shift and Insert). True only when XTest is there and the server reported no error for
  // any of the four after a sync.
  virtual bool send_chord(PasteChord chord) = 0;
  // The key up, then the modifier up, errors ignored: after a refused send_chord no key
  // stays down.
  virtual void release_chord(PasteChord chord) = 0;
};

// The file name of /proc/PID/exe without its last extension (" (deleted)" dropped);
// empty when it cannot be read.
std::string executable_name(pid_t pid);

}  // namespace quorvelin::platform
