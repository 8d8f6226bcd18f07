// The stand-in page's console: buttons that call the application's own commands and the
// letters table through the SQL facility, each answer shown in the log. Demo material only.
(() => {
  "use strict";
  const database = "sqlite:letters.db";
  const staged = new Set();

  const bridge = () => window.__SCRIVAN_INTERNALS__;
  const value = (id) => document.getElementById(id).value;
  const shown = (answer) => {
    if (answer instanceof ArrayBuffer) return `${answer.byteLength} bytes`;
    return JSON.stringify(answer === undefined ? null : answer);
  };

  function log(text, failed) {
    const line = document.createElement("div");
    line.textContent = text;
    if (failed) line.className = "failed";
    const panel = document.getElementById("log");
    panel.prepend(line);
  }

  async function call(cmd, args) {
    try {
      const answer = await bridge().invoke(cmd, args);
      log(`${cmd} ${JSON.stringify(args)} → ${shown(answer)}`, false);
      return answer;
    } catch (error) {
      log(`${cmd} ${JSON.stringify(args)} ✗ ${typeof error === "string" ? error : error.message}`,
          true);
      return undefined;
    }
  }

  function showDrops() {
    const list = document.getElementById("drops");
    list.replaceChildren();
    if (staged.size === 0) {
      const item = document.createElement("li");
      item.textContent = "none staged in this session";
      list.append(item);
      return;
    }
    for (const path of staged) {
      const item = document.createElement("li");
      const remove = document.createElement("button");
      remove.textContent = "Remove";
      remove.addEventListener("click", async () => {
        await call("remove_staged_drop", {path});
        staged.delete(path);
        showDrops();
      });
      item.append(remove, document.createTextNode(path.split("/").pop()));
      list.append(item);
    }
  }

  const runs = {
    letterReady: () => call("notify_letter_ready", {letterId: value("letter")}),
    trayCount: () => call("set_tray_badge_count", {count: Number(value("count"))}),
    loginOn: () => call("set_launch_at_login", {enabled: true}),
    loginOff: () => call("set_launch_at_login", {enabled: false}),
    loginState: () => call("get_launch_at_login", {}),
    encryption: () => call("is_full_disk_encryption_enabled", {}),
    listDrops: () => { showDrops(); log(`staged drops → ${shown([...staged])}`, false); },
    sqlCreate: async () => {
      await call("plugin:sql|load", {db: database});
      await call("plugin:sql|execute", {db: database, values: [], query:
          "CREATE TABLE IF NOT EXISTS letters (id INTEGER PRIMARY KEY, title TEXT NOT NULL)"});
    },
    sqlInsert: () => call("plugin:sql|execute", {db: database,
        query: "INSERT INTO letters (title) VALUES (?)", values: [`Letter ${value("letter")}`]}),
    sqlSelect: () => call("plugin:sql|select",
                          {db: database, query: "SELECT id, title FROM letters", values: []}),
  };

  async function listenForDrops() {
    const internals = bridge();
    const handler = internals.registerCallback
        ? internals.registerCallback((event) => {
            for (const path of (event.payload || [])) staged.add(path);
            showDrops();
          })
        : internals.transformCallback((event) => {
            for (const path of (event.payload || [])) staged.add(path);
            showDrops();
          });
    await internals.invoke("plugin:event|listen",
                           {event: "dictation-files-dropped", target: {kind: "Any"}, handler});
  }

  window.addEventListener("DOMContentLoaded", () => {
    for (const button of document.querySelectorAll("button[data-run]"))
      button.addEventListener("click", () => runs[button.dataset.run]());
    if (bridge()) listenForDrops().catch((error) => log(`listen ✗ ${error}`, true));
    else log("the page bridge is missing: open this page in the application", true);
  });
})();
