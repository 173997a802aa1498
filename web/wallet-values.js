// The wallet page's values: exact decimal texts and smallest units, the labels of amounts, symbols,
// networks and ages, and the folding of activity rows into the groups the page lists (a swap's legs
// under one hash). Nothing here touches the page, so node tests import it as it is.
export var LOCALE = typeof navigator === "undefined" ? undefined : (navigator.languages && navigator.languages[0]) || navigator.language || undefined;
export var RECENTS_MAX = 6;
export var ETH_KEEP = "0.0001";

export function str(v) { return v == null ? "" : String(v); }
// ---- text forms ----

export function shortAddr(t) {
  t = str(t);
  if (!t) return "—";
  if (t.length < 12) return t;
  return t.slice(0, 6) + "…" + t.slice(-4);
}

export function sym(s) {
  s = str(s);
  if (s === "QUSD" || s === "qusd") return "$QUSD";
  if (s === "OMBRIX" || s === "ombrix") return "$OMBRIX";
  return s;
}

export function fmtAmt(t) {
  var s = str(t);
  var n = Number(s);
  if (s.trim() === "" || !isFinite(n)) return s;
  var a = Math.abs(n);
  if (a >= 1000) return n.toLocaleString(LOCALE, { maximumFractionDigits: 2 });
  if (a >= 1) return n.toLocaleString(LOCALE, { maximumFractionDigits: 4 });
  return s;
}

export function fmtUsd(t) {
  var n = Number(t);
  if (!isFinite(n)) n = 0;
  return n.toLocaleString(LOCALE, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

export function timeOf(v) {
  if (typeof v === "number") return v < 1e12 ? v * 1000 : v;
  if (typeof v === "string" && v.trim() !== "") return Date.parse(v);
  return NaN;
}

export function ago(v) {
  var t = timeOf(v);
  if (!isFinite(t)) return "";
  var s = (Date.now() - t) / 1000;
  if (s < 45) return "just now";
  if (s < 3600) return Math.floor(s / 60) + "m";
  if (s < 86400) return Math.floor(s / 3600) + "h";
  return Math.floor(s / 86400) + "d";
}

export function sendSymbol(id) {
  switch (str(id)) {
    case "eth": return "ETH";
    case "qusd": return "QUSD";
    case "ombrix": return "OMBRIX";
    case "weth": return "WETH";
    default: return "USDG";
  }
}

export { testnet, netName } from "./network.mjs";

export function isName(t) {
  t = str(t).trim().replace(/^@+/, "").toLowerCase();
  return t.length > 5 && t.slice(-5) === ".hood";
}

// Exact decimal texts <-> integers in the smallest unit (no floating point for money).
export function toUnits(t, dec) {
  var m = /^(\d*)(?:\.(\d*))?$/.exec(str(t).trim());
  if (!m || (m[1] === "" && !m[2])) return null;
  var frac = (m[2] || "").slice(0, dec);
  while (frac.length < dec) frac += "0";
  return BigInt((m[1] || "0") + frac);
}

export function fromUnits(v, dec) {
  var s = v.toString();
  if (dec === 0) return s;
  while (s.length <= dec) s = "0" + s;
  var whole = s.slice(0, s.length - dec), frac = s.slice(s.length - dec).replace(/0+$/, "");
  return frac ? whole + "." + frac : whole;
}

// ---- activity ----

export function inbound(leg) { return leg.dir === "in" || leg.kind === "mint" || leg.kind === "unstake"; }

export function fold(rows) {
  var groups = [], byHash = Object.create(null);
  rows.forEach(function (r) {
    if (!r || typeof r !== "object") return;
    var h = str(r.tx).toLowerCase();
    if (h && Object.prototype.hasOwnProperty.call(byHash, h)) { byHash[h].legs.push(r); return; }
    var g = { legs: [r] };
    if (h) byHash[h] = g;
    groups.push(g);
  });
  groups.forEach(function (g) {
    var ins = g.legs.filter(inbound).length;
    g.pending = !!g.legs[0].pending;
    g.swap = g.legs.length > 1 && ins > 0 && ins < g.legs.length;
    g.time = NaN;
    g.legs.forEach(function (l) {
      var t = timeOf(l.ts);
      if (isFinite(t) && !(t <= g.time)) g.time = t;
    });
    g.url = "";
    for (var i = 0; i < g.legs.length; i++) if (str(g.legs[i].url)) { g.url = str(g.legs[i].url); break; }
  });
  return groups;
}

export function distinctSymbols(legs) {
  var seen = [];
  legs.forEach(function (l) { var t = sym(l.symbol); if (t && seen.indexOf(t) < 0) seen.push(t); });
  return seen;
}

// A send of this device from its journal: no amount or time of its own, a status instead.
export var JOURNAL_LINE = { pending: "Waiting for its receipt", confirmed: "Confirmed", reverted: "Reverted on chain" };

export function groupTitle(g) {
  var first = g.legs[0];
  if (g.pending) return "Sending";
  if (first.status === "reverted") return "Reverted send";
  var syms = distinctSymbols(g.legs);
  if (g.swap) return "Swap" + (syms.length ? " · " + syms.join(" / ") : "");
  if (g.legs.length > 1) return ((inbound(first) ? "Received" : "Sent") + " " + syms.join(" · ")).trim();
  // A send of this device, read back from its chain: a deploy, a call by its method, or a payment.
  if (first.kind === "deploy") return "Deployed a contract";
  if (first.kind === "call") return ("Called " + str(first.method) + (str(first.amount) ? " · " + sym(first.symbol) : "")).trim();
  var word = { mint: "Minted", burn: "Burned", stake: "Staked", unstake: "Unstaked" }[first.kind] ||
             (inbound(first) ? "Received" : "Sent");
  return (word + " " + sym(first.symbol)).trim();
}

export function groupLine(g) {
  var first = g.legs[0];
  var peer = str(first.peer) || str(inbound(first) ? first.from : first.to);
  var parts = [];
  // The counterparty's name, where one is known, beside its address.
  if (peer) parts.push(str(first.peer_name) ? str(first.peer_name) + " " + shortAddr(peer) : shortAddr(peer));
  if (Object.prototype.hasOwnProperty.call(JOURNAL_LINE, str(first.status))) parts.push(JOURNAL_LINE[first.status]);
  var a = isFinite(g.time) ? ago(g.time) : "";
  if (a) parts.push(a);
  return parts.join(" · ");
}

export function sign(leg) { return inbound(leg) ? "+" : "−"; }

export function startOfDay(ms) { var d = new Date(ms); d.setHours(0, 0, 0, 0); return d.getTime(); }

export function dayLabel(t) {
  if (!isFinite(t)) return "Earlier";
  var days = Math.round((startOfDay(Date.now()) - startOfDay(t)) / 86400000);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days <= 6) return new Date(t).toLocaleDateString(LOCALE, { weekday: "long" });
  return new Date(t).toLocaleDateString(LOCALE, { month: "short", day: "numeric" });
}

// Why a view that is not ok has no activity: its error when that is a sentence; a bare code
// ("transport", "decode", "rpc") reads as the outage it stands for.
export function notOkText(s) {
  var e = str(s.error).trim();
  return e.indexOf(" ") > 0 ? e : "The network is not answering. Activity shows once it does.";
}

// The two refusals of the shell's command gate answer at once, not in the wallet worker's order.
export var GATE_TEXTS = ["Unlock the wallet first.", "Authorization cancelled."];
