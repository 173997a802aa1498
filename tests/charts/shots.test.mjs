// The charts page in Debian chromium, in both themes, saved under the build folder (screenshots/charts/):
// the board with the chart and its indicators, the Pair and Paper rails, the listing sheet and the
// paper slip. The four services and the local tape are answered from fixtures by the loopback
// server of the page tests; nothing else is asked for.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { startServer, launch, outDir } from "../web/browser.mjs";

const OUT = outDir("charts");
const VIEW = { width: 1360, height: 760 };
const USDG = "0x5fc5360d0400a0fd4f2af552add042d716f1d168";
const POOL = "0x" + "a1".repeat(20), TOKEN = "0x" + "b2".repeat(20);

function bars(n) {
  const out = [], t0 = Math.floor(Date.now() / 3600000) * 3600 - n * 3600;
  let px = 2, x = 11;
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) % 2147483648;
    const c = Math.max(0.2, px * (1 + (x / 2147483648 - 0.48) * 0.05));
    out.push([t0 + i * 3600, px, Math.max(px, c) * 1.01, Math.min(px, c) * 0.99, c, 100 + (x % 900)]);
    px = c;
  }
  return out;
}
const FIX = {
  "/liq/api/tape": { ok: true, pairs: [
    { pool: POOL, token: TOKEN, sym: "FROG", quote: { address: USDG, symbol: "USDG" }, px: 2.04, chg: 12.5, vol: 125000, liq: 480000, mcap: 2100000,
      buys: 410, sells: 322, dex: "house", mid_ok: true, pool_mid: 2.04, created: Date.now() - 40 * 3600000 },
    { pool: "0x" + "c3".repeat(20), token: "0x" + "d4".repeat(20), sym: "NVDA", name: "NVIDIA tokenized", px: 181.2, chg: -1.4, vol: 98000, created: Date.now() - 200000 },
    { pool: "0x" + "e5".repeat(20), token: "0x" + "f6".repeat(20), sym: "\"><script>", name: "<img src=x onerror=alert(1)>", px: 0.00042, chg: 230, vol: 1200, created: Date.now() - 7200000 }] },
  ["/fake/gecko/networks/robinhood/pools/" + POOL + "/ohlcv/hour"]: { data: { attributes: { ohlcv_list: bars(160) } } },
  ["/liq/api/trades/" + POOL]: { trades: Array.from({ length: 12 }, (_, i) => ({ time: Math.floor(Date.now() / 3600000) * 3600 + i * 5, px: 2, vol: 50 + i * 13, buy: i % 3 !== 0, tx: "0x" + String(i).padStart(64, "0") })) },
  "/fake/binance/api/v3/ticker/24hr": { lastPrice: "3120.5", priceChangePercent: "1.2", quoteVolume: "1200000000" }
};

let server, browser;
const pageErrors = [];
const api = {};

before(async () => {
  server = await startServer(api);
  const o = server.origin;
  for (const [k, v] of Object.entries(FIX)) api[k] = [200, v];
  api["/charts/api/bases"] = [200, { dexscreener: o + "/fake/dex", geckoterminal: o + "/fake/gecko", dexpaprika: o + "/fake/paprika",
                                     binance: o + "/fake/binance", x: "https://x.com", telegram: "https://t.me" }];
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

async function open(theme) {
  const page = await browser.ctx.newPage();
  await page.setViewportSize(VIEW);
  page.on("pageerror", (e) => pageErrors.push(e.message));
  await page.addInitScript((theme) => {
    localStorage.setItem("ombrix.theme", theme);
    localStorage.setItem("ombrix.zezivudiz.inds", JSON.stringify({ ma21: true, bb: true, rsi: true, macd: true }));
    const mark = () => document.documentElement && document.documentElement.setAttribute("data-theme", theme);
    if (!mark()) new MutationObserver((m, o) => { if (document.documentElement) { mark(); o.disconnect(); } })
      .observe(document, { childList: true });
  }, theme);
  await page.goto(server.origin + "/zezivudiz.html");
  await page.waitForLoadState("load");
  return page;
}
async function shot(page, name) {
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(OUT, name + ".png") });
}

for (const theme of ["dark", "light"]) {
  test("charts page, " + theme, async () => {
    const page = await open(theme);
    // The page's own state module: the same instance the page runs.
    await page.waitForFunction(async () => {
      const { S } = await import("/zezivudiz/state.mjs");
      return S.chart && S.chart.bars.length === 160;
    }, null, { timeout: 40000 });
    await shot(page, `charts-board-${theme}`);
    assert.equal(await page.$$eval("img[src=x]", (l) => l.length), 0);
    assert.ok((await page.textContent("#rows")).includes("\"><script>"));
    await page.click('#railTabs [data-rail="pair"]');
    await shot(page, `charts-pair-${theme}`);
    await page.click('#railTabs [data-rail="paper"]');
    await page.click("#longBtn");
    await shot(page, `charts-paper-${theme}`);
    await page.click("#closeBtn");
    await shot(page, `charts-slip-${theme}`);
    await page.click("#slipDone");
    await page.evaluate(() => window.__setQuzList({ live: true, top: "100", pot: "340", qusd: "220", quote_first: "50", by_token: {}, listings: [] }));
    await page.click("#listBtn");
    await shot(page, `charts-list-${theme}`);
    assert.equal(await page.textContent("#lQuote"), "Pay 50 $QUSD.");
    await page.close();
  });
}

test("no page error and nothing outside the loopback server was asked for", () => {
  assert.deepEqual(pageErrors, []);
  assert.deepEqual(browser.requests.filter((u) => !u.startsWith(server.origin) && !u.startsWith("data:")), []);
});
