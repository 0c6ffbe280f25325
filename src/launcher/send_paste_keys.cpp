#include <chrono>
#include <thread>

#include "launcher/paste.hpp"
#include "platform/desktop.hpp"

namespace quorvelin::launcher {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Together with the focus wait and the pause this bounds the blocking: 2000 + 500 + 60 ms, plus
// small polling overruns.
constexpr auto key_release_wait = milliseconds(2000);
constexpr auto key_poll = milliseconds(15);
constexpr auto focus_wait = milliseconds(500);
constexpr auto focus_poll = milliseconds(10);
// Lets the target settle after it took the focus, before the keys arrive.
constexpr auto settle_pause = milliseconds(60);

Result<void> wait_for_released_keys(platform::Desktop& desktop) {
  auto deadline = Clock::now() + key_release_wait;
  while (desktop.first_key_down()) {
    if (Clock::now() >= deadline) return fail("Solte as teclas e tente colar novamente.");
    std::this_thread::sleep_for(key_poll);
  }
  return success();
}

}  // namespace

Result<void> wait_for_released_keys() {
  platform::Desktop* desktop = platform::Desktop::for_this_thread();
  // Without a connection no key state can be read, so this does not block the paste; the target
  // check reports the lost desktop.
  if (!desktop) return success();
  return wait_for_released_keys(*desktop);
}

Result<void> send_paste_keys(const PasteTarget& target, platform::PasteChord chord) {
  platform::Desktop* desktop = platform::Desktop::for_this_thread();
  if (!desktop) return check_paste_target(target);
  if (auto checked = check_paste_target(*desktop, target); !checked) return checked;

  // The quick-paste page pastes on Enter and Shift+Enter: wait until they are up, or Ctrl+V
  // would arrive as Ctrl+Shift+V or with Enter still down.
  if (auto released = wait_for_released_keys(*desktop); !released) return released;

  if (desktop->is_minimized(target.hwnd)) desktop->restore(target.hwnd);
  desktop->activate(target.hwnd);

  auto deadline = Clock::now() + focus_wait;
  while (desktop->active_window() != target.hwnd) {
    if (Clock::now() >= deadline) {
      return fail(
          "Não foi possível ativar o destino. O item está no clipboard; use Ctrl+V no aplicativo "
          "desejado.");
    }
    std::this_thread::sleep_for(focus_poll);
  }

  std::this_thread::sleep_for(settle_pause);

  if (auto checked = check_paste_target(*desktop, target); !checked) return checked;
  if (desktop->active_window() != target.hwnd || desktop->first_key_down()) {
    return fail("O foco mudou durante a colagem. O item está no clipboard; tente novamente.");
  }

  if (desktop->send_chord(chord)) return success();
  desktop->release_chord(chord);
  return fail(
      "O sistema bloqueou a colagem. O item está no clipboard; use Ctrl+V no destino "
      "(aplicativos como administrador podem bloquear).");
}

}  // namespace quorvelin::launcher
