// The charts page's painting: the tabs and the board's order and choice, the list, the quote and
// the rail, the Txns pane, the chart and its bar of frames, styles and indicators.
import * as Z from "./core.mjs";
import { $, DARK, K, LIGHT, S, STYLES, clear, el, marketDown, now, open, root, scan, send, storePref, write } from "./state.mjs";
import { barsFor, binance, getJson, holders, key, prefetch, provider, txns } from "./requests.mjs";
import { addAlert, checkAlerts, checkStops, openSheet, paintPaper } from "./sheets.mjs";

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
  var u = Z.webAddress(p.listedLogo) || Z.webAddress(p.icon);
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
  if (Z.webAddress(p.dx)) acts.appendChild(btn("DexScreener", function () { open(p.dx); }));
  (p.links || []).filter(function (l) { return Z.webAddress(l.url); }).slice(0, 3).forEach(function (l) {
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

export { applyRenderer, btn, chain, choose, copy, create, drawChart, entry, flash, flashTimer, hasPx, iconOf, live, loadingMark, mark, markListed, market, note, paintAll, paintBar, paintHeads, paintList, paintOhlc, paintPair, paintQuote, paintRail, paintTabs, paintTxns, pick, pills, setFrame, setStyle, setTab, show, shown, step, syncInds, theme, toggleInd };
