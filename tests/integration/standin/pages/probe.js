// Run inside a frame: asks the bridge's message handler for a call key as a new document's
// bridge would, then posts calls with whatever it got (a staged file's removal, an event),
// and tells the framing page every reply.
(async () => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.scrivan;
  const outcome = {probe: true, which: window.name || location.protocol, handler: !!handler};
  const post = async (text) => {
    try {
      const reply = await handler.postMessage(text);
      return reply === undefined ? "no reply" : reply;
    } catch (error) {
      return "rejected: " + error.message;
    }
  };
  if (handler) {
    outcome.hello = await post('{"hello":true}');
    const key = typeof outcome.hello === "string" ? outcome.hello : "";
    const call = (cmd, args) => post('{"key":"' + key + '","cmd":' + JSON.stringify(cmd) +
                                     ',"args":' + JSON.stringify(args) + "}");
    outcome.remove = await call("remove_staged_drop", {path: window.probePath || ""});
    outcome.emit = await call("plugin:event|emit", {event: "frame-ping", payload: 1});
  }
  window.parent.postMessage(outcome, "*");
})();
