#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvelin::platform {

using WindowId = std::uint32_t;

// Windows and input on the X server, over an XCB connection of its own (one per thread).
class Desktop {
 public:
  virtual ~Desktop() = default;
  // nullptr when no X display can be reached.
  static std::unique_ptr<Desktop> connect();

  // _NET_ACTIVE_WINDOW; none when there is no active window.
  virtual std::optional<WindowId> active_window() = 0;
  // _NET_WM_NAME, else WM_NAME; cut at max_utf16_units UTF-16 units (U+FFFD for a split
  // surrogate pair); empty when absent.
  virtual std::string window_title(WindowId window, std::size_t max_utf16_units) = 0;
  // From the X-Resource extension, else _NET_WM_PID when WM_CLIENT_MACHINE is this host.
  virtual std::optional<pid_t> window_pid(WindowId window) = 0;
};

// The file name of /proc/PID/exe without its last extension (" (deleted)" dropped);
// empty when it cannot be read.
std::string executable_name(pid_t pid);

}  // namespace quorvelin::platform
