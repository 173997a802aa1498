// The charts page: the pair board and its market-data sources, the chart's bars, the listing sheet,
// the paper book, alerts and the share cards. The first half (ZezivudizCore) holds no DOM and no
// network: bar grouping, trades to bars, source gates, row parsing and merging, the paper book, alerts,
// the nine indicators and the listing quote. It also loads under node (module.exports) for the tests
// and the benchmark. bootZezivudiz() below it runs the page.
(function (root) {
  "use strict";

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

  function safeUrl(u) { var s = text(u).trim(); return /^https?:\/\//i.test(s) ? s : ""; }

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
    p.dx = safeUrl(r.url);
    var info = r.info || {};
    p.icon = safeUrl(info.imageUrl);
    (Array.isArray(info.websites) ? info.websites : []).forEach(function (w) {
      if (w && safeUrl(w.url)) p.links.push({ label: text(w.label) || "Website", url: safeUrl(w.url) });
    });
    (Array.isArray(info.socials) ? info.socials : []).forEach(function (s) {
      if (s && safeUrl(s.url)) p.links.push({ label: text(s.type), url: safeUrl(s.url) });
    });
    p.kind = kindOf(p.sym, p.name, "");
    p.source = "rhc";
    return p.pool ? p : null;
  }
  // A DexScreener profile's icon, description and links over its pair's.
  function applyProfile(p, prof) {
    if (!prof) return p;
    if (safeUrl(prof.icon)) p.icon = safeUrl(prof.icon);
    if (text(prof.description)) p.blurb = text(prof.description);
    var links = [];
    (Array.isArray(prof.links) ? prof.links : []).forEach(function (l) {
      if (l && safeUrl(l.url)) links.push({ label: text(l.label || l.type) || "Website", url: safeUrl(l.url) });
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
    if (/^http/i.test(s)) return safeUrl(s);
    return prefix.replace(/\/+$/, "") + "/" + s.replace(/^@/, "");
  }

  // Marks the board's pairs from a live listing state; on the Listed tab adds rows for listings
  // without a pair. `pre` holds the X and Telegram prefixes.
  function markListed(board, state, pre, addMissing) {
    var live = !!(state && state.live);
    var prof = function (p, r) {
      p.listed = true; p.listedPaid = num(r.paid); p.listedRank = num(r.rank);
      p.listedWeb = safeUrl(r.website); p.listedX = handleUrl(r.twitter, pre.x); p.listedTg = handleUrl(r.telegram, pre.tg);
      p.listedDc = safeUrl(r.discord); p.listedLogo = safeUrl(r.logo);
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

  var Z = {
    FRAMES: FRAMES, frameOf: frameOf, nativeFrameOf: nativeFrameOf, groupBars: groupBars, tradesToBars: tradesToBars,
    geckoTradePrice: geckoTradePrice, rescalePaprika: rescalePaprika, realBars: realBars, freshFor: freshFor,
    geckoBars: geckoBars, paprikaBars: paprikaBars,
    GAPS: GAPS, makeGates: makeGates, FEEDS: FEEDS, nextFeed: nextFeed,
    kindOf: kindOf, blankPair: blankPair, tapeRow: tapeRow, dexPair: dexPair, applyProfile: applyProfile,
    pickProfiles: pickProfiles, bestByToken: bestByToken, geckoRow: geckoRow, paprikaRow: paprikaRow, safeUrl: safeUrl,
    mergeByPool: mergeByPool, mergeByToken: mergeByToken,
    fmtUsd: fmtUsd, fmtSignedUsd: fmtSignedUsd, fmtPx: fmtPx, fmtPct: fmtPct, fmtAge: fmtAge,
    newBook: newBook, loadBook: loadBook, orderPaper: orderPaper, closePaper: closePaper, stopHit: stopHit,
    refillPaper: refillPaper, bookFigures: bookFigures, realized: realized, testAlerts: testAlerts, alertLine: alertLine,
    sma: sma, ema: ema, atr: atr, bollinger: bollinger, vwap: vwap, rsi: rsi, macd: macd, supertrend: supertrend,
    INDICATORS: INDICATORS, computeIndicator: computeIndicator, loadInds: loadInds,
    whole: whole, linkMeta: linkMeta, listQuote: listQuote, markListed: markListed, handleUrl: handleUrl, cardFile: cardFile
  };
  root.ZezivudizCore = Z;
  if (typeof module === "object" && module.exports) module.exports = Z;
})(typeof window !== "undefined" ? window : globalThis);

// ---- The page -----------------------------------------------------------------------------------
(function (root) {
  "use strict";
  if (typeof document === "undefined") return;
  var Z = root.ZezivudizCore;
  var K = { pref: "ombrix.zezivudiz.pref", sort: "ombrix.zezivudiz.sort", fav: "ombrix.zezivudiz.fav",
            inds: "ombrix.zezivudiz.inds", bars: "ombrix.zezivudiz.bars.v1", tape: "ombrix.zezivudiz.tape.v1",
            alerts: "ombrix.zezivudiz.alerts", paper: "ombrix.zezivudiz.paper" };
  var MAJORS = [["ETH", "ETHUSDT"], ["BTC", "BTCUSDT"], ["SOL", "SOLUSDT"]];
  var STYLES = [["candles", "Cdls"], ["bars", "OHLC"], ["line", "Line"], ["area", "Area"], ["heikinashi", "HA"]];
  var DARK = { background: "#0e0e0e", text: "#f2f3f4", grid: "rgba(192,248,0,0.10)", border: "#2a3800", up: "#c0f800", down: "#e50914",
               font: "Sora, ui-sans-serif, system-ui, sans-serif" };
  var LIGHT = { background: "#f3f5f0", text: "#161816", grid: "rgba(77,138,0,0.16)", border: "#c8d6b0", up: "#4d8a00", down: "#e50914",
                font: "Sora, ui-sans-serif, system-ui, sans-serif" };

  function now() { return Date.now(); }
  function $(id) { return document.getElementById(id); }
  function el(tag, cls, txt) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (txt != null) e.textContent = String(txt);
    return e;
  }
  function clear(e) { while (e.firstChild) e.removeChild(e.firstChild); return e; }
  function read(k) {
    try { var s = localStorage.getItem(k); return s == null ? null : JSON.parse(s); } catch (e) { return null; }
  }
  function write(k, v, drop) {
    try { localStorage.setItem(k, JSON.stringify(v)); } catch (e) { if (drop) try { localStorage.removeItem(k); } catch (e2) { /* storage refused */ } }
  }
  function O() { return root.ombrix || {}; }
  function send(m) { if (O().send) O().send(m); }
  // Outside addresses open only when they are http(s).
  function open(u) { var s = Z.safeUrl(u); if (s && O().go) O().go(s); }
  function scan(q) { if (O().go) O().go("ombrix://scan?q=" + encodeURIComponent(q)); }

  var S = {
    bases: { dexscreener: "", geckoterminal: "", dexpaprika: "", binance: "", x: "https://x.com", telegram: "https://t.me" },
    board: [], majors: [], pair: null, tab: "new", sort: { key: "created", dir: -1 }, fav: [], inds: {}, alerts: [], paper: null,
    pref: { style: "candles", log: false, pct: false, tf: "60", tab: "new", pool: "", rail: "txns" },
    cache: {}, inflight: {}, chart: null, handles: {}, vol: null, drawN: 0, rot: { i: 0, stock: 0 }, gates: null, lastMark: 0,
    quz: null, busy: false, waited: "", typedAmt: false, sheetOpen: false, search: "", searchTimer: 0, loaded: false, storeTimer: 0,
    hover: null, trades: [], txLoading: false
  };
  S.gates = Z.makeGates(now);
  // Per market-data source: whether its last answer failed (unreachable, refused or unreadable).
  S.down = {};
  function marketDown() { return ["gecko", "paprika", "dex"].every(function (src) { return S.down[src] === true; }); }

  // ---- network ----
  // An answer not read in full within FETCH_MS counts as no answer (a trickling service would
  // otherwise hold the board's first load for good).
  var FETCH_MS = 8000;
  function getJson(url) {
    var timer = 0;
    var late = new Promise(function (done) {
      timer = root.setTimeout(function () { done({ status: 0, ok: false, json: null }); }, FETCH_MS);
    });
    var read = Promise.resolve().then(function () { return root.fetch(url, { method: "GET" }); }).then(function (r) {
      var st = r.status;
      return r.text().then(function (t) {
        var v = null;
        try { v = JSON.parse(t); } catch (e) { v = null; }
        return { status: st, ok: st >= 200 && st < 300, json: v };
      });
    }).then(null, function () { return { status: 0, ok: false, json: null }; });
    return Promise.race([read, late]).then(function (r) { root.clearTimeout(timer); return r; });
  }
  // A gated request: none while the source cools down; the outcome sets the next gate.
  // `follow` marks the second request of one feed, made right after the first.
  function gated(src, gap, url, follow) {
    if ((!follow && !S.gates.ready(src)) || !S.bases[srcBase(src)]) return Promise.resolve(null);
    S.gates.hold(src, gap);
    return getJson(S.bases[srcBase(src)] + url).then(function (r) {
      S.gates.note(src, r.status, gap);
      S.down[src] = !r.ok || r.json === null;
      return r.ok ? r.json : null;
    });
  }
  function srcBase(src) { return src === "gecko" ? "geckoterminal" : src === "paprika" ? "dexpaprika" : "dexscreener"; }
  function local(path) { return getJson(path).then(function (r) { return r.ok ? r.json : null; }); }

  // ---- feeds ----
  function tape() {
    return local("/liq/api/tape").then(function (v) {
      if (!v || !v.ok) return;
      live(true, "rhc", false);
      Z.mergeByPool(S.board, (Array.isArray(v.pairs) ? v.pairs : []).map(Z.tapeRow).filter(Boolean));
    });
  }
  function rows(list, fn) { return (Array.isArray(list) ? list : []).map(fn).filter(Boolean); }
  function paprikaList(order) {
    return gated("paprika", Z.GAPS.paprikaList, "/networks/robinhood/pools/search?order_by=" + order + "&sort=desc&limit=30&detailed=true")
      .then(function (v) { if (v) Z.mergeByToken(S.board, rows(v.results || v.pools, Z.paprikaRow)); });
  }
  function geckoList(which) {
    var path = which === "pools" ? "/networks/robinhood/pools?page=1" : "/networks/robinhood/" + which + "?page=1";
    return gated("gecko", Z.GAPS.geckoList, path).then(function (v) { if (v) Z.mergeByToken(S.board, rows(v.data, Z.geckoRow)); });
  }
  function dexProfiles() {
    return gated("dex", Z.GAPS.dexProfiles, "/token-profiles/latest/v1").then(function (v) {
      var profs = Z.pickProfiles(v);
      if (!profs.length) return;
      var byTok = {};
      profs.forEach(function (p) { byTok[String(p.tokenAddress).toLowerCase()] = p; });
      return gated("dex", Z.GAPS.dexTokens, "/tokens/v1/robinhood/" + profs.map(function (p) { return encodeURIComponent(p.tokenAddress); }).join(","), true)
        .then(function (w) {
          var pairs = rows(Array.isArray(w) ? w : w && w.pairs, Z.dexPair);
          Z.mergeByToken(S.board, Z.bestByToken(pairs).map(function (p) { return Z.applyProfile(p, byTok[p.token]); }));
        });
    });
  }
  function runFeed(f) {
    switch (f.id) {
      case "geckoTrend": return geckoList("trending_pools");
      case "geckoNew": return geckoList("new_pools");
      case "geckoTop": return geckoList("pools");
      case "paprikaVol": return paprikaList("volume_usd_24h");
      case "paprikaNew": return paprikaList("created_at");
      case "paprikaLiq": return paprikaList("liquidity_usd");
      case "paprikaStock": return paprikaSearch(f.query);
      case "dex": return dexProfiles();
    }
    return Promise.resolve();
  }
  function paprikaSearch(q) {
    return gated("paprika", Z.GAPS.paprikaSearch, "/pools/search?chains=robinhood&query=" + encodeURIComponent(q) + "&limit=20&detailed=true")
      .then(function (v) { var r = v ? rows(v.results || v.pools, Z.paprikaRow) : []; Z.mergeByToken(S.board, r); return r.length; });
  }
  function geckoSearch(q) {
    return gated("gecko", Z.GAPS.geckoSearch, "/search/pools?query=" + encodeURIComponent(q) + "&network=robinhood")
      .then(function (v) { var r = v ? rows(v.data, Z.geckoRow) : []; Z.mergeByToken(S.board, r); return r.length; });
  }
  function dexSearch(q) {
    return gated("dex", Z.GAPS.dexSearch, "/latest/dex/search?q=" + encodeURIComponent(q))
      .then(function (v) { var r = rows(Array.isArray(v) ? v : v && v.pairs, Z.dexPair); Z.mergeByToken(S.board, r); return r.length; });
  }
  function binance() {
    if (!S.bases.binance) return Promise.resolve();
    return Promise.all(S.majors.map(function (m) {
      return getJson(S.bases.binance + "/api/v3/ticker/24hr?symbol=" + m.pool.slice(8)).then(function (r) {
        if (!r.ok || !r.json) return;
        m.px = Number(r.json.lastPrice) || 0; m.chg = Number(r.json.priceChangePercent) || 0; m.vol = Number(r.json.quoteVolume) || 0;
      });
    })).then(paintAll);
  }

  function firstLoad() {
    var pool0 = S.pair && S.pair.pool;
    var step = function (p) { return p.then(function () { markListed(); choose(); paintAll(); }); };
    return step(tape()).then(function () { return step(paprikaList("volume_usd_24h")); })
      .then(function () { return step(geckoList("trending_pools")); })
      .then(function () { return step(dexProfiles()); })
      .then(function () { S.loaded = true; storeBoard(); paintAll(); if (S.pair && S.pair.pool !== pool0) drawChart(); });
  }
  function tick() {
    // A chart left without bars while the sources cooled down asks again once a tick.
    if (S.pair && chain(S.pair) && !Z.realBars(entry()) && !S.inflight[key(S.pair.pool, S.pref.tf)]) drawChart();
    return tape().then(function () {
      var f = Z.nextFeed(S.rot, S.gates);
      return f ? runFeed(f) : null;
    }).then(function () {
      if (S.pair && S.pair.source !== "binance") {
        var same = S.board.filter(function (p) { return p.pool === S.pair.pool; })[0] ||
                   S.board.filter(function (p) { return p.token && p.token === S.pair.token; })[0];
        if (same) S.pair = same;
      }
      markListed(); paintAll(); storeBoard();
    });
  }

  // ---- storage of the board ----
  var STORED = ["pool", "token", "quote", "quote_sym", "sym", "name", "dex", "fee", "px", "chg", "vol", "vol1", "vol6", "liq",
                "mcap", "buys", "sells", "txns", "created", "kind", "source", "icon", "dx", "blurb"];
  function storeBoard() {
    if (S.storeTimer) return;
    S.storeTimer = setTimeout(function () {
      S.storeTimer = 0;
      var pairs = S.board.filter(function (p) { return p.source === "rhc"; }).slice(0, 80).map(function (p) {
        var o = {};
        STORED.forEach(function (k) { o[k] = k === "blurb" ? String(p.blurb || "").slice(0, 180) : p[k]; });
        return o;
      });
      write(K.tape, { at: now(), pool: S.pair ? S.pair.pool : "", pairs: pairs }, true);
    }, 500);
  }
  function storePref() {
    S.pref.pool = S.pair ? S.pair.pool : "";
    S.pref.tab = S.tab;
    write(K.pref, S.pref);
  }

  // ---- tabs, order, choice ----
  function chain(p) { return p.source !== "binance"; }
  function shown() {
    var t = S.tab, q = S.search, list;
    if (t === "cex") list = S.majors.slice();
    else {
      list = S.board.filter(chain).filter(function (p) {
        if (t === "hot" || t === "gainers") return p.kind !== "cash" && p.source !== "listed";
        if (t === "listed") return p.listed;
        if (t === "stocks") return p.kind === "stock";
        if (t === "watch") return S.fav.indexOf(p.pool) >= 0;
        return p.source !== "listed";
      });
    }
    if (q) list = list.filter(function (p) { return [p.sym, p.quote_sym, p.name, p.token, p.pool].join(" ").toLowerCase().indexOf(q) >= 0; });
    if (t === "cex") return list;
    var key = S.sort.key, dir = S.sort.dir;
    if (key === "created" && (t === "hot" || t === "stocks")) { key = "vol"; dir = -1; }
    if (key === "created" && t === "gainers") { key = "chg"; dir = -1; }
    if (key === "created" && t === "listed") { key = "listedPaid"; dir = -1; }
    return list.slice().sort(function (a, b) {
      if (key === "sym") return dir * String(a.sym).localeCompare(String(b.sym));
      return dir * ((a[key] || 0) - (b[key] || 0));
    });
  }
  function setTab(t) {
    S.tab = t;
    if (t === "new") S.sort = { key: "created", dir: -1 };
    else if (t === "hot" || t === "stocks") S.sort = { key: "vol", dir: -1 };
    else if (t === "listed") S.sort = { key: "listedPaid", dir: -1 };
    write(K.sort, S.sort);
    if (t === "cex") { S.pair = S.majors[0]; binance(); drawChart(); }
    else if (S.pair && !chain(S.pair)) { S.pair = null; choose(); drawChart(); }
    markListed();
    storePref(); paintAll();
  }
  function hasPx(p) { return p.px > 0 || p.pool_mid > 0; }
  function choose() {
    var list = shown(), cur = S.pair;
    if (cur && list.indexOf(cur) >= 0) return;
    var want = cur ? cur.pool : S.pref.pool, all = S.tab === "cex" ? S.majors : S.board;
    var hit = want && all.filter(function (p) { return p.pool === want; })[0];
    if (!hit) hit = S.board.filter(function (p) { return /house/i.test(p.dex) && p.mid_ok && hasPx(p); })[0];
    if (!hit) hit = list.filter(hasPx)[0] || list[0] || null;
    if (hit !== S.pair) { S.pair = hit; storePref(); }
  }
  function pick(p) {
    if (!p || p === S.pair) return;
    S.pair = p;
    storePref(); paintAll(); drawChart(); prefetch(); holders(); txns();
  }
  function step(d) {
    var list = shown(), i = list.indexOf(S.pair);
    if (list.length) pick(list[(i + d + list.length) % list.length]);
  }

  // ---- listing marks ----
  function markListed() { Z.markListed(S.board, S.quz, { x: S.bases.x, tg: S.bases.telegram }, S.tab === "listed"); }

  // ---- painting ----
  function live(on, label, warn) {
    var l = $("live");
    l.classList.toggle("on", !!on); l.classList.toggle("warn", !!warn);
    $("liveLabel").textContent = label;
  }
  function paintAll() { paintTabs(); paintList(); paintQuote(); paintRail(); }
  function paintTabs() {
    Array.prototype.forEach.call($("tabs").children, function (b) { b.classList.toggle("on", b.dataset.tab === S.tab); });
    $("favN").textContent = String(S.fav.length);
    Array.prototype.forEach.call($("railTabs").children, function (b) {
      b.classList.toggle("on", b.dataset.rail === S.pref.rail);
      b.classList.toggle("mark", b.dataset.rail === "paper" && !!S.paper.pos);
    });
  }
  function paintHeads() {
    var h = clear($("heads")), third = S.tab === "new" ? ["created", "Age"] : S.tab === "listed" ? ["listedPaid", "Paid"] : ["chg", "24h"];
    [["sym", "Pair"], ["px", "Last"], third].forEach(function (c) {
      var s = el("span", "", c[1] + (S.sort.key === c[0] ? (S.sort.dir > 0 ? " ↑" : " ↓") : ""));
      s.dataset.key = c[0];
      h.appendChild(s);
    });
  }
  function iconOf(p) {
    var u = Z.safeUrl(p.listedLogo) || Z.safeUrl(p.icon);
    if (!u && typeof root.tokenIconUrl === "function") u = root.tokenIconUrl(p.token, p.sym) || "";
    return u;
  }
  function paintList() {
    paintHeads();
    var box = clear($("rows")), list = shown(), t = now();
    if (!list.length) {
      var msg = S.tab === "listed" ? "Pay $QUSD to list a token. Organic pairs stay on New / Hot." :
        S.tab === "watch" ? "Star pairs to build a watchlist." : S.tab === "stocks" ? "No RHC stock pools in this cut yet." :
        (!S.board.length && !S.loaded ? "Fetching RHC pairs…" : !S.board.length && marketDown() ?
          "The market-data services cannot be reached: no pairs to show until they answer." : "No pairs in this cut.");
      box.appendChild(el("div", "empty-note", msg));
      return;
    }
    list.forEach(function (p) {
      var r = el("div", "prow" + (p === S.pair ? " sel" : "") + (p.created && t - p.created < 300000 ? " fresh" : ""));
      r.dataset.pool = p.pool;
      var star = el("button", "star" + (S.fav.indexOf(p.pool) >= 0 ? " on" : ""), "★");
      star.type = "button"; star.dataset.star = p.pool;
      r.appendChild(star);
      var ic = el("span", "ic"), u = iconOf(p);
      if (u) {
        var img = el("img"); img.alt = ""; img.src = u;
        img.addEventListener("error", function () { clear(ic).textContent = String(p.sym).slice(0, 2); });
        ic.appendChild(img);
      } else ic.textContent = String(p.sym).slice(0, 2);
      r.appendChild(ic);
      var mid = el("span"), sym = el("div", "sym", p.sym || "???");
      if (p.listed) sym.appendChild(el("span", "tag", "LIST"));
      mid.appendChild(sym);
      var sub = S.tab === "new" ? (p.created ? Z.fmtAge(t - p.created) + " · " : "") : S.tab === "listed" ? (p.listed ? Math.floor(p.listedPaid) + " QUSD · " : "unlisted · ") : "";
      mid.appendChild(el("div", "sub", sub + (p.vol > 0 ? Z.fmtUsd(p.vol) : p.name)));
      r.appendChild(mid);
      r.appendChild(el("span", "r", p.px > 0 ? Z.fmtUsd(p.px) : "—"));
      var last;
      if (S.tab === "new") last = el("span", "r", p.created ? Z.fmtAge(t - p.created) : "—");
      else if (S.tab === "listed") last = el("span", "r", p.listed ? Math.floor(p.listedPaid) + " Q" : "—");
      else last = el("span", "r " + (p.chg < 0 ? "down" : "up"), Z.fmtPct(p.chg));
      r.appendChild(last);
      box.appendChild(r);
    });
  }
  function entry() { return S.pair ? S.cache[key(S.pair.pool, S.pref.tf)] : null; }
  function mark() {
    var e = entry(), m = 0;
    if (e && e.bars && e.bars.length) m = e.bars[e.bars.length - 1].close;
    if (!(m > 0) && S.pair) m = S.pair.px;
    if (!(m > 0)) m = S.lastMark;
    if (m > 0) S.lastMark = m;
    return m;
  }
  function paintQuote() {
    var q = clear($("quote")), p = S.pair;
    if (!p) { q.appendChild(el("span", "muted", "No pair chosen.")); $("ohlc").textContent = ""; return; }
    q.appendChild(el("span", "qs", p.sym + (p.quote_sym ? " / " + p.quote_sym : "")));
    q.appendChild(el("span", "qp", p.px > 0 ? Z.fmtUsd(p.px) : "—"));
    if (chain(p)) q.appendChild(el("span", p.chg < 0 ? "down" : "up", Z.fmtPct(p.chg)));
    q.appendChild(el("span", "muted", "vol " + Z.fmtUsd(p.vol)));
    if (chain(p)) { q.appendChild(el("span", "muted", "liq " + Z.fmtUsd(p.liq))); q.appendChild(el("span", "muted", "mcap " + Z.fmtUsd(p.mcap))); }
    var e = entry(), bars = e && e.bars || [];
    if (bars.length) {
      var end = bars[bars.length - 1].time, day = bars.length > 8 ? bars.filter(function (b) { return b.time > end - 86400000; }) : bars;
      var lo = Math.min.apply(null, day.map(function (b) { return b.low; })), hi = Math.max.apply(null, day.map(function (b) { return b.high; }));
      q.appendChild(el("span", "muted", "24h " + Z.fmtPx(lo) + " – " + Z.fmtPx(hi)));
      if (bars.length >= 15) { var a = Z.atr(bars, 14); q.appendChild(el("span", "muted", "ATR " + Z.fmtPx(a[a.length - 1]))); }
    }
    paintOhlc();
    checkStops();
    checkAlerts();
  }
  function paintOhlc() {
    var e = entry(), bars = e && e.bars || [], b = S.hover || bars[bars.length - 1];
    if (!b) { $("ohlc").textContent = ""; return; }
    var d = new Date(b.time).toISOString().slice(11, 19) + " UTC";
    $("ohlc").textContent = "O " + Z.fmtPx(b.open) + "  H " + Z.fmtPx(b.high) + "  L " + Z.fmtPx(b.low) + "  C " + Z.fmtPx(b.close) +
      "  " + Z.fmtPct(b.open > 0 ? (b.close / b.open - 1) * 100 : 0) + "  V " + Z.fmtUsd(b.volume) + "  " + d;
  }
  function paintRail() {
    ["txns", "pair", "paper"].forEach(function (r) { $("pane-" + r).classList.toggle("hidden", r !== S.pref.rail); });
    paintPair(); paintPaper(); paintTxns();
  }
  function btn(label, fn, cls) {
    var b = el("button", cls || "btn btn-ghost", label);
    b.type = "button";
    b.addEventListener("click", fn);
    return b;
  }
  function paintPair() {
    var box = clear($("pane-pair")), p = S.pair;
    if (!p) return;
    if (!chain(p)) { box.appendChild(el("div", "empty-note", "Pick a Robinhood Chain pair. CEX majors have no pool.")); return; }
    var dl = el("dl", "stats");
    [["Price", Z.fmtUsd(p.px)], ["24h", Z.fmtPct(p.chg)], ["Liq", Z.fmtUsd(p.liq)], ["Vol 24h", Z.fmtUsd(p.vol)], ["Vol 1h", Z.fmtUsd(p.vol1)],
     ["Vol 6h", Z.fmtUsd(p.vol6)], ["Buys", p.buys], ["Sells", p.sells], ["Tx 24h", p.txns], ["Dex", p.dex || "—"], ["Fee", p.fee || "—"],
     ["Token", p.token ? p.token.slice(0, 6) + "…" : "—"], ["Holders", p.holders || "—"],
     ["Listed", p.listed ? "#" + p.listedRank + " · " + Math.floor(p.listedPaid) + " QUSD" : "No"]].forEach(function (r) {
      dl.appendChild(el("dt", "", r[0])); dl.appendChild(el("dd", "", r[1]));
    });
    box.appendChild(dl);
    if (p.blurb) box.appendChild(el("div", "bio", String(p.blurb).slice(0, 280)));
    var acts = el("div", "acts");
    acts.appendChild(btn("Scan", function () { scan(p.token || p.pool); }));
    acts.appendChild(btn("Swap", function () { send({ cmd: "pane", id: "swap" }); }));
    acts.appendChild(btn("Copy CA", function () { copy(p.token); }));
    acts.appendChild(btn("Copy pool", function () { copy(p.pool); }));
    acts.appendChild(btn(p.listed ? "Raise list" : "List", function () { openSheet(); }));
    if (Z.safeUrl(p.dx)) acts.appendChild(btn("DexScreener", function () { open(p.dx); }));
    (p.links || []).filter(function (l) { return Z.safeUrl(l.url); }).slice(0, 3).forEach(function (l) {
      var b = btn(l.label || "Link", function () { open(l.url); });
      b.dataset.link = "1";
      acts.appendChild(b);
    });
    box.appendChild(acts);
    box.appendChild(el("div", "hintline", "Robinhood Chain. Tape is ours. Screeners rotate Gecko · Paprika · DexScreener so none of them 429."));
    var al = el("div", "alerts");
    var inp = el("input"); inp.id = "aPx"; inp.type = "number"; inp.placeholder = "Alert price";
    al.appendChild(inp);
    var g = el("div", "grid2");
    g.appendChild(btn("Above", function () { addAlert("above"); }));
    g.appendChild(btn("Below", function () { addAlert("below"); }));
    al.appendChild(g);
    S.alerts.filter(function (a) { return a.pool === p.pool; }).forEach(function (a) {
      var row = el("div", "ticket");
      row.appendChild(el("span", "", (a.dir === "above" ? "≥ " : "≤ ") + Z.fmtPx(a.px)));
      row.appendChild(el("span"));
      var x = btn("×", function () { S.alerts = S.alerts.filter(function (b) { return b.id !== a.id; }); write(K.alerts, S.alerts); paintPair(); }, "star");
      row.appendChild(x);
      al.appendChild(row);
    });
    al.appendChild(el("div", "hintline", "Local only. Fires once at the last print. Not a broker."));
    box.appendChild(al);
  }
  function copy(t) { try { root.navigator.clipboard.writeText(String(t || "")).catch(function () {}); } catch (e) { /* refused */ } }

  // ---- Txns pane ----
  function paintTxns() {
    var box = clear($("pane-txns")), p = S.pair;
    if (!p) return;
    if (!chain(p)) { box.appendChild(el("div", "empty-note", "Pick an RHC pair.")); return; }
    if (S.trades === null) { box.appendChild(el("div", "empty-note", "Loading swaps…")); return; }
    if (!S.trades.length) { box.appendChild(el("div", "empty-note", S.txLoading ? "Waiting on logs…" : "No swaps in this window.")); return; }
    var t = now();
    S.trades.slice().sort(function (a, b) { return b.time - a.time; }).slice(0, 40).forEach(function (tr) {
      var r = el("div", "txrow" + (tr.tx ? " link" : ""));
      r.appendChild(el("span", tr.buy ? "up" : "down", tr.buy ? "BUY" : "SELL"));
      r.appendChild(el("span", "muted", Z.fmtAge(t - tr.time)));
      r.appendChild(el("span", "", Z.fmtUsd(tr.vol)));
      if (tr.tx) r.addEventListener("click", function () { scan(tr.tx); });
      box.appendChild(r);
    });
  }
  function localTrades(pool) {
    if (String(pool).length !== 42) return Promise.resolve({ trades: [], loading: false });
    return local("/liq/api/trades/" + pool).then(function (v) {
      var list = [];
      (v && Array.isArray(v.trades) ? v.trades : []).forEach(function (t) {
        var time = Number(t.time) || 0;
        if (time > 0 && time < 1e12) time *= 1000;
        list.push({ time: time, price: Number(t.px) || 0, px: Number(t.px) || 0, vol: Number(t.vol) || 0, volume: Number(t.vol) || 0, buy: !!t.buy, tx: String(t.tx || "") });
      });
      return { trades: list, loading: !!(v && v.loading) };
    });
  }
  function geckoTrades(p) {
    return gated("gecko", Z.GAPS.geckoTrades, "/networks/robinhood/pools/" + p.pool + "/trades").then(function (v) {
      return (v && Array.isArray(v.data) ? v.data : []).slice(0, 80).map(function (d) {
        var a = d && d.attributes || {}, px = Z.geckoTradePrice(a, p.px), vol = Number(a.volume_in_usd) || 0;
        return { time: Date.parse(a.block_timestamp) || 0, price: px, px: px, vol: vol, volume: vol, buy: a.kind === "buy",
                 tx: String(a.tx_hash || a.transaction_hash || "") };
      });
    });
  }
  function txns() {
    var p = S.pair;
    if (!p || !chain(p)) return Promise.resolve();
    if (!S.trades || S.tradesPool !== p.pool) { S.trades = null; S.tradesPool = p.pool; paintTxns(); }
    return localTrades(p.pool).then(function (l) {
      if (S.pair !== p) return;
      S.txLoading = l.loading;
      if (l.trades.length) return l.trades;
      return geckoTrades(p);
    }).then(function (list) {
      if (S.pair !== p || !list) return;
      S.trades = list;
      paintTxns();
    });
  }
  function holders() {
    var p = S.pair;
    if (!p || !chain(p) || p.holders || p.holdersAsked || !p.token || !S.gates.ready("gecko")) return;
    p.holdersAsked = true;
    gated("gecko", Z.GAPS.geckoToken, "/networks/robinhood/tokens/" + p.token).then(function (v) {
      var a = v && v.data && v.data.attributes || {}, h = a.holders_count != null ? a.holders_count : a.holders != null ? a.holders : a.normalized_holders;
      if (h && typeof h === "object") h = h.count != null ? h.count : h.value;
      if (Number(h) > 0) { p.holders = Number(h); if (S.pair === p) paintPair(); }
    });
  }

  // ---- bars ----
  function key(pool, tf) { return String(pool).toLowerCase() + "|" + tf; }
  function nativeLen(f) { return f.native === 60000 ? "minute" : f.native === 3600000 ? "hour" : "day"; }
  function paprikaInterval(f) { return f.native === 60000 ? "1m" : f.native === 3600000 ? "1h" : "24h"; }
  function fetchNative(p, f, limit) {
    var gl = f.native === 60000 ? 1000 : Math.min(limit || 400, 400);
    var pl = Math.max(24, Math.min(366, gl));
    var gecko = function () {
      return gated("gecko", Z.GAPS.geckoBars, "/networks/robinhood/pools/" + p.pool + "/ohlcv/" + nativeLen(f) + "?aggregate=1&limit=" + gl + "&currency=usd")
        .then(function (v) { var b = Z.geckoBars(v && v.data && v.data.attributes && v.data.attributes.ohlcv_list); return b.length ? { bars: b, source: "gecko" } : null; });
    };
    var paprika = function () {
      var start = new Date(now() - pl * f.native).toISOString();
      return gated("paprika", Z.GAPS.paprikaBars, "/networks/robinhood/pools/" + p.pool + "/ohlcv?interval=" + paprikaInterval(f) + "&limit=" + pl + "&start=" + encodeURIComponent(start))
        .then(function (v) { var b = Z.rescalePaprika(Z.paprikaBars(v), p.px); return b.length ? { bars: b, source: "paprika" } : null; });
    };
    var order = S.gates.ready("gecko") ? [gecko, paprika] : [paprika, gecko];
    return order[0]().then(function (r) { return r || order[1](); }).then(function (r) {
      if (r) return r;
      return localTrades(p.pool).then(function (l) {
        var b = Z.tradesToBars(l.trades, f.native).slice(-400);
        return b.length >= 2 ? { bars: b, source: "prints" } : { bars: [], source: "empty" };
      });
    });
  }
  function fetch30(p) {
    return Promise.all([localTrades(p.pool), geckoTrades(p)]).then(function (r) {
      var b = Z.tradesToBars(r[0].trades.concat(r[1] || []), 30000).slice(-180);
      if (b.length >= 2) return { bars: b, source: "prints" };
      var one = S.cache[key(p.pool, "1")];
      return Z.realBars(one) ? { bars: one.bars, source: one.source } : { bars: [], source: "empty" };
    });
  }
  function put(pool, tf, r) {
    var e = { bars: r.bars, source: r.source, at: now() };
    S.cache[key(pool, tf)] = e;
    if (Z.realBars(e)) persistBars();
    return e;
  }
  function persistBars() {
    var all = Object.keys(S.cache).map(function (k) { return [k, S.cache[k]]; }).filter(function (x) { return Z.realBars(x[1]); })
      .sort(function (a, b) { return b[1].at - a[1].at; }).slice(0, 16), o = {};
    all.forEach(function (x) {
      o[x[0]] = { bars: x[1].bars.slice(-240).map(function (b) { return [b.time, b.open, b.high, b.low, b.close, b.volume]; }), source: x[1].source, at: x[1].at };
    });
    write(K.bars, o, true);
  }
  // The bars of pool p for frame id tf (cache first, one fetch per key).
  function barsFor(p, tf, limit) {
    var f = Z.frameOf(tf), k = key(p.pool, f.id), e = S.cache[k], t = now();
    if (Z.realBars(e) && t - e.at < Z.freshFor(f.id, e.source)) return Promise.resolve(e);
    var nf = Z.nativeFrameOf(f);
    if (nf && nf.id !== f.id) {
      var ne = S.cache[key(p.pool, nf.id)];
      if (Z.realBars(ne)) {
        var grouped = put(p.pool, f.id, { bars: Z.groupBars(ne.bars, f.len), source: ne.source });
        if (t - ne.at >= Z.freshFor(nf.id, ne.source)) load(p, nf, limit);
        return Promise.resolve(grouped);
      }
    }
    return load(p, f, limit);
  }
  function load(p, f, limit) {
    var k = key(p.pool, f.id);
    if (S.inflight[k]) return S.inflight[k];
    var nf = Z.nativeFrameOf(f);
    var job = (f.id === "30s" ? fetch30(p) : fetchNative(p, f, limit).then(function (r) {
      if (nf.id !== f.id) {
        put(p.pool, nf.id, r);
        return { bars: Z.groupBars(r.bars, f.len), source: r.source };
      }
      return r;
    })).then(function (r) {
      var had = Z.realBars(S.cache[k]);
      var e = put(p.pool, f.id, r);
      delete S.inflight[k];
      if (!had && Z.realBars(e) && S.chart && S.pair === p && S.pref.tf === f.id) {
        try { S.chart.setMarket(market(p, f.id, e.bars)); } catch (x) { /* redrawn on the next choice */ }
      }
      return e;
    }, function () { delete S.inflight[k]; return { bars: [], source: "empty", at: now() }; });
    S.inflight[k] = job;
    return job;
  }
  function prefetch() {
    var p = S.pair;
    if (!p || !chain(p)) return;
    [["1", 1000, 280], ["60", 400, 560], ["D", 400, 840]].forEach(function (x) {
      setTimeout(function () { if (S.pair === p) barsFor(p, x[0], x[1]); }, x[2]);
    });
  }
  // The page's own provider for the chart's feed.
  var provider = {
    getBars: function (ticker, timeframe, range) {
      var pool = String(ticker).replace(/^rhc:/, ""), p = S.board.filter(function (x) { return x.pool === pool; })[0];
      var f = Z.frameOf(timeframe);
      if (!p || f.id === "30s") return Promise.resolve([]);
      range = range || {};
      return barsFor(p, f.id, range.limit).then(function (e) {
        var b = e.bars.filter(function (x) { return (range.from == null || x.time >= range.from) && (range.to == null || x.time < range.to); });
        return range.limit ? b.slice(-range.limit) : b;
      });
    },
    listSymbols: function () { return S.board.filter(chain).map(function (p) { return { ticker: p.pool, description: p.sym + " · Robinhood Chain" }; }); }
  };

  // ---- chart ----
  function theme() { return document.documentElement.getAttribute("data-theme") === "light" ? LIGHT : DARK; }
  function market(p, tf, bars) {
    var major = !chain(p);
    var m = { symbol: major ? p.pool : "rhc:" + p.pool, timeframe: tf === "30s" ? "1" : tf, bars: tf === "30s" ? 120 : 400, live: major && tf !== "30s" };
    if (bars && bars.length >= 2) m.data = bars;
    return m;
  }
  function note(source, major) {
    var txt = major ? "" : { print: "No tape yet — last print only.", prints: "30s from last prints.", paprika: "Thin tape · DexPaprika fallback.",
                             empty: "No tape and no print for this pool." }[source] || "";
    $("note").textContent = txt;
    if (!major) live(source !== "empty", source === "print" || source === "prints" ? "print" : "rhc", source === "print" || source === "prints" || source === "paprika");
    else live(true, "binance", false);
  }
  var flashTimer = 0;
  function flash(t) {
    $("flash").textContent = t;
    $("chartFlash").textContent = t;
    clearTimeout(flashTimer);
    flashTimer = setTimeout(function () { $("flash").textContent = ""; $("chartFlash").textContent = ""; }, 3200);
  }
  function loadingMark(on) {
    $("loading").classList.toggle("hidden", !on);
    if (on) setTimeout(function () { $("loading").classList.add("hidden"); }, 8000);
  }
  function drawChart(again) {
    var p = S.pair, n = ++S.drawN;
    if (!p) return Promise.resolve();
    loadingMark(true);
    if (!chain(p) && S.pref.tf === "30s") { S.pref.tf = "1"; storePref(); paintBar(); flash("Binance has no 30s tape — 1m."); }
    var tf = S.pref.tf, e = S.cache[key(p.pool, tf)];
    if (!chain(p)) { show(n, p, tf, []); note("", true); return Promise.resolve(); }
    if (Z.realBars(e)) show(n, p, tf, e.bars);
    var got = barsFor(p, tf, 200).then(function (r) {
      if (n !== S.drawN) return;
      // Bars missed because both outside sources were cooling down are asked for once more when
      // the first of them opens.
      var wait = Math.min(S.gates.state.gecko.until, S.gates.state.paprika.until) - now();
      if (!again && !Z.realBars(r) && wait > 0 && wait <= 180000) {
        setTimeout(function () { if (n === S.drawN && S.pair === p) drawChart(true); }, wait + 20);
      }
      note(r.source, false);
      show(n, p, tf, Z.realBars(r) ? r.bars : []);
      paintQuote();
    });
    return got;
  }
  function show(n, p, tf, bars) {
    if (n !== S.drawN) return;
    var m = market(p, tf, bars);
    if (S.chart) {
      try { S.chart.setTheme(theme()); S.chart.setMarket(m); loadingMark(false); return; }
      catch (x) { try { S.chart.destroy(); } catch (y) { /* already gone */ } S.chart = null; S.handles = {}; S.vol = null; }
    }
    create(m);
  }
  function create(m) {
    var V = root.Vela;
    try {
      var feed = new V.MultiProviderFeed();
      feed.registerProvider("rhc", provider);
      if (typeof V.BinanceProvider === "function")
        feed.registerProvider("binance", new V.BinanceProvider({ base: S.bases.binance, get: function (url) {
          return getJson(url).then(function (r) { return r.ok ? r.json : null; });
        } }));
      var th = theme(), opts = { symbol: m.symbol, timeframe: m.timeframe, bars: m.bars, live: m.live, theme: th, priceStyle: S.pref.style,
                                 logScale: S.pref.log, upColor: th.up, downColor: th.down, currentPriceLine: true, drawings: true, volume: false };
      if (m.data) opts.data = m.data;
      var c = new V($("plot"), opts, { dataFeed: feed });
      S.chart = c;
      c.on("load:start", function () { loadingMark(true); });
      c.on("load:end", function () { loadingMark(false); });
      c.on("crosshair", function (b) { S.hover = b; paintOhlc(); });
      c.ready().then(function () {
        if (S.chart !== c) return;
        S.vol = c.addNativeIndicator("volume", { inputs: { upColor: th.up, downColor: th.down, heightPct: 18 } });
        syncInds();
        applyRenderer();
        c.renderer.set("candleVisible", true); c.renderer.set("keyboard", true); c.renderer.set("countdown", true);
        c.renderer.set("priceLabel", true); c.renderer.set("attribution", false);
        c.renderer.set("tradeMarkers", { visible: true, labels: true, qty: true, colors: { long: "#c0f800", short: "#e50914", exit: "#8aa090" } });
        c.drawings.showToolbar(true);
        c.setVisibleRangePreset("ALL");
        var fit = function () { c.resize(); c.renderer.set("autoScale", true); c.renderer.fitContent(); c.setVisibleRangePreset("ALL"); };
        fit();
        root.requestAnimationFrame(function () { if (S.chart === c) fit(); });
        loadingMark(false);
      }, function () { live(false, "rhc", true); });
    } catch (x) {
      S.chart = null;
      live(false, "rhc", true);
    }
  }
  function applyRenderer() {
    if (!S.chart) return;
    S.chart.renderer.set("priceStyle", S.pref.style);
    S.chart.renderer.set("logScale", !!S.pref.log);
    S.chart.renderer.set("scaleMode", S.pref.pct ? "percent" : "price");
  }
  function syncInds() {
    if (!S.chart) return;
    Z.INDICATORS.forEach(function (d) {
      var h = S.handles[d.id];
      if (S.inds[d.id] && !h) S.handles[d.id] = S.chart.addNativeIndicator(d.type, { inputs: d.inputs });
      else if (!S.inds[d.id] && h) { h.remove(); delete S.handles[d.id]; }
    });
  }

  // ---- chart bar ----
  function pills(box, items, on, fn) {
    clear(box);
    items.forEach(function (it) {
      var b = el("button", "pill" + (on(it) ? " on" : ""), it[1]);
      b.type = "button";
      b.dataset.id = it[0];
      b.addEventListener("click", function () { fn(it[0]); });
      box.appendChild(b);
    });
  }
  function paintBar() {
    pills($("frames"), Z.FRAMES.map(function (f) { return [f.id, f.label]; }), function (it) { return it[0] === S.pref.tf; }, setFrame);
    pills($("styles"), STYLES, function (it) { return it[0] === S.pref.style; }, setStyle);
    pills($("ranges"), [["1D", "1D"], ["1W", "1W"], ["1M", "1M"], ["ALL", "ALL"]], function () { return false; },
          function (r) { if (S.chart) S.chart.setVisibleRangePreset(r); });
    pills($("inds"), Z.INDICATORS.map(function (d) { return [d.id, d.label]; }), function (it) { return S.inds[it[0]]; }, toggleInd);
    $("logBtn").classList.toggle("on", !!S.pref.log);
    $("pctBtn").classList.toggle("on", !!S.pref.pct);
  }
  function setFrame(id) { S.pref.tf = Z.frameOf(id).id; storePref(); paintBar(); drawChart(); }
  function setStyle(s) { S.pref.style = s; storePref(); applyRenderer(); paintBar(); }
  function toggleInd(id) {
    var on = !S.inds[id];
    S.inds[id] = on;
    if (on && (id === "ma9" || id === "ma21" || id === "ema")) ["ma9", "ma21", "ema"].forEach(function (o) { if (o !== id) S.inds[o] = false; });
    write(K.inds, S.inds);
    syncInds(); paintBar();
  }

  // ---- paper, alerts, cards ----
  function savePaper() { write(K.paper, S.paper); }
  function sizeField() { var v = Number($("pSize").value); return v > 0 ? v : 500; }
  function order(side) {
    var r = Z.orderPaper(S.paper, side, sizeField(), mark(), S.pair ? { pool: S.pair.pool, sym: S.pair.sym } : null,
                         Number($("pTp").value) || 0, Number($("pSl").value) || 0, now());
    if (r.closed && r.closed.ticket) showSlip(r.closed.ticket);
    flash(r.flash);
    savePaper(); paintPaper(); paintTabs();
  }
  function closePos(prefix) {
    var r = Z.closePaper(S.paper, mark(), now());
    flash((prefix || "") + r.flash);
    if (r.ticket) { showSlip(r.ticket); savePaper(); }
    paintPaper(); paintTabs();
  }
  function checkStops() {
    var p = S.paper && S.paper.pos, m = mark(), hit = Z.stopHit(p, m);
    if (!hit) return;
    var r = Z.closePaper(S.paper, m, now());
    flash(hit + " hit @ " + Z.fmtPx(m));
    showSlip(r.ticket); savePaper(); paintPaper(); paintTabs();
  }
  function paintPaper() {
    var b = S.paper, p = b.pos, m = mark();
    $("pCash").textContent = Z.fmtUsd(b.cash);
    $("pPos").textContent = p ? p.side.toUpperCase() + " " + p.sym + " · " + (p.adds.length + 1) + " fills · avg " + Z.fmtPx(p.entry) : "Flat";
    $("pMark").textContent = Z.fmtPx(m);
    if (p && m > 0) {
      var pnl = (m - p.entry) * p.qty * (p.side === "short" ? -1 : 1);
      $("pOpen").textContent = Z.fmtSignedUsd(pnl) + " · " + Z.fmtPct(p.cost > 0 ? pnl / p.cost * 100 : 0);
    } else $("pOpen").textContent = "—";
    $("longBtn").textContent = p && p.side === "long" ? "Add long" : "Long";
    $("shortBtn").textContent = p && p.side === "short" ? "Add short" : "Short";
    var f = Z.bookFigures(b), box = clear($("bookBox"));
    [["Book", Z.fmtSignedUsd(f.realized)], ["Gross loss", Z.fmtSignedUsd(f.grossLoss)], ["Gross win", Z.fmtSignedUsd(f.grossWin)],
     ["W–L", f.wins + "–" + f.losses], ["Win %", f.winPct === null ? "—" : f.winPct.toFixed(0) + "%"],
     ["Worst", f.worst === null ? "—" : Z.fmtSignedUsd(f.worst)], ["Refills", f.refills + " · " + Z.fmtUsd(f.injected)]].forEach(function (r) {
      var l = el("div", "line"); l.appendChild(el("span", "", r[0])); l.appendChild(el("b", "", r[1])); box.appendChild(l);
    });
    var tk = clear($("tickets"));
    if (!b.book.length) tk.appendChild(el("div", "muted", "No closed tickets yet."));
    b.book.slice(-24).reverse().forEach(function (t) {
      var r = el("div", "ticket");
      r.appendChild(el("span", "", (t.side === "long" ? "L " : "S ") + t.sym));
      r.appendChild(el("span", t.ret < 0 ? "down" : "up", Z.fmtPct(t.ret * 100)));
      r.appendChild(el("span", "", Z.fmtSignedUsd(t.pnl)));
      tk.appendChild(r);
    });
  }
  function addAlert(dir) {
    if (!S.pair) { flash("Pick a pair first."); return; }
    var inp = $("aPx"), px = Number(inp && inp.value) || mark();
    if (!(px > 0)) { flash("Need a price."); return; }
    var a = { id: now() + "-" + Math.floor(Math.random() * 0xffffff).toString(16), pool: S.pair.pool, sym: S.pair.sym, px: px, dir: dir };
    S.alerts.push(a);
    write(K.alerts, S.alerts);
    flash("Alert " + a.sym + (dir === "above" ? " ≥ " : " ≤ ") + Z.fmtPx(px));
    try { if (root.Notification && root.Notification.permission === "default") root.Notification.requestPermission(); } catch (e) { /* refused */ }
    paintPair();
  }
  function checkAlerts() {
    if (!S.pair || !S.alerts.length) return;
    var m = mark(), t = Z.testAlerts(S.alerts, S.pair.pool, m);
    if (!t.fired.length) return;
    S.alerts = t.rest;
    write(K.alerts, S.alerts);
    t.fired.forEach(function (a) {
      var line = Z.alertLine(a, m);
      flash(line);
      try { if (root.Notification && root.Notification.permission === "granted") new root.Notification("Zezivudiz", { body: line }); } catch (e) { /* refused */ }
    });
    paintPair();
  }
  var lastTicket = null;
  function showSlip(t) {
    if (!t) return;
    lastTicket = t;
    $("slipHead").textContent = t.sym + " · " + t.side.toUpperCase() + " " + (t.ret < 0 ? "−" : "+") + Math.abs(t.ret * 100).toFixed(2) + "%";
    var dl = clear($("slipStats"));
    [["Profit", Z.fmtSignedUsd(t.pnl)], ["In", Z.fmtPx(t.entry)], ["Out", Z.fmtPx(t.exit)], ["Book", Z.fmtSignedUsd(Z.realized(S.paper))]].forEach(function (r) {
      dl.appendChild(el("dt", "", r[0])); dl.appendChild(el("dd", "", r[1]));
    });
    $("slipBack").classList.remove("hidden");
  }
  function card(lines, big, bigColor, file) {
    var c = document.createElement("canvas");
    c.width = 1200; c.height = 675;
    var g = c.getContext && c.getContext("2d");
    if (!g) return;
    var grad = g.createLinearGradient(0, 0, 1200, 675);
    grad.addColorStop(0, "#0e0e0e"); grad.addColorStop(0.5, "#12140c"); grad.addColorStop(1, "#0a0a0a");
    g.fillStyle = grad; g.fillRect(0, 0, 1200, 675);
    var glow = g.createRadialGradient(0, 0, 0, 0, 0, 520);
    glow.addColorStop(0, "rgba(192,248,0,0.28)"); glow.addColorStop(1, "rgba(192,248,0,0)");
    g.fillStyle = glow; g.fillRect(0, 0, 1200, 675);
    g.fillStyle = "#e50914"; g.font = "900 44px Sora, sans-serif"; g.fillText("ZEZIVUDIZ", 64, 96);
    g.fillStyle = "#f2f3f4"; g.font = "600 26px Sora, sans-serif";
    g.fillText(lines[0], 64, 150);
    g.font = "800 56px Sora, sans-serif"; g.fillText(lines[1], 64, 230);
    g.fillStyle = bigColor; g.font = "900 140px Sora, sans-serif"; g.fillText(big, 64, 400);
    g.fillStyle = "#f2f3f4"; g.font = "500 28px Sora, sans-serif";
    lines.slice(2).forEach(function (l, i) { g.fillText(l, 64, 470 + i * 44); });
    g.fillStyle = "#c0f800"; g.font = "800 36px Sora, sans-serif"; g.textAlign = "right"; g.fillText("ombrix", 1136, 630);
    download(c.toDataURL("image/png"), file);
    try {
      if (c.toBlob && root.ClipboardItem && root.navigator.clipboard) c.toBlob(function (b) {
        root.navigator.clipboard.write([new root.ClipboardItem({ "image/png": b })]).catch(function () {});
      });
    } catch (e) { /* refused */ }
  }
  function download(url, name) {
    if (!url) return;
    var a = document.createElement("a");
    a.href = url; a.download = name;
    document.body.appendChild(a); a.click(); a.remove();
  }
  function slipCard() {
    var t = lastTicket;
    if (!t) return;
    var ret = (t.ret < 0 ? "−" : "+") + Math.abs(t.ret * 100).toFixed(2) + "%";
    card(["PAPER  ·  ROBINHOOD CHAIN", t.sym + " " + t.side.toUpperCase(), "in " + Z.fmtPx(t.entry) + "   out " + Z.fmtPx(t.exit),
          "Not a fill. Local paper only.  Book " + Z.fmtSignedUsd(Z.realized(S.paper))], ret, t.ret < 0 ? "#e50914" : "#c0f800",
         Z.cardFile(t.sym, "zezivudiz"));
  }
  function pairCard() {
    var p = S.pair;
    if (!p) return;
    if (!chain(p)) { flash("Pick an RHC pair."); return; }
    var tail = ["px " + Z.fmtUsd(p.px) + "   liq " + Z.fmtUsd(p.liq) + "   vol " + Z.fmtUsd(p.vol),
                "mcap " + Z.fmtUsd(p.mcap) + (p.holders ? "   holders " + p.holders : ""), p.pool];
    card(["ROBINHOOD CHAIN  ·  " + (p.created ? Z.fmtAge(now() - p.created) : "—"), p.sym].concat(tail), Z.fmtPct(p.chg),
         p.chg < 0 ? "#e50914" : "#c0f800", Z.cardFile(p.sym, "rhc"));
  }
  function shot() {
    try {
      var u = S.chart && S.chart.renderer.screenshot();
      if (!u) { flash("Shot unavailable."); return; }
      download(u, Z.cardFile(S.pair ? S.pair.sym : "zezivudiz", "chart"));
    } catch (e) { flash("Shot failed."); }
  }

  // ---- listing sheet ----
  var SHEET = { token: "lToken", pool: "lPool", sym: "lSym", name: "lName", w: "lWeb", x: "lX", t: "lTg", d: "lDc", l: "lLogo", b: "lBio" };
  function val(id) { return $(id).value; }
  function openSheet() {
    var p = S.pair;
    $("listBack").classList.remove("hidden");
    S.sheetOpen = true;
    $("lErr").textContent = "";
    if (p && p.token) {
      var set = function (id, v) { if (v) $(id).value = String(v); };
      set("lToken", p.token); $("lPool").value = chain(p) ? p.pool : ""; set("lSym", p.sym); set("lName", p.name || p.sym);
      var r = S.quz && S.quz.by_token && S.quz.by_token[p.token.toLowerCase()];
      if (r) { set("lWeb", r.website); set("lX", r.twitter); set("lTg", r.telegram); set("lDc", r.discord); set("lLogo", r.logo); set("lBio", r.bio); }
      else { set("lWeb", p.listedWeb); set("lX", p.listedX); set("lTg", p.listedTg); set("lDc", p.listedDc); set("lLogo", p.listedLogo || p.icon); set("lBio", p.blurb); }
    }
    paintSheet();
    send({ cmd: "quzlist" });
  }
  function closeSheet() {
    if (O().pendingTx) return;
    $("listBack").classList.add("hidden");
    S.sheetOpen = false;
  }
  function paintSheet() {
    var st = S.quz || {};
    $("chipTop").textContent = String(Z.whole(st.top));
    $("chipPot").textContent = String(Z.whole(st.pot));
    $("chipYou").textContent = String(Z.whole(st.qusd));
    var liveB = !!st.live;
    $("lDeploy").classList.toggle("hidden", liveB || !S.quz);
    $("lDeploy").textContent = st.need_market ? "Mint $QUSD" : "Open the list";
    $("lPay").classList.toggle("hidden", !liveB && !!st.need_deploy);
    if (!S.typedAmt) $("lAmt").value = String(Z.whole(st.quote_first) || 50);
    quote();
  }
  function quote() {
    var q = Z.listQuote(S.quz, val("lToken"), val("lPool"), val("lAmt"), S.busy), line = clear($("lQuote"));
    if (q.mint) {
      var a = el("a", "", q.text);
      a.addEventListener("click", function () { if (O().go) O().go("ombrix://qusd"); });
      line.appendChild(a);
    } else line.textContent = q.text;
    $("lPay").textContent = q.label;
    $("lPay").disabled = !q.enabled;
    return q;
  }
  function fromText(st) {
    var a = O().canonicalAddress ? O().canonicalAddress(String(st.address || "")) : "";
    return a || String(st.address || "") || "this device";
  }
  function netLabel(st) {
    if (st.net === "mainnet" || Number(st.chain_id) === 4663) return "Robinhood Chain " + (st.chain_id || 4663);
    return "Robinhood Chain Testnet 46630";
  }
  function pay() {
    var o = O();
    if (S.busy || o.pendingTx || $("lPay").disabled || !o.beginTx) return;
    $("lErr").textContent = "";
    var st = S.quz || {}, amt = Z.whole(val("lAmt"));
    // The sheet shows the token and pool as the addresses they are, checksummed; a text that is
    // not one address opens no sheet.
    var token = o.canonicalAddress ? o.canonicalAddress(val("lToken")) : "";
    var pool = o.canonicalAddress ? o.canonicalAddress(val("lPool")) : "";
    if (!token || !pool) { $("lErr").textContent = "bad 0x address"; return; }
    var spec = { title: "List on Zezivudiz", kicker: "This device signs", lede: "Pay $QUSD on this device. Profile rides with the tx. Hash or it failed.",
                 rows: [{ k: "Network", v: netLabel(st) }, { k: "From", v: fromText(st) }, { k: "Token", v: token },
                        { k: "Pool", v: pool }, { k: "Ticker", v: val("lSym") }, { k: "Website", v: val("lWeb").trim() || "—" },
                        { k: "Amount", v: amt + " QUSD" }],
                 confirmLabel: "Sign and list", doneTitle: "Listed", failTitle: "Not listed", explorer: st.explorer || "" };
    var meta = Z.linkMeta({ w: val("lWeb"), x: val("lX"), t: val("lTg"), d: val("lDc"), b: val("lBio"), l: val("lLogo") });
    var msg = { cmd: "quzlist-pay", token: val("lToken"), pool: val("lPool"), symbol: val("lSym"), name: val("lName"), amt: String(amt), meta: meta };
    o.beginTx(spec).then(function (ok) {
      if (!ok) return;
      S.busy = true; S.waited = st.tx || ""; quote();
      send(msg);
    });
  }
  function deploy() {
    var o = O(), st = S.quz || {};
    if (o.pendingTx) return;
    if (st.need_market) { if (o.go) o.go("ombrix://qusd"); return; }
    if (!o.beginTx) return;
    o.beginTx({ title: "Open the list", kicker: "This device signs", kind: "deploy", lede: "Deploy the Zezivudiz list on this device. Hash or it failed.",
                rows: [{ k: "Network", v: netLabel(st) }, { k: "From", v: fromText(st) }], confirmLabel: "Sign and open", doneTitle: "Open",
                failTitle: "Not opened", explorer: st.explorer || "" }).then(function (ok) {
      if (!ok) return;
      S.busy = true; S.waited = st.tx || "";
      send({ cmd: "quzlist-deploy" });
    });
  }
  root.__setQuzList = function (state) {
    var wasBusy = S.busy, o = O();
    S.quz = state && typeof state === "object" ? state : null;
    S.busy = false;
    markListed();
    if (S.sheetOpen) paintSheet();
    if (S.tab === "listed") { paintList(); paintPair(); }
    else paintPair();
    var st = S.quz || {};
    if (o.pendingTx && o.finishTx) {
      if (st.tx && st.tx !== S.waited) o.finishTx(true, { tx: st.tx, txUrl: st.tx_url });
      else if (wasBusy && o.pendingTx.kind === "deploy" && st.live) o.finishTx(true, { already: true, title: "Already live" });
    }
  };
  root.__econErr = function (which, message) {
    if (which !== "quzlist" && which !== "deploy") return;
    var o = O();
    S.busy = false;
    if (o.pendingTx && o.finishTx) o.finishTx(false, { error: message || "failed" });
    $("lErr").textContent = String(message || "");
    if (S.sheetOpen) quote();
  };

  // ---- start ----
  function readPrefs() {
    var p = read(K.pref);
    if (p && typeof p === "object") {
      ["style", "tf", "tab", "pool", "rail"].forEach(function (k) { if (typeof p[k] === "string") S.pref[k] = p[k]; });
      S.pref.log = !!p.log; S.pref.pct = !!p.pct;
    }
    if (S.pref.tab === "meme") S.pref.tab = "hot";
    if (S.pref.tab === "listed") S.pref.tab = "new";
    if (["new", "hot", "gainers", "stocks", "watch", "cex"].indexOf(S.pref.tab) < 0) S.pref.tab = "new";
    if (/^binance:/.test(S.pref.pool) && S.pref.tab !== "cex") S.pref.pool = "";
    if (["txns", "pair", "paper"].indexOf(S.pref.rail) < 0) S.pref.rail = "txns";
    if (S.pref.tf !== "30s") S.pref.tf = Z.frameOf(S.pref.tf).id;
    if (!STYLES.some(function (s) { return s[0] === S.pref.style; })) S.pref.style = "candles";
    S.tab = S.pref.tab;
    var so = read(K.sort);
    if (so && typeof so.key === "string") S.sort = { key: so.key, dir: so.dir === 1 ? 1 : -1 };
    var fav = read(K.fav);
    S.fav = Array.isArray(fav) ? fav.filter(function (x) { return typeof x === "string"; }) : [];
    S.inds = Z.loadInds(read(K.inds));
    var al = read(K.alerts);
    S.alerts = Array.isArray(al) ? al.filter(function (a) { return a && typeof a.pool === "string" && Number(a.px) > 0; }) : [];
    S.paper = Z.loadBook(read(K.paper));
  }
  function restore() {
    var bars = read(K.bars), t = now();
    if (bars && typeof bars === "object") Object.keys(bars).forEach(function (k) {
      var e = bars[k];
      if (!e || !Array.isArray(e.bars) || !(t - e.at < 86400000) || e.bars.length < 2) return;
      S.cache[k] = { source: String(e.source || "cache"), at: e.at, bars: e.bars.map(function (r) {
        return { time: +r[0], open: +r[1], high: +r[2], low: +r[3], close: +r[4], volume: +r[5] || 0 };
      }) };
    });
    var tp = read(K.tape);
    if (tp && Array.isArray(tp.pairs)) Z.mergeByPool(S.board, tp.pairs.map(function (r) {
      var p = Z.blankPair();
      STORED.forEach(function (k) { if (r[k] != null) p[k] = typeof p[k] === "number" ? Number(r[k]) || 0 : String(r[k]); });
      p.pool = p.pool.toLowerCase(); p.token = p.token.toLowerCase();
      p.icon = Z.safeUrl(p.icon); p.dx = Z.safeUrl(p.dx);
      return p.pool ? p : null;
    }).filter(Boolean));
  }
  function bind() {
    $("tabs").addEventListener("click", function (e) { var b = e.target.closest("[data-tab]"); if (b) setTab(b.dataset.tab); });
    $("railTabs").addEventListener("click", function (e) {
      var b = e.target.closest("[data-rail]");
      if (!b) return;
      S.pref.rail = b.dataset.rail; storePref(); paintTabs(); paintRail();
    });
    $("heads").addEventListener("click", function (e) {
      var s = e.target.closest("[data-key]");
      if (!s) return;
      var k = s.dataset.key;
      S.sort = S.sort.key === k ? { key: k, dir: -S.sort.dir } : { key: k, dir: k === "sym" ? 1 : -1 };
      write(K.sort, S.sort); paintList();
    });
    $("rows").addEventListener("click", function (e) {
      var st = e.target.closest("[data-star]");
      if (st) {
        var id = st.dataset.star, i = S.fav.indexOf(id);
        if (i >= 0) S.fav.splice(i, 1); else S.fav.push(id);
        write(K.fav, S.fav); paintAll(); return;
      }
      var r = e.target.closest("[data-pool]");
      if (!r) return;
      var all = S.tab === "cex" ? S.majors : S.board;
      pick(all.filter(function (p) { return p.pool === r.dataset.pool; })[0]);
    });
    $("q").addEventListener("input", function () {
      S.search = $("q").value.trim().toLowerCase();
      paintList();
      clearTimeout(S.searchTimer);
      S.searchTimer = setTimeout(remoteSearch, 280);
    });
    $("listBtn").addEventListener("click", function () { if (S.pair) openSheet(); });
    $("attr").addEventListener("click", function () { if (O().go) O().go("ombrix://ombrix.localhost/vendor/VELA-NOTICE.txt"); });
    $("logBtn").addEventListener("click", function () { S.pref.log = !S.pref.log; storePref(); applyRenderer(); paintBar(); });
    $("pctBtn").addEventListener("click", function () { S.pref.pct = !S.pref.pct; storePref(); applyRenderer(); paintBar(); });
    $("shareBtn").addEventListener("click", pairCard);
    $("shotBtn").addEventListener("click", shot);
    $("sizes").addEventListener("click", function (e) {
      var b = e.target.closest("[data-f]");
      if (b) $("pSize").value = String(Math.max(1, Math.round(S.paper.cash * Number(b.dataset.f))));
    });
    $("longBtn").addEventListener("click", function () { order("long"); });
    $("shortBtn").addEventListener("click", function () { order("short"); });
    $("closeBtn").addEventListener("click", function () { closePos(); });
    $("refillBtn").addEventListener("click", function () {
      var r = Z.refillPaper(S.paper, mark(), now());
      if (r.closed && r.closed.ticket) showSlip(r.closed.ticket);
      flash(r.flash); savePaper(); paintPaper(); paintTabs();
    });
    $("slipDone").addEventListener("click", function () { $("slipBack").classList.add("hidden"); });
    $("slipSave").addEventListener("click", slipCard);
    $("slipCopy").addEventListener("click", function () {
      var t = lastTicket;
      if (t) copy(t.sym + " " + t.side.toUpperCase() + " " + (t.ret < 0 ? "−" : "+") + Math.abs(t.ret * 100).toFixed(2) + "% · paper on Zezivudiz");
    });
    Object.keys(SHEET).forEach(function (k) { $(SHEET[k]).addEventListener("input", quote); });
    $("lAmt").addEventListener("input", function () { S.typedAmt = true; quote(); });
    $("lPay").addEventListener("click", pay);
    $("lDeploy").addEventListener("click", deploy);
    $("lCancel").addEventListener("click", closeSheet);
    $("listBack").addEventListener("click", function (e) { if (e.target === $("listBack")) closeSheet(); });
    document.addEventListener("keydown", keys);
    new root.MutationObserver(function () {
      if (!S.chart) return;
      var th = theme();
      try { S.chart.setTheme(th); if (S.vol) S.vol.setInputs({ upColor: th.up, downColor: th.down }); } catch (e) { /* redrawn on the next choice */ }
    }).observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    root.addEventListener("resize", function () { if (S.chart) S.chart.resize(); });
  }
  function remoteSearch() {
    var q = S.search;
    if (q.length < 2 || S.tab === "cex") return;
    var order = [["paprika", paprikaSearch], ["gecko", geckoSearch], ["dex", dexSearch]].filter(function (s) { return S.gates.ready(s[0]); });
    if (!order.length) return;
    order[0][1](q).then(function (n) {
      if (!n && order[1]) return order[1][1](q);
    }).then(function () { if (S.search === q) { markListed(); paintList(); } });
  }
  var FRAME_KEYS = { "1": "1", "2": "5", "3": "15", "4": "60", "5": "240", "6": "D", "7": "W", "8": "M" };
  function keys(e) {
    var t = e.target, field = t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA");
    if (field) { if (e.key === "Escape") t.blur(); return; }
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    var k = e.key;
    if (k === "/") { e.preventDefault(); $("q").focus(); return; }
    if (k === "Escape") { $("slipBack").classList.add("hidden"); closeSheet(); return; }
    if (FRAME_KEYS[k]) { setFrame(FRAME_KEYS[k]); return; }
    var u = k.toUpperCase();
    if (u === "C") setStyle("candles"); else if (u === "B") setStyle("bars"); else if (u === "N") setStyle("line");
    else if (u === "G") { S.pref.log = !S.pref.log; storePref(); applyRenderer(); paintBar(); }
    else if (u === "J") step(1); else if (u === "K") step(-1);
    else if (u === "L") order("long"); else if (u === "S") order("short"); else if (u === "X") closePos();
  }

  function bootZezivudiz() {
    if (S.booted) return;
    S.booted = true;
    readPrefs();
    S.majors = MAJORS.map(function (m) {
      var p = Z.blankPair();
      p.pool = "binance:" + m[1]; p.sym = m[0]; p.quote_sym = "USDT"; p.name = m[0] + " / USDT"; p.kind = "cash"; p.source = "binance";
      return p;
    });
    bind();
    paintBar(); paintAll();
    local("/charts/api/bases").then(function (b) {
      if (b && typeof b === "object") Object.keys(S.bases).forEach(function (k) {
        if (typeof b[k] === "string" && /^https?:\/\//.test(b[k])) S.bases[k] = b[k].replace(/\/+$/, "");
      });
    }).then(function () {
      binance();
      restore();
      choose();
      paintAll();
      var had = !!S.pair;
      if (had) { drawChart(); prefetch(); txns(); holders(); }
      var first = firstLoad().then(function () { if (!had && S.pair) { drawChart(); prefetch(); txns(); holders(); } });
      send({ cmd: "quzlist" });
      setInterval(tick, 12000);
      setInterval(function () { if (S.pair && chain(S.pair)) txns(); }, 14000);
      setInterval(function () { if (S.tab === "new") paintList(); }, 1000);
      setInterval(function () { paintPaper(); checkStops(); checkAlerts(); }, 1000);
      S.ready = first;
    });
  }
  root.bootZezivudiz = bootZezivudiz;
  // Helpers for checks from outside: the page state and its parts.
  root.__zezivudiz = { state: S, tick: tick, drawChart: drawChart, barsFor: barsFor, pick: pick, setTab: setTab, openSheet: openSheet };
  if (document.getElementById("plot")) bootZezivudiz();
})(typeof window !== "undefined" ? window : globalThis);
