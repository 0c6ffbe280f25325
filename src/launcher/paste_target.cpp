/*
 * Records which foreign window is in front and later confirms that it is still the same one. Both
 * steps compare process ids, so a target recorded here passes the later check only while its
 * window and owner are unchanged.
 */
#include "launcher/paste_target.hpp"

#include <unistd.h>

namespace quorvelin::launcher {
namespace {

constexpr const char* target_closed =
    "O aplicativo de destino foi fechado. Abra o painel novamente no aplicativo desejado.";

}  // namespace

std::optional<PasteTarget> capture_paste_target(platform::Desktop& desktop) {
  auto window = desktop.active_window();
  if (!window) return std::nullopt;
  auto pid = desktop.window_pid(*window);
  // An unknown owner counts as no target, since the later check could not confirm it.
  if (!pid || *pid == 0 || *pid == getpid()) return std::nullopt;
  return PasteTarget{desktop.window_title(*window, max_title_units), *window,
                     static_cast<std::uint32_t>(*pid)};
}

std::optional<PasteTarget> capture_paste_target() {
  platform::Desktop* desktop = platform::Desktop::for_this_thread();
  if (!desktop) return std::nullopt;
  return capture_paste_target(*desktop);
}

Result<void> check_paste_target(platform::Desktop& desktop, const PasteTarget& target) {
  std::uint32_t pid = static_cast<std::uint32_t>(desktop.window_pid(target.hwnd).value_or(0));
  // If window 7 was recorded for process 100 and now belongs to process 200, the window exists but
  // the check fails.
  bool still_there = desktop.window_exists(target.hwnd) && pid != 0 && pid == target.pid &&
                     pid != static_cast<std::uint32_t>(getpid());
  if (!still_there) return fail(target_closed);
  return success();
}

Result<void> check_paste_target(const PasteTarget& target) {
  platform::Desktop* desktop = platform::Desktop::for_this_thread();
  if (!desktop) return fail(target_closed);
  return check_paste_target(*desktop, target);
}

}  // namespace quorvelin::launcher
