/*
 * Turns what capture has to report into a named event and its payload for emit_all: null, an owned
 * copy of the sentence, or the new pause state.
 */
#include "clipboard/capture_events.hpp"

#include <string>

#include "support/event_sink.hpp"

namespace quorvelin::clipboard {

void send_history_changed(EventSink& events) {
  events.emit_all("history-changed", nullptr);
}

void send_capture_error(EventSink& events, std::string_view sentence) {
  events.emit_all("capture-error", std::string(sentence));
}

void send_pause_changed(EventSink& events, bool paused) {
  events.emit_all("pause-changed", paused);
}

}  // namespace quorvelin::clipboard
