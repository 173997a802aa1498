// The wallet page: paints the wallet view the shell pushes (window.__setWallet), and turns the
// controls of its six sheets (Receive, Send, Mint/Redeem, Token, Activity, Settings) into page
// commands. Sends are reviewed and followed in the transaction sheet of sign.js. Every text that
// comes from outside (symbols, amounts, addresses, names, errors) is inserted as text.
import { $, lsGet, lsSet, el, setText, drawIdenticon, copy, banner, renderGroups } from "./wallet-dom.js";
import { O, send, go, isAddr, finishTx, claimShellFinish } from "./wallet-shell.js";
import { RECENTS_MAX, ETH_KEEP, str, shortAddr, sym, fmtAmt, fmtUsd, sendSymbol, testnet, netName, isName, toUnits, fromUnits, fold, dayLabel, notOkText, GATE_TEXTS } from "./wallet-values.js";

// ---- page state ----

var S = {
  addr: "",
  snap: null,
  asset: "qusd",
  sending: false,
  sendTx: "",
  sendTo: "",
  mmMode: "mint",
  minting: false,
  econTx: "",
  econ: null,
  hideZero: lsGet("ombrix.wallet.hideZero") === "1",
  armed: null,
  hood: "",
  hoodFor: "",
  nick: str(lsGet("ombrix.wallet.nick")),
  backedUp: lsGet("ombrix.wallet.backedUp") === "1",
  resolved: "",
  review: null,         // the send waiting for the wallet's reading before its sheet opens
  resolveQueue: [],     // texts of the lookups sent and not yet answered, oldest first
  resolvesAhead: 0,     // of those, how many were sent before the running send
  resolveTimer: null,
  tokenId: null,
  groups: [],
  open: null,
  secret: "",
  secretKind: "",
  total: 0
};

function pending() { return !!O.pendingTx || S.sending; }

function paintReceiveCode() {
  var qr = $("rxQr"), id = $("rxIdcon");
  var dpr = window.devicePixelRatio || 1;
  qr.width = Math.round(168 * dpr);
  qr.height = Math.round(168 * dpr);
  var ok = false;
  try { ok = typeof window.drawQr === "function" && window.drawQr(qr, S.addr) === true; } catch (e) { ok = false; }
  qr.hidden = !ok;
  id.hidden = ok;
  if (!ok) drawIdenticon(id, S.addr, 168);
}

// ---- sheets ----

var SHEETS = ["sheetReceive", "sheetSend", "sheetMint", "sheetToken", "sheetActivity", "sheetSettings"];

function txSheetVisible() {
  var s = document.querySelector(".ombrix-signsheet");
  return !!s && !s.hidden;
}

function closeSheets() {
  SHEETS.forEach(function (id) { $(id).hidden = true; });
  if (S.open === "sheetSettings") wipeSecret();
  S.open = null;
  clearTimeout(S.resolveTimer);
}

function openSheet(id) {
  closeSheets();
  $(id).hidden = false;
  S.open = id;
}

// ---- header ----

function paintName() {
  setText("nameLine", S.hood || S.nick || "Wallet");
}

function paintHeader(s) {
  setText("addrShort", shortAddr(S.addr));
  drawIdenticon($("idcon"), S.addr, 56);
  paintName();
  $("dot").classList.toggle("on", !!s.ok);
  S.total = Number(s.total_usd);
  if (!isFinite(S.total)) S.total = 0;
  setText("total", "$" + fmtUsd(s.total_usd));
  var known = s.net != null || s.chain_id != null;
  setText("netPill", testnet(s) ? "Testnet" : known ? "Mainnet" : "—");
  var label = [str(s.net), str(s.chain_id)].filter(Boolean).join(" ");
  setText("tokLabel", label || "Tokens");
  var parts = [testnet(s) ? "Robinhood testnet" : "Robinhood Chain" + (s.chain_id ? " " + s.chain_id : ""),
               s.ok ? "Live" : "Waiting on RPC"];
  if (s.need_eth) parts.push("Needs gas");
  if (str(s.error)) parts.push(str(s.error));
  setText("statusLine", parts.join(" · "));
}

function tickTotal() {
  if (S.total > 0) setText("total", "$" + S.total.toFixed(4));
  syncBusy();
}

function paintBanners(s) {
  var box = $("banners");
  box.textContent = "";
  if (s.need_eth && s.has_key) {
    box.appendChild(banner("Needs gas", "Fund ETH, then this device can sign.", openReceive));
  } else if (s.has_key && !S.backedUp && "has_seed" in s) {
    box.appendChild(s.has_seed
      ? banner("Back this device up", "Settings → Show seed. Screenshot is not a backup.", openSettings)
      : banner("No seed on disk", "Restored from a key. Export it.", openSettings));
  }
}

// ---- tokens ----

function assets() { return S.snap && Array.isArray(S.snap.assets) ? S.snap.assets : []; }

function findAsset(id) {
  var list = assets();
  for (var i = 0; i < list.length; i++) if (list[i] && list[i].id === id) return list[i];
  return null;
}

function iconFor(id, symbol, extra) {
  if (typeof window.tokenIconEl === "function") return window.tokenIconEl(id, symbol, extra);
  return el("span", "dot ico " + (extra || ""), str(symbol).slice(0, 2) || "?");
}

function paintTokens() {
  var box = $("tokList");
  box.textContent = "";
  var all = assets();
  var rows = all.filter(function (r) { return r && !(S.hideZero && r.zero === true); });
  if (!rows.length) {
    box.appendChild(el("div", "w-empty", S.hideZero && all.length ? "Empty tokens hidden." : "No tokens on this device yet."));
    return;
  }
  rows.forEach(function (r) {
    var b = el("button", "w-row");
    b.type = "button";
    b.dataset.id = str(r.id);
    b.appendChild(iconFor(r.id, r.symbol));
    var mid = el("div", "mid");
    mid.appendChild(el("span", "t", sym(r.symbol)));
    var hint = str(r.hint);
    if (!hint && r.id === "qusd") hint = "Brisa · vault stacks";
    mid.appendChild(el("span", "s", hint));
    b.appendChild(mid);
    var end = el("div", "end");
    end.appendChild(el("span", "a", fmtAmt(r.amount)));
    if (r.dollar) end.appendChild(el("span", "u", "$" + fmtUsd(r.amount)));
    b.appendChild(end);
    b.addEventListener("click", function () { openToken(r.id); });
    box.appendChild(b);
  });
}

function openToken(id) {
  var r = findAsset(id);
  if (id === "qusd-loop" || (r && r.locked)) { send({ cmd: "pane", id: "loop" }); return; }
  if (!r) { openSend(id); return; }
  S.tokenId = id;
  var icon = $("tkIcon");
  icon.textContent = "";
  icon.appendChild(iconFor(r.id, r.symbol, "lg"));
  setText("tkAmt", fmtAmt(r.amount) + " " + sym(r.symbol));
  setText("tkSub", r.dollar ? "$" + fmtUsd(r.amount) : str(r.hint));
  setText("tkAddr", r.token ? shortAddr(r.token) : "Native ETH");
  $("tkMint").hidden = ["ombrix", "qusd", "usdg"].indexOf(r.id) < 0;
  openSheet("sheetToken");
}

function tokenScan() {
  var r = findAsset(S.tokenId);
  var s = S.snap || {};
  var base = str(s.explorer).replace(/\/+$/, "");
  if (r && r.token && base) go(base + "/token/" + r.token);
  else go(s.addr_url);
}

// ---- send ----

function sendIds() {
  var ids = assets().filter(function (r) { return r && !r.locked; }).map(function (r) { return str(r.id); });
  return ids.length ? ids : ["eth"];
}

function paintChoices() {
  var ids = sendIds();
  if (ids.indexOf(S.asset) < 0) S.asset = ids[0];
  var box = $("sdChoices");
  box.textContent = "";
  ids.forEach(function (id) {
    var r = findAsset(id);
    var b = el("button", "w-choice" + (id === S.asset ? " on" : ""));
    b.type = "button";
    b.setAttribute("role", "radio");
    b.setAttribute("aria-checked", id === S.asset ? "true" : "false");
    b.dataset.id = id;
    b.appendChild(iconFor(id, r ? r.symbol : sendSymbol(id), "sm"));
    b.appendChild(document.createTextNode(sendSymbol(id)));
    b.addEventListener("click", function () {
      S.asset = id;
      paintChoices();
      paintBalance();
    });
    box.appendChild(b);
  });
}

function paintBalance() {
  var r = findAsset(S.asset);
  setText("sdBal", r ? fmtAmt(r.amount) + " " + (sym(r.symbol) || sendSymbol(S.asset)) + " available" : "0 available");
}

function fillAmount(half) {
  var r = findAsset(S.asset);
  var dec = r && typeof r.decimals === "number" ? r.decimals : 18;
  var v = toUnits(r ? r.amount : "0", dec);
  if (v === null) v = BigInt(0);
  if (S.asset === "eth") {
    v = v - toUnits(ETH_KEEP, dec);
    if (v < BigInt(0)) v = BigInt(0);
  }
  if (half) v = v / BigInt(2);
  $("sdAmt").value = fromUnits(v, dec);
}

function hint(t) { setText("sdHint", t); }

function onToInput() {
  var t = $("sdTo").value, tt = t.trim();
  S.resolved = "";
  S.review = null;
  clearTimeout(S.resolveTimer);
  if (!tt) { hint("QNS names resolve on this device."); return; }
  if (!isName(tt) && !isAddr(tt)) { hint("0x address or name.hood"); return; }
  hint(isName(tt) ? "Resolving…" : shortAddr(tt));
  S.resolveTimer = setTimeout(function () { resolveNow(t); }, 280);
}

function resolveNow(t) {
  clearTimeout(S.resolveTimer);
  S.resolveQueue.push(str(t).trim());
  send({ cmd: "wallet-resolve", to: t });
}

function onResolved(o) {
  var forText = S.resolveQueue.length ? S.resolveQueue.shift() : null;
  if (S.resolvesAhead > 0) S.resolvesAhead--;
  if (forText !== null && forText !== $("sdTo").value.trim()) return;   // answer for an older text
  if (S.review && S.review.to === forText && "amount" in o) {
    var rv = S.review;
    S.review = null;
    if (o.ok && o.resolved && !pending()) reviewOpen(rv, o);
  }
  if (o.ok && o.resolved) {
    S.resolved = str(o.resolved);
    hint(str(o.name) ? str(o.name) + " → " + shortAddr(o.resolved) : shortAddr(o.resolved));
  } else {
    S.resolved = "";
    hint("Could not resolve.");
  }
}

function loadRecents() {
  var list = [];
  try { list = JSON.parse(lsGet("ombrix.wallet.recents") || "[]"); } catch (e) { list = []; }
  if (!Array.isArray(list)) return [];
  return list.filter(function (r) { return r && typeof r.to === "string" && r.to; }).slice(0, RECENTS_MAX);
}

function pushRecent(to) {
  to = str(to).trim();
  if (!to) return;
  var list = loadRecents().filter(function (r) { return r.to.toLowerCase() !== to.toLowerCase(); });
  list.unshift({ to: to, at: Date.now() });
  lsSet("ombrix.wallet.recents", JSON.stringify(list.slice(0, RECENTS_MAX)));
  paintRecents();
}

function paintRecents() {
  var box = $("sdRecents");
  box.textContent = "";
  loadRecents().forEach(function (r) {
    var b = el("button", "w-chip");
    b.type = "button";
    b.appendChild(document.createTextNode(shortAddr(r.to) + " "));
    b.appendChild(el("span", null, "recent"));
    b.addEventListener("click", function () {
      $("sdTo").value = r.to;
      onToInput();
      resolveNow(r.to);
    });
    box.appendChild(b);
  });
}

function openSend(id) {
  if (id) S.asset = str(id);
  paintChoices();
  paintBalance();
  paintRecents();
  setText("sdErr", "");
  openSheet("sheetSend");
  if (!$("sdTo").value.trim()) hint("QNS names resolve on this device.");
  try { $("sdAmt").focus({ preventScroll: true }); } catch (e) {}
}

function reviewSend() {
  if (pending()) return;
  var to = $("sdTo").value.trim(), amt = $("sdAmt").value.trim();
  var name = isName(to);
  if (!name && !isAddr(to)) { setText("sdErr", "paste a 0x address or a name.hood"); return; }
  if (!amt) { setText("sdErr", "enter an amount"); return; }
  setText("sdErr", "");
  // The wallet reads the send first: the amount as it will be signed, the address a name has
  // now. The sheet opens with its answer (reviewOpen), or the Send sheet shows its error.
  S.review = { to: to, amt: amt, asset: S.asset, name: name };
  S.resolveQueue.push(to);
  send({ cmd: "wallet-resolve", to: to, asset: S.asset, amt: amt });
}

function reviewOpen(rv, o) {
  var s = S.snap || {};
  var to = rv.to, amt = rv.amt, asset = rv.asset, name = rv.name;
  var bound = str(o.resolved);
  var r = findAsset(asset);
  var symText = sym(r ? r.symbol : sendSymbol(asset)) || sym(sendSymbol(asset));
  var spec = {
    title: "Send " + symText,
    kicker: "This device signs",
    lede: name ? "The name resolved to the address below; this device signs to it alone. Hash or it failed."
               : "Nothing leaves until you sign. Then you get a hash, or it failed.",
    rows: [
      { k: "Network", v: netName(s) },
      { k: "From", v: S.addr },
      { k: "To", v: name ? to : O.canonicalAddress(to) },
      { k: "Resolves", v: bound },
      { k: "Amount", v: str(o.amount) }
    ],
    confirmLabel: "Sign and send",
    doneTitle: "Sent",
    failTitle: "Not sent",
    explorer: str(s.explorer)
  };
  O.beginTx(spec).then(function (ok) {
    if (!ok) return;
    S.sending = true;
    S.sendTx = str((S.snap || {}).tx);
    S.sendTo = to;
    S.resolvesAhead = S.resolveQueue.length;
    pushRecent(to);
    closeSheets();
    var cmd = { cmd: "wallet-send", asset: asset, to: to, amt: amt };
    if (name) cmd.resolved = bound;
    send(cmd);
    syncBusy();
  });
}

function syncBusy() {
  var busy = pending();
  $("sdReview").disabled = busy;
  $("mmReview").disabled = busy;
}

// ---- mint / redeem ----

function openMint(mode) {
  S.mmMode = mode === "redeem" ? "redeem" : "mint";
  paintMint();
  setText("mmErr", "");
  openSheet("sheetMint");
}

function paintMint() {
  var mint = S.mmMode === "mint", s = S.snap || {};
  setText("mmTitle", mint ? "Mint $QUSD" : "Redeem $QUSD");
  setText("mmText", mint
    ? "Seigniorage: burn $OMBRIX → mint $QUSD at the oracle. Spread ≥ 2%. Not inventory."
    : "Seigniorage: burn $QUSD → mint $OMBRIX at the oracle. Spread ≥ 2%. Not inventory unwrap.");
  setText("mmUnit", mint ? "OMBRIX" : "QUSD");
  setText("mmHint", mint ? fmtAmt(str(s.ombrix) || "0") + " OMBRIX on this device"
                         : fmtAmt(str(s.qusd) || "0") + " QUSD on this device");
}

function reviewMint() {
  if (pending()) return;
  var mint = S.mmMode === "mint", s = S.snap || {};
  var amt = $("mmAmt").value.trim();
  if (!amt) { setText("mmErr", "enter an amount"); return; }
  setText("mmErr", "");
  O.beginTx({
    title: mint ? "Mint $QUSD" : "Redeem $QUSD",
    rows: [
      { k: "Network", v: netName(s) },
      { k: "From", v: S.addr },
      { k: mint ? "Burn O" : "Burn Q", v: amt },
      { k: "Path", v: mint ? "seigniorage: burn OMBRIX → mint QUSD" : "seigniorage: burn QUSD → mint OMBRIX" },
      { k: "Spread", v: "≥ 2%" },
      { k: "Brisa", v: "—" }
    ],
    confirmLabel: mint ? "Sign and mint" : "Sign and redeem",
    doneTitle: mint ? "Minted" : "Redeemed",
    failTitle: mint ? "Not minted" : "Not redeemed",
    explorer: str(s.explorer)
  }).then(function (ok) {
    if (!ok) return;
    S.minting = true;
    S.econTx = str(S.econ && S.econ.tx);
    closeSheets();
    send({ cmd: mint ? "econ-mint" : "econ-redeem", amt: amt });
    syncBusy();
  });
}

function paintActivity() {
  var s = S.snap || {};
  var rows = Array.isArray(s.activity) ? s.activity.slice() : [];
  // The row for a hash this send just produced (the explorer does not list it yet); the hash
  // that was current before the send is not shown as sending.
  if (S.sending && str(s.tx) && str(s.tx) !== S.sendTx) {
    rows.unshift({ tx: str(s.tx), url: str(s.tx_url), kind: "out", dir: "out", amount: "pending", ts: Date.now(),
                   pending: true });
  }
  var groups = fold(rows);
  S.groups = groups;
  var box = $("actList");
  var head = $("actHead");
  head.textContent = "Activity · " + groups.length;
  var more = $("actMore");
  var note = str(s.activity_note);
  if (!groups.length) {
    box.textContent = "";
    if (note) box.appendChild(el("div", "w-empty", note));
    else box.appendChild(el("div", "w-empty" + (s.ok ? "" : " err"), s.ok ? "Nothing yet. Receive or mint, then it shows here." : notOkText(s)));
    more.hidden = true;
  } else {
    renderGroups(box, groups.slice(0, 5), groups.length > 5);
    if (note) box.appendChild(el("div", "w-note", note));
    more.hidden = groups.length <= 5;
    more.textContent = (groups.length - 5) + " earlier";
  }
  if (S.open === "sheetActivity") paintActivitySheet();
}

function paintActivitySheet() {
  var labels = {};
  S.groups.forEach(function (g) { labels[dayLabel(g.time)] = true; });
  renderGroups($("avList"), S.groups, Object.keys(labels).length > 1);
  if (!S.groups.length) $("avList").appendChild(el("div", "w-empty", "Nothing yet. Receive or mint, then it shows here."));
}

function openActivity() {
  paintActivitySheet();
  openSheet("sheetActivity");
}

// ---- receive ----

function openReceive() {
  openSheet("sheetReceive");
  setText("rxAddr", S.addr || "—");
  paintReceiveCode();
}

// ---- settings ----

function SEED_LABEL() { return S.snap && !S.snap.has_seed ? "Show seed (none saved)" : "Show seed"; }

function currentNet() { return testnet(S.snap) ? "testnet" : "mainnet"; }

function disarm() {
  S.armed = null;
  setText("stTestnet", "Testnet 46630");
  setText("stMainnet", "Mainnet 4663");
  setText("stSeed", S.secret && S.secretKind === "seed" ? "Copy secret" : SEED_LABEL());
  setText("stKey", S.secret && S.secretKind === "key" ? "Copy secret" : "Export key");
}

function wipeSecret() {
  S.secret = "";
  S.secretKind = "";
  var box = $("stSecret");
  box.textContent = "";
  box.hidden = true;
  box.classList.remove("error");
  disarm();
}

function paintSettings() {
  var s = S.snap || {};
  setText("stAddr", S.addr || "—");
  setText("stName", S.hood || "none yet");
  setText("stRpc", str(s.rpc) || "—");
  setText("stNonce", s.nonce != null ? str(s.nonce) : "—");
  var net = currentNet();
  $("stTestnet").classList.toggle("on", net === "testnet");
  $("stMainnet").classList.toggle("on", net === "mainnet");
  $("stHide").classList.toggle("on", S.hideZero);
  $("stHide").setAttribute("aria-checked", S.hideZero ? "true" : "false");
  if (S.armed !== "seed") setText("stSeed", S.secret && S.secretKind === "seed" ? "Copy secret" : SEED_LABEL());
}

function openSettings() {
  openSheet("sheetSettings");
  wipeSecret();
  $("stNick").value = S.nick;
  paintSettings();
}

function showSecret(secret, kind) {
  if (S.open !== "sheetSettings") openSettings();
  S.secret = secret;
  S.secretKind = kind;
  var box = $("stSecret");
  box.classList.remove("error");
  box.textContent = secret;
  box.hidden = false;
  S.backedUp = true;
  lsSet("ombrix.wallet.backedUp", "1");
  disarm();
  if (S.snap) paintBanners(S.snap);
}

function settingsError(msg) {
  S.secret = "";
  S.secretKind = "";
  disarm();
  var box = $("stSecret");
  box.textContent = msg;
  box.classList.add("error");
  box.hidden = false;
}

function tapNet(net) {
  if (currentNet() === net) { disarm(); return; }
  if (S.armed === net) {
    disarm();
    send({ cmd: "wallet-set-net", net: net });
    return;
  }
  disarm();
  S.armed = net;
  setText(net === "testnet" ? "stTestnet" : "stMainnet", "Tap again to switch");
}

function tapSecret(kind) {
  if (S.secret && S.secretKind === kind) { copy(S.secret); return; }
  if (S.armed === kind) {
    disarm();
    send({ cmd: kind === "seed" ? "wallet-reveal-seed" : "wallet-export-key" });
    return;
  }
  disarm();
  S.armed = kind;
  if (kind === "seed") setText("stSeed", "Tap again to reveal");
  else setText("stKey", "Tap again — this is the key");
}

// ---- the .hood name ----

function fetchHood() {
  if (!S.addr || S.hood || S.hoodFor === S.addr || typeof window.fetch !== "function") return;
  var addr = S.addr;
  S.hoodFor = addr;
  var req;
  try { req = window.fetch("/qoxmail/api/hood/reverse/" + encodeURIComponent(addr), { cache: "no-store" }); }
  catch (e) { return; }
  Promise.resolve(req).then(function (r) { return r.json(); }).then(function (j) {
    if (!j || typeof j !== "object" || S.addr !== addr) return;
    var n = j.name;
    if (typeof n !== "string" || !n.trim()) n = j.hood;
    if ((typeof n !== "string" || !n.trim()) && j.record && typeof j.record === "object") n = j.record.name;
    if (typeof n !== "string" || !n.trim()) return;
    n = n.trim();
    if (n.indexOf(".") < 0) n += ".hood";
    S.hood = n;
    paintName();
    paintSettings();
  }).catch(function () {});
}

// ---- answers from the shell ----

function onSnapshot(o) {
  var keep = {};
  for (var k in o) if (k !== "seed" && k !== "hex_key") keep[k] = o[k];
  var addr = str(o.address);
  if (addr !== S.addr) { S.hood = ""; S.hoodFor = ""; }
  S.addr = addr;
  S.snap = keep;
  paintHeader(keep);
  if (S.open === "sheetReceive") { setText("rxAddr", S.addr || "—"); paintReceiveCode(); }
  var tn = testnet(keep);
  setText("sdText", tn ? "Signed here. Testnet 46630. .hood names resolve on QNS."
                       : "Signed here. .hood names resolve on the testnet registry.");
  setText("rxText", tn ? "Fund this device on testnet 46630." : "Anyone can send to this device on Robinhood Chain.");
  var faucet = str(keep.faucet);
  Array.prototype.forEach.call(document.querySelectorAll(".faucet"), function (b) { b.hidden = !faucet; });
  paintChoices();
  paintTokens();
  paintActivity();
  paintBalance();
  paintSettings();
  paintBanners(keep);
  if (S.open === "sheetMint") paintMint();
  fetchHood();

  if (S.sending && str(keep.tx) && str(keep.tx) !== S.sendTx) {
    S.sending = false;
    S.resolvesAhead = 0;
    pushRecent(S.sendTo);
    closeSheets();
    finishTx(keep.tx_status === "confirmed",
             { tx: keep.tx, tx_url: keep.tx_url, tx_status: keep.tx_status, tx_chain_id: keep.tx_chain_id });
  }
  syncBusy();
}

window.__setWallet = function (o) {
  if (!o || typeof o !== "object") return;
  if (!Array.isArray(o.assets)) {
    if (o.hex_key) showSecret(str(o.hex_key), "key");
    else if (o.seed) showSecret(str(o.seed), "seed");
    else if ("resolved" in o) onResolved(o);
    return;
  }
  if (o.hex_key) showSecret(str(o.hex_key), "key");
  else if (o.seed) showSecret(str(o.seed), "seed");
  onSnapshot(o);
};

window.__walletErr = function (message) {
  claimShellFinish();
  var msg = str(message);
  // The wallet worker answers in order: while lookups sent before the running send are
  // unanswered, an error from it belongs to the oldest of them, not to the send.
  if (GATE_TEXTS.indexOf(msg) < 0 && S.resolveQueue.length && (!S.sending || S.resolvesAhead > 0)) {
    var forText = S.resolveQueue.shift();
    if (S.resolvesAhead > 0) S.resolvesAhead--;
    if (S.review && S.review.to === forText) S.review = null;   // the review's own read failed
    if (forText === $("sdTo").value.trim()) { S.resolved = ""; hint("Could not resolve."); }
    if (S.open === "sheetSend") {
      setText("sdErr", msg);
      if (/qns/i.test(msg)) hint(msg);
    }
    return;
  }
  if (S.sending) {
    S.sending = false;
    S.resolvesAhead = 0;
    if (S.open === "sheetSend") setText("sdErr", msg);
    finishTx(false, { error: msg || "send failed" });
    syncBusy();
    return;
  }
  if (S.open === "sheetSettings") {
    settingsError(msg);
  } else if (S.open === "sheetSend") {
    setText("sdErr", msg);
    if (/qns/i.test(msg)) hint(msg);
  } else {
    finishTx(false, { error: msg || "send failed" });
  }
  syncBusy();
};

window.__setEcon = function (o) {
  if (!o || typeof o !== "object") return;
  S.econ = o;
  if (S.minting && O.pendingTx && str(o.tx) && str(o.tx) !== S.econTx) {
    S.minting = false;
    finishTx(o.tx_status === "confirmed", { tx: o.tx, tx_url: o.tx_url, tx_status: o.tx_status, tx_chain_id: o.tx_chain_id });
    send({ cmd: "wallet" });
    syncBusy();
  }
};

window.__econErr = function (which, message) {
  which = str(which);
  if (which && which !== "mint" && which !== "redeem") return;
  var msg = str(message);
  setText("mmErr", msg);
  if (S.minting) {
    S.minting = false;
    if (O.pendingTx) finishTx(false, { error: msg || "failed" });
  }
  syncBusy();
};


// ---- wiring ----
function wire() {
  $("total").addEventListener("click", function () { send({ cmd: "wallet" }); });
  $("addrBtn").addEventListener("click", function () { copy(S.addr); });
  $("lockBtn").addEventListener("click", function () { send({ cmd: "lock-session" }); });
  $("settingsBtn").addEventListener("click", openSettings);
  $("actReceive").addEventListener("click", openReceive);
  $("actSend").addEventListener("click", function () { openSend(); });
  $("actMint").addEventListener("click", function () { openMint("mint"); });
  $("actSwap").addEventListener("click", function () { send({ cmd: "pane", id: "swap" }); });
  $("actHead").addEventListener("click", openActivity);
  $("actMore").addEventListener("click", openActivity);

  $("rxCopy").addEventListener("click", function () { copy(S.addr); });
  Array.prototype.forEach.call(document.querySelectorAll(".faucet"), function (b) {
    b.addEventListener("click", function () { go(S.snap && S.snap.faucet); });
  });

  $("sdHalf").addEventListener("click", function () { fillAmount(true); });
  $("sdMax").addEventListener("click", function () { fillAmount(false); });
  $("sdTo").addEventListener("input", onToInput);
  $("sdReview").addEventListener("click", reviewSend);

  $("mmReview").addEventListener("click", reviewMint);
  $("mmSend").addEventListener("click", function () { openSend(); });

  $("tkSend").addEventListener("click", function () { openSend(S.tokenId); });
  $("tkReceive").addEventListener("click", openReceive);
  $("tkMint").addEventListener("click", function () { openMint(S.tokenId === "qusd" ? "redeem" : "mint"); });
  $("tkCopy").addEventListener("click", function () {
    var r = findAsset(S.tokenId);
    copy(r && r.token ? r.token : S.addr);
  });
  $("tkScan").addEventListener("click", tokenScan);

  $("stNick").addEventListener("input", function () {
    S.nick = $("stNick").value.trim();
    lsSet("ombrix.wallet.nick", S.nick);
    paintName();
  });
  $("stTestnet").addEventListener("click", function () { tapNet("testnet"); });
  $("stMainnet").addEventListener("click", function () { tapNet("mainnet"); });
  $("stHide").addEventListener("click", function () {
    S.hideZero = !S.hideZero;
    lsSet("ombrix.wallet.hideZero", S.hideZero ? "1" : "0");
    paintTokens();
    paintSettings();
  });
  $("stLock").addEventListener("click", function () { send({ cmd: "lock-session" }); });
  $("stSeed").addEventListener("click", function () { tapSecret("seed"); });
  $("stKey").addEventListener("click", function () { tapSecret("key"); });
  $("stCopy").addEventListener("click", function () { copy(S.addr); });
  $("stScan").addEventListener("click", function () {
    var u = S.snap && str(S.snap.addr_url);
    if (u) go(u); else send({ cmd: "pane", id: "scan" });
  });
  $("stQns").addEventListener("click", function () { send({ cmd: "pane", id: "qns" }); });
  $("stBrisa").addEventListener("click", function () { send({ cmd: "pane", id: "brisa" }); });
  $("stLogin").addEventListener("click", function () { send({ cmd: "pane", id: "login" }); });
  $("stLogout").addEventListener("click", function () {
    send({ cmd: "logout" });
    send({ cmd: "pane", id: "login" });
  });

  Array.prototype.forEach.call(document.querySelectorAll("[data-close]"), function (b) {
    b.addEventListener("click", closeSheets);
  });
  document.addEventListener("keydown", function (e) {
    if (e.key === "Escape" && S.open && !txSheetVisible()) { e.preventDefault(); closeSheets(); }
  });

  try {
    new MutationObserver(function () {
      drawIdenticon($("idcon"), S.addr, 56);
      if (S.open === "sheetReceive") paintReceiveCode();
    }).observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
  } catch (e) {}
}

wire();
paintName();
paintRecents();

send({ cmd: "wallet" });
setTimeout(function () { if (!S.snap) send({ cmd: "wallet" }); }, 400);
setTimeout(function () { if (!S.snap) send({ cmd: "wallet" }); }, 1600);
setInterval(function () { if (!O.pendingTx) send({ cmd: "wallet" }); }, 10000);
setInterval(tickTotal, 100);
