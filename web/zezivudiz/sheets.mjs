// The charts page's sheets: the paper book and its slips, alerts, the share cards and the listing
// sheet.
import * as Z from "./core.mjs";
import { $, K, O, S, clear, el, now, root, send, write } from "./state.mjs";
import { rows } from "./requests.mjs";
import { chain, flash, mark, markListed, paintList, paintPair, paintTabs } from "./paint.mjs";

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
  // The list contract the payment goes to, as the economy reported it.
  var board = o.canonicalAddress ? o.canonicalAddress(typeof st.board === "string" ? st.board : "") : "";
  if (!board) { $("lErr").textContent = "The list is not open on this network yet."; return; }
  var spec = { title: "List on Zezivudiz", kicker: "This device signs", lede: "Pay $QUSD on this device. Profile rides with the tx. Hash or it failed.",
               rows: [{ k: "Network", v: netLabel(st) }, { k: "From", v: fromText(st) }, { k: "List", v: board }, { k: "Token", v: token },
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

export { SHEET, addAlert, card, checkAlerts, checkStops, closePos, closeSheet, deploy, download, fromText, lastTicket, netLabel, openSheet, order, paintPaper, paintSheet, pairCard, pay, quote, savePaper, shot, showSlip, sizeField, slipCard, val };
