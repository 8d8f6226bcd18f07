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

  // Binary answers (ArrayBuffer or typed array) are reported by length and SHA-256.
  const bytesOf = (value) =>
    value instanceof ArrayBuffer ? new Uint8Array(value)
    : ArrayBuffer.isView(value) ? new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
    : null;
  async function digestOf(bytes) {
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
    return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
  }
  async function reportable(value) {
    const bytes = bytesOf(value);
    if (!bytes) return value;
    return {binary: true, byteLength: bytes.byteLength, sha256: await digestOf(bytes)};
  }

  async function settle(promise) {
    try {
      return {ok: true, value: (await reportable(await promise)) ?? null};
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
    // The same bytes read through a command and fetched from the service, alternately;
    // the milliseconds of each run (the answer's bytes in hand) and both digests.
    async "bytes-bench"(action) {
      const bridge = requireInternals();
      const runs = {invoke_ms: [], fetch_ms: []};
      let invoked = null;
      let fetched = null;
      const viaCommand = async () => {
        const started = performance.now();
        const answer = await bridge.invoke(action.cmd, action.args ?? {});
        invoked = bytesOf(answer) ?? Uint8Array.from(answer);
        runs.invoke_ms.push(performance.now() - started);
      };
      const viaFetch = async () => {
        const started = performance.now();
        const answer = await fetch(action.url, {cache: "no-store"});
        fetched = new Uint8Array(await answer.arrayBuffer());
        runs.fetch_ms.push(performance.now() - started);
      };
      // The order alternates, so neither side always runs on a warmer cache.
      for (let i = 0; i < (action.n ?? 3); ++i) {
        for (const step of i % 2 === 0 ? [viaCommand, viaFetch] : [viaFetch, viaCommand])
          await step();
      }
      report("bytes-bench-result", Object.assign({tag: action.tag}, runs, {
        invoke_sha256: await digestOf(invoked), fetch_sha256: await digestOf(fetched),
        byteLength: fetched.byteLength}));
    },
    // `n` inserts with bound values, one call each, then one select of them all; repeated
    // `repetitions` times on a fresh table, reporting the milliseconds of each repetition.
    async "sql-bench"(action) {
      const bridge = requireInternals();
      const run = (cmd, query, values) =>
        bridge.invoke("plugin:sql|" + cmd, {db: action.db, query, values: values ?? []});
      const runs_ms = [];
      let rows = 0;
      for (let r = 0; r < (action.repetitions ?? 1); ++r) {
        await run("execute", "DROP TABLE IF EXISTS bench_letters");
        await run("execute", "CREATE TABLE bench_letters (id INTEGER PRIMARY KEY, title TEXT, n INTEGER)");
        const started = performance.now();
        for (let i = 0; i < action.n; ++i)
          await run("execute", "INSERT INTO bench_letters (title, n) VALUES (?, ?)", ["letter " + i, i]);
        rows = (await run("select", "SELECT id, title, n FROM bench_letters ORDER BY id")).length;
        runs_ms.push(performance.now() - started);
      }
      report("sql-bench-result", {tag: action.tag, runs_ms, rows});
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
