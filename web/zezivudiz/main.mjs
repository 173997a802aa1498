// The charts page: reads the stored preferences, binds the controls and keys, and starts the feeds.
import * as Z from "./core.mjs";
import { $, K, MAJORS, O, S, STORED, STYLES, now, open, read, root, send, storePref, write } from "./state.mjs";
import { binance, dexSearch, firstLoad, geckoSearch, holders, key, local, paprikaSearch, prefetch, tick, txns } from "./requests.mjs";
import { applyRenderer, chain, choose, copy, drawChart, flash, mark, markListed, paintAll, paintBar, paintList, paintRail, paintTabs, pick, setFrame, setStyle, setTab, step, theme } from "./paint.mjs";
import { SHEET, checkAlerts, checkStops, closePos, closeSheet, deploy, lastTicket, openSheet, order, paintPaper, pairCard, pay, quote, savePaper, shot, showSlip, slipCard } from "./sheets.mjs";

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
    p.icon = Z.webAddress(p.icon); p.dx = Z.webAddress(p.dx);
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

// The chart library takes its indicator engine from here.
root.ZezivudizCore = Z;
if ($("plot")) bootZezivudiz();
