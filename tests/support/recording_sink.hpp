#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/event_sink.hpp"

namespace quorvelin::testing {

// The pages' side of the events: keeps every event sent, in order, from any thread.
class RecordingSink : public EventSink {
 public:
  struct Event {
    std::optional<std::string> label;  // none: every window
    std::string name;
    nlohmann::json payload;
    bool operator==(const Event&) const = default;
  };

  void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to(std::string_view label, std::string_view event,
               const nlohmann::ordered_json& payload) override;

  std::vector<Event> events();
  void clear();
  // Waits (up to the time-out) until at least `count` events of this name were sent since
  // the last clear.
  bool wait_for(const std::string& name, std::size_t count = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::size_t count(const std::string& name);
  // The payloads of the events of this name: strings as they are, others as JSON text.
  std::vector<std::string> payloads(const std::string& name);

 private:
  void record(Event event);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace quorvelin::testing
