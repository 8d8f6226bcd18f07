// Test agent of the stand-in pages: reports what the page sees, then runs the actions
// a test queues for this page, one at a time, reporting each outcome.
(() => {
  "use strict";
  const framed = window !== window.top;
  const page = location.pathname + (framed ? "#frame" : "");
  const pollMs = 200;

  const report = (kind, data) =>
    fetch("/api/report", {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify(Object.assign({kind, page, href: location.href}, data)),
    }).catch(() => {});

  const internals = () => window.__SCRIVAN_INTERNALS__;
  const messageHandler = () =>
    window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.scrivan;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const errorText = (error) =>
    typeof error === "string" ? error : (error && error.message) || String(error);

  async function settle(promise) {
    try {
      return {ok: true, value: (await promise) ?? null};
    } catch (error) {
      return {ok: false, error: errorText(error)};
    }
  }

  function requireInternals() {
    const bridge = internals();
    if (!bridge) throw new Error("__SCRIVAN_INTERNALS__ missing");
    return bridge;
  }

  const actions = {
    async invoke(action) {
      const outcome = await settle((async () => {
        const bridge = requireInternals();
        const args = Object.assign({}, action.args ?? {});
        // Each key named in `channels` becomes a channel whose messages are reported.
        const register = bridge.transformCallback ?? bridge.registerCallback;
        for (const key of action.channels ?? []) {
          const id = register((delivered) =>
            report("channel-message", {tag: action.tag, key, delivered}));
          args[key] = "__CHANNEL__:" + id;
        }
        // Each key named in `quietChannels` becomes a channel whose messages are only counted.
        for (const key of action.quietChannels ?? []) {
          args[key] = "__CHANNEL__:" + register(() => {});
        }
        return bridge.invoke(action.cmd, args);
      })());
      report("invoke-result", Object.assign({tag: action.tag, cmd: action.cmd}, outcome));
    },
    async listen(action) {
      const outcome = await settle((async () => {
        const bridge = requireInternals();
        const handler = bridge.registerCallback((delivered) =>
          report("event", {tag: action.tag, delivered}));
        return bridge.invoke("plugin:event|listen",
                             {event: action.event, target: {kind: "Any"}, handler});
      })());
      report("listen-result", Object.assign({tag: action.tag, event: action.event}, outcome));
    },
    async raw(action) {
      const outcome = await settle((async () => {
        const handler = messageHandler();
        if (!handler) throw new Error("message handler missing");
        handler.postMessage(JSON.stringify(action.message));
      })());
      report("raw-posted", Object.assign({tag: action.tag}, outcome));
    },
    // Leaves this page for `url`; the next page reports `loaded` itself.
    async navigate(action) {
      location.assign(action.url);
    },
    // The page's own confirm(); what it returned.
    async confirm(action) {
      const outcome = await settle((async () => confirm(action.text ?? ""))());
      report("confirm-result", Object.assign({tag: action.tag}, outcome));
    },
    // Sequential round trips; the mean is what the start-up benchmark compares.
    async bench(action) {
      const bridge = requireInternals();
      const count = action.n ?? 1000;
      let failures = 0;
      let lastError = null;
      const started = performance.now();
      for (let i = 0; i < count; ++i) {
        const outcome = await settle(bridge.invoke(action.cmd, action.args ?? {}));
        if (!outcome.ok) {
          failures += 1;
          lastError = outcome.error;
        }
      }
      const elapsed = performance.now() - started;
      report("bench-result",
             {tag: action.tag, n: count, mean_ms: elapsed / count, failures, lastError});
    },
  };

  async function runActions() {
    for (;;) {
      let action = null;
      try {
        const answer = await fetch("/__control/next-action?page=" + encodeURIComponent(page),
                                   {cache: "no-store"});
        if (answer.status === 200) action = await answer.json();
      } catch (error) {
        // the service may be switched off for a while; keep polling
      }
      if (!action) {
        await sleep(pollMs);
        continue;
      }
      const run = actions[action.op];
      if (run) {
        await run(action).catch((error) =>
          report("action-failed", {tag: action.tag, error: errorText(error)}));
      } else {
        report("action-failed", {tag: action.tag, error: "unknown op " + action.op});
      }
    }
  }

  window.addEventListener("load", () => {
    report("loaded", {
      framed,
      title: document.title,
      hasInternals: typeof internals() === "object" && internals() !== null,
      hasMessageHandler: !!messageHandler(),
      innerWidth: window.innerWidth,
      innerHeight: window.innerHeight,
    });
    runActions();
  });
})();
