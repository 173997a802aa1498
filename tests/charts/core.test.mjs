// The charts page's pure parts under node: bars, source gates, rows and merging, the paper book,
// alerts, the nine indicators (against plain reference formulas written here) and the listing quote.
import test from "node:test";
import assert from "node:assert/strict";
import * as Z from "../../web/zezivudiz/core.mjs";

const MIN = 60000, DAY = 86400000;
function walk(n, start = 0, step = MIN, seed = 7) {
  let x = seed, px = 2;
  const out = [];
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) % 2147483648;
    const r = x / 2147483648 - 0.5;
    const open = px, close = Math.max(0.01, px * (1 + r * 0.04));
    out.push({ time: start + i * step, open, high: Math.max(open, close) * 1.01, low: Math.min(open, close) * 0.99, close,
               volume: 10 + (x % 100) });
    px = close;
  }
  return out;
}

test("bars: grouping, trades, frames and the DexPaprika rescale", () => {
  const ones = walk(30, 7 * MIN);
  const five = Z.groupBars(ones, 5 * MIN);
  assert.equal(five.length, 7);                       // 7..36 min: buckets 5,10,...,35
  assert.equal(five[0].time, 5 * MIN);
  assert.equal(five[0].open, ones[0].open);
  assert.equal(five[1].close, ones[7].close);
  assert.equal(five[1].high, Math.max(...ones.slice(3, 8).map((b) => b.high)));
  assert.equal(five[1].volume, ones.slice(3, 8).reduce((s, b) => s + b.volume, 0));
  // Weekly buckets from 1970 (a Thursday), not from a Monday nor the first bar.
  const days = walk(20, 3 * DAY, DAY);
  const weeks = Z.groupBars(days.slice().reverse(), 7 * DAY);
  assert.deepEqual(weeks.map((b) => b.time / DAY), [0, 7, 14, 21]);
  assert.equal(weeks[0].open, days[0].open);
  assert.equal(weeks[0].close, days[3].close);
  // Trades: first/last in time order, dropped without time or price.
  const bars = Z.tradesToBars([{ time: 31000, price: 3, volume: 1 }, { time: 30500, price: 2, volume: 2 },
    { time: 59000, price: 5, volume: 1 }, { time: 0, price: 9 }, { time: 40000, price: 0 }], 30000);
  assert.deepEqual(bars, [{ time: 30000, open: 2, high: 5, low: 2, close: 5, volume: 4 }]);
  for (const [alias, id] of [["1m", "1"], ["60m", "60"], ["1440", "D"], ["1mo", "M"], ["1W", "W"], ["bogus", "60"], [undefined, "60"]])
    assert.equal(Z.frameOf(alias).id, id, String(alias));
  const p = [{ time: 1, open: 1, high: 1.2, low: 0.9, close: 1, volume: 5 }];
  assert.equal(Z.rescalePaprika(p, 1.019), p);
  assert.deepEqual(Z.rescalePaprika(p, 2), [{ time: 1, open: 2, high: 2.4, low: 1.8, close: 2, volume: 5 }]);
  // GeckoTerminal trade price: nearer side, else by kind, else the smaller.
  const g = [[{ price_from_in_usd: "1.9", price_to_in_usd: "1" }, 2, 1.9], [{ price_from_in_usd: 1, price_to_in_usd: 3, kind: "buy" }, 0, 3],
             [{ price_from_in_usd: 1, price_to_in_usd: 3, kind: "sell" }, 0, 1], [{ price_from_in_usd: 4, price_to_in_usd: 3 }, 0, 3]];
  for (const [a, px, want] of g) assert.equal(Z.geckoTradePrice(a, px), want);
  assert.equal(Z.realBars({ bars: walk(2), source: "print" }), false);
  assert.equal(Z.realBars({ bars: walk(1), source: "gecko" }), false);
  assert.equal(Z.realBars({ bars: walk(2), source: "prints" }), true);
});

test("source gates: 429 backs off to 96 s after three, never past 180 s; another answer resets", () => {
  let now = 0;
  const g = Z.makeGates(() => now);
  const pauses = [];
  for (let i = 0; i < 6; i++) { g.note("gecko", 429); pauses.push(g.state.gecko.until - now); }
  assert.deepEqual(pauses, [24000, 48000, 96000, 180000, 180000, 180000]);
  g.note("gecko", 402);
  assert.equal(g.state.gecko.until, 180000);
  g.note("gecko", 200, Z.GAPS.geckoList);
  assert.deepEqual(g.state.gecko, { until: 12000, fails: 0 });
  g.note("gecko", 0, Z.GAPS.geckoBars);               // network failure resets too
  g.note("gecko", 429);
  assert.equal(g.state.gecko.until, 24000);
  now = 23999; assert.equal(g.ready("gecko"), false);
  now = 24000; assert.equal(g.ready("gecko"), true);
});

test("feed rotation: a cooling source is skipped in the same tick and still advances", () => {
  let now = 0;
  const g = Z.makeGates(() => now);
  const rot = { i: 0, stock: 0 };
  g.note("gecko", 429);
  assert.equal(Z.nextFeed(rot, g).id, "paprikaVol");
  assert.equal(rot.i, 2);
  assert.equal(Z.nextFeed(rot, g).id, "dex");
  assert.equal(Z.nextFeed(rot, g).id, "paprikaNew");  // geckoNew skipped
  g.note("paprika", 429); g.note("dex", 429);
  assert.equal(Z.nextFeed(rot, g), null);
  now = 60000;
  const stocks = [];
  for (let i = 0; i < 16; i++) { const f = Z.nextFeed(rot, g); if (f.query) stocks.push(f.query); }
  assert.deepEqual(stocks, ["NVDA", "AAPL"]);
});

test("rows: chains, swapped cash tokens, kinds, prices and unsafe links", () => {
  const USDG = "0x5fc5360d0400a0fd4f2af552add042d716f1d168";
  const pp = Z.paprikaRow({ chain: "robinhood", id: "0xPOOL", tokens: [{ id: USDG, name: "Global Dollar" }, { id: "0xTOK", symbol: "FROG", name: "Frog", fdv: 9 }],
                            price_usd: 0.5, volume_usd_24h: 10, transactions_24h: 3 });
  assert.deepEqual([pp.pool, pp.token, pp.quote, pp.sym, pp.quote_sym, pp.mcap, pp.txns], ["0xpool", "0xtok", USDG, "FROG", "USDG", 9, 3]);
  assert.equal(Z.paprikaRow({ chain: "ethereum", id: "0x1", tokens: [{ id: "a" }, { id: "b" }] }), null);
  assert.equal(Z.dexPair({ chainId: "base", pairAddress: "0x1" }), null);
  const d = Z.dexPair({ chainId: "Robinhood", pairAddress: "0xAB", baseToken: { address: "0xT", symbol: "NVDA", name: "x" }, quoteToken: {},
                        url: "javascript:alert(1)", info: { imageUrl: "ombrix://wallet", websites: [{ url: "https://a.example" }, { url: "javascript:x" }],
                        socials: [{ type: "twitter", url: "https://x.com/a" }] } });
  assert.deepEqual([d.pool, d.kind, d.dx, d.icon, d.dex], ["0xab", "stock", "", "", "uniswap"]);
  assert.deepEqual(d.links, [{ label: "Website", url: "https://a.example" }, { label: "twitter", url: "https://x.com/a" }]);
  const cases = [
    [{ pool: "0xA", mid_ok: true, pool_mid: 0, px: 5 }, 0], [{ pool: "0xA", pool_mid: 3, px: 5 }, 3],
    [{ pool: "0xA", px: 5 }, 5], [{ address: "0xA", base: { price_usd: "7", symbol: "Q" } }, 7]];
  for (const [r, px] of cases) assert.equal(Z.tapeRow(r).px, px, JSON.stringify(r));
  for (const [sym, name, k, want] of [["WETH", "", "", "cash"], ["X", "", "stable", "cash"], ["ZZ", "Tesla tokenized", "", "stock"],
                                      ["V", "", "", "stock"], ["PEPE", "", "", "meme"]]) assert.equal(Z.kindOf(sym, name, k), want);
  const gr = Z.geckoRow({ attributes: { name: "FROG / WETH 0.3%", address: "0xP", token_price_usd: "2" }, relationships: { base_token: { data: { id: "robinhood_0xt" } } } });
  assert.deepEqual([gr.sym, gr.quote_sym, gr.token, gr.px], ["FROG", "WETH", "0xt", 2]);
  assert.equal(Z.pickProfiles([{ chainId: "base", tokenAddress: "a" }, { chainId: "robinhood", tokenAddress: "B", icon: 1 }, { chainId: "robinhood", tokenAddress: "b" }]).length, 1);
});

test("merging: by pool keeps holders; a screener row keeps the pair's pool and icon", () => {
  const a = Object.assign(Z.blankPair(), { pool: "0xp1", token: "0xt", sym: "A", holders: 40, icon: "https://i.example/a.png", px: 1 });
  const board = [a];
  Z.mergeByPool(board, [Object.assign(Z.blankPair(), { pool: "0xp1", token: "0xt", px: 2 }), Object.assign(Z.blankPair(), { pool: "0xp2", token: "0xu" })]);
  assert.deepEqual(board.map((p) => [p.pool, p.px, p.holders]), [["0xp1", 2, 40], ["0xp2", 0, 0]]);
  board[0].icon = "https://i.example/a.png";
  Z.mergeByToken(board, [Object.assign(Z.blankPair(), { pool: "0xother", token: "0xt", px: 3, sym: "A2" })]);
  assert.deepEqual(board.map((p) => [p.pool, p.px, p.holders, p.icon]), [["0xp1", 3, 40, "https://i.example/a.png"], ["0xp2", 0, 0, ""]]);
  Z.mergeByToken(board, [Object.assign(Z.blankPair(), { pool: "0xp3", token: "0xnew" })]);
  assert.equal(board.length, 3);
});

test("paper book: open, add, close, flip, stops, refill and figures", () => {
  const pair = { pool: "0xp", sym: "FROG" };
  const b = Z.newBook();
  assert.equal(Z.orderPaper(b, "long", 500, 2, null, 0, 0, 1).flash, "Pick a pair first.");
  assert.equal(Z.orderPaper(b, "long", 500, 0, pair, 0, 0, 1).flash, "No print yet — wait for a mark.");
  assert.equal(Z.orderPaper(b, "long", 500, 2, pair, 0, 0, 1).flash, "Long FROG @ 2.0000");
  assert.deepEqual([b.pos.qty, b.cash], [250, 9500]);
  const c = Z.closePaper(b, 2.2, 1001);
  assert.ok(Math.abs(c.ticket.pnl - 50) < 1e-9 && Math.abs(c.ticket.ret - 0.1) < 1e-9);
  assert.ok(Math.abs(b.cash - 10050) < 1e-9);
  assert.equal(Z.closePaper(b, 2, 1).flash, "Flat.");
  // Add to a long.
  Z.orderPaper(b, "long", 500, 2, pair, 0, 0, 2);
  assert.match(Z.orderPaper(b, "long", 500, 2.5, pair, 3, 0, 3).flash, /^Added \$500\.00 FROG @ 2\.5000 · avg 2\.222/);
  assert.deepEqual([b.pos.cost, b.pos.qty, b.pos.tp], [1000, 450, 3]);
  assert.equal(Z.orderPaper(b, "long", 500, 2, { pool: "0xq", sym: "TOAD" }, 0, 0, 4).flash, "Already long FROG. Close it before opening TOAD.");
  assert.equal(Z.stopHit(b.pos, 2.99), "");
  assert.equal(Z.stopHit(b.pos, 3.0), "TP");
  // A short flipped by a long: the short closes at a loss, then the long opens.
  Z.closePaper(b, 3, 5);
  Z.orderPaper(b, "short", 1000, 2, pair, 0, 0, 6);
  const flip = Z.orderPaper(b, "long", 99999, 2.5, pair, 0, 0, 7);
  assert.ok(flip.closed.ticket.pnl < 0);
  assert.equal(b.pos.side, "long");
  assert.ok(Math.abs(b.cash) < 1e-9, "size capped at the cash");
  assert.equal(Z.orderPaper(b, "long", 500, 2.5, pair, 0, 0, 8).flash, "Not enough cash.");
  for (const [side, tp, sl, mark, want] of [["short", 1, 3, 1, "TP"], ["short", 1, 3, 3, "SL"], ["long", 0, 1.5, 1.5, "SL"], ["short", 0, 0, 9, ""]])
    assert.equal(Z.stopHit({ side, tp, sl }, mark), want);
  const f = Z.bookFigures(b);
  assert.equal(f.losses, 1);
  assert.equal(b.book.length, 3);
  // Refill at 8,000 injects 2,000 and keeps the realized total.
  const r = Z.newBook(); r.cash = 8000; r.book = [{ pnl: -2000 }];
  const out = Z.refillPaper(r, 0, 9);
  assert.deepEqual([r.cash, r.resets[0].injected, r.resets[0].cashBefore, Z.realized(r)], [10000, 2000, 8000, -2000]);
  assert.equal(out.flash, "Cash refilled. Lifetime still −$2.0k · gross loss −$2.0k");
  assert.deepEqual(Z.loadBook({ cash: "x" }).cash, 10000);
  assert.deepEqual(Z.loadBook({ cash: 5, slips: [{ pnl: 1 }] }).book, [{ pnl: 1 }]);
});

test("alerts fire once at the mark, only for the shown pool", () => {
  let alerts = [{ id: "1", pool: "0xp", sym: "F", px: 1.5, dir: "below" }, { id: "2", pool: "0xp", sym: "F", px: 3, dir: "above" },
                { id: "3", pool: "0xq", sym: "G", px: 9, dir: "below" }];
  let t = Z.testAlerts(alerts, "0xp", 1.6);
  assert.equal(t.fired.length, 0);
  t = Z.testAlerts(alerts, "0xp", 1.5);
  assert.deepEqual(t.fired.map((a) => a.id), ["1"]);
  assert.equal(Z.alertLine(t.fired[0], 1.5), "F ≤ 1.5000 · last 1.5000");
  alerts = t.rest;
  assert.equal(Z.testAlerts(alerts, "0xp", 1.4).fired.length, 0);
  assert.deepEqual(Z.testAlerts(alerts, "0xp", 3).fired.map((a) => a.id), ["2"]);
});

// Reference formulas, written plainly from their textbook definitions.
const ref = {
  sma: (c, n) => c.map((_, i) => (i < n - 1 ? null : c.slice(i - n + 1, i + 1).reduce((a, b) => a + b, 0) / n)),
  ema(c, n) { const k = 2 / (n + 1); const o = []; let e; c.forEach((v, i) => { if (i === n - 1) e = c.slice(0, n).reduce((a, b) => a + b) / n; else if (i >= n) e = v * k + e * (1 - k); o.push(i < n - 1 ? null : e); }); return o; },
  tr: (b) => b.map((x, i) => (i ? Math.max(x.high - x.low, Math.abs(x.high - b[i - 1].close), Math.abs(x.low - b[i - 1].close)) : x.high - x.low)),
  rma(v, n) { const o = []; let a; v.forEach((x, i) => { if (i === n - 1) a = v.slice(0, n).reduce((p, q) => p + q) / n; else if (i >= n) a = a + (x - a) / n; o.push(i < n - 1 ? null : a); }); return o; },
  rsi(b, n) {
    const c = b.map((x) => x.close), g = [0], l = [0];
    for (let i = 1; i < c.length; i++) { g.push(Math.max(0, c[i] - c[i - 1])); l.push(Math.max(0, c[i - 1] - c[i])); }
    const ag = ref.rma(g.slice(1), n), al = ref.rma(l.slice(1), n);
    return [null, ...ag.map((a, i) => (a === null ? null : 100 - 100 / (1 + a / al[i])))];
  }
};
function close(a, b, label) {
  assert.equal(a.length, b.length, label);
  a.forEach((v, i) => {
    if (b[i] === null) assert.equal(v, null, label + " @" + i);
    else assert.ok(Math.abs(v - b[i]) <= 1e-9 * Math.max(1, Math.abs(b[i])), `${label} @${i}: ${v} vs ${b[i]}`);
  });
}

test("indicators agree with the reference formulas", () => {
  const bars = walk(120, 0, 15 * MIN);
  const c = bars.map((b) => b.close);
  close(Z.computeIndicator("moving-average", { type: "SMA", length: 9 }, bars).line, ref.sma(c, 9), "ma9");
  close(Z.computeIndicator("moving-average", { type: "SMA", length: 21 }, bars).line, ref.sma(c, 21), "ma21");
  close(Z.computeIndicator("moving-average", { type: "EMA", length: 20 }, bars).line, ref.ema(c, 20), "ema");
  close(Z.computeIndicator("average-true-range", { length: 14 }, bars).line, ref.rma(ref.tr(bars), 14), "atr");
  close(Z.computeIndicator("rsi", { length: 14 }, bars).line, ref.rsi(bars, 14), "rsi");
  const bb = Z.computeIndicator("bollinger-bands", {}, bars), i = 50, w = c.slice(i - 19, i + 1), m = w.reduce((a, b) => a + b) / 20;
  const sd = Math.sqrt(w.reduce((a, v) => a + (v - m) ** 2, 0) / 20);
  assert.ok(Math.abs(bb.upper[i] - (m + 2 * sd)) < 1e-9 && Math.abs(bb.lower[i] - (m - 2 * sd)) < 1e-9);
  const md = Z.computeIndicator("macd", { fast: 12, slow: 26, signal: 9 }, bars);
  const line = ref.ema(c, 12).map((f, k) => (k < 25 ? null : f - ref.ema(c, 26)[k]));
  close(md.macd, line, "macd");
  close(md.signal, [...Array(25).fill(null), ...ref.ema(line.slice(25), 9)], "signal");
  // VWAP restarts at each UTC day: the first bar of a day is its own typical price.
  const vw = Z.computeIndicator("vwap", { anchor: "Day" }, bars), day = bars.findIndex((b) => b.time === DAY);
  assert.ok(Math.abs(vw[day] ?? vw.line[day]) > 0);
  assert.ok(Math.abs(vw.line[day] - (bars[day].high + bars[day].low + bars[day].close) / 3) < 1e-12);
  // Supertrend: below price in an uptrend, above it in a downtrend.
  const up = Array.from({ length: 40 }, (_, k) => ({ time: k * MIN, open: 1 + k, high: 1.5 + k, low: 0.5 + k, close: 1.2 + k, volume: 1 }));
  const st = Z.computeIndicator("supertrend", { atrLength: 10, multiplier: 3 }, up);
  assert.ok(st.line[39] < up[39].close && st.dir[39] === 1);
  const down = up.map((b, k) => ({ ...b, open: 100 - k, high: 100.5 - k, low: 99.5 - k, close: 99.8 - k }));
  const sd2 = Z.computeIndicator("supertrend", { atrLength: 10, multiplier: 3 }, down);
  assert.ok(sd2.line[39] > down[39].close && sd2.dir[39] === -1);
  // Stored switches.
  assert.deepEqual(Object.entries(Z.loadInds(null)).filter(([, v]) => v).map(([k]) => k), ["ma21"]);
  assert.deepEqual(Object.entries(Z.loadInds({ ma9: true, ma21: true, ema: true, rsi: true })).filter(([, v]) => v).map(([k]) => k), ["ma21", "rsi"]);
});

test("listing quote and link object", () => {
  const st = (o = {}) => ({ live: true, top: "100", qusd: "1000", quote_first: "50", by_token: {}, ...o });
  const own = { "0xt": { mine: true, paid: "60", rank: 3 } };
  const cases = [
    [null, "0xt", "0xp", "50", "Open the list, then pay $QUSD.", false],
    [st({ live: false, need_market: true }), "0xt", "0xp", "50", "Mint $QUSD first.", false],
    [st(), "", "0xp", "50", "50 $QUSD lists a token.", false],
    [st({ by_token: { "0xt": { mine: false, paid: "70" } } }), "0xT", "0xp", "500", "That's listed.", false],
    [st(), "0xt", "0xp", "0.5", "Whole $QUSD only.", false],
    [st(), "0xt", "0xp", "49", "First listing is 50 $QUSD.", false],
    [st({ by_token: own }), "0xt", "0xp", "60", "You sit at 60. Raise at least 10.", false],
    [st({ by_token: own }), "0xt", "0xp", "65", "Raise at least 10 $QUSD.", false],
    [st({ by_token: own }), "0xt", "0xp", "110", "#1 is 100. Taking it costs 125.", false],
    [st({ by_token: own }), "0xt", "0xp", "125", "Raise 65 $QUSD · #3.", true],
    [st({ qusd: "20" }), "0xt", "0xp", "75.9", "Mint 75 $QUSD.", false],
    [st(), "0xt", "0xp", "75.9", "Pay 75 $QUSD.", true]
  ];
  for (const [s, t, p, amt, want, on] of cases) {
    const q = Z.listQuote(s, t, p, amt, false);
    assert.deepEqual([q.text, q.enabled], [want, on], amt + " " + want);
  }
  assert.equal(Z.listQuote(st({ by_token: own }), "0xt", "0xp", "125", false).label, "Raise");
  assert.deepEqual([Z.listQuote(st(), "0xt", "0xp", "75", true).label, Z.listQuote(st(), "0xt", "0xp", "75", true).enabled], ["…", false]);
  assert.equal(Z.whole("75.9"), 75);
  assert.equal(Z.linkMeta({ x: " @name ", w: "https://a.example", b: "x".repeat(200), t: "" }), JSON.stringify({ w: "https://a.example", x: "name", b: "x".repeat(160) }));
  assert.equal(Z.linkMeta({}), "");
  const board = [Object.assign(Z.blankPair(), { pool: "0xp", token: "0xt", sym: "" })];
  const state = { live: true, by_token: { "0xt": { paid: "60", rank: 2, twitter: "@frog", telegram: "frogs", website: "javascript:alert(1)", symbol: "FRG" } },
                  listings: [{ token: "0xU", pool: "", symbol: "", paid: "50", rank: 3 }] };
  Z.markListed(board, state, { x: "https://x.example", tg: "https://t.example/" }, true);
  assert.deepEqual([board[0].listed, board[0].listedX, board[0].listedTg, board[0].listedWeb, board[0].sym], [true, "https://x.example/frog", "https://t.example/frogs", "", "FRG"]);
  assert.deepEqual([board[1].pool, board[1].sym, board[1].source, board[1].listedRank], ["0xu", "???", "listed", 3]);
  Z.markListed(board, { live: false }, { x: "", tg: "" }, false);
  assert.equal(board[0].listed, false);
});

test("listing links: a handle becomes a profile link, a web address stays one only when it is http(s)", () => {
  const cases = [
    ["hood_trader", "https://x.com/", "https://x.com/hood_trader"],
    ["@hank", "https://t.me", "https://t.me/hank"],
    ["https://x.com/someone", "https://x.com", "https://x.com/someone"],
    ["HTTP://t.me/a", "https://t.me", "HTTP://t.me/a"],
    ["httpx://evil", "https://x.com", ""],
    ["", "https://x.com", ""],
  ];
  for (const [v, prefix, want] of cases) assert.equal(Z.handleUrl(v, prefix), want, v);
});
