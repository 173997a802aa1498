// The charts page's pure parts: no DOM and no network. Bar grouping, trades to bars, source gates,
// row parsing and merging, the paper book, alerts, the nine indicators and the listing quote. The
// page's modules use it, and so do the tests and the benchmark under node.
import { webAddress } from "../web-address.mjs";

var MIN = 60000, HOUR = 3600000, DAY = 86400000;

// ---- Time frames and bars -------------------------------------------------------------------

// id, label, bar length, native length it is fetched at (0 = built from trades).
var FRAMES = [
  { id: "30s", label: "30s", len: 30000, native: 0 },
  { id: "1", label: "1m", len: MIN, native: MIN },
  { id: "5", label: "5m", len: 5 * MIN, native: MIN },
  { id: "15", label: "15m", len: 15 * MIN, native: MIN },
  { id: "30", label: "30m", len: 30 * MIN, native: MIN },
  { id: "60", label: "1h", len: HOUR, native: HOUR },
  { id: "240", label: "4h", len: 4 * HOUR, native: HOUR },
  { id: "D", label: "1D", len: DAY, native: DAY },
  { id: "W", label: "1W", len: 7 * DAY, native: DAY },
  { id: "M", label: "1M", len: 30 * DAY, native: DAY }
];
var ALIASES = { "1m": "1", "5m": "5", "15m": "15", "30m": "30", "1h": "60", "60m": "60", "4h": "240",
                "1d": "D", "1D": "D", "1w": "W", "1W": "W", "1mo": "M", "1M": "M", "1440": "D", "240": "240" };

// The frame for an id or alias; anything unknown is 1h.
function frameOf(id) {
  var s = String(id == null ? "" : id);
  if (Object.prototype.hasOwnProperty.call(ALIASES, s)) s = ALIASES[s];
  for (var i = 0; i < FRAMES.length; i++) if (FRAMES[i].id === s) return FRAMES[i];
  return FRAMES[5];
}
function nativeFrameOf(f) {
  if (!f.native) return null;
  return f.native === MIN ? FRAMES[1] : f.native === HOUR ? FRAMES[5] : FRAMES[7];
}

function num(v) {
  if (typeof v === "number") return isFinite(v) ? v : 0;
  if (typeof v === "string" && v.trim() !== "") { var n = Number(v); return isFinite(n) ? n : 0; }
  return 0;
}
function text(v) { return v == null ? "" : typeof v === "string" ? v : typeof v === "number" ? String(v) : ""; }

// Native bars grouped into buckets of `len` ms counted from 1970: open of the first, close of the
// last, extremes, volume summed. Input order does not matter; the output is in time order.
function groupBars(bars, len) {
  var sorted = bars.slice().sort(function (a, b) { return a.time - b.time; });
  var out = [], cur = null;
  for (var i = 0; i < sorted.length; i++) {
    var b = sorted[i], t = Math.floor(b.time / len) * len;
    if (!cur || cur.time !== t) {
      cur = { time: t, open: b.open, high: b.high, low: b.low, close: b.close, volume: b.volume || 0 };
      out.push(cur);
    } else {
      if (b.high > cur.high) cur.high = b.high;
      if (b.low < cur.low) cur.low = b.low;
      cur.close = b.close;
      cur.volume += b.volume || 0;
    }
  }
  return out;
}

// Trades {time ms, price, volume} into bars of `len` ms; trades without a time or price are dropped.
function tradesToBars(trades, len) {
  var ok = [];
  for (var i = 0; i < trades.length; i++) {
    var t = trades[i], time = num(t.time), px = num(t.price);
    if (time > 0 && px > 0) ok.push({ time: time, open: px, high: px, low: px, close: px, volume: num(t.volume) });
  }
  return groupBars(ok, len);
}

// A GeckoTerminal trade's USD price: the side nearer the pair's price, else by kind, else the smaller.
function geckoTradePrice(a, pairPx) {
  var from = num(a.price_from_in_usd), to = num(a.price_to_in_usd);
  if (pairPx > 0 && from > 0 && to > 0) return Math.abs(from - pairPx) <= Math.abs(to - pairPx) ? from : to;
  if (a.kind === "buy" && to > 0) return to;
  if (a.kind === "sell" && from > 0) return from;
  if (from > 0 && to > 0) return Math.min(from, to);
  return from > 0 ? from : to;
}

// DexPaprika bars scaled to the pair's USD price when the last close is 2 % or more away from it.
function rescalePaprika(bars, px) {
  if (!bars.length || !(px > 0)) return bars;
  var last = bars[bars.length - 1].close;
  if (!(last > 0) || Math.abs(px - last) / last < 0.02) return bars;
  var k = px / last;
  return bars.map(function (b) {
    return { time: b.time, open: b.open * k, high: b.high * k, low: b.low * k, close: b.close * k, volume: b.volume };
  });
}

function realBars(entry) {
  return !!entry && entry.bars && entry.bars.length >= 2 && entry.source !== "empty" && entry.source !== "print";
}
// Freshness of a cache entry: 8 s on the 30-second frame, 15 s for a last print, else 90 s.
function freshFor(frameId, source) { return frameId === "30s" ? 8000 : source === "print" ? 15000 : 90000; }

// GeckoTerminal ohlcv rows [s, o, h, l, c, v] into bars, in time order.
function geckoBars(list) {
  var out = [];
  (Array.isArray(list) ? list : []).forEach(function (r) {
    if (!Array.isArray(r) || r.length < 5) return;
    var b = { time: num(r[0]) * 1000, open: num(r[1]), high: num(r[2]), low: num(r[3]), close: num(r[4]), volume: num(r[5]) };
    if (b.time > 0 && b.close > 0) out.push(b);
  });
  return out.sort(function (a, b) { return a.time - b.time; });
}
function paprikaBars(list) {
  var out = [];
  (Array.isArray(list) ? list : []).forEach(function (r) {
    if (!r || typeof r !== "object") return;
    var t = Date.parse(text(r.time_open) || text(r.time_close));
    var b = { time: t, open: num(r.open), high: num(r.high), low: num(r.low), close: num(r.close), volume: num(r.volume) };
    if (t > 0 && b.close > 0) out.push(b);
  });
  return out.sort(function (a, b) { return a.time - b.time; });
}

// ---- Source gates ---------------------------------------------------------------------------

var GAPS = {
  dexProfiles: 25000, dexTokens: 25000, dexSearch: 15000,
  geckoList: 12000, geckoSearch: 10000, geckoToken: 15000, geckoTrades: 8000, geckoBars: 6000,
  paprikaList: 10000, paprikaSearch: 8000, paprikaBars: 6000
};

// One gate per outside source: no request during its cool-down; 429/402 doubles the pause from
// 12 s up to 180 s, any other outcome resets the count and waits the request's gap.
function makeGates(now) {
  var g = { gecko: { until: 0, fails: 0 }, paprika: { until: 0, fails: 0 }, dex: { until: 0, fails: 0 } };
  return {
    state: g,
    ready: function (src) { return now() >= g[src].until; },
    // A request on its way: no second one until its gap has passed; the failure count stays.
    hold: function (src, gap) { var s = g[src]; s.until = Math.max(s.until, now() + (gap || 0)); },
    note: function (src, status, gap) {
      var s = g[src];
      if (status === 429 || status === 402) {
        s.fails += 1;
        s.until = now() + Math.min(180000, 12000 * Math.pow(2, s.fails));
      } else {
        s.fails = 0;
        s.until = now() + (gap || 0);
      }
    }
  };
}

var FEEDS = [
  { id: "geckoTrend", src: "gecko" }, { id: "paprikaVol", src: "paprika" }, { id: "dex", src: "dex" },
  { id: "geckoNew", src: "gecko" }, { id: "paprikaNew", src: "paprika" }, { id: "geckoTop", src: "gecko" },
  { id: "paprikaLiq", src: "paprika" }, { id: "paprikaStock", src: "paprika" }
];
var STOCK_TURN = ["NVDA", "AAPL", "HOOD", "TSLA"];

// The next feed of the rotation whose source is ready, advancing past skipped ones (at most all
// eight); null when every source cools down. `rot` is {i, stock}.
function nextFeed(rot, gates) {
  for (var n = 0; n < FEEDS.length; n++) {
    var f = FEEDS[rot.i % FEEDS.length];
    rot.i = (rot.i + 1) % FEEDS.length;
    if (gates.ready(f.src)) {
      if (f.id === "paprikaStock") {
        var q = STOCK_TURN[rot.stock % STOCK_TURN.length];
        rot.stock += 1;
        return { id: f.id, src: f.src, query: q };
      }
      return { id: f.id, src: f.src };
    }
  }
  return null;
}

// ---- Pair rows ------------------------------------------------------------------------------

var STOCKS = ["AAPL", "AMZN", "TSLA", "NVDA", "META", "GOOGL", "GOOG", "MSFT", "HOOD", "NFLX", "AMD", "INTC", "COST",
              "SPY", "QQQ", "COIN", "PLTR", "SOFI", "BA", "DIS", "V", "MA", "JPM", "GS", "NET", "CRM", "ADBE", "ORCL",
              "IBM", "UBER", "ABNB", "SNOW", "MSTR"];
var CASH_SYMS = ["WETH", "ETH", "USDG", "USDE", "QUSD"];
var CASH_ADDR = {
  "0x5fc5360d0400a0fd4f2af552add042d716f1d168": "USDG",
  "0x0bd7d308f8e1639fab988df18a8011f41eacad73": "WETH",
  "0x0000000000000000000000000000000000000000": "ETH"
};
var FIELDS_NUM = ["px", "chg", "vol", "vol1", "vol6", "liq", "mcap", "buys", "sells", "txns", "created", "holders"];
var FIELDS_TEXT = ["pool", "token", "quote", "sym", "quote_sym", "name", "dex", "fee", "kind", "source", "icon", "blurb", "dx"];

function kindOf(sym, name, tapeKind) {
  if (tapeKind === "stable" || tapeKind === "eth") return "cash";
  var s = String(sym || "").toUpperCase();
  if (CASH_SYMS.indexOf(s) >= 0) return "cash";
  if (/robinhood token|tokenized/i.test(name || "") || STOCKS.indexOf(s) >= 0) return "stock";
  return "meme";
}
function blankPair() {
  var p = { mid_ok: false, links: [], listed: false, listedPaid: 0, listedRank: 0,
            listedWeb: "", listedX: "", listedTg: "", listedDc: "", listedLogo: "" };
  FIELDS_NUM.forEach(function (k) { p[k] = 0; });
  FIELDS_TEXT.forEach(function (k) { p[k] = ""; });
  return p;
}
function lower(v) { return text(v).toLowerCase(); }
function ms(v) {
  if (typeof v === "number") return v > 1e12 ? v : v > 0 ? v * 1000 : 0;
  var t = Date.parse(text(v));
  return isFinite(t) ? t : 0;
}

// A row of /liq/api/tape.
function tapeRow(r) {
  if (!r || typeof r !== "object") return null;
  var p = blankPair(), base = r.base && typeof r.base === "object" ? r.base : {};
  p.pool = lower(r.pool || r.address);
  p.token = lower(r.token || base.address);
  if (r.quote && typeof r.quote === "object") { p.quote = lower(r.quote.address); p.quote_sym = text(r.quote.symbol); }
  else p.quote = lower(r.quote);
  if (r.quote_sym) p.quote_sym = text(r.quote_sym);
  p.sym = text(r.sym || base.symbol);
  p.name = text(r.name) || (p.sym + " / " + p.quote_sym);
  p.dex = text(r.dex); p.fee = text(r.fee);
  p.mid_ok = !!r.mid_ok;
  var mid = num(r.pool_mid);
  p.px = (p.mid_ok && r.pool_mid != null) ? mid : mid > 0 ? mid : num(r.px) || num(base.price_usd);
  p.pool_mid = mid;
  p.chg = num(r.chg); p.vol = num(r.vol != null ? r.vol : r.vol24_usd); p.vol1 = num(r.vol1); p.vol6 = num(r.vol6);
  p.liq = num(r.liq != null ? r.liq : r.reserve_usd); p.mcap = num(r.mcap);
  p.buys = num(r.buys); p.sells = num(r.sells); p.txns = num(r.txns) || (p.buys + p.sells);
  p.created = ms(r.created);
  p.kind = kindOf(p.sym, p.name, text(r.kind));
  p.source = "rhc";
  return p.pool ? p : null;
}

// A DexScreener pair; null for another chain.
function dexPair(r) {
  if (!r || typeof r !== "object" || lower(r.chainId) !== "robinhood") return null;
  var p = blankPair(), b = r.baseToken || {}, q = r.quoteToken || {};
  p.pool = lower(r.pairAddress); p.token = lower(b.address); p.quote = lower(q.address);
  p.sym = text(b.symbol); p.quote_sym = text(q.symbol); p.name = text(b.name) || p.sym + " / " + p.quote_sym;
  var t = (r.txns && r.txns.h24) || {}, v = r.volume || {};
  p.buys = num(t.buys); p.sells = num(t.sells); p.txns = p.buys + p.sells;
  p.vol = num(v.h24); p.vol1 = num(v.h1); p.vol6 = num(v.h6);
  p.chg = num(r.priceChange && r.priceChange.h24);
  p.liq = num(r.liquidity && r.liquidity.usd);
  p.px = num(r.priceUsd); p.mcap = num(r.marketCap) || num(r.fdv);
  p.created = ms(r.pairCreatedAt);
  p.dex = text(r.dexId) || "uniswap";
  p.fee = Array.isArray(r.labels) ? r.labels.map(text).join(" ") : "";
  p.dx = webAddress(r.url);
  var info = r.info || {};
  p.icon = webAddress(info.imageUrl);
  (Array.isArray(info.websites) ? info.websites : []).forEach(function (w) {
    if (w && webAddress(w.url)) p.links.push({ label: text(w.label) || "Website", url: webAddress(w.url) });
  });
  (Array.isArray(info.socials) ? info.socials : []).forEach(function (s) {
    if (s && webAddress(s.url)) p.links.push({ label: text(s.type), url: webAddress(s.url) });
  });
  p.kind = kindOf(p.sym, p.name, "");
  p.source = "rhc";
  return p.pool ? p : null;
}
// A DexScreener profile's icon, description and links over its pair's.
function applyProfile(p, prof) {
  if (!prof) return p;
  if (webAddress(prof.icon)) p.icon = webAddress(prof.icon);
  if (text(prof.description)) p.blurb = text(prof.description);
  var links = [];
  (Array.isArray(prof.links) ? prof.links : []).forEach(function (l) {
    if (l && webAddress(l.url)) links.push({ label: text(l.label || l.type) || "Website", url: webAddress(l.url) });
  });
  if (links.length) p.links = links;
  return p;
}
// Profiles of this chain: the first per token, the first 30 tokens.
function pickProfiles(list) {
  var out = [], seen = {};
  (Array.isArray(list) ? list : []).forEach(function (pr) {
    if (!pr || lower(pr.chainId) !== "robinhood") return;
    var t = lower(pr.tokenAddress);
    if (!t || seen[t] || out.length >= 30) return;
    seen[t] = 1;
    out.push(pr);
  });
  return out;
}
// Per base token the pair with the largest liquidity.
function bestByToken(pairs) {
  var best = {};
  pairs.forEach(function (p) { if (p && (!best[p.token] || p.liq > best[p.token].liq)) best[p.token] = p; });
  return Object.keys(best).map(function (k) { return best[k]; });
}

function geckoRow(d) {
  var a = d && d.attributes;
  if (!a || typeof a !== "object") return null;
  var p = blankPair();
  p.pool = lower(a.address);
  p.name = text(a.name);
  p.sym = p.name.split("/")[0].trim().split(/\s+/)[0] || "";
  var qs = p.name.split("/")[1];
  p.quote_sym = qs ? qs.trim().split(/\s+/)[0] : "";
  var rel = d.relationships && d.relationships.base_token && d.relationships.base_token.data;
  p.token = lower(rel && rel.id).replace(/^robinhood_/, "");
  var qrel = d.relationships && d.relationships.quote_token && d.relationships.quote_token.data;
  if (qrel) p.quote = lower(qrel.id).replace(/^robinhood_/, "");
  p.px = num(a.base_token_price_usd) || num(a.token_price_usd);
  p.chg = num(a.price_change_percentage && a.price_change_percentage.h24);
  p.vol = num(a.volume_usd && a.volume_usd.h24);
  p.liq = num(a.reserve_in_usd);
  p.mcap = num(a.market_cap_usd) || num(a.fdv_usd);
  var t = (a.transactions && a.transactions.h24) || {};
  p.buys = num(t.buys); p.sells = num(t.sells); p.txns = p.buys + p.sells;
  p.created = ms(a.pool_created_at);
  p.dex = "geckoterminal";
  p.kind = kindOf(p.sym, p.name, "");
  p.source = "rhc";
  return p.pool ? p : null;
}

// A DexPaprika pool; null for another chain. A cash first token before a non-cash second is swapped.
function paprikaRow(r) {
  if (!r || typeof r !== "object") return null;
  if (r.chain != null && r.chain !== "" && lower(r.chain) !== "robinhood") return null;
  var toks = Array.isArray(r.tokens) ? r.tokens.slice(0, 2) : [];
  if (toks.length < 2) return null;
  var id = function (t) { return lower(t && (t.id || t.address)); };
  var isCash = function (t) {
    return Object.prototype.hasOwnProperty.call(CASH_ADDR, id(t)) || CASH_SYMS.indexOf(text(t && t.symbol).toUpperCase()) >= 0;
  };
  if (isCash(toks[0]) && !isCash(toks[1])) toks = [toks[1], toks[0]];
  var symOf = function (t) { return text(t.symbol) || CASH_ADDR[id(t)] || ""; };
  var p = blankPair(), b = toks[0], q = toks[1];
  p.pool = lower(r.id || r.address); p.token = id(b); p.quote = id(q);
  p.sym = symOf(b); p.quote_sym = symOf(q); p.name = text(b.name) || p.sym + " / " + p.quote_sym;
  p.dex = text(r.dex_name || r.dex_id); p.fee = text(r.fee);
  p.px = num(r.price_usd); p.chg = num(r.price_change_percentage_24h);
  p.vol = num(r.volume_usd_24h); p.liq = num(r.liquidity_usd); p.mcap = num(b.fdv);
  var d24 = (toks[0] && toks[0]["24h"]) || {}, first24 = (r.tokens[0] && r.tokens[0]["24h"]) || {};
  p.buys = num(d24.buys); p.sells = num(d24.sells);
  p.txns = num(r.transactions_24h) || num(first24.txns);
  p.vol1 = num(b["1h"] && b["1h"].volume_usd); p.vol6 = num(b["6h"] && b["6h"].volume_usd);
  p.created = ms(r.created_at);
  p.kind = kindOf(p.sym, p.name, "");
  p.source = "rhc";
  return p.pool ? p : null;
}

// ---- Merging --------------------------------------------------------------------------------

function overwrite(dst, src, keepPool) {
  var keep = { pool: dst.pool, holders: dst.holders, icon: dst.icon };
  Object.keys(src).forEach(function (k) { dst[k] = src[k]; });
  if (!src.holders) dst.holders = keep.holders;
  if (keepPool) { dst.pool = keep.pool; if (!src.icon) dst.icon = keep.icon; }
  return dst;
}
// New pools appended; a known pool overwritten field by field, keeping its holders.
function mergeByPool(board, rows) {
  rows.forEach(function (r) {
    if (!r || !r.pool) return;
    for (var i = 0; i < board.length; i++) if (board[i].pool === r.pool) { overwrite(board[i], r, false); return; }
    board.push(r);
  });
  return board;
}
// Screener rows: a chain pair with the same token keeps its pool (and holders, icon); else by pool.
function mergeByToken(board, rows) {
  rows.forEach(function (r) {
    if (!r || !r.pool) return;
    for (var i = 0; i < board.length; i++) {
      var b = board[i];
      if (r.token && b.token === r.token && b.source !== "binance") { overwrite(b, r, true); return; }
    }
    mergeByPool(board, [r]);
  });
  return board;
}

// ---- Number texts ---------------------------------------------------------------------------

function sig(v, n) { return Number(v.toPrecision(n)).toString(); }
function fmtUsd(v) {
  if (typeof v !== "number" || !isFinite(v) || v < 0) return "—";
  if (v >= 1e9) return "$" + (v / 1e9).toFixed(2) + "B";
  if (v >= 1e6) return "$" + (v / 1e6).toFixed(2) + "M";
  if (v >= 1e3) return "$" + (v / 1e3).toFixed(1) + "k";
  if (v >= 1) return "$" + v.toFixed(2);
  if (v > 0) return "$" + sig(v, 3);
  return "$0.00";
}
function fmtSignedUsd(v) {
  if (typeof v !== "number" || !isFinite(v)) return "—";
  return (v < 0 ? "−" : "+") + fmtUsd(Math.abs(v));
}
function fmtPx(v) {
  if (typeof v !== "number" || !isFinite(v) || v <= 0) return "—";
  if (v >= 1000) return v.toFixed(2);
  if (v >= 1) return v.toFixed(4);
  return sig(v, 4);
}
function fmtPct(v) {
  if (typeof v !== "number" || !isFinite(v)) return "—";
  return (v < 0 ? "−" : "+") + Math.abs(v).toFixed(2) + "%";
}
function fmtAge(msv) {
  var s = Math.max(0, msv) / 1000;
  if (s < 60) return Math.floor(s) + "s";
  if (s < 3600) return Math.floor(s / 60) + "m";
  if (s < 86400) return (s / 3600).toFixed(1) + "h";
  return (s / 86400).toFixed(1) + "d";
}

// ---- Paper book and alerts ------------------------------------------------------------------

function newBook() { return { cash: 10000, pos: null, book: [], slips: [], resets: [] }; }
function loadBook(v) {
  if (!v || typeof v !== "object" || typeof v.cash !== "number" || !isFinite(v.cash)) return newBook();
  var book = Array.isArray(v.book) ? v.book : Array.isArray(v.slips) ? v.slips.slice() : [];
  return { cash: v.cash, pos: v.pos && typeof v.pos === "object" ? v.pos : null, book: book,
           slips: Array.isArray(v.slips) ? v.slips : [], resets: Array.isArray(v.resets) ? v.resets : [] };
}
function ticketId(now, rnd) {
  return now + "-" + Math.floor((rnd || Math.random)() * 0xffffffff).toString(16);
}
function realized(b) { return b.book.reduce(function (s, t) { return s + num(t.pnl); }, 0); }
function fmtMark(v) { return fmtPx(v); }

// Closes the open position at `mark` (else its entry). Answers {ticket, flash} or {flash: "Flat."}.
function closePaper(b, mark, now) {
  var p = b.pos;
  if (!p) return { flash: "Flat." };
  var exit = mark > 0 ? mark : p.entry;
  var pnl = (exit - p.entry) * p.qty * (p.side === "short" ? -1 : 1);
  var t = { id: ticketId(now), sym: p.sym, side: p.side, entry: p.entry, exit: exit, pnl: pnl,
            ret: p.cost > 0 ? pnl / p.cost : 0, held: now - p.opened, at: now, cost: p.cost };
  b.cash += p.cost + pnl;
  b.pos = null;
  b.book.push(t);
  b.slips = b.book.slice(-24);
  return { ticket: t, flash: "Closed " + p.sym + "  " + fmtSignedUsd(pnl) + " · book " + fmtSignedUsd(realized(b)) };
}

// Long or short of `size` USD at `mark` on pair {pool, sym}; tp/sl 0 for none.
function orderPaper(b, side, size, mark, pair, tp, sl, now) {
  if (!pair) return { flash: "Pick a pair first." };
  if (!(mark > 0)) return { flash: "No print yet — wait for a mark." };
  var want = size > 0 ? size : 500;
  var amt = Math.min(want, b.cash);
  if (amt < 1) return { flash: "Not enough cash." };
  var closed = null, p = b.pos;
  if (p && p.side !== side) {
    closed = closePaper(b, mark, now);
    amt = Math.min(want, b.cash);
    if (amt < 1) return { closed: closed, flash: closed.flash };
    p = null;
  }
  if (p && p.pool !== pair.pool) {
    return { flash: "Already " + p.side + " " + p.sym + ". Close it before opening " + pair.sym + "." };
  }
  if (p) {
    b.cash -= amt;
    var q = amt / mark;
    p.qty += q; p.cost += amt; p.entry = p.cost / p.qty;
    if (tp > 0) p.tp = tp;
    if (sl > 0) p.sl = sl;
    p.adds.push({ at: now, px: mark, cost: amt, qty: q });
    return { closed: closed, flash: "Added " + fmtUsd(amt) + " " + pair.sym + " @ " + fmtMark(mark) + " · avg " + fmtMark(p.entry) };
  }
  b.cash -= amt;
  b.pos = { side: side, qty: amt / mark, entry: mark, cost: amt, sym: pair.sym, pool: pair.pool, opened: now,
            adds: [], tp: tp > 0 ? tp : 0, sl: sl > 0 ? sl : 0 };
  return { closed: closed, flash: (side === "long" ? "Long " : "Short ") + pair.sym + " @ " + fmtMark(mark) };
}

// Take-profit before stop; answers "TP", "SL" or "".
function stopHit(p, mark) {
  if (!p || !(mark > 0)) return "";
  var long = p.side === "long";
  if (p.tp > 0 && (long ? mark >= p.tp : mark <= p.tp)) return "TP";
  if (p.sl > 0 && (long ? mark <= p.sl : mark >= p.sl)) return "SL";
  return "";
}

function refillPaper(b, mark, now) {
  var closed = b.pos ? closePaper(b, mark, now) : null;
  var inj = Math.max(0, 10000 - b.cash);
  b.resets.push({ at: now, cashBefore: b.cash, injected: inj });
  b.cash = 10000;
  var f = bookFigures(b);
  return { closed: closed, flash: "Cash refilled. Lifetime still " + fmtSignedUsd(f.realized) +
           (f.grossLoss < 0 ? " · gross loss " + fmtSignedUsd(f.grossLoss) : "") };
}

function bookFigures(b) {
  var f = { realized: 0, grossWin: 0, grossLoss: 0, wins: 0, losses: 0, best: null, worst: null, winPct: null,
            refills: b.resets.length, injected: 0 };
  b.book.forEach(function (t) {
    var p = num(t.pnl);
    f.realized += p;
    if (p >= 0) { f.wins++; f.grossWin += p; if (f.best === null || p > f.best) f.best = p; }
    else { f.losses++; f.grossLoss += p; if (f.worst === null || p < f.worst) f.worst = p; }
  });
  if (b.book.length) f.winPct = f.wins / b.book.length * 100;
  b.resets.forEach(function (r) { f.injected += num(r.injected); });
  return f;
}

// The shown pool's alerts tested at `mark`: fired ones leave the list (each fires once).
function testAlerts(alerts, pool, mark) {
  var fired = [], rest = [];
  alerts.forEach(function (a) {
    var hit = a.pool === pool && mark > 0 && (a.dir === "above" ? mark >= a.px : mark <= a.px);
    (hit ? fired : rest).push(a);
  });
  return { fired: fired, rest: rest };
}
function alertLine(a, mark) {
  return a.sym + " " + (a.dir === "above" ? "≥" : "≤") + " " + fmtPx(a.px) + " · last " + fmtPx(mark);
}

// ---- Indicators -----------------------------------------------------------------------------
// Each answers arrays aligned with the bars; null where the value is not defined yet.

function closes(bars) { return bars.map(function (b) { return b.close; }); }
function sma(vals, n) {
  var out = [], s = 0;
  for (var i = 0; i < vals.length; i++) {
    s += vals[i];
    if (i >= n) s -= vals[i - n];
    out.push(i >= n - 1 ? s / n : null);
  }
  return out;
}
// EMA seeded with the SMA of the first n values.
function ema(vals, n) {
  var out = [], k = 2 / (n + 1), prev = null, s = 0;
  for (var i = 0; i < vals.length; i++) {
    if (i < n - 1) { s += vals[i]; out.push(null); continue; }
    if (i === n - 1) { s += vals[i]; prev = s / n; }
    else prev = vals[i] * k + prev * (1 - k);
    out.push(prev);
  }
  return out;
}
function trueRanges(bars) {
  return bars.map(function (b, i) {
    if (i === 0) return b.high - b.low;
    var pc = bars[i - 1].close;
    return Math.max(b.high - b.low, Math.abs(b.high - pc), Math.abs(b.low - pc));
  });
}
// Wilder's smoothing seeded with the plain mean of the first n values.
function wilder(vals, n) {
  var out = [], prev = null, s = 0;
  for (var i = 0; i < vals.length; i++) {
    if (i < n - 1) { s += vals[i]; out.push(null); continue; }
    if (i === n - 1) { s += vals[i]; prev = s / n; }
    else prev = (prev * (n - 1) + vals[i]) / n;
    out.push(prev);
  }
  return out;
}
function atr(bars, n) { return wilder(trueRanges(bars), n || 14); }
function bollinger(bars, n, mult) {
  n = n || 20; mult = mult || 2;
  var c = closes(bars), mid = sma(c, n), up = [], lo = [];
  for (var i = 0; i < c.length; i++) {
    if (mid[i] === null) { up.push(null); lo.push(null); continue; }
    var v = 0;
    for (var j = i - n + 1; j <= i; j++) v += (c[j] - mid[i]) * (c[j] - mid[i]);
    var sd = Math.sqrt(v / n);
    up.push(mid[i] + mult * sd); lo.push(mid[i] - mult * sd);
  }
  return { mid: mid, upper: up, lower: lo };
}
// VWAP of the typical price, restarted at every UTC day.
function vwap(bars) {
  var out = [], day = null, pv = 0, vv = 0;
  bars.forEach(function (b) {
    var d = Math.floor(b.time / DAY);
    if (d !== day) { day = d; pv = 0; vv = 0; }
    var tp = (b.high + b.low + b.close) / 3;
    pv += tp * (b.volume || 0); vv += b.volume || 0;
    out.push(vv > 0 ? pv / vv : tp);
  });
  return out;
}
function rsi(bars, n) {
  n = n || 14;
  var c = closes(bars), out = [null], ag = 0, al = 0;
  for (var i = 1; i < c.length; i++) {
    var d = c[i] - c[i - 1], g = d > 0 ? d : 0, l = d < 0 ? -d : 0;
    if (i <= n) {
      ag += g; al += l;
      if (i < n) { out.push(null); continue; }
      ag /= n; al /= n;
    } else { ag = (ag * (n - 1) + g) / n; al = (al * (n - 1) + l) / n; }
    out.push(al === 0 ? (ag === 0 ? 50 : 100) : 100 - 100 / (1 + ag / al));
  }
  return out.slice(0, c.length);
}
function macd(bars, fast, slow, signal) {
  fast = fast || 12; slow = slow || 26; signal = signal || 9;
  var c = closes(bars), f = ema(c, fast), s = ema(c, slow), line = [];
  for (var i = 0; i < c.length; i++) line.push(f[i] === null || s[i] === null ? null : f[i] - s[i]);
  var first = line.findIndex(function (v) { return v !== null; });
  var sig = line.map(function () { return null; });
  if (first >= 0) {
    var e = ema(line.slice(first), signal);
    for (var j = 0; j < e.length; j++) sig[first + j] = e[j];
  }
  var hist = line.map(function (v, i) { return v === null || sig[i] === null ? null : v - sig[i]; });
  return { macd: line, signal: sig, hist: hist };
}
// Supertrend on Wilder's ATR: final bands carried while price stays inside, direction flips on a cross.
function supertrend(bars, n, mult) {
  n = n || 10; mult = mult || 3;
  var a = atr(bars, n), line = [], dir = [], fu = null, fl = null, d = 1;
  for (var i = 0; i < bars.length; i++) {
    if (a[i] === null) { line.push(null); dir.push(null); continue; }
    var b = bars[i], hl2 = (b.high + b.low) / 2, bu = hl2 + mult * a[i], bl = hl2 - mult * a[i];
    var pc = i > 0 ? bars[i - 1].close : b.close;
    if (fu === null) { fu = bu; fl = bl; }
    else {
      fu = (bu < fu || pc > fu) ? bu : fu;
      fl = (bl > fl || pc < fl) ? bl : fl;
    }
    if (d === 1 && b.close < fl) d = -1;
    else if (d === -1 && b.close > fu) d = 1;
    line.push(d === 1 ? fl : fu); dir.push(d);
  }
  return { line: line, dir: dir };
}

var INDICATORS = [
  { id: "ma9", label: "MA9", type: "moving-average", inputs: { type: "SMA", length: 9 } },
  { id: "ma21", label: "MA21", type: "moving-average", inputs: { type: "SMA", length: 21 } },
  { id: "ema", label: "EMA", type: "moving-average", inputs: { type: "EMA", length: 20 } },
  { id: "bb", label: "BB", type: "bollinger-bands", inputs: {} },
  { id: "vwap", label: "VWAP", type: "vwap", inputs: { anchor: "Day" } },
  { id: "st", label: "ST", type: "supertrend", inputs: { atrLength: 10, multiplier: 3 } },
  { id: "rsi", label: "RSI", type: "rsi", inputs: { length: 14 } },
  { id: "macd", label: "MACD", type: "macd", inputs: { fast: 12, slow: 26, signal: 9 } },
  { id: "atr", label: "ATR", type: "average-true-range", inputs: { length: 14 } }
];

// The values of one library indicator type for bars (what the chart draws).
function computeIndicator(type, inputs, bars) {
  inputs = inputs || {};
  switch (type) {
    case "moving-average":
      return { line: inputs.type === "EMA" ? ema(closes(bars), inputs.length || 20) : sma(closes(bars), inputs.length || 9) };
    case "bollinger-bands": return bollinger(bars, inputs.length, inputs.mult);
    case "vwap": return { line: vwap(bars) };
    case "supertrend": return supertrend(bars, inputs.atrLength, inputs.multiplier);
    case "rsi": return { line: rsi(bars, inputs.length) };
    case "macd": return macd(bars, inputs.fast, inputs.slow, inputs.signal);
    case "average-true-range": return { line: atr(bars, inputs.length) };
    case "volume": return { volume: bars.map(function (b) { return b.volume || 0; }) };
    default: return {};
  }
}

// Stored indicator switches: default MA21; MA9 off when MA21 is on too; EMA off beside MA9 or MA21.
function loadInds(v) {
  var o = {};
  INDICATORS.forEach(function (d) { o[d.id] = false; });
  if (v && typeof v === "object") INDICATORS.forEach(function (d) { o[d.id] = v[d.id] === true; });
  else o.ma21 = true;
  if (o.ma9 && o.ma21) o.ma9 = false;
  if ((o.ma9 || o.ma21) && o.ema) o.ema = false;
  return o;
}

// ---- Listing sheet --------------------------------------------------------------------------

// The whole amount of a text: rounded down, never below 0, 0 for no number.
function whole(v) { var n = Math.floor(num(typeof v === "string" ? v.trim() : v)); return n > 0 ? n : 0; }

// The link object text sent as `meta`.
function linkMeta(f) {
  var o = {}, t = function (v) { return text(v).trim(); };
  var x = t(f.x).replace(/^@/, "");
  if (t(f.w)) o.w = t(f.w);
  if (x) o.x = x;
  if (t(f.t)) o.t = t(f.t);
  if (t(f.d)) o.d = t(f.d);
  var b = t(f.b).slice(0, 160);
  if (b) o.b = b;
  if (t(f.l)) o.l = t(f.l);
  return Object.keys(o).length ? JSON.stringify(o) : "";
}

function byToken(state, token) {
  var m = state && state.by_token && typeof state.by_token === "object" ? state.by_token : {};
  var r = m[lower(token)];
  return r && typeof r === "object" ? r : null;
}

// The quote line for the sheet: {text, enabled, label, mint (charge or 0)}.
function listQuote(state, token, pool, amtText, busy) {
  var firstQ = whole(state && state.quote_first) || 50;
  if (!state || !state.live) return { text: state && state.need_market ? "Mint $QUSD first." : "Open the list, then pay $QUSD.", enabled: false, label: "List", mint: 0 };
  if (!text(token).trim() || !text(pool).trim()) return { text: firstQ + " $QUSD lists a token.", enabled: false, label: "List", mint: 0 };
  var row = byToken(state, token), top = whole(state.top), own = !!(row && row.mine);
  var paid = own ? whole(row.paid) : 0, amt = whole(amtText), label = own ? "Raise" : "List";
  var no = function (t, lab) { return { text: t, enabled: false, label: lab || "List", mint: 0 }; };
  if (row && !own) return no("That's listed.");
  if (amt < 1) return no("Whole $QUSD only.", label);
  if (!own && amt < 50) return no("First listing is 50 $QUSD.");
  if (own && amt <= paid) return no("You sit at " + paid + ". Raise at least 10.", label);
  if (own && amt < paid + 10) return no("Raise at least 10 $QUSD.", label);
  if (amt > top && amt < top + 25) return no("#1 is " + top + ". Taking it costs " + (top + 25) + ".", label);
  var charge = own ? amt - paid : amt;
  if (charge > whole(state.qusd)) return { text: "Mint " + charge + " $QUSD.", enabled: false, label: label, mint: charge };
  var rank = row && row.rank ? " · #" + row.rank : "";
  return { text: (own ? "Raise " : "Pay ") + charge + " $QUSD" + rank + ".", enabled: !busy, label: busy ? "…" : label, mint: 0 };
}

// A card's file name: the symbol cut to lower-case letters and digits (outside text never shapes
// a path), then the kind.
function cardFile(sym, kind) {
  var s = text(sym).toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "").slice(0, 32);
  return (s || "pair") + "-" + kind + ".png";
}

function handleUrl(v, prefix) {
  var s = text(v).trim();
  if (!s) return "";
  if (/^http/i.test(s)) return webAddress(s);
  return prefix.replace(/\/+$/, "") + "/" + s.replace(/^@/, "");
}

// Marks the board's pairs from a live listing state; on the Listed tab adds rows for listings
// without a pair. `pre` holds the X and Telegram prefixes.
function markListed(board, state, pre, addMissing) {
  var live = !!(state && state.live);
  var prof = function (p, r) {
    p.listed = true; p.listedPaid = num(r.paid); p.listedRank = num(r.rank);
    p.listedWeb = webAddress(r.website); p.listedX = handleUrl(r.twitter, pre.x); p.listedTg = handleUrl(r.telegram, pre.tg);
    p.listedDc = webAddress(r.discord); p.listedLogo = webAddress(r.logo);
    if (text(r.bio)) p.blurb = text(r.bio);
    if (p.listedLogo) p.icon = p.listedLogo;
    if (text(r.name)) p.name = text(r.name);
    if (!p.sym && text(r.symbol)) p.sym = text(r.symbol);
    if (!Array.isArray(p.links)) p.links = [];
    [["Web", p.listedWeb], ["X", p.listedX], ["Telegram", p.listedTg], ["Discord", p.listedDc]].forEach(function (l) {
      if (l[1] && !p.links.some(function (x) { return x.url === l[1]; })) p.links.push({ label: l[0], url: l[1] });
    });
  };
  board.forEach(function (p) {
    var r = live ? byToken(state, p.token) : null;
    if (r && p.source !== "binance") prof(p, r);
    else { p.listed = false; p.listedPaid = 0; p.listedRank = 0; }
  });
  if (live && addMissing && Array.isArray(state.listings)) {
    state.listings.forEach(function (l) {
      var tok = lower(l && l.token);
      if (!tok || board.some(function (p) { return p.token === tok; })) return;
      var p = blankPair();
      p.pool = lower(l.pool) || tok; p.token = tok; p.sym = text(l.symbol) || "???"; p.name = text(l.name) || p.sym;
      p.kind = "meme"; p.source = "listed";
      prof(p, l);
      board.push(p);
    });
  }
  return board;
}

export {
  FRAMES, frameOf, nativeFrameOf, groupBars, tradesToBars, geckoTradePrice, rescalePaprika, realBars,
  freshFor, geckoBars, paprikaBars, GAPS, makeGates, FEEDS, nextFeed, kindOf,
  blankPair, tapeRow, dexPair, applyProfile, pickProfiles, bestByToken, geckoRow, paprikaRow,
  webAddress, mergeByPool, mergeByToken, fmtUsd, fmtSignedUsd, fmtPx, fmtPct, fmtAge,
  newBook, loadBook, orderPaper, closePaper, stopHit, refillPaper, bookFigures, realized,
  testAlerts, alertLine, sma, ema, atr, bollinger, vwap, rsi,
  macd, supertrend, INDICATORS, computeIndicator, loadInds, whole, linkMeta, listQuote,
  markListed, handleUrl, cardFile
};
