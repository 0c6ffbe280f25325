#pragma once

#include <functional>
#include <optional>
#include <string>

#include "launcher/paste_target.hpp"
#include "support/result.hpp"

namespace quorvelin::launcher {

struct QuickPaste;

// Puts a history item on the clipboard (plain: as text only), arming the self-write marker
// and counting the use: the item operations' copy, bound to `Store` and the capture's state.
using CopyItemToClipboard = std::function<Result<void>(const std::string& id, bool plain)>;

// The asynchronous command `paste_item`, called from a task of the async runtime. One paste
// at a time; the work runs on the blocking pool. On failure the quick-paste window is shown
// again (opened afresh first when there was no id) and gets "paste-failed" with the
// sentence, which is also the answer.
Result<void> paste_item(const QuickPaste& quick_paste, const std::optional<std::string>& id,
                        bool plain, const CopyItemToClipboard& copy_item);

// The paste itself, on the calling thread: with an id the item goes to the target fixed when
// the quick-paste window opened; without one the current clipboard text, rewritten as plain
// text, goes to the window in front. A terminal gets it as the PRIMARY selection too, and
// Shift+Insert instead of Ctrl+V.
Result<void> paste_item_blocking(const QuickPaste& quick_paste,
                                 const std::optional<std::string>& id, bool plain,
                                 const CopyItemToClipboard& copy_item);

// Waits up to 2 s for the watched keys to be released; then "Solte as teclas e tente colar
// novamente.".
Result<void> wait_for_released_keys();

// Waits for the watched keys to be released, brings the target to the front and types the
// chord (Ctrl+V, or Shift+Insert for a terminal) into it. Blocks for up to about 2.6 s.
Result<void> send_paste_keys(const PasteTarget& target, platform::PasteChord chord);

}  // namespace quorvelin::launcher
