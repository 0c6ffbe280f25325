#include "clipboard/text_storer.hpp"

#include "clipboard/capture.hpp"
#include "clipboard/text_queue.hpp"

namespace quorvelin::clipboard {

void text_storer_thread(TextQueue& texts, storage::Store& store, AppState& state,
                        EventSink& events) {
  for (;;) {
    try {
      auto next = texts.pop();
      if (!next) return;
      store_text_capture(store, state, events, *next);
    } catch (...) {
      // This text is lost; the next one is stored as usual.
    }
  }
}

}  // namespace quorvelin::clipboard
