#pragma once

#include "support/result.hpp"

namespace quorvelin::storage {
class Store;
}
namespace quorvelin {
class EventSink;
}

namespace quorvelin::clipboard {

struct AppState;

// Stores the setting `paused` first; only when that worked does capture stop or resume and
// the pages hear "pause-changed". A failed write answers its sentence and changes nothing.
Result<void> set_capture_paused(storage::Store& store, AppState& state, EventSink& events,
                                bool paused);

}  // namespace quorvelin::clipboard
