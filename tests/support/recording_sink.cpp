/*
 * Collects emitted events in one list guarded by a mutex, for tests to wait on, count or copy.
 * Both emit methods go through record(), which appends under the lock and wakes the waiters. The
 * readers take the same lock and return copies, so their results stay valid while other threads
 * keep sending.
 */
#include "recording_sink.hpp"

namespace quorvelin::testing {

void RecordingSink::record(Event event) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back(std::move(event));
  }
  // All waiters are woken because each may be waiting for a different name.
  changed_.notify_all();
}

void RecordingSink::emit_all(std::string_view event, const nlohmann::ordered_json& payload) {
  record({std::nullopt, std::string(event), payload});
}

void RecordingSink::emit_to(std::string_view label, std::string_view event,
                            const nlohmann::ordered_json& payload) {
  record({std::string(label), std::string(event), payload});
}

std::vector<RecordingSink::Event> RecordingSink::events() {
  std::lock_guard<std::mutex> hold(mutex_);
  return events_;
}

void RecordingSink::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  events_.clear();
}

bool RecordingSink::wait_for(const std::string& name, std::size_t count,
                             std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate is tested before any waiting, so events already recorded count and a count of 0
  // returns at once.
  return changed_.wait_for(hold, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& event : events_) seen += event.name == name;
    return seen >= count;
  });
}

std::size_t RecordingSink::count(const std::string& name) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::size_t seen = 0;
  for (const auto& event : events_) seen += event.name == name;
  return seen;
}

std::vector<std::string> RecordingSink::payloads(const std::string& name) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::string> texts;
  for (const auto& event : events_) {
    // A string payload gives its bare text, without the quotes that dump() would add.
    if (event.name == name)
      texts.push_back(event.payload.is_string() ? event.payload.get<std::string>()
                                                : event.payload.dump());
  }
  return texts;
}

}  // namespace quorvelin::testing
