#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvelin {

// How the back end talks to the pages (the shell sends the events; the modules that raise
// them need no more than this). Callable from any thread; a send never waits for
// the main loop and a failure to send is dropped.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit_all(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event,
                       const nlohmann::ordered_json& payload) = 0;
};

}  // namespace quorvelin
