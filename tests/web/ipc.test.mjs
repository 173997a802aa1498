// The page library: what send posts, where go sends typed text, pane marking and toggling, the theme
// across views, and the shortcuts for documents without the shell's general page script.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { spawnSync } from "node:child_process";
import { openPage, DOC_TOKEN, strip } from "./harness.mjs";

const FIXTURE = '<!doctype html><html><head><script src="/ipc.js"></script></head><body><input id="f"></body></html>';
const open = (page = "fixture.html", opts = {}) => openPage(page, Object.assign({ html: FIXTURE }, opts));

test("send posts the command with the document token and refuses what is not an object", async () => {
  const p = await open();
  const { ombrix } = p.window;
  assert.equal(ombrix.send({ cmd: "home" }), true);
  assert.deepEqual(p.sent.pop(), { cmd: "home", document: DOC_TOKEN });
  assert.equal(ombrix.send('{"cmd":"pane","id":"scan"}'), true);
  assert.deepEqual(p.sent.pop(), { cmd: "pane", id: "scan", document: DOC_TOKEN });
  for (const bad of ["{not json", '"text"', "5", "null", "[1]"]) {
    assert.equal(ombrix.send(bad), false, bad);
  }
  assert.equal(p.sent.length, 0);
});

test("send falls back to the webview channel, and gives false without any channel or on a throw", async () => {
  const posted = [];
  const p = await open("fixture.html", {
    token: false,
    before(w) { w.chrome = { webview: { postMessage: (t) => posted.push(t) } }; }
  });
  delete p.window.ipc;
  assert.equal(p.window.ombrix.send({ cmd: "back" }), true);
  assert.equal(posted.pop(), '{"cmd":"back"}', "no document member without a token");
  delete p.window.chrome;
  assert.equal(p.window.ombrix.send({ cmd: "back" }), false);
  p.window.ipc = { postMessage() { throw new Error("gone"); } };
  assert.equal(p.window.ombrix.send({ cmd: "back" }), false);
});

test("go turns typed text into the address of the go command", async () => {
  const p = await open();
  const { sites } = p.window.ombrix;
  const cases = [
    ["", sites.searchHome],
    ["   ", sites.searchHome],
    ["  https://example.org/a?b  ", "https://example.org/a?b"],
    ["http://x.test", "http://x.test"],
    ["ombrix://wallet", "ombrix://wallet"],
    ["@demo.hood", "ombrix://scan?q=demo.hood"],
    ["Alice.HOOD/profile", "ombrix://scan?q=Alice.HOOD"],
    ["0x" + "ab".repeat(20), "ombrix://scan?q=0x" + "ab".repeat(20)],
    ["0x" + "cd".repeat(32), "ombrix://scan?q=0x" + "cd".repeat(32)],
    ["0x" + "a".repeat(39), sites.searchQuery + "0x" + "a".repeat(39)],
    ["block #123", "ombrix://scan?q=block%20%23123"],
    ["BLK:77", "ombrix://scan?q=BLK%3A77"],
    ["scan 5", "ombrix://scan?q=scan%205"],
    ["Devi Durazide", sites.partner],
    ["dwex", sites.partner],
    [sites.partnerHost, sites.partner],
    ["hood-tape", "ombrix://trenches"],
    ["Tape", "ombrix://trenches"],
    ["finance", "ombrix://defi"],
    ["$QUSD", "ombrix://qusd"],
    ["outbid", "ombrix://ombrixbid"],
    ["robinhood wallet", "ombrix://wallet"],
    ["liq", "ombrix://scan?tab=liq"],
    ["chart", "ombrix://quzcharts"],
    ["mail", "ombrix://qxmail"],
    ["sign in", "ombrix://login"],
    ["example.com", "https://example.com"],
    ["sub.example.co.uk:8080/x?y#z", "https://sub.example.co.uk:8080/x?y#z"],
    [sites.searchName, "https://" + sites.searchName],
    [sites.searchName + ".com/about", "https://" + sites.searchName + ".com/about"],
    ["what is a blob", sites.searchQuery + "what%20is%20a%20blob"],
    ["a&b=c", sites.searchQuery + "a%26b%3Dc"]
  ];
  for (const [typed, url] of cases) {
    assert.equal(p.window.ombrix.go(typed), true);
    assert.deepEqual(strip(p.sent.pop()), { cmd: "go", url }, JSON.stringify(typed));
  }
});

test("webAddress lets only http(s) texts out as links", async () => {
  const p = await open();
  const cases = [
    ["https://example.org/x", "https://example.org/x"], ["  HTTP://a.test  ", "HTTP://a.test"],
    ["javascript:alert(1)", ""], ["data:text/html,x", ""], ["ombrix://wallet", ""], ["//evil.test", ""],
    ["example.org", ""], [" https:/x", ""], ["", ""], [null, ""], [undefined, ""],
    [["https://in.array"], ""], [{ toString: () => "https://obj" }, ""], [7, ""],
  ];
  for (const [v, want] of cases) assert.equal(p.window.ombrix.webAddress(v), want, JSON.stringify(v));
});

test("the page view's documents mark ombrix.pane; the chrome views never do", async () => {
  const cases = [
    ["settings.html", "settings"], ["shield.html?x=1", "shield"], ["id.html", "id"], ["didavod/intro.html", "didavod"],
    ["home.html?v=wordmark", "home"], ["explorer.html", "explorer"], ["qusd.html?tab=house", "qusd"],
    ["paid.html", "paid"], ["", "web"], ["a/b.txt", "web"]
  ];
  for (const [page, pane] of cases) {
    const p = await open(page);
    assert.equal(p.window.localStorage.getItem("ombrix.pane"), pane, page);
    p.close();
  }
  for (const page of ["sidebar.html", "toolbar.html", "radio.html"]) {
    const p = await open(page, { storage: { "ombrix.pane": "settings" } });
    assert.equal(p.window.localStorage.getItem("ombrix.pane"), "settings", page);
    p.close();
  }
});

test("togglePane closes the shown settings, shield or id pane and opens any other", async () => {
  const cases = [
    ["settings", "settings", { cmd: "home" }],
    ["home", "settings", { cmd: "settings" }],
    ["shield", "shield", { cmd: "home" }],
    ["shield", "adblock", { cmd: "home" }],
    ["home", "shield", { cmd: "pane", id: "shield" }],
    ["id", "id", { cmd: "home" }],
    ["settings", "wallet", { cmd: "pane", id: "wallet" }]
  ];
  for (const [shown, id, msg] of cases) {
    const p = await open("fixture.html", { storage: { "ombrix.pane": shown } });
    p.window.localStorage.setItem("ombrix.pane", shown);
    p.window.ombrix.togglePane(id);
    assert.deepEqual(p.take(), [msg], `${id} while ${shown} shows`);
    p.close();
  }
  const q = await open("fixture.html", { storageThrows: true });
  q.window.ombrix.togglePane("settings");
  assert.deepEqual(q.take(), [{ cmd: "settings" }], "unreadable storage opens");
});

test("theme: stored at load, switched with a pref command, applied from the shell and from other views", async () => {
  const p = await open("fixture.html", { storage: { "ombrix.theme": "light" } });
  const { window } = p;
  const root = window.document.documentElement;
  assert.equal(root.getAttribute("data-theme"), "light");
  assert.equal(window.ombrix.theme(), "light");
  const seen = [];
  window.__onTheme = (t) => seen.push(t);

  window.ombrix.toggleTheme();
  assert.equal(root.getAttribute("data-theme"), "dark");
  assert.equal(window.localStorage.getItem("ombrix.theme"), "dark");
  assert.deepEqual(p.take(), [{ cmd: "pref", key: "theme", value: "dark" }]);

  window.ombrix.setTheme("LIGHT");
  assert.deepEqual(p.take(), [{ cmd: "pref", key: "theme", value: "dark" }], "anything but light is dark");

  window.__applyTheme("light");
  assert.equal(root.getAttribute("data-theme"), "light");
  assert.deepEqual(p.take(), [], "the shell's push posts nothing");

  const ev = new window.StorageEvent("storage", { key: "ombrix.theme", newValue: "" });
  window.dispatchEvent(ev);
  assert.equal(root.getAttribute("data-theme"), "dark", "an emptied key counts as dark");
  assert.deepEqual(seen, ["dark", "dark", "light", "dark"]);
  assert.deepEqual(p.take(), []);
});

test("keyboard shortcuts post their commands unless the general page script is active", async () => {
  const p = await open();
  const cases = [
    [{ key: "ArrowLeft", altKey: true }, { cmd: "back" }],
    [{ key: "ArrowRight", altKey: true }, { cmd: "forward" }],
    [{ key: "t", ctrlKey: true }, { cmd: "newtab" }],
    [{ key: "W", ctrlKey: true, shiftKey: true }, { cmd: "closetab" }],
    [{ key: "l", metaKey: true }, { cmd: "focusurl" }],
    [{ key: "r", ctrlKey: true }, { cmd: "reload" }],
    [{ key: "f", ctrlKey: true }, { cmd: "showfind" }],
    [{ key: "d", ctrlKey: true }, { cmd: "star" }],
    [{ key: "h", ctrlKey: true }, { cmd: "pane", id: "history" }],
    [{ key: "0", ctrlKey: true }, { cmd: "zoomreset" }],
    [{ key: "+", ctrlKey: true }, { cmd: "zoomin" }],
    [{ key: "=", ctrlKey: true }, { cmd: "zoomin" }],
    [{ key: "Add", ctrlKey: true }, { cmd: "zoomin" }],
    [{ key: "-", ctrlKey: true }, { cmd: "zoomout" }],
    [{ key: "Subtract", ctrlKey: true }, { cmd: "zoomout" }]
  ];
  for (const [init, msg] of cases) {
    const ev = p.key(init.key, init, p.$("#f"));
    assert.equal(ev.defaultPrevented, true, init.key);
    assert.deepEqual(p.take(), [msg], JSON.stringify(init));
  }
  for (const init of [{ key: "t" }, { key: "ArrowLeft" }, { key: "x", ctrlKey: true }, { key: "9", ctrlKey: true }]) {
    const ev = p.key(init.key, init);
    assert.equal(ev.defaultPrevented, false);
  }
  assert.deepEqual(p.take(), []);
  p.window.__ombrixReady = true;
  const ev = p.key("t", { ctrlKey: true });
  assert.equal(ev.defaultPrevented, false);
  assert.deepEqual(p.take(), []);
});

test("ctrl+wheel posts one zoom command per notch, and stands down when switched off", async () => {
  const p = await open();
  const wheel = (init) => {
    const ev = new p.window.WheelEvent("wheel", Object.assign({ bubbles: true, cancelable: true }, init));
    p.$("#f").dispatchEvent(ev);
    return ev;
  };
  assert.equal(wheel({ deltaY: -100, ctrlKey: true }).defaultPrevented, true);
  wheel({ deltaY: 100, ctrlKey: true });
  wheel({ deltaY: 0, metaKey: true });
  assert.deepEqual(p.take(), [{ cmd: "zoomin" }, { cmd: "zoomout" }, { cmd: "zoomout" }]);
  assert.equal(wheel({ deltaY: -100 }).defaultPrevented, false);
  p.window.__ombrixCtrlScroll = false;
  assert.equal(wheel({ deltaY: -100, ctrlKey: true }).defaultPrevented, false);
  p.window.__ombrixCtrlScroll = 0;
  wheel({ deltaY: -100, ctrlKey: true });
  assert.deepEqual(p.take(), [{ cmd: "zoomin" }], "only exactly false switches it off");
  p.window.__ombrixReady = true;
  wheel({ deltaY: -100, ctrlKey: true });
  assert.deepEqual(p.take(), []);
});

test("the chrome pages never turn strings into markup", async () => {
  const fs = await import("node:fs");
  const path = await import("node:path");
  const { webFile } = await import("./harness.mjs");
  const files = ["ipc.js", "icons.js", "radio.js", "shader.js", "globe.js", "sidebar.js", "toolbar.js", "home.js",
    "dapps.js", "pane.js", "radio-start.js", "lock.js", "login.js", "login-scene.js", "settings.js", "sidebar.html",
    "toolbar.html", "home.html", "dapps.html", "pane.html", "radio.html", "lock.html", "login.html", "settings.html"];
  for (const f of files) {
    const text = fs.readFileSync(webFile(f), "utf8");  // ipc.js as the build writes it
    for (const sink of ["innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "createContextualFragment", "eval("]) {
      assert.ok(!text.includes(sink), `${f} uses ${sink}`);
    }
  }
});

test("the search engine and the partner site are the shell's, from its endpoints table", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ombrix-sites-"));
  try {
    const file = path.join(dir, "endpoints.json");
    fs.writeFileSync(file, JSON.stringify({
      search: "https://find.example/search?q=", "search.label": "Find", "trenches.site": "https://tape.partner.example"
    }));
    const r = spawnSync(process.env.OMBRIX_DEV, ["page-sites"], { env: { ...process.env, OMBRIX_ENDPOINTS: file } });
    assert.equal(r.status, 0, String(r.stderr));
    const sites = JSON.parse(r.stdout.toString());
    const p = await open("fixture.html", { sites });
    const { ombrix } = p.window;
    assert.equal(ombrix.sites.searchLabel, "Find");
    const cases = [
      ["", "https://find.example/"],
      ["what is a blob", "https://find.example/search?q=what%20is%20a%20blob"],
      ["find", "https://find"],
      ["dwex", "https://tape.partner.example"],
      ["tape.partner.example", "https://tape.partner.example"],
    ];
    for (const [typed, go] of cases) assert.equal(ombrix.resolve(typed), go, JSON.stringify(typed));
    assert.throws(() => { ombrix.sites.partner = "https://evil.example"; });
    p.close();
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("fetchJson reads an answer of any status as JSON and rejects an outage or an unreadable answer", async () => {
  const answer = (status, body) => () => Promise.resolve(new Response(body, { status }));
  const cases = [
    // name, the page's fetch, the value it resolves to (undefined: it rejects)
    ["an ok answer", answer(200, '{"ok":true,"n":1}'), { ok: true, n: 1 }],
    ["an error answer is still read", answer(502, '{"ok":false,"error":"transport"}'), { ok: false, error: "transport" }],
    ["a bare value", answer(200, "[1,2]"), [1, 2]],
    ["an answer that is not JSON", answer(200, "<html>gateway</html>"), undefined],
    ["an empty answer", answer(204, null), undefined],
    ["a failed request", () => Promise.reject(new TypeError("Load failed")), undefined],
    ["fetch throwing at once", () => { throw new TypeError("blocked"); }, undefined]
  ];
  for (const [name, fetch, want] of cases) {
    const seen = [];
    const p = await open("fixture.html", { fetch: (url, init) => { seen.push([url, init && init.cache]); return fetch(); } });
    const got = await p.window.ombrix.fetchJson("/route/api/tokens").then((v) => ({ v }), (e) => ({ e }));
    assert.deepEqual(seen, [["/route/api/tokens", "no-store"]], name);
    if (want === undefined) assert.ok("e" in got, name + ": rejects");
    else assert.deepEqual(JSON.parse(JSON.stringify(got.v)), want, name);
  }
});

test("the build writes the modules ipc.js includes into it, and refuses one it cannot include", () => {
  const tool = path.join(process.env.OMBRIX_BUILD_DIR, "tools", "pages-js", "ombrix-pages-js");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ombrix-pages-js-"));
  try {
    const lib = path.join(dir, "lib.js"), out = path.join(dir, "out.js");
    fs.writeFileSync(lib, "(function () {\n  var PAGES = {}; // @page-table\n  // @include m.mjs\n  api.f = f;\n})();\n");
    const cases = [
      // the module's text (null: none), exit status, what OUT holds or the error says
      ["// c\nexport function f(v) {\n  return v;\n}\n\nexport var K = 1;\n", 0,
       "  // c\n  function f(v) {\n    return v;\n  }\n\n  var K = 1;\n  api.f = f;\n})();\n"],
      [null, 1, /^ombrix-pages-js: cannot read .*m\.mjs\n$/],
      ['import { g } from "./g.mjs";\nexport function f() {}\n', 1, /^ombrix-pages-js: m\.mjs must not import\n$/],
    ];
    for (const [module, status, want] of cases) {
      fs.rmSync(path.join(dir, "m.mjs"), { force: true });
      fs.rmSync(out, { force: true });
      if (module !== null) fs.writeFileSync(path.join(dir, "m.mjs"), module);
      const r = spawnSync(tool, [lib, out]);
      assert.equal(r.status, status, String(r.stderr));
      if (status === 0) assert.ok(fs.readFileSync(out, "utf8").endsWith(want), fs.readFileSync(out, "utf8"));
      else { assert.match(r.stderr.toString(), want); assert.ok(!fs.existsSync(out), "nothing written"); }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
