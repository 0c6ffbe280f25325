// Runs in a sandboxed frame (an opaque origin) of the test page: it has no page API, and a
// call through the raw channel, even with a guessed token, is refused.
(async function () {
  var out = { hasApi: typeof window.quorvelin !== "undefined", origin: String(self.origin) };
  var handlers = window.webkit && window.webkit.messageHandlers;
  out.hasChannel = !!(handlers && handlers.quorvelin);
  if (out.hasChannel) {
    var message = JSON.stringify({ token: "0123456789abcdef0123456789abcdef", kind: "invoke",
                                   name: "record", args: { from: "frame" } });
    try {
      out.reply = JSON.parse(await handlers.quorvelin.postMessage(message));
    } catch (error) {
      out.reply = { thrown: String(error) };
    }
  }
  try {
    out.parentApi = typeof parent.quorvelin;
  } catch (error) {
    out.parentApi = "blocked";
  }
  parent.postMessage(out, "*");
})();
