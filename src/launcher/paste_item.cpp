#include <utility>

#include "clipboard/self_write_marker.hpp"
#include "launcher/launcher_state.hpp"
#include "launcher/paste.hpp"
#include "launcher/paste_chord.hpp"
#include "launcher/quick_paste.hpp"
#include "launcher/show_launcher.hpp"
#include "platform/clipboard.hpp"
#include "support/event_sink.hpp"

namespace quorvelin::launcher {
namespace {

constexpr const char* no_target =
    "Clique no aplicativo onde deseja colar e abra o painel novamente.";

// Clears the flag on every way out of the paste that set it.
class PastingFlag {
 public:
  explicit PastingFlag(std::atomic<bool>& flag) : flag_(flag) {}
  ~PastingFlag() { flag_.exchange(false); }
  PastingFlag(const PastingFlag&) = delete;
  PastingFlag& operator=(const PastingFlag&) = delete;

 private:
  std::atomic<bool>& flag_;
};

// The current clipboard text written back alone, so that every other format (HTML, rich
// text, an image) is gone. The marker makes the listener drop the change this causes.
Result<void> rewrite_clipboard_as_plain_text(clipboard::SelfWriteMarker& self_write) {
  std::optional<std::string> text;
  if (auto reader = platform::ClipboardReader::connect()) text = reader->read_text();
  if (!text) return fail("O clipboard atual não contém texto.");
  if (text->empty()) return fail("O clipboard está vazio.");
  auto marker = self_write.lock_for_write();
  if (marker.broken()) return fail("Clipboard indisponível.");
  marker.arm_text(*text);
  platform::ClipboardWriter* writer = platform::ClipboardWriter::instance();
  if (!writer || !writer->write_text(*text)) {
    marker.disarm();
    return fail("Não foi possível preparar o texto.");
  }
  return success();
}

// The keys that paste into the target, by its window class.
platform::PasteChord paste_chord_of(const PasteTarget& target) {
  platform::Desktop* desktop = platform::Desktop::for_this_thread();
  if (!desktop) return platform::PasteChord::ctrl_v;
  return paste_chord_for(desktop->window_class(target.hwnd));
}

// Terminals paste the PRIMARY selection: it gets what the clipboard now holds.
Result<void> offer_as_primary() {
  platform::ClipboardWriter* writer = platform::ClipboardWriter::instance();
  if (!writer || !writer->offer_as_primary()) {
    return fail("Não foi possível acessar o clipboard. Tente novamente.");
  }
  return success();
}

}  // namespace

Result<void> paste_item(const QuickPaste& quick_paste, const std::optional<std::string>& id,
                        bool plain, const CopyItemToClipboard& copy_item) {
  LauncherState& state = quick_paste.state;
  if (state.pasting.exchange(true)) return fail("Uma colagem já está em andamento.");

  Result<void> result = fail("Falha ao executar colagem.");
  {
    PastingFlag clear_when_done(state.pasting);
    Result<void> outcome = fail("Falha ao executar colagem.");
    bool joined = quick_paste.run_blocking(
        [&] { outcome = paste_item_blocking(quick_paste, id, plain, copy_item); });
    if (joined) result = std::move(outcome);
  }
  if (result) return result;

  const std::string message = result.error();
  if (!id) show_launcher(quick_paste);
  if (quick_paste.window_exists()) quick_paste.show_and_focus_window();
  quick_paste.events.emit_to("launcher", "paste-failed", message);
  return fail(message);
}

Result<void> paste_item_blocking(const QuickPaste& quick_paste,
                                 const std::optional<std::string>& id, bool plain,
                                 const CopyItemToClipboard& copy_item) {
  LauncherState& state = quick_paste.state;

  std::optional<PasteTarget> target;
  if (id) {
    auto fixed = state.paste_target.lock();
    if (fixed.broken()) return fail("Destino indisponível.");
    target = *fixed;
  } else {
    // The floating toolbar never takes the focus: the window in front is the user's.
    target = capture_paste_target();
  }
  if (!target) return fail(no_target);

  // Nothing is on the clipboard yet when the target is already gone.
  if (auto checked = check_paste_target(*target); !checked) return checked;
  const platform::PasteChord chord = paste_chord_of(*target);

  if (id) {
    if (auto copied = copy_item(*id, plain); !copied) return copied;
  } else {
    if (auto rewritten = rewrite_clipboard_as_plain_text(quick_paste.marker); !rewritten) {
      return rewritten;
    }
  }
  if (chord == platform::PasteChord::shift_insert) {
    if (auto offered = offer_as_primary(); !offered) return offered;
  }

  // The quick-paste window stays until the keys are up. Hidden earlier, it hands the focus
  // back to the target while Enter is still held, and the key's auto-repeats reach the target
  // as typing: a newline 25 times a second until the release. Kept, the repeats reach the
  // page, which ignores them.
  if (auto released = wait_for_released_keys(); !released) return released;
  if (quick_paste.window_exists()) quick_paste.hide_window();
  return send_paste_keys(*target, chord);
}

}  // namespace quorvelin::launcher
