/*
 * Carries calls and events between the pages and the shell as JSON text. bootstrap_script builds
 * the script that gives a page its window.quorvelin object; a call made there is sent with the
 * page's token, checked and unpacked by read_bridge_call, and answered with the text from
 * bridge_reply. In the other direction, event_script builds a statement that runs the page's
 * listeners. The token has to be the same one in the bootstrap script and in the check.
 */
#include "shell/page_bridge.hpp"

#include <sys/random.h>

#include <cstdint>
#include <random>

namespace quorvelin::shell {

namespace {

// The body of a function whose opening lines come from bootstrap_script; token, label, opaque and
// opaqueClass are declared there. It does nothing when the message channel is absent or the object
// already exists. The channel and JSON functions are captured at the start, so a later replacement
// by page code does not affect calls. Events go to a snapshot of the listeners, so one may
// unlisten during delivery, and an error in one is rethrown from a timer so that the others still
// run.
constexpr const char* script_body = R"JS(
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.quorvelin;
  if (!channel || window.quorvelin) return;
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse, stringify = JSON.stringify;

  // A reply is the text of {"ok": ..., "value" or "error": ...}. The shell answers a call
  // with that text as the message of the channel's rejection; a refusal given while the
  // message is received comes as the resolved value.
  function settle(reply) {
    var answer = parse(reply);
    if (answer.ok) return answer.value;
    throw answer.error;
  }

  function call(message) {
    message.token = token;
    var text;
    try {
      text = stringify(message);
    } catch (error) {
      return Promise.reject(error);
    }
    return post(text).then(settle, function (failure) {
      var reply = failure && failure.message;
      if (typeof reply !== "string" || reply.charAt(0) !== "{") throw failure;
      return settle(reply);
    });
  }

  var listeners = new Map();
  var nextId = 1;
  function listen(event, handler) {
    if (typeof handler !== "function") {
      return Promise.reject(new TypeError("listen: the handler is not a function"));
    }
    var name = String(event);
    var id = nextId++;
    var forEvent = listeners.get(name);
    if (!forEvent) {
      forEvent = new Map();
      listeners.set(name, forEvent);
    }
    forEvent.set(id, handler);
    return Promise.resolve(function unlisten() {
      var current = listeners.get(name);
      if (!current) return;
      current.delete(id);
      if (current.size === 0) listeners.delete(name);
    });
  }

  function deliver(event, payload) {
    var forEvent = listeners.get(event);
    if (!forEvent) return;
    Array.from(forEvent.entries()).forEach(function (entry) {
      if (!forEvent.has(entry[0])) return;
      try {
        entry[1]({ event: event, id: entry[0], payload: payload });
      } catch (error) {
        setTimeout(function () { throw error; });
      }
    });
  }

  Object.defineProperty(window, "__quorvelinEvent", { value: deliver });
  Object.defineProperty(window, "quorvelin", {
    enumerable: true,
    value: Object.freeze({
      isHost: true,
      invoke: function (name, args) {
        return call({ kind: "invoke", name: String(name), args: args === undefined ? {} : args });
      },
      listen: listen,
      currentWindow: Object.freeze({
        label: label,
        hide: function () { return call({ kind: "window", name: "hide" }); },
        startDragging: function () { return call({ kind: "window", name: "start_dragging" }); },
      }),
    }),
  });

  if (opaque) {
    var mark = function () {
      var root = document.documentElement;
      if (!root) return false;
      root.classList.add(opaqueClass);
      return true;
    };
    if (!mark()) {
      var watch = new MutationObserver(function () {
        if (mark()) watch.disconnect();
      });
      watch.observe(document, { childList: true });
    }
  }
)JS";

// Accepts 1 to 128 characters out of ASCII letters, digits and "-", "/", ":" and "_". The ranges
// are spelt out, so the locale has no influence.
bool event_name_ok(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Invalid UTF-8 is replaced instead of making dump throw, so text from outside cannot break a
// reply or an event.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Replies keep the member order their writers chose.
std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// Each value is written as a JSON literal, so quotes and backslashes in a label cannot end the
// string early. The declarations must come before the body that reads them, and the enclosing
// function keeps them out of the page's global names.
std::string bootstrap_script(const std::string& label, const std::string& token, bool opaque) {
  std::string out = "(function () {\n";
  out += "  var token = " + dump(nlohmann::json(token)) + ";\n";
  out += "  var label = " + dump(nlohmann::json(label)) + ";\n";
  out += std::string("  var opaque = ") + (opaque ? "true" : "false") + ";\n";
  out += "  var opaqueClass = " + dump(nlohmann::json(opaque_window_class)) + ";\n";
  out += script_body;
  out += "})();\n";
  return out;
}

std::optional<BridgeCall> read_bridge_call(std::string_view message, std::string_view token) {
  // With exceptions turned off, malformed text gives a discarded value, which is tested next.
  auto parsed = nlohmann::json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  auto given = parsed.find("token");
  // The token is checked before anything else is read from the message. An empty expected token
  // matches nothing, not even an empty one in the message.
  if (given == parsed.end() || !given->is_string() || token.empty() ||
      given->get_ref<const std::string&>() != token) {
    return std::nullopt;
  }
  auto kind = parsed.find("kind");
  auto name = parsed.find("name");
  if (kind == parsed.end() || !kind->is_string() || name == parsed.end() || !name->is_string()) {
    return std::nullopt;
  }
  BridgeCall call;
  const auto& kind_text = kind->get_ref<const std::string&>();
  if (kind_text == "invoke") {
    call.kind = BridgeCall::Kind::invoke;
  } else if (kind_text == "window") {
    call.kind = BridgeCall::Kind::window;
  } else {
    return std::nullopt;
  }
  call.name = name->get<std::string>();
  // The arguments are optional: window calls from the script send none, and the field then keeps
  // its initial value.
  if (auto args = parsed.find("args"); args != parsed.end()) call.args = std::move(*args);
  return call;
}

// The member name follows the outcome, as the script's settle expects: success gives
// {"ok":true,"value":...}, which resolves the page's promise, and failure
// {"ok":false,"error":...}, which rejects it with that error.
std::string bridge_reply(bool ok, const nlohmann::ordered_json& value) {
  nlohmann::ordered_json reply = {{"ok", ok}, {ok ? "value" : "error", value}};
  return dump(reply);
}

std::optional<std::string> event_script(std::string_view event,
                                        const nlohmann::ordered_json& payload) {
  // A name outside the allowed characters gives no script at all, so the caller has to handle the
  // empty result.
  if (!event_name_ok(event)) return std::nullopt;
  // The leading test makes the statement do nothing in a page where the bootstrap script did not
  // install the function.
  return "window.__quorvelinEvent && window.__quorvelinEvent(" +
         dump(nlohmann::json(std::string(event))) + ", " + dump(payload) + ");";
}

// Gives 16 random bytes as 32 lowercase hex digits; the byte 0xA7, for instance, is written "a7"
// from its high and then its low four bits.
std::string random_token() {
  std::uint8_t bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may return fewer bytes than asked, so the loop goes on from where it stopped.
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // After an error the whole array is filled afresh from random_device, including the bytes
  // already received.
  if (filled < sizeof bytes) {
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
  }
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (auto byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

}  // namespace quorvelin::shell
