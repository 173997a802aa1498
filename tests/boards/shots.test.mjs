// The board page, the floor page and the home page's floor in Debian chromium, in both themes,
// saved as screenshots under the build folder (screenshots/boards/), served by the loopback server
// of the page tests with the page's message channel stubbed; nothing outside it may be asked for.
// Board texts written as markup must show as text.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { startServer, launch, outDir } from "../web/browser.mjs";

const OUT = outDir("boards");
const VIEW = { width: 1216, height: 638 };
const ME = "0x8ba1f109551bD432803012645Ac136ddd64DBA72";

let server, browser;
const pageErrors = [];

before(async () => {
  server = await startServer();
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
    const mark = () => document.documentElement && document.documentElement.setAttribute("data-theme", theme);
    if (!mark()) new MutationObserver((m, o) => { if (document.documentElement) { mark(); o.disconnect(); } })
      .observe(document, { childList: true });
  }, theme);
  await page.goto(server.origin + "/" + file);
  await page.waitForLoadState("load");
  return page;
}

async function shot(page, name) {
  await page.waitForTimeout(150);
  await page.screenshot({ path: path.join(OUT, name + ".png") });
}

function board() {
  const row = (rank, url, title, paid, over = {}) => Object.assign({ rank, url, title, paid: paid + ".00", paid_raw: "0",
    bidder: "0x1234567890AbcdEF1234567890aBcdef12345678", mine: false, first_at: 1700000000 + rank, href: url }, over);
  return {
    live: true, need_deploy: false, need_market: false, need_eth: false, address: ME, board: ME, explorer: "", tx: "",
    tx_url: "", chain_id: 46630, net: "testnet", eth: "0.500000", qusd: "240.00", pot: "410.00", top: "150.00",
    min_bid: "10", min_outbid: "5", quote_first: "155.00", status: "",
    listings: [row(1, "https://robinhood.example", "<img src=x onerror=alert(1)>", 150),
               row(2, "@ombrix", "OMBRIX on X", 120, { href: "https://x.com/ombrix", mine: true, bidder: ME }),
               row(3, "javascript:alert(1)", "", 80, { href: "" }), row(4, "https://a.example/very/long/path/" + "x".repeat(80), "A long link", 60)],
    mine: { url: "@ombrix", title: "OMBRIX on X", paid: "120.00" }
  };
}

for (const theme of ["dark", "light"]) {
  test("board page and floor, " + theme, async () => {
    let page = await open("dedevorar.html", theme);
    await page.evaluate(() => window.__setOutbid({ live: false, need_market: false, status: "", listings: [], quote_first: "10.00" }));
    await shot(page, `dedevorar-closed-${theme}`);
    await page.evaluate((s) => window.__setOutbid(s), board());
    await shot(page, `dedevorar-${theme}`);
    assert.equal(await page.textContent("#lede"), "<img src=x onerror=alert(1)>");
    assert.equal(await page.$$eval("img[src=x]", (l) => l.length), 0);
    assert.equal(await page.textContent("#bidBtn"), "Raise");
    await page.fill("#amt", "153");
    await shot(page, `dedevorar-hint-${theme}`);
    assert.equal(await page.textContent("#hint"), "#1 is 150. Taking it costs 155.");
    await page.close();

    page = await open("floor.html", theme);
    await page.evaluate((s) => window.__setOutbid(s), board());
    await shot(page, `floor-${theme}`);
    assert.equal(await page.$$eval("#floor .floor-card", (l) => l.length), 6);
    await page.close();

    page = await open("home.html", theme);
    await page.evaluate((s) => window.__setOutbid(s), board());
    await shot(page, `home-floor-${theme}`);
    assert.equal(await page.$eval("#floor .floor-card:nth-child(6) .title", (e) => e.textContent), "<img src=x onerror=alert(1)>");
    await page.close();
  });
}

test("no page error and nothing outside the loopback server was asked for", () => {
  assert.deepEqual(pageErrors, []);
  assert.deepEqual(browser.requests.filter((u) => !u.startsWith(server.origin) && !u.startsWith("data:")), []);
});
