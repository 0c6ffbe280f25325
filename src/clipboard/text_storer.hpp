#pragma once

namespace quorvelin::storage {
class Store;
}
namespace quorvelin {
class EventSink;
}

namespace quorvelin::clipboard {

struct AppState;
class TextQueue;

// Body of the thread that stores the texts the listener read, one at a time in the order
// they were copied, waiting for the store as long as something else holds it. Returns when
// the queue is closed; never throws.
void text_storer_thread(TextQueue& texts, storage::Store& store, AppState& state,
                        EventSink& events);

}  // namespace quorvelin::clipboard
