// The Scan page in Debian chromium over the recorded explorer answers: every view in both themes at
// the page view's size, saved under the build folder (scanpage-shots/). Every request outside the
// local origin is refused and recorded; the page must make none, and must raise no page error.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { WEB, ORIGIN, webFile } from "../web/harness.mjs";
import { recorded, HASH, A1, CON, TOK } from "./fixtures.mjs";

const OUT = path.join(process.env.OMBRIX_BUILD_DIR || path.resolve(WEB, "../build"), "scanpage-shots");
const VIEW = { width: 1216, height: 638 };   // the page view of a 1280 x 800 window
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
                ".png": "image/png", ".ttf": "font/ttf", ".woff2": "font/woff2" };

let browser, profile;
const outside = [];
const pageErrors = [];
const answers = { override: null };

before(async () => {
  fs.mkdirSync(OUT, { recursive: true });
  profile = fs.mkdtempSync(path.join(os.tmpdir(), "ombrix-scanshots-"));
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium", headless: true, viewport: VIEW,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"]
  });
  await browser.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) { outside.push(url.href); return route.abort(); }
    const json = (body) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
    if (url.pathname.startsWith("/scan/api/")) {
      const p = url.pathname.slice("/scan/api/".length);
      const o = answers.override && answers.override(p);
      return json(o !== undefined && o !== null ? o : recorded(p) || { ok: false, error: "unknown" });
    }
    if (url.pathname === "/qoxmail/api/hood") return json({ ok: true, qns: { reverse: { [A1]: "alice.hood" } } });
    const file = webFile(decodeURIComponent(url.pathname).replace(/^\/+/, ""));
    if (!file || !fs.existsSync(file) || fs.statSync(file).isDirectory()) return route.fulfill({ status: 404, body: "" });
    return route.fulfill({ status: 200, contentType: TYPES[path.extname(file)] || "application/octet-stream", body: fs.readFileSync(file) });
  });
});

after(async () => {
  if (browser) await browser.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

async function open(theme, where) {
  const page = await browser.newPage();
  page.on("pageerror", (e) => pageErrors.push(where + ": " + e.message));
  await page.addInitScript(({ theme }) => {
    window.__sent = [];
    window.ipc = { postMessage: (t) => window.__sent.push(JSON.parse(t)) };
    Object.defineProperty(window, "__ombrixDocument", { value: "0123456789abcdef0123456789abcdef0123" });
    try { localStorage.setItem("ombrix.theme", theme); } catch (e) {}
    const mark = () => document.documentElement && document.documentElement.setAttribute("data-theme", theme);
    if (!mark()) new MutationObserver((m, o) => { if (document.documentElement) { mark(); o.disconnect(); } }).observe(document, { childList: true });
  }, { theme });
  await page.goto(ORIGIN + "/explorer.html" + where);
  await page.waitForLoadState("load");
  return page;
}
async function shot(page, name, ready) {
  await page.waitForSelector(ready, { timeout: 5000 });
  await page.waitForTimeout(150);
  await page.screenshot({ path: path.join(OUT, name + ".png") });
}

const VIEWS = [
  ["overview", "", "#view [data-part=tables]"],
  ["gas", "#/gas", "#view svg.arc"],
  ["blocks", "#/blocks", "#view table"],
  ["txs", "#/txs", "#view table"],
  ["tokens", "#/tokens", "#view table"],
  ["block", "#/block/1250", "#view dl.wide"],
  ["tx", "#/tx/" + HASH, "#view dl.wide"],
  ["tx-bottom", "#/tx/" + HASH, "#view .log", async (page) => page.evaluate(() => window.scrollTo(0, document.body.scrollHeight))],
  ["address", "#/addr/" + A1, "#view .subtabs"],
  ["contract", `#/addr/${CON}?tab=contract`, "#view pre"],
  ["token", "#/token/" + TOK, "#view .subtabs"],
  ["liquidity", "#/liq", "#view svg.map g.n"],
  ["liquidity-tables", "#/liq", "#view [data-part=liq-pools] table", async (page) => page.evaluate(() => window.scrollTo(0, 900))],
  ["search", "#/search/ten", "#view table", null, (p) => (p.startsWith("search/") ? { ok: true, kind: "search", items: [
    { kind: "token", address: TOK, symbol: "TKN", name: "Token Ten" }, { kind: "address", address: A1, name: "alice" }] } : null)],
  ["error", "#/addr/" + A1, "#view .errp", null, (p) => (p.startsWith("addr/") ? { ok: false, error: "index offline" } : null)],
  ["suggest", "", "#suggest button", async (page) => { await page.waitForSelector("#view [data-part=tables]"); await page.fill("#q", "tk"); },
   (p) => (p.startsWith("suggest/") ? { ok: true, items: [{ kind: "token", symbol: "TKN", address: TOK }, { kind: "addr", address: A1 }, { kind: "block", id: 1250 }] } : null)]
];

for (const theme of ["dark", "light"]) {
  test("scan page views in chromium, " + theme, async () => {
    for (const [name, where, ready, act, override] of VIEWS) {
      answers.override = override || null;
      const page = await open(theme, where);
      if (act) await act(page);
      await shot(page, `${name}-${theme}`, ready);
      // Nothing sticks out sideways at this width.
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.ok(overflow <= 0, `${name} ${theme}: ${overflow}px wider than the view`);
      await page.close();
    }
    answers.override = null;
    assert.deepEqual(outside, [], "no outside address loaded");
    assert.deepEqual(pageErrors, []);
  });
}
