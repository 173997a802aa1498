// The swap and bridge pages in Debian chromium, both themes, saved under the build folder
// (routepages-shots/): the pickers, a quote's card, the review sheet, the approval step and the
// outcome. The route service is stubbed; every request outside the embedded files is refused.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { chromium } from "playwright-core";
import { WEB, ORIGIN } from "../walletpages/harness.mjs";
import { HASH, TOKENS, card, approveCard, wallet } from "./fixtures.mjs";

const OUT = path.join(process.env.OMBRIX_BUILD_DIR || path.resolve(WEB, "../build"), "routepages-shots");
const VIEW = { width: 1216, height: 900 };
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
                ".png": "image/png", ".ttf": "font/ttf", ".woff2": "font/woff2" };

let browser, profile;
let nextQuote = card();
const outside = [];
const pageErrors = [];

before(async () => {
  fs.mkdirSync(OUT, { recursive: true });
  profile = fs.mkdtempSync(path.join(os.tmpdir(), "ombrix-route-shots-"));
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: VIEW,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"]
  });
  await browser.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) { outside.push(url.href); return route.abort(); }
    const json = (body) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
    if (url.pathname === "/route/api/tokens") return json(TOKENS);
    if (url.pathname === "/route/api/quote") return json(nextQuote);
    const file = path.join(WEB, decodeURIComponent(url.pathname));
    if (!file.startsWith(WEB + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      return route.fulfill({ status: 404, body: "" });
    }
    return route.fulfill({ status: 200, contentType: TYPES[path.extname(file)] || "application/octet-stream", body: fs.readFileSync(file) });
  });
});

after(async () => {
  if (browser) await browser.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

async function open(file, theme) {
  const page = await browser.newPage();
  page.on("pageerror", (e) => pageErrors.push(file + ": " + e.message));
  await page.addInitScript((theme) => {
    window.__sent = [];
    window.ipc = { postMessage: (t) => window.__sent.push(JSON.parse(t)) };
    Object.defineProperty(window, "__ombrixDocument", { value: "0123456789abcdef0123456789abcdef0123" });
    try { localStorage.setItem("ombrix.theme", theme); } catch (e) {}
    const mark = () => document.documentElement && document.documentElement.setAttribute("data-theme", theme);
    if (!mark()) new MutationObserver((m, o) => { if (document.documentElement) { mark(); o.disconnect(); } })
      .observe(document, { childList: true });
  }, theme);
  await page.goto(ORIGIN + "/" + file);
  await page.waitForLoadState("load");
  await page.waitForFunction(() => document.querySelectorAll("#rFrom option").length > 0);
  return page;
}
async function push(page, obj) { await page.evaluate((o) => window.__setWallet(o), obj); }
async function shot(page, name) {
  await page.waitForTimeout(150);
  await page.screenshot({ path: path.join(OUT, name + ".png") });
}
async function hold(page) {
  const b = await page.$(".ombrix-signsheet-confirm");
  const box = await b.boundingBox();
  await page.mouse.move(box.x + 20, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForTimeout(900);
  await page.mouse.up();
  await page.waitForTimeout(300);
}

for (const theme of ["dark", "light"]) {
  test("swap page, " + theme, async () => {
    const page = await open("swap.html", theme);
    await push(page, wallet("0x01"));
    await shot(page, `swap-${theme}`);
    nextQuote = card();
    await page.click("#rQuote");
    await page.waitForSelector("#rCard:not([hidden])");
    await shot(page, `swap-card-${theme}`);
    await page.click("#rGo");
    await page.waitForSelector(".ombrix-signsheet:not([hidden])");
    await shot(page, `swap-review-${theme}`);
    await hold(page);
    const sent = (await page.evaluate(() => window.__sent)).filter((m) => m.cmd === "wallet-exec");
    assert.equal(sent.length, 1);
    await push(page, wallet(HASH));
    await shot(page, `swap-done-${theme}`);
    await page.close();
  });

  test("approval and bridge pages, " + theme, async () => {
    let page = await open("swap.html", theme);
    await push(page, wallet());
    nextQuote = approveCard();
    await page.click("#rQuote");
    await page.waitForSelector("#rApprove:not([hidden])");
    await shot(page, `swap-approve-${theme}`);
    await page.close();

    page = await open("bridge.html", theme);
    await push(page, wallet());
    nextQuote = card({ kind: "bridge", to_chain: 8453, to_symbol: "ETH", to_display: "0.99", to_min_display: "0.985",
                       trace: [{ kind: "in", label: "You pay", value: "1 ETH", state: "ok" },
                               { kind: "bridge", label: "Across", value: "", state: "held" },
                               { kind: "out", label: "Estimated destination receipt", value: "0.99 ETH", state: "held" }] });
    await page.click("#rQuote");
    await page.waitForSelector("#rCard:not([hidden])");
    await shot(page, `bridge-card-${theme}`);
    await page.close();
  });
}

test("nothing outside was asked for and no page error", () => {
  assert.deepEqual(outside.filter((u) => !u.startsWith("data:")), []);
  assert.deepEqual(pageErrors, []);
});
