// The charts page's state (S), its stored preferences and board, and the small DOM and shell
// helpers every part of the page uses.
import * as Z from "./core.mjs";

var root = window;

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
function open(u) { var s = Z.webAddress(u); if (s && O().go) O().go(s); }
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

export { root, $, DARK, K, LIGHT, MAJORS, O, S, STORED, STYLES, clear, el, marketDown, now, open, read, scan, send, storeBoard, storePref, write };
