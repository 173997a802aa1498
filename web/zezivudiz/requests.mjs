// The charts page's requests: the local tape, the three screeners and the exchange tickers behind
// their gates, the trades of the Txns pane, and the bars of the chart with their cache.
import * as Z from "./core.mjs";
import { K, S, now, root, storeBoard, write } from "./state.mjs";
import { chain, choose, drawChart, entry, live, markListed, market, paintAll, paintPair, paintTxns, step } from "./paint.mjs";
import { order } from "./sheets.mjs";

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

// ---- trades of the Txns pane ----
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

export { barsFor, binance, dexProfiles, dexSearch, fetch30, fetchNative, firstLoad, gated, geckoList, geckoSearch, geckoTrades, getJson, holders, key, load, local, localTrades, nativeLen, paprikaInterval, paprikaList, paprikaSearch, persistBars, prefetch, provider, put, rows, runFeed, srcBase, tape, tick, txns };
