// The wallet pages in Debian chromium: every sheet in both themes, saved as screenshots under the
// build folder (screenshots/walletpages/), served by the loopback server of the page tests with
// the page's message channel stubbed; nothing outside it may be asked for. The Receive sheet's QR
// code is decoded from the screenshot with zbarimg and must give the address.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { startServer, launch, outDir, holdUntilReady, sentCommands } from "../web/browser.mjs";
import { ADDR, OTHER, snapshot } from "./harness.mjs";

const OUT = outDir("walletpages");
const VIEW = { width: 1216, height: 638 };   // the page view of a 1280 x 800 window
const HASH = "0x7f3a" + "5c".repeat(30);
const NOW = Date.now();

let server, browser;
const pageErrors = [];

before(async () => {
  // The name the address reverses to, and the status route that a pending hash is followed through.
  server = await startServer({
    ["/qoxmail/api/hood/reverse/" + ADDR]: [200, { ok: true, name: "alice" }],
    ["/wallet/api/transaction/46630/" + HASH]: [200, { ok: true, tx_status: "pending" }]
  });
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

async function open(file, theme, { storage = {}, query = "" } = {}) {
  const page = await browser.ctx.newPage();
  await page.setViewportSize(VIEW);
  page.on("pageerror", (e) => pageErrors.push(file + ": " + e.message));
  await page.addInitScript(({ theme, storage }) => {
    try {
      localStorage.clear();
      localStorage.setItem("ombrix.theme", theme);
      for (const k in storage) localStorage.setItem(k, storage[k]);
    } catch (e) {}
    // What the shell's document script does on every built-in page, before the page's own scripts.
    const mark = () => document.documentElement && document.documentElement.setAttribute("data-theme", theme);
    if (!mark()) new MutationObserver((m, o) => { if (document.documentElement) { mark(); o.disconnect(); } })
      .observe(document, { childList: true });
  }, { theme, storage });
  await page.goto(server.origin + "/" + file + query);
  await page.waitForLoadState("load");
  return page;
}

async function push(page, obj) { await page.evaluate((o) => window.__setWallet(o), obj); }
async function shot(page, name) {
  await page.waitForTimeout(120);
  const file = path.join(OUT, name + ".png");
  await page.screenshot({ path: file });
  return file;
}
async function sent(page, cmd) { return (await page.evaluate(() => window.__sent)).filter((m) => m.cmd === cmd); }

function fullView() {
  const iso = (ms) => new Date(ms).toISOString();
  const s = snapshot({ tx: "", total_usd: "1260.07" });
  s.assets.splice(1, 0, { id: "qusd-loop", symbol: "QUSD", hint: "Corvex | supplied 4.50% APY | withdraw needs cash", amount: "100",
                          zero: false, dollar: true, token: "0x00000000000000000000000000000000000000d4", decimals: 18, locked: true });
  s.activity = [
    { tx: HASH, url: "https://explorer.testnet.example/tx/1", kind: "out", dir: "out", amount: "10", symbol: "QUSD", peer: OTHER, from: ADDR, to: OTHER, ts: iso(NOW - 30000) },
    { tx: HASH, url: "https://explorer.testnet.example/tx/1", kind: "in", dir: "in", amount: "3.25", symbol: "OMBRIX", peer: OTHER, from: OTHER, to: ADDR, ts: iso(NOW - 30000) },
    { tx: "0x02", url: "https://explorer.testnet.example/tx/2", kind: "in", dir: "in", amount: "25.5", symbol: "USDG", peer: OTHER, from: OTHER, to: ADDR, ts: iso(NOW - 2 * 3600000) },
    { tx: "0x03", url: "https://explorer.testnet.example/tx/3", kind: "mint", dir: "in", amount: "1200", symbol: "QUSD", peer: OTHER, from: OTHER, to: ADDR, ts: iso(NOW - 26 * 3600000) },
    { tx: "0x04", url: "https://explorer.testnet.example/tx/4", kind: "out", dir: "out", amount: "0.015", symbol: "ETH", peer: "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", from: ADDR, to: "", ts: iso(NOW - 3 * 86400000) },
    { tx: "0x05", url: "https://explorer.testnet.example/tx/5", kind: "burn", dir: "out", amount: "4", symbol: "OMBRIX", peer: OTHER, from: ADDR, to: OTHER, ts: iso(NOW - 9 * 86400000) },
    { tx: "0x06", url: "https://explorer.testnet.example/tx/6", kind: "in", dir: "in", amount: "0.5", symbol: "ETH", peer: OTHER, from: OTHER, to: ADDR, ts: iso(NOW - 12 * 86400000) }
  ];
  return s;
}

for (const theme of ["dark", "light"]) {
  test("wallet page and its sheets, " + theme, async () => {
    let page = await open("wallet.html", theme);
    await shot(page, `wallet-loading-${theme}`);
    assert.ok((await sent(page, "wallet")).length >= 1);
    await push(page, fullView());
    await page.waitForTimeout(200);
    await shot(page, `wallet-${theme}`);
    assert.equal(await page.textContent("#nameLine"), "alice.hood");

    await page.click("#actReceive");
    const qrFile = await shot(page, `receive-${theme}`);
    // The QR code as the screen shows it decodes to the address (light codes directly, the dark
    // theme's light-on-dark code after inverting).
    const box = await (await page.$("#rxQr")).boundingBox();
    const crop = path.join(OUT, `receive-qr-${theme}.png`);
    await page.screenshot({ path: crop, clip: { x: box.x - 12, y: box.y - 12, width: box.width + 24, height: box.height + 24 } });
    const pgm = crop.replace(/\.png$/, ".pgm");
    execFileSync("convert", [crop, "-colorspace", "Gray", ...(theme === "dark" ? ["-negate"] : []), "-bordercolor", theme === "dark" ? "black" : "white", "-border", "0", pgm]);
    const decoded = execFileSync("zbarimg", ["-q", "--raw", "--nodbus", pgm], { stdio: ["ignore", "pipe", "ignore"] }).toString().trim();
    fs.rmSync(pgm);
    assert.equal(decoded, ADDR);
    await page.keyboard.press("Escape");

    await page.click("#actSend");
    await page.click("#sdChoices .w-choice[data-id=usdg]");
    await page.fill("#sdAmt", "12.5");
    await page.fill("#sdTo", "bob.hood");
    assert.deepEqual((await sentCommands(page, "wallet-resolve")).map((m) => m.to), ["bob.hood"]);
    await push(page, { ok: true, resolved: OTHER, name: "bob.hood", address: ADDR });
    await shot(page, `send-${theme}`);
    await page.click("#sdReview");
    await push(page, { ok: true, resolved: OTHER, name: "bob.hood", address: ADDR, amount: "12.5 USDG",
                       recipient: OTHER + " (bob.hood)" });   // the wallet's reading of the send
    await page.waitForTimeout(100);
    await shot(page, `sign-review-${theme}`);
    const btn = await page.$(".ombrix-signsheet-confirm");
    const bb = await btn.boundingBox();
    await page.mouse.move(bb.x + 20, bb.y + bb.height / 2);
    await page.mouse.down();
    await page.mouse.move(bb.x + bb.width * 0.5, bb.y + bb.height / 2, { steps: 5 });
    await shot(page, `sign-sliding-${theme}`);
    await page.mouse.move(bb.x + bb.width - 10, bb.y + bb.height / 2, { steps: 5 });
    await page.mouse.up();
    assert.deepEqual((await sentCommands(page, "wallet-send")).map(({ document, ...m }) => m), [{ cmd: "wallet-send", asset: "usdg", to: "bob.hood", amt: "12.5", resolved: OTHER }]);
    await shot(page, `sign-wait-${theme}`);
    await push(page, Object.assign(fullView(), { tx: "0x" + "9e".repeat(32), tx_url: "ombrix://scan?q=0x" + "9e".repeat(32), tx_status: "confirmed" }));
    await shot(page, `sign-done-${theme}`);
    await page.click(".ombrix-signsheet-second");

    await page.evaluate(() => { window.ombrix.finishTx(false, { error: "Transaction 0x7f3a… is still pending. Check its receipt before sending again." }); });
    await shot(page, `sign-failed-${theme}`);
    await page.click(".ombrix-signsheet-second");
    await page.evaluate((h) => { window.ombrix.finishTx(false, { tx: h, tx_status: "pending" }); }, HASH);
    await shot(page, `sign-pending-${theme}`);
    await page.click(".ombrix-signsheet-second");

    await page.click("#tokList .w-row[data-id=qusd]");
    await shot(page, `token-${theme}`);
    await page.click("#tkMint");
    await page.fill("#mmAmt", "250");
    await shot(page, `mint-${theme}`);
    await page.keyboard.press("Escape");
    await page.click("#actMore");
    await shot(page, `activity-${theme}`);
    await page.keyboard.press("Escape");
    await page.click("#settingsBtn");
    await page.click("#stMainnet");
    await page.click("#stSeed");
    await page.click("#stSeed");
    await push(page, { seed: "ripple scissors kick mammal hire column oak again sun offer wealth tomorrow" });
    await shot(page, `settings-${theme}`);
    await page.close();

    page = await open("wallet.html", theme);
    await push(page, { ok: true, live: false, logged_in: false, has_key: false, has_pin: false, needs_pin: false, error: "", address: "",
                       chain_id: 46630, net: "testnet", rpc: "", explorer: "", faucet: "", addr_url: "", assets: [], activity: [],
                       total_usd: "0", need_eth: true, has_seed: false, nonce: 0, tx: "", tx_url: "" });
    await shot(page, `wallet-empty-${theme}`);
    await push(page, { ok: false, has_key: true, logged_in: false, assets: [], address: "",
                       error: "Wallet storage could not be opened. Restore access to the encrypted wallet; no new key was created." });
    await shot(page, `wallet-error-${theme}`);
    await page.close();
  });

  test("payment and card pages, " + theme, async () => {
    let page = await open("pay.html", theme, { query: "?to=" + OTHER + "&amt=2.5" });
    await shot(page, `pay-waiting-${theme}`);
    await push(page, snapshot({ need_eth: true }));
    await shot(page, `pay-${theme}`);
    await page.click("#payBtn");
    await push(page, { ok: true, resolved: OTHER, name: "", address: ADDR, amount: "2.5 QUSD", recipient: OTHER });
    await page.waitForTimeout(100);
    await shot(page, `pay-review-${theme}`);
    await holdUntilReady(page, ".ombrix-signsheet-confirm");
    assert.deepEqual((await sentCommands(page, "wallet-send")).map(({ document, ...m }) => m), [{ cmd: "wallet-send", asset: "qusd", to: OTHER, amt: "2.5" }]);
    await page.close();
    page = await open("pay.html", theme);
    await push(page, snapshot({ net: "mainnet", chain_id: 4663 }));
    await shot(page, `pay-mainnet-${theme}`);
    await page.close();
    page = await open("card.html", theme);
    await shot(page, `card-${theme}`);
    await page.close();
  });
}

test("no page error and nothing outside the loopback server was asked for", () => {
  assert.deepEqual(pageErrors, []);
  assert.deepEqual(browser.requests.filter((u) => !u.startsWith(server.origin) && !u.startsWith("data:")), []);
});
