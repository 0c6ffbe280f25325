/*
 * Persists the pause as "1" or "0", then sets the atomic flag that read_clipboard_change tests at
 * each change, and announces it last, so pages hear of it once capture already obeys.
 */
#include "clipboard/capture_pause.hpp"

#include "clipboard/app_state.hpp"
#include "clipboard/capture_events.hpp"
#include "storage/store.hpp"

namespace quorvelin::clipboard {

Result<void> set_capture_paused(storage::Store& store, AppState& state, EventSink& events,
                                bool paused) {
  auto stored = store.set_setting("paused", paused ? "1" : "0");
  if (!stored) return stored;
  state.paused.store(paused);
  send_pause_changed(events, paused);
  return success();
}

}  // namespace quorvelin::clipboard
