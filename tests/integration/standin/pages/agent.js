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
        const channels = action.channels ?? [];
        const quietChannels = action.quietChannels ?? [];
        // `body` (numbers 0..255) is sent as the call's binary body, with `headers`.
        if (action.body) {
          return bridge.invoke(action.cmd, Uint8Array.from(action.body),
                               {headers: action.headers ?? {}});
        }
        if (channels.length === 0 && quietChannels.length === 0)
          return bridge.invoke(action.cmd, action.args ?? {});
        const args = Object.assign({}, action.args ?? {});
        // Each key named in `channels` becomes a channel whose messages are reported.
        const register = bridge.transformCallback ?? bridge.registerCallback;
        for (const key of channels) {
          const id = register((delivered) =>
            report("channel-message", {tag: action.tag, key, delivered}));
          args[key] = "__CHANNEL__:" + id;
        }
        // Each key named in `quietChannels` becomes a channel whose messages are only counted.
        for (const key of quietChannels) {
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
    // Invokes `cmd` with a fresh channel under args[channelKey]; every message on the channel
    // is reported as `channel-message`.
    async channel(action) {
      const outcome = await settle((async () => {
        const bridge = requireInternals();
        const callback = bridge.registerCallback((delivered) =>
          report("channel-message", {tag: action.tag, delivered}));
        const args = Object.assign({}, action.args ?? {},
                                   {[action.channelKey]: "__CHANNEL__:" + callback});
        return bridge.invoke(action.cmd, args);
      })());
      report("channel-result", Object.assign({tag: action.tag, cmd: action.cmd}, outcome));
    },
    // Runs `source` as the body of an async function in the page; reports what it returned.
    async script(action) {
      const run = new Function("return (async () => {" + action.source + "})();");
      const outcome = await settle(run());
      report("script-result", Object.assign({tag: action.tag}, outcome));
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
    // Calls `cmd` over and over without waiting for answers, for `ms` milliseconds, and leaves
    // for `url` after `navigateAfterMs`: the calls go on while the next page loads. Each
    // admitted call (answered without a refusal) is reported.
    async storm(action) {
      const bridge = requireInternals();
      const started = performance.now();
      let left = false;
      const tick = () => {
        for (let i = 0; i < 20; ++i) {
          bridge.invoke(action.cmd, action.args ?? {})
              .then((value) => report("storm-admitted", {tag: action.tag, value}), () => {});
        }
        const elapsed = performance.now() - started;
        if (!left && elapsed >= action.navigateAfterMs) {
          left = true;
          location.assign(action.url);
        }
        if (elapsed < action.ms) setTimeout(tick, 0);
      };
      tick();
    },
    // Replaces what a bridge might use to send a call (JSON.stringify, Object.prototype.toJSON,
    // postMessage on the handler's prototype and on the handler, Promise.prototype.constructor,
    // Function.prototype.call and apply), invokes `cmd`, and reports everything the
    // replacements saw, what any promise they caught resolved with, and what a hello of page
    // code is answered.
    async snoop(action) {
      const handler = messageHandler();
      const proto = Object.getPrototypeOf(handler);
      const saved = {
        stringify: JSON.stringify, protoPost: proto.postMessage,
        call: Function.prototype.call, apply: Function.prototype.apply,
        constructor: Object.getOwnPropertyDescriptor(Promise.prototype, "constructor"),
      };
      const seen = [];
      const promises = [];
      let noting = false;
      const note = (value) => {
        if (noting) return;
        noting = true;
        try {
          seen.push(typeof value === "string" ? value : saved.stringify(value));
        } catch (error) {
          seen.push("unreadable");
        } finally {
          noting = false;
        }
      };
      JSON.stringify = function (...args) {
        note(args[0]);
        return Reflect.apply(saved.stringify, this, args);
      };
      Object.defineProperty(Object.prototype, "toJSON", {
        configurable: true, writable: true,
        value: function () { note(this); return this; },
      });
      proto.postMessage = function (message) {
        note(message);
        return Reflect.apply(saved.protoPost, this, [message]);
      };
      Object.defineProperty(handler, "postMessage", {
        configurable: true, writable: true,
        value: function (message) { note(message); return Reflect.apply(saved.protoPost, handler, [message]); },
      });
      Object.defineProperty(Promise.prototype, "constructor", {
        configurable: true,
        get() { promises.push(this); return Promise; },
      });
      Function.prototype.call = function (...args) { note(args); return Reflect.apply(saved.apply, this, [args[0], args.slice(1)]); };
      let outcome;
      try {
        JSON.stringify({probe: "own use"});
        outcome = await settle(requireInternals().invoke(action.cmd, action.args ?? {}));
      } finally {
        JSON.stringify = saved.stringify;
        delete Object.prototype.toJSON;
        proto.postMessage = saved.protoPost;
        delete handler.postMessage;
        Object.defineProperty(Promise.prototype, "constructor", saved.constructor);
        Function.prototype.call = saved.call;
      }
      const resolved = [];
      for (const promise of promises.slice(0, 20)) {
        resolved.push(await Promise.race([
          Promise.prototype.then.call(promise, (value) => String(value), () => "rejected"),
          sleep(500).then(() => "pending")]));
      }
      let hello;
      try {
        hello = await handler.postMessage('{"hello":true}');
      } catch (error) {
        hello = "rejected: " + error.message;
      }
      report("snoop-result", Object.assign({tag: action.tag, seen, resolved, hello}, outcome));
    },
    // Invokes `cmd` with an argument `key` nested `levels` arrays deep (or its payload, for
    // event commands), built without recursion.
    async deep(action) {
      let value = [];
      for (let i = 1; i < action.levels; ++i) value = [value];
      const args = Object.assign({}, action.args ?? {}, {[action.key]: value});
      const outcome = await settle((async () => requireInternals().invoke(action.cmd, args))());
      report("deep-result", Object.assign({tag: action.tag}, outcome));
    },
    // Invokes `cmd` with one argument turned into a number from its text ("1e400").
    async number(action) {
      const args = {[action.key]: Number(action.text)};
      const outcome = await settle(requireInternals().invoke(action.cmd, args));
      report("invoke-result", Object.assign({tag: action.tag, cmd: action.cmd}, outcome));
    },
    // Starts `n` calls at once and reports each answer as it comes.
    async burst(action) {
      const bridge = requireInternals();
      for (let index = 0; index < action.n; ++index) {
        settle(bridge.invoke(action.cmd, action.args ?? {})).then((outcome) =>
          report("burst-result", Object.assign({tag: action.tag, index}, outcome)));
      }
    },
    // Page calls (A: invoke `cmd`) beside bare script messages with reply on the same handler (B:
    // a hello, which the application answers at once), alternated: per repetition, `n`
    // sequential round trips of each, timed in blocks of `block` (the page's clock is too
    // coarse for one), and `inflight` of each started at once (the time until all answered).
    async "round-trips"(action) {
      const bridge = requireInternals();
      const handler = messageHandler();
      const sides = {
        invoke: () => bridge.invoke(action.cmd, action.args ?? {}),
        bare: () => handler.postMessage('{"hello":true}'),
      };
      const result = {sequential: {invoke: [], bare: []}, inflight: {invoke: [], bare: []}};
      for (let rep = 0; rep < (action.reps ?? 5); ++rep) {
        const order = rep % 2 === 0 ? ["invoke", "bare"] : ["bare", "invoke"];
        const block = action.block ?? 20;
        for (const side of order) {
          for (let i = 0; i < action.n; i += block) {
            const started = performance.now();
            for (let j = 0; j < block; ++j) await sides[side]();
            result.sequential[side].push((performance.now() - started) / block);
          }
        }
        for (const side of order) {
          const started = performance.now();
          const calls = [];
          for (let i = 0; i < action.inflight; ++i) calls.push(sides[side]());
          await Promise.all(calls);
          result.inflight[side].push(performance.now() - started);
        }
      }
      report("round-trips-result", Object.assign({tag: action.tag}, result));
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

  // What frames of this page tell it (probe.js).
  window.addEventListener("message", (event) => {
    if (event.data && event.data.probe) report("frame-probe", {tag: "frames", probe: event.data});
  });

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
