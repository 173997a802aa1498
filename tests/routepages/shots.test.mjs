// The swap and bridge pages in Debian chromium, both themes, saved under the build folder
// (screenshots/routepages/): the pickers, a quote's card, the review sheet, the approval step and
// the outcome. The route service is answered from fixtures by the loopback server of the page
// tests; nothing outside it may be asked for.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { startServer, launch, outDir, holdUntilReady, sentCommands } from "../web/browser.mjs";
import { HASH, TOKENS, card, approveCard, wallet } from "./fixtures.mjs";

const OUT = outDir("routepages");
const VIEW = { width: 1216, height: 900 };

let server, browser;
const pageErrors = [];
const api = { "/route/api/tokens": [200, TOKENS] };
// The card the route service answers the next quote with.
function quoteWith(q) { api["/route/api/quote"] = [200, q]; }
quoteWith(card());

before(async () => {
  server = await startServer(api);
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

async function open(file, theme) {
  const page = await browser.ctx.newPage();
  await page.setViewportSize(VIEW);
  page.on("pageerror", (e) => pageErrors.push(file + ": " + e.message));
  await page.addInitScript((theme) => {
    try { localStorage.setItem("ombrix.theme", theme); } catch (e) {}
    const mark = () => document.documentElement && document.documentElement.setAttribute("data-theme", theme);
    if (!mark()) new MutationObserver((m, o) => { if (document.documentElement) { mark(); o.disconnect(); } })
      .observe(document, { childList: true });
  }, theme);
  await page.goto(server.origin + "/" + file);
  await page.waitForLoadState("load");
  await page.waitForFunction(() => document.querySelectorAll("#rFrom option").length > 0);
  return page;
}
async function push(page, obj) { await page.evaluate((o) => window.__setWallet(o), obj); }
async function shot(page, name) {
  await page.waitForTimeout(150);
  await page.screenshot({ path: path.join(OUT, name + ".png") });
}

for (const theme of ["dark", "light"]) {
  test("swap page, " + theme, async () => {
    const page = await open("swap.html", theme);
    await push(page, wallet("0x01"));
    await shot(page, `swap-${theme}`);
    quoteWith(card());
    await page.click("#rQuote");
    await page.waitForSelector("#rCard:not([hidden])");
    await shot(page, `swap-card-${theme}`);
    await page.click("#rGo");
    await page.waitForSelector(".ombrix-signsheet:not([hidden])");
    await shot(page, `swap-review-${theme}`);
    await holdUntilReady(page, ".ombrix-signsheet-confirm");
    assert.equal((await sentCommands(page, "wallet-exec")).length, 1);
    await push(page, wallet(HASH));
    await shot(page, `swap-done-${theme}`);
    await page.close();
  });

  test("approval and bridge pages, " + theme, async () => {
    let page = await open("swap.html", theme);
    await push(page, wallet());
    quoteWith(approveCard());
    await page.click("#rQuote");
    await page.waitForSelector("#rApprove:not([hidden])");
    await shot(page, `swap-approve-${theme}`);
    await page.close();

    page = await open("bridge.html", theme);
    await push(page, wallet());
    quoteWith(card({ kind: "bridge", to_chain: 8453, to_symbol: "ETH", to_display: "0.99", to_min_display: "0.985",
                     trace: [{ kind: "in", label: "You pay", value: "1 ETH", state: "ok" },
                             { kind: "bridge", label: "Across", value: "", state: "held" },
                             { kind: "out", label: "Estimated destination receipt", value: "0.99 ETH", state: "held" }] }));
    await page.click("#rQuote");
    await page.waitForSelector("#rCard:not([hidden])");
    await shot(page, `bridge-card-${theme}`);
    await page.close();
  });
}

test("nothing outside the loopback server was asked for and no page error", () => {
  assert.deepEqual(browser.requests.filter((u) => !u.startsWith(server.origin) && !u.startsWith("data:")), []);
  assert.deepEqual(pageErrors, []);
});

// The page view of the default 1280×800 window: the window less the rail, the toolbar and the
// docked radio strip (the shell's view layout).
const PAGE_AREA = { width: 1280 - 64, height: 800 - 84 - 78 };

test("the quote button is inside the page area of the default window", async () => {
  for (const file of ["swap.html", "bridge.html"]) {
    const page = await browser.ctx.newPage();
    await page.setViewportSize(PAGE_AREA);
    await page.goto(server.origin + "/" + file);
    await page.waitForFunction(() => document.querySelectorAll("#rFrom option").length > 0);
    const box = await page.evaluate(() => {
      const r = document.getElementById("rQuote").getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, scroll: document.scrollingElement.scrollTop };
    });
    assert.equal(box.scroll, 0, file);
    assert.ok(box.top >= 0 && box.bottom <= PAGE_AREA.height, `${file}: Get quote at ${box.top}..${box.bottom}, page area ${PAGE_AREA.height}`);
    await page.close();
  }
});
