// The charts page in jsdom against the loopback fake of its four services and the local tape:
// the board and its sources, the screener rotation, the bars and the chart, the listing sheet, the
// paper book and alerts.
import test, { afterEach } from "node:test";
import assert from "node:assert/strict";
import { openPage, settle, watchSheets } from "../web/harness.mjs";
import { startFake, fetchVia } from "./fake_services.mjs";

const USDG = "0x5fc5360d0400a0fd4f2af552add042d716f1d168";
const POOL = "0x" + "a1".repeat(20), TOKEN = "0x" + "b2".repeat(20);
const POOL2 = "0x" + "c3".repeat(20), TOKEN2 = "0x" + "d4".repeat(20);
const HOUR = 3600000;

async function until(cond, what, ms = 15000) {
  const end = Date.now() + ms;
  while (!cond()) {
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 5));
  }
}
function tapeBody(pairs) { return { ok: true, pairs }; }
function geckoOhlcv(n, px, stepS = 3600) {
  const t0 = Math.floor(Date.now() / 1000 / stepS) * stepS - n * stepS;
  return { data: { attributes: { ohlcv_list: Array.from({ length: n }, (_, i) => [t0 + i * stepS, px, px * 1.02, px * 0.98, px * (1 + i / 1000), 10]) } } };
}

// Pages and fakes a failing case left open: closed after it, so the run ends with its report.
const open = new Set();
afterEach(async () => {
  for (const p of open) { p.close(); await p.fake.close(); }
  open.clear();
});

// Opens the page against a fresh fake; `script` scripts it first. Date.now follows the page clock.
async function charts(script = () => {}, opts = {}) {
  const fake = await startFake();
  fake.on("/liq/api/tape", tapeBody([{ pool: POOL, token: TOKEN, sym: "FROG", quote: { address: USDG, symbol: "USDG" }, px: 2, vol: 5000,
                                       created: Date.now() - HOUR, dex: "house", mid_ok: true, pool_mid: 2 }]));
  script(fake);
  const p = await openPage("zezivudiz.html", Object.assign({}, opts, {
    modules: true,
    fetch: fetchVia(fake),
    before(w) {
      const t0 = Date.now();
      w.Date.now = () => t0 + w.performance.now();
      if (opts.before) opts.before(w);
    }
  }));
  p.went = () => p.sent.filter((m) => m.cmd === "go").map((m) => m.url);
  p.fake = fake;
  p.S = p.modules["/zezivudiz/state.mjs"].S;
  p.rows = () => p.$$("#rows .prow").map((r) => r.querySelector(".sym").firstChild.textContent);
  open.add(p);
  p.done = async () => {
    await until(() => fake.pending === 0, "requests to settle");
    open.delete(p);
    p.close();
    await fake.close();
  };
  await until(() => p.S.ready, "boot");
  await p.S.ready;
  return p;
}

test("board: the tape and the screeners fill the list; outside text stays text and bad links open nothing", async () => {
  const p = await charts((f) => {
    f.on("/paprika/networks/robinhood/pools/search", { results: [
      { chain: "robinhood", id: POOL2, tokens: [{ id: USDG, symbol: "USDG" }, { id: TOKEN2, symbol: "TOAD", name: "\"><script>window.__pwned=1</script>" }],
        price_usd: 0.5, volume_usd_24h: 900 },
      { chain: "ethereum", id: "0x" + "ee".repeat(20), tokens: [{ id: "0x1", symbol: "ETHX" }, { id: USDG }] }] });
    f.on("/gecko/networks/robinhood/trending_pools", { data: [
      { attributes: { name: "FROG / WETH", address: "0x" + "99".repeat(20), base_token_price_usd: "2.1" },
        relationships: { base_token: { data: { id: "robinhood_" + TOKEN } } } }] });
    f.on("/dex/token-profiles/latest/v1", [{ chainId: "robinhood", tokenAddress: TOKEN2, description: "<img src=x onerror=alert(1)>",
                                              links: [{ label: "Site", url: "javascript:alert(1)" }, { type: "x", url: "ombrix://wallet" }] }]);
    f.on("/dex/tokens/v1/robinhood/" + TOKEN2, [{ chainId: "robinhood", pairAddress: POOL2, baseToken: { address: TOKEN2, symbol: "TOAD" },
                                                  quoteToken: { address: USDG, symbol: "USDG" }, liquidity: { usd: 5 }, url: "javascript:alert(2)" }]);
  });
  assert.deepEqual(p.rows().sort(), ["FROG", "TOAD"]);
  const toad = p.S.board.find((x) => x.token === TOKEN2);
  assert.deepEqual([toad.pool, toad.sym, toad.quote_sym], [POOL2, "TOAD", "USDG"], "USDG / token shows as token / USDG");
  const frog = p.S.board.find((x) => x.token === TOKEN);
  assert.equal(frog.pool, POOL, "a screener row keeps the pair's pool");
  assert.equal(p.S.pair.pool, POOL, "the house pair with a mid price is chosen");
  p.click(`#rows [data-pool="${POOL2}"]`);
  p.click('#railTabs [data-rail="pair"]');
  assert.equal(p.window.__pwned, undefined);
  assert.equal(p.$("#pane-pair .bio").textContent, "<img src=x onerror=alert(1)>");
  assert.equal(p.$$("#pane-pair img").length, 0);
  assert.equal(p.$$("#pane-pair [data-link]").length, 0, "no button for non-http links");
  assert.equal(p.$$("#pane-pair button").filter((b) => b.textContent === "DexScreener").length, 0);
  assert.equal(p.$("#pane-pair .stats").textContent.includes("<script>"), false);
  p.click(`#rows [data-pool="${POOL2}"] .sym`);
  assert.ok(p.went().every((u) => !/javascript:|ombrix:\/\/wallet/.test(u)), p.went().join(","));
  await p.done();
});

test("board: an empty board says the market-data services cannot be reached only when each one failed", async () => {
  const cases = [
    ["every source refuses", (f) => { for (const pre of ["/gecko", "/paprika", "/dex"]) f.onPrefix(pre, { error: "down" }, 503); },
     "The market-data services cannot be reached: no pairs to show until they answer."],
    ["one source answers nothing", (f) => { f.onPrefix("/gecko", "<html>", 200); f.onPrefix("/dex", [], 200);
                                            f.onPrefix("/paprika", { results: [] }, 200); },
     "No pairs in this cut."],
  ];
  for (const [name, script, want] of cases) {
    const p = await charts((f) => { f.on("/liq/api/tape", tapeBody([])); script(f); });
    await until(() => p.S.loaded, "the first load");
    assert.equal(p.$("#rows .empty-note").textContent, want, name);
    await p.done();
  }
});

test("rotation: a 12 s tick makes at most one screener request; a source answering 429 is skipped", async () => {
  const p = await charts((f) => { f.on("/gecko/networks/robinhood/trending_pools", { errors: ["slow down"] }, 429); });
  const feed = (j) => /^\/(gecko|paprika|dex)\//.test(j) && !/ohlcv|trades|tokens\/|\/tokens\/v1\//.test(j);
  let seen = p.fake.journal.length;
  for (let i = 0; i < 8; i++) {
    const tapes = p.fake.count("/liq/api/tape");
    p.clock.tick(12000);
    await until(() => p.fake.count("/liq/api/tape") > tapes && p.fake.pending === 0, "tape " + i);
    const fresh = p.fake.journal.slice(seen);
    seen = p.fake.journal.length;
    assert.ok(fresh.filter(feed).length <= 1, "tick " + i + ": " + fresh.filter(feed).join(" "));
    // The 429 at the board load paused GeckoTerminal for 24 s: nothing goes to it on the first tick.
    if (i === 0) assert.deepEqual(fresh.filter((j) => j.startsWith("/gecko/")), []);
  }
  await p.done();
});

test("rotation: a source that keeps answering 429 pauses for 24, 48, 96 and then 180 s", async () => {
  const p = await charts((f) => { f.onPrefix("/gecko/", { errors: ["slow down"] }, 429); });
  const asked = [p.clock.now];  // the board load asked GeckoTerminal first
  let seen = p.fake.count("/gecko/");
  assert.ok(seen > 0, "the board load asks GeckoTerminal");
  while (p.clock.now - asked[0] < 400000) {
    const tapes = p.fake.count("/liq/api/tape");
    p.clock.tick(12000);
    await until(() => p.fake.count("/liq/api/tape") > tapes && p.fake.pending === 0, "tape");
    const n = p.fake.count("/gecko/");
    if (n > seen) asked.push(p.clock.now);
    seen = n;
  }
  const gaps = asked.slice(1).map((t, i) => t - asked[i]);
  const floors = [24000, 48000, 96000, 180000];
  assert.ok(gaps.length >= 3, "asked again after each pause: " + gaps.join(", "));
  gaps.forEach((g, i) => assert.ok(g >= floors[Math.min(i, 3)], "pause " + (i + 1) + " was " + g + " ms (" + gaps.join(", ") + ")"));
  await p.done();
});

test("bars: a chosen pair draws gecko bars, a frame shown within 90 s makes no request, no tape means no bars", async () => {
  const p = await charts((f) => {
    f.on("/gecko/networks/robinhood/pools/" + POOL + "/ohlcv/hour", geckoOhlcv(48, 2));
    f.on("/gecko/networks/robinhood/pools/" + POOL + "/ohlcv/minute", geckoOhlcv(30, 2, 60));
    f.on("/liq/api/trades/" + POOL2, { trades: [{ time: Math.floor(Date.now() / 1000), px: 1, vol: 3, buy: true, tx: "0x" + "ab".repeat(32) }] });
    f.on("/liq/api/tape", tapeBody([{ pool: POOL, token: TOKEN, sym: "FROG", px: 2, dex: "house", mid_ok: true, pool_mid: 2 },
                                    { pool: POOL2, token: TOKEN2, sym: "EMPTY", px: 1 }]));
  });
  // The first drawing found both bar sources cooling down after the board load, and the prefetch of
  // 1-minute bars took GeckoTerminal's next turn; a later tick asks again.
  await until(() => {
    if (p.S.chart && p.S.chart.bars.length === 48) return true;
    if (p.fake.pending === 0) p.clock.tick(12000);
    return false;
  }, "hour bars on the chart");
  assert.equal(p.$("#note").textContent, "");
  // 4h is grouped from the cached hourly bars without a request.
  const n = p.fake.journal.length;
  p.click('#frames [data-id="240"]');
  await until(() => p.S.chart.bars.length > 0 && p.S.chart.bars.length < 48, "4h bars");
  assert.ok(p.S.chart.bars.every((b) => b.time % (4 * HOUR) === 0));
  p.click('#frames [data-id="60"]');
  await until(() => p.fake.pending === 0, "requests to settle");
  assert.equal(p.fake.journal.slice(n).filter((j) => j.includes("ohlcv")).length, 0, "no bar request within 90 s");
  // A pool with one local trade and no outside bars: no bars, the empty note.
  p.click(`#rows [data-pool="${POOL2}"]`);
  await until(() => p.$("#note").textContent !== "", "note");
  assert.equal(p.$("#note").textContent, "No tape and no print for this pool.");
  assert.equal(p.S.chart.bars.length, 0);
  assert.equal(p.$("#live").classList.contains("on"), false);
  await p.done();
});

const BOARD = "0x" + "e5".repeat(20);
function quz(over = {}) {
  return Object.assign({ live: true, need_deploy: false, need_market: false, address: "0xme", board: BOARD, explorer: "https://scan.example/tx/", tx: "",
                         tx_url: "", chain_id: 46630, net: "testnet", qusd: "1000", pot: "300", top: "100", quote_first: "50",
                         listings: [], by_token: {} }, over);
}

test("bars: a CEX major draws the exchange's klines for the chosen frame", async () => {
  const t0 = Math.floor(Date.now() / HOUR) * HOUR - 30 * HOUR;
  const klines = Array.from({ length: 30 }, (_, i) => [t0 + i * HOUR, "3000.5", "3010", "2990", String(3000 + i), "12.5", t0 + (i + 1) * HOUR - 1]);
  const p = await charts((f) => {
    f.on("/binance/api/v3/klines", klines);
    f.on("/binance/api/v3/ticker/24hr", { lastPrice: "3029", priceChangePercent: "1.2", quoteVolume: "1000000" });
  });
  p.click('#frames [data-id="60"]');
  p.click('#tabs [data-tab="cex"]');
  await until(() => p.S.chart && p.S.chart.bars.length === 30, "klines on the chart");
  assert.equal(p.S.pair.source, "binance");
  const asked = p.fake.journal.filter((j) => j.startsWith("/binance/api/v3/klines"));
  assert.ok(asked.length >= 1);
  assert.match(asked.at(-1), /[?&]symbol=[A-Z0-9]+USDT(&|$)/);
  assert.match(asked.at(-1), /[?&]interval=1h(&|$)/);
  assert.equal(p.S.chart.bars.at(-1).close, 3029);
  assert.equal(p.S.chart.bars[0].time, t0);
  await p.done();
});

test("listing sheet: the quote, what is sent, and errors of other operations", async () => {
  const p = await charts();
  const O = p.window.ombrix;
  const rec = watchSheets(p);
  const type = (id, v) => { const e = p.$(id); e.value = v; e.dispatchEvent(new p.window.Event("input", { bubbles: true })); };
  p.window.__setQuzList(quz({ by_token: { [TOKEN]: { mine: true, paid: "60", rank: 2, twitter: "@frog" } } }));
  p.take();
  p.click("#listBtn");
  assert.deepEqual(p.take(), [{ cmd: "quzlist" }]);
  assert.equal(p.$("#lToken").value, TOKEN);
  assert.equal(p.$("#lX").value, "@frog");
  type("#lAmt", "65");
  assert.equal(p.$("#lQuote").textContent, "Raise at least 10 $QUSD.");
  assert.equal(p.$("#lPay").disabled, true);
  // A token or pool that is not one address opens no sheet.
  type("#lToken", TOKEN2.slice(0, 40)); type("#lPool", POOL2); type("#lAmt", "75");
  p.click("#lPay");
  await settle();
  assert.equal(p.$("#lErr").textContent, "bad 0x address");
  assert.deepEqual(rec.begun, []);
  // A list whose contract the economy has not reported opens no sheet.
  p.window.__setQuzList(quz({ board: "", by_token: { [TOKEN]: { mine: true, paid: "60", rank: 2, twitter: "@frog" } } }));
  type("#lToken", TOKEN2); type("#lPool", POOL2); type("#lAmt", "75");
  p.click("#lPay");
  await settle();
  assert.equal(p.$("#lErr").textContent, "The list is not open on this network yet.");
  assert.deepEqual(rec.begun, []);
  p.window.__setQuzList(quz({ by_token: { [TOKEN]: { mine: true, paid: "60", rank: 2, twitter: "@frog" } } }));
  // Another token: 75.9 goes as "75", the handle without "@".
  type("#lToken", TOKEN2); type("#lPool", POOL2); type("#lX", "@name"); type("#lAmt", "75.9");
  assert.equal(p.$("#lQuote").textContent, "Pay 75 $QUSD.");
  p.click("#lPay");
  await until(() => p.sent.length > 0, "pay");
  const [msg] = p.take();
  assert.equal(msg.cmd, "quzlist-pay");
  assert.equal(msg.amt, "75");
  assert.equal(JSON.parse(msg.meta).x, "name");
  assert.deepEqual(rec.begun, [{ title: "List on Zezivudiz", kicker: "This device signs",
    lede: "Pay $QUSD on this device. Profile rides with the tx. Hash or it failed.",
    rows: [["Network", "Robinhood Chain Testnet 46630"], ["From", "0xme"], ["List", O.canonicalAddress(BOARD)],
           ["Token", "0xd4d4d4D4D4d4d4d4d4D4d4D4d4d4d4d4d4d4D4d4"],
           ["Pool", "0xc3c3c3c3c3c3c3c3c3C3C3c3C3C3C3c3C3C3c3c3"], ["Ticker", p.$("#lSym").value || "—"], ["Website", "—"], ["Amount", "75 QUSD"]],
    confirmLabel: "Sign and list" }]);
  p.window.__econErr("loop", "nope");
  assert.equal(p.$("#lErr").textContent, "");
  assert.equal(rec.finished.length, 0);
  p.window.__econErr("quzlist", "Not enough QUSD");
  await settle();
  assert.equal(p.$("#lErr").textContent, "Not enough QUSD");
  assert.deepEqual(rec.finished, [{ title: "Not listed", error: "Not enough QUSD", button: "Done" }]);
  // A later state with a new hash ends a pending signing as done.
  O.pendingTx = { title: "x" };
  p.window.__setQuzList(quz({ tx: "0xfeed", tx_url: "https://scan.example/tx/0xfeed", by_token: { [TOKEN2]: { mine: true, paid: "75", rank: 1 } } }));
  await settle();
  assert.deepEqual(rec.finished[1], { title: "Pending confirmation", error: "", button: "Open explorer", tx: "0xfeed" });
  p.take();
  p.click(".ombrix-signsheet-confirm");
  assert.deepEqual(p.went(), ["https://scan.example/tx/0xfeed"]);
  assert.equal(p.S.board.find((x) => x.token === TOKEN).listed, false, "marks follow the latest state");
  await p.done();
});

test("paper and alerts: long 500 at 2, close at 2.2; refill; an alert fires once", async () => {
  const p = await charts();
  p.click('#railTabs [data-rail="paper"]');
  p.click("#longBtn");
  assert.equal(p.$("#flash").textContent, "Long FROG @ 2.0000");
  assert.equal(p.$("#pCash").textContent, "$9.5k");
  assert.equal(p.$("#longBtn").textContent, "Add long");
  assert.ok(p.$('#railTabs [data-rail="paper"]').classList.contains("mark"));
  p.S.pair.px = 2.2;
  p.click("#closeBtn");
  assert.ok(Math.abs(p.S.paper.cash - 10050) < 1e-9);
  assert.equal(p.$("#slipBack").classList.contains("hidden"), false);
  assert.match(p.$("#slipHead").textContent, /FROG · LONG \+10\.00%/);
  const stored = JSON.parse(p.window.localStorage.getItem("ombrix.zezivudiz.paper"));
  assert.equal(stored.book.length, 1);
  p.S.paper.cash = 8000;
  p.click("#refillBtn");
  assert.equal(p.S.paper.resets.at(-1).injected, 2000);
  // Alerts.
  p.click('#railTabs [data-rail="pair"]');
  p.$("#aPx").value = "1.5";
  p.click([...p.$$("#pane-pair button")].find((b) => b.textContent === "Below"));
  assert.equal(p.S.alerts.length, 1);
  p.S.pair.px = 1.6; p.clock.tick(1000);
  assert.equal(p.S.alerts.length, 1);
  p.S.pair.px = 1.5; p.clock.tick(1000);
  assert.equal(p.S.alerts.length, 0);
  assert.equal(p.$("#flash").textContent, "FROG ≤ 1.5000 · last 1.5000");
  p.S.pair.px = 1.4; p.clock.tick(1000);
  assert.equal(p.$("#flash").textContent, "FROG ≤ 1.5000 · last 1.5000");
  assert.deepEqual(JSON.parse(p.window.localStorage.getItem("ombrix.zezivudiz.alerts")), []);
  await p.done();
});

test("start: a stored tab listed opens on New; stale cache entries are not restored", async () => {
  const old = Date.now() - 25 * HOUR;
  const bars = [[Date.now() - 2 * HOUR, 1, 1, 1, 1, 1], [Date.now() - HOUR, 1, 1, 1, 1, 1]];
  const p = await charts(() => {}, { storage: {
    "ombrix.zezivudiz.pref": JSON.stringify({ tab: "listed", tf: "240", rail: "bogus", pool: "binance:ETHUSDT" }),
    "ombrix.zezivudiz.bars.v1": JSON.stringify({ [POOL + "|60"]: { bars, source: "gecko", at: old }, [POOL + "|D"]: { bars, source: "gecko", at: Date.now() } }),
    "ombrix.zezivudiz.inds": "{broken"
  } });
  assert.equal(p.S.tab, "new");
  assert.equal(p.S.pref.rail, "txns");
  assert.equal(p.S.pair.pool, POOL);
  assert.ok(!p.S.cache[POOL + "|60"] || p.S.cache[POOL + "|60"].at > old);
  assert.ok(p.S.cache[POOL + "|D"]);
  assert.ok(p.S.inds.ma21);
  await p.done();
});

// A 2D context for the 1200×675 share cards that records every text drawn with its colour, the
// data address handed out, and the file name of each download the page starts. Other canvases
// (the chart's) get none, as in the other cases.
function recordCards(cards) {
  return (w) => {
    const getContext = w.HTMLCanvasElement.prototype.getContext;
    w.HTMLCanvasElement.prototype.getContext = function (kind) {
      if (this.width !== 1200 || this.height !== 675) return getContext.call(this, kind);
      const grad = { addColorStop() {} };
      const g = { texts: [], fillStyle: "", font: "", textAlign: "start",
                  createLinearGradient: () => grad, createRadialGradient: () => grad, fillRect() {},
                  fillText(t, x, y) { g.texts.push([t, g.fillStyle]); } };
      cards.push(g);
      return g;
    };
    w.HTMLCanvasElement.prototype.toDataURL = () => "data:image/png;base64,Q0FSRA==";
    w.addEventListener("click", (e) => {
      const a = e.target.closest && e.target.closest("a[download]");
      if (a) { e.preventDefault(); cards.at(-1).file = a.download; cards.at(-1).href = a.href; }
    }, true);
  };
}

test("cards: what the pair and paper cards draw for each row shape; outside text is drawn as text and never names the file", async () => {
  const cards = [];
  const EVIL = "\"><script>window.__pwned=1</script>/../x";
  const p = await charts((f) => {
    f.on("/liq/api/tape", tapeBody([
      { pool: POOL, token: TOKEN, sym: "FROG", quote: { address: USDG, symbol: "USDG" }, px: 2, vol: 5000, liq: 40000, mcap: 2e6, chg: -3.5,
        created: Date.now() - 2 * HOUR, dex: "house", mid_ok: true, pool_mid: 2 },
      { pool: POOL2, token: TOKEN2, sym: EVIL, px: 0.5 }]));
  }, { before: recordCards(cards) });
  const share = () => { p.click("#shareBtn"); return cards.at(-1); };
  const lime = "#c0f800", red = "#e50914";

  // The tape's pair: its age, symbol, change in red, figures and pool; the file after the symbol.
  let c = share();
  assert.deepEqual(c.texts.map((t) => t[0]), ["ZEZIVUDIZ", "ROBINHOOD CHAIN  ·  2.0h", "FROG", "−3.50%",
                                             "px $2.00   liq $40.0k   vol $5.0k", "mcap $2.00M", POOL, "ombrix"]);
  assert.equal(c.texts[3][1], red);
  assert.deepEqual([c.file, c.href], ["frog-rhc.png", "data:image/png;base64,Q0FSRA=="]);

  // A row with no age, no change and no figures, and markup in its symbol: drawn as it is, the
  // file name made of its letters only, nothing added to the page.
  p.click(`#rows [data-pool="${POOL2}"]`);
  const before = p.$$("body *").length;
  c = share();
  assert.deepEqual(c.texts.slice(1, 6).map((t) => t[0]), ["ROBINHOOD CHAIN  ·  —", EVIL, "+0.00%", "px $0.5   liq $0.00   vol $0.00", "mcap $0.00"]);
  assert.equal(c.texts[3][1], lime);
  assert.equal(c.file, "script-window-pwned-1-script-x-rhc.png");
  assert.equal(p.$$("body *").length, before);
  assert.equal(p.window.__pwned, undefined);

  // A CEX major has no pool: no card, a note.
  const n = cards.length;
  p.click('#tabs [data-tab="cex"]');
  p.click("#shareBtn");
  assert.equal(cards.length, n);
  assert.equal(p.$("#flash").textContent, "Pick an RHC pair.");

  // The paper slip's card: a winning long in lime, a losing short in red, with the running book.
  p.click('#tabs [data-tab="new"]');
  p.click(`#rows [data-pool="${POOL}"]`);
  p.click('#railTabs [data-rail="paper"]');
  for (const [side, out, big, colour, book] of [["long", 2.2, "+10.00%", lime, "+$50.00"], ["short", 2.2, "−10.00%", red, "+$0.00"]]) {
    p.S.pair.px = 2;
    p.click(side === "long" ? "#longBtn" : "#shortBtn");
    p.S.pair.px = out;
    p.click("#closeBtn");
    p.click("#slipSave");
    c = cards.at(-1);
    assert.deepEqual(c.texts.map((t) => t[0]), ["ZEZIVUDIZ", "PAPER  ·  ROBINHOOD CHAIN", "FROG " + side.toUpperCase(), big,
                                               "in 2.0000   out 2.2000", "Not a fill. Local paper only.  Book " + book, "ombrix"], side);
    assert.equal(c.texts[3][1], colour, side);
    assert.equal(c.file, "frog-zezivudiz.png");
  }
  await p.done();
});

test("listing sheet: the signing sheet lists what is signed, the deploy sheet where and from whom", async () => {
  const p = await charts();
  const shown = () => p.$$(".ombrix-signsheet-row").map((r) => [r.querySelector(".k").textContent, r.querySelector(".v").textContent]);
  p.window.__setQuzList(quz({ live: false, need_deploy: true }));
  p.click("#listBtn");
  p.click("#lDeploy");
  assert.deepEqual(shown(), [["Network", "Robinhood Chain Testnet 46630"], ["From", "0xme"]]);
  p.click(".ombrix-signsheet-second");
  p.window.__setQuzList(quz());
  const type = (id, v) => { const e = p.$(id); e.value = v; e.dispatchEvent(new p.window.Event("input", { bubbles: true })); };
  type("#lWeb", "https://frog.example"); type("#lAmt", "60");
  p.click("#lPay");
  assert.equal(p.$(".ombrix-signsheet-title").textContent, "List on Zezivudiz");
  assert.deepEqual(shown(), [["Network", "Robinhood Chain Testnet 46630"], ["From", "0xme"], ["List", p.window.ombrix.canonicalAddress(BOARD)],
                             ["Token", "0xb2b2b2b2b2B2b2B2B2b2b2B2B2b2B2B2b2b2b2b2"],
                             ["Pool", "0xA1A1a1a1A1A1A1A1A1a1a1a1a1a1A1A1a1A1a1a1"], ["Ticker", "FROG"], ["Website", "https://frog.example"], ["Amount", "60 QUSD"]]);
  await p.done();
});
