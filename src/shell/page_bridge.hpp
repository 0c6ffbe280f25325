#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvelin::shell {

// The name of the script message handler that carries the page API's calls.
inline constexpr const char* bridge_handler_name = "quorvelin";

// Class set on the root element of a page whose window asked for transparency on a screen
// without a compositor: the page paints an opaque ground instead.
inline constexpr std::string_view opaque_window_class = "opaque-window";
// The ground the stylesheet paints in such a window (html.opaque-window). Windows and web
// views are filled with it before the page draws, so no white or black frame shows first.
inline constexpr const char* opaque_window_ground = "#172333";

// The page API (window.quorvelin) as a script run before the page's own, in the top frame
// of our pages. The token identifies its calls; no other frame or page knows it.
std::string bootstrap_script(const std::string& label, const std::string& token, bool opaque);

// One call of the page API.
struct BridgeCall {
  enum class Kind { invoke, window };
  Kind kind = Kind::invoke;
  std::string name;  // the command, or the window operation ("hide", "start_dragging")
  nlohmann::json args = nlohmann::json::object();
};

// The call in a message text, when it is well formed and carries the token.
std::optional<BridgeCall> read_bridge_call(std::string_view message, std::string_view token);

// The reply text that the page API turns into a resolved or rejected promise.
std::string bridge_reply(bool ok, const nlohmann::ordered_json& value);

// The script that delivers an event to the page's listeners; none for a name that is not
// 1..128 characters of letters, digits, '-', '/', ':' and '_'.
std::optional<std::string> event_script(std::string_view event,
                                        const nlohmann::ordered_json& payload);

// 32 hexadecimal digits from the system's random source.
std::string random_token();

}  // namespace quorvelin::shell
