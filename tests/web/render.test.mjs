// Renders every chrome page in chromium at the sizes of the window's views (1280 by 800 window:
// rail 64x800, toolbar 1216x84, page 1216x638, radio 1216x78 docked, 1216x52 collapsed, 360x78
// floating), in the dark and the light theme, and writes the screenshots under the build folder
// (screenshots/web). Checks what a user would see broken: outside requests, script errors, boxes
// that overflow their view, missing fonts or images.
import test from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { startServer, launch, outDir } from "./browser.mjs";

const PATCH = { ok: true, running: { version: "0.1.0", short: "abc1234" }, has_channel: true };
const THEME_PUSH = (t) => `(function(){var t=${JSON.stringify(t)};document.documentElement.setAttribute('data-theme',t);` +
  `try{localStorage.setItem('ombrix.theme',t);}catch(e){}if(window.__applyTheme)window.__applyTheme(t);` +
  `else if(window.__onTheme)window.__onTheme(t);})();`;

const TABS = { active: 2, tabs: [
  { chrome: true, id: 1, title: "Home", url: "ombrix://ombrix.localhost/home.html?v=wordmark" },
  { chrome: false, id: 2, title: "Example Domain", url: "https://example.org/" },
  { chrome: true, id: 3, title: "Scan", url: "ombrix://ombrix.localhost/explorer.html" }
] };

const dock = (mode, collapsed) => ({ "ombrix.cantorDock": JSON.stringify({ mode, corner: "br", collapsed }) });

// page, size, pushes run after load (as the shell would), name suffix, browser storage before load
const VIEWS = [
  ["sidebar.html", [64, 800], [], ""],
  ["radio.html", [1216, 78], [], "", dock("dock", false)],
  ["radio.html", [1216, 52], [], "-collapsed", dock("dock", true)],
  ["radio.html", [360, 78], [], "-float", dock("float", false)],
  ["radio.html", [360, 52], [], "-float-collapsed", dock("float", true)],
  ["dapps.html", [1216, 638], [], ""],
  ["pane.html?id=qxmail", [1216, 638], [], ""],
  ["toolbar.html", [1216, 84], [
    `window.__setTabs(${JSON.stringify(TABS)})`, `window.__setUrl("https://example.org/")`,
    `window.__setChain({"ok":true,"block":1234567,"gwei":"0.01 gwei"})`, `window.__setZoom(110,true)`,
    `window.__setStar(true)`], ""],
  ["home.html?v=wordmark", [1216, 638], [`window.__setChain({"ok":true,"block":1234567,"gwei":"0.01 gwei"})`], ""],
  ["lock.html?next=home", [1216, 638], [], ""],
  ["lock.html?mode=set&next=wallet", [1216, 638], [`window.__passcodeFail("passcodes differ")`], "-set-fail"],
  ["login.html", [1216, 638], [`window.__setLogin({"logged_in":false,"has_key":true,"has_pin":false,` +
    `"address":"0x1234567890abcdef1234567890abcdef12345678"})`], ""],
  ["login.html?next=wallet", [1216, 638], [`window.__setLogin({"logged_in":true,"has_key":true,"has_pin":false,` +
    `"seed":"abandon ability able about above absent absorb abstract absurd abuse access accident"})`], "-seed"],
  ["settings.html", [1216, 638], [`window.__setDesk(${JSON.stringify({ zoom: 1.1, zoom_pct: 110, opt_in: false, downloads: "/home/user/Downloads",
    prefs: { show_zoom_chip: true, ctrl_scroll_zoom: true, restore_last: false, boost: false, lock_timeout_secs: 900,
      homepage: "ombrix://home" }, shield: { enabled: true, privacy: true, annoyances: true, cosmetic: true, blocked: 17, ready: true,
      last: "ads.example" } })})`], ""]
];

const MAIL = { me: { handle: "dev1", address: "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23", x25519: "ab", hood: "" },
  quote: { label: "0.25¢ $QUSD", gasless: true }, inbox: [
    { cid: "c1", from: "@bob.hood", to: "@dev1", body: "Lunch at noon? The <b>relay</b> was quick today.", ts: 1765900000, verified: true },
    { cid: "c2", from: "@dev1", to: "@bob.hood", body: "Yes — see you there.", ts: 1765900060, me: true, pin: "relay" },
    { cid: "c3", from: "@bob.hood", to: "@dev1", body: "Unsigned note", ts: 1765900200, verified: false },
    { cid: "c4", from: "0x00000000000000000000000000000000000000cc", to: "@dev1", body: "gm", ts: 1765800000 }] };
const QNS = { ok: true, live: true, tld_locked: true, registry: "0x1212121212121212121212121212121212121212",
  root: "0x" + "0".repeat(40), primary: "alice.hood", chain_id: 46630, me: { address: MAIL.me.address } };
VIEWS.push(
  ["qoxmail.html?#/bob.hood", [1216, 638], [`window.__setMail(${JSON.stringify(MAIL)})`], ""],
  ["qoxmail.html?#/bob.hood", [720, 638], [`window.__setMail(${JSON.stringify(MAIL)})`], "-720"],
  ["qoxmail.html", [720, 638], [`window.__setMail(${JSON.stringify(MAIL)})`], "-720-list"],
  ["qns.html", [1216, 638], [`window.__setQns(${JSON.stringify(QNS)})`], ""],
  ["qns.html", [720, 638], [`window.__setQns(${JSON.stringify(QNS)})`], "-720"]);

// The local APIs the views read by themselves, answered as the host does for this mailbox.
const server = await startServer({ "/patch/api/status": [200, PATCH], "/qoxmail/api/inbox": [200, MAIL],
  "/qoxmail/api/db/status": [200, { online: true }], "/qoxmail/api/quote": [200, {}], "/qoxmail/api/qns": [200, QNS] });
const out = outDir("web");

// Opens one view, runs its pushes, then takes its picture in the dark theme and, after the shell's
// theme push (no reload), in the light one; checks each picture's page for what a user would see broken.
async function shootView(browser, [page, [w, h], pushes, suffix, storage]) {
  const tab = await browser.ctx.newPage();
  const errors = [];
  tab.on("pageerror", (e) => errors.push(String(e)));
  tab.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  tab.on("response", (r) => { if (r.status() >= 400) errors.push(r.status() + " " + new URL(r.url()).pathname); });
  await tab.setViewportSize({ width: w, height: h });
  await tab.goto(server.origin + "/" + page, { waitUntil: "load" });
  if (storage) {
    await tab.evaluate((entries) => { for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v); }, storage);
    await tab.reload({ waitUntil: "load" });
  }
  await tab.evaluate(THEME_PUSH("dark"));
  for (const s of pushes) await tab.evaluate(s);
  for (const theme of ["dark", "light"]) {
    await tab.evaluate(THEME_PUSH(theme));
    await tab.evaluate(() => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));
    const name = page.split("?")[0].replace(".html", "") + suffix + "-" + theme + ".png";
    await tab.screenshot({ path: path.join(out, name) });
    if (page.startsWith("settings")) await tab.screenshot({ path: path.join(out, name.replace(".png", "-full.png")), fullPage: true });
    const facts = await tab.evaluate(() => ({
      scrollW: document.documentElement.scrollWidth,
      fonts: document.fonts.check("600 14px Sora") && document.fonts.check("400 14px Sora"),
      void: getComputedStyle(document.documentElement).getPropertyValue("--color-void").trim(),
      brokenImages: Array.from(document.images).filter((i) => i.complete && i.naturalWidth === 0 && getComputedStyle(i).display !== "none").map((i) => i.src)
    }));
    assert.deepEqual(errors, [], name + ": script errors; not found: " + server.missing.join(" "));
    assert.ok(facts.scrollW <= w, `${name}: content ${facts.scrollW} wider than the view ${w}`);
    assert.ok(facts.fonts, name + ": Sora not loaded");
    assert.equal(facts.void, theme === "light" ? "#f3f5f0" : "#0e0e0e", name + ": theme tokens");
    assert.deepEqual(facts.brokenImages, [], name + ": images that did not load");
  }
  await tab.close();
}

test("chrome pages render at their view sizes in both themes without outside requests", async () => {
  const browser = await launch();
  try {
    for (const view of VIEWS) await shootView(browser, view);
    const outside = browser.requests.filter((u) => !u.startsWith(server.origin) && !/^(data|blob|about):/.test(u));
    assert.deepEqual(outside, [], "requests that left the local server");
  } finally {
    await browser.close();
  }
});

test.after(() => server.close());
