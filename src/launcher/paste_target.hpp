#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/desktop.hpp"
#include "support/result.hpp"

namespace quorvelin::launcher {

// A window of another process that a paste goes to. The window and the process id together
// identify it: X window ids are reused once their client is gone.
struct PasteTarget {
  std::string title;  // as it was when recorded, at most max_title_units UTF-16 units
  platform::WindowId hwnd = 0;
  std::uint32_t pid = 0;
  bool operator==(const PasteTarget&) const = default;
};

inline constexpr std::size_t max_title_units = 511;

// The window in front now, when it belongs to another process than this one; else none.
// The title is read only for such a window.
std::optional<PasteTarget> capture_paste_target(platform::Desktop& desktop);
// The same over the calling thread's own X connection.
std::optional<PasteTarget> capture_paste_target();

// Success while the window still exists and still belongs to the same process, which is not
// this one.
Result<void> check_paste_target(platform::Desktop& desktop, const PasteTarget& target);
Result<void> check_paste_target(const PasteTarget& target);

}  // namespace quorvelin::launcher
