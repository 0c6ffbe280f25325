#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/events.hpp"

namespace quorvelin::testing {

struct SentEvent {
  std::string name;
  nlohmann::json payload;
};

// The pages' side of the events: keeps every event sent to every window, in order.
class RecordingSink : public shell::EventSink {
 public:
  void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to(std::string_view label, std::string_view event,
               const nlohmann::ordered_json& payload) override;

  std::vector<SentEvent> events();
  void clear();
  // Waits (up to the time-out) until at least `count` events of this name were sent since
  // the last clear.
  bool wait_for(const std::string& name, std::size_t count = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::size_t count(const std::string& name);
  std::vector<std::string> payloads(const std::string& name);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SentEvent> events_;
};

}  // namespace quorvelin::testing
