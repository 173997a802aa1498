// The wallet page's sheets: Receive, Send (with its name lookups and review), Mint/Redeem, Token,
// Activity and Settings (network switch and the secret shown once), each opened over the page.
import { $, lsGet, lsSet, setText, copy } from "./wallet-dom.js";
import { paintReceiveCode, paintBanners, iconFor, paintChoices, paintBalance, paintRecents, syncBusy, paintActivitySheet, paintSettings } from "./wallet-paint.js";
import { O, send, go, isAddr } from "./wallet-shell.js";
import { S, pending, findAsset, currentNet } from "./wallet-state.js";
import { RECENTS_MAX, ETH_KEEP, str, shortAddr, sym, fmtAmt, fmtUsd, sendSymbol, netName, isName, toUnits, fromUnits } from "./wallet-values.js";

// ---- sheets ----

export var SHEETS = ["sheetReceive", "sheetSend", "sheetMint", "sheetToken", "sheetActivity", "sheetSettings"];

export function txSheetVisible() {
  var s = document.querySelector(".ombrix-signsheet");
  return !!s && !s.hidden;
}

export function closeSheets() {
  SHEETS.forEach(function (id) { $(id).hidden = true; });
  if (S.open === "sheetSettings") wipeSecret();
  S.open = null;
  clearTimeout(S.resolveTimer);
}

export function openSheet(id) {
  closeSheets();
  $(id).hidden = false;
  S.open = id;
}

export function openToken(id) {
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

export function tokenScan() {
  var r = findAsset(S.tokenId);
  var s = S.snap || {};
  var base = str(s.explorer).replace(/\/+$/, "");
  if (r && r.token && base) go(base + "/token/" + r.token);
  else go(s.addr_url);
}

export function fillAmount(half) {
  var r = findAsset(S.asset);
  var dec = r && typeof r.decimals === "number" ? r.decimals : 18;
  var v = toUnits(r ? r.amount : "0", dec);
  if (v === null) v = BigInt(0);
  if (S.asset === "eth") {
    // The wallet's own figure for this network (the balance less its gas reserve); without one,
    // the page keeps a margin back.
    var most = toUnits(str((S.snap || {}).eth_send_max), dec);
    if (most !== null && str((S.snap || {}).eth_send_max)) v = v < most ? v : most;
    else v = v - toUnits(ETH_KEEP, dec);
    if (v < BigInt(0)) v = BigInt(0);
  }
  if (half) v = v / BigInt(2);
  $("sdAmt").value = fromUnits(v, dec);
}

export function hint(t) { setText("sdHint", t); }

export function onToInput() {
  var t = $("sdTo").value, tt = t.trim();
  S.resolved = "";
  S.review = null;
  clearTimeout(S.resolveTimer);
  if (!tt) { hint("QNS names resolve on this device."); return; }
  if (!isName(tt) && !isAddr(tt)) { hint("0x address or name.hood"); return; }
  hint(isName(tt) ? "Resolving…" : shortAddr(tt));
  S.resolveTimer = setTimeout(function () { resolveNow(t); }, 280);
}

export function resolveNow(t) {
  clearTimeout(S.resolveTimer);
  S.resolveQueue.push(str(t).trim());
  send({ cmd: "wallet-resolve", to: t });
}

export function onResolved(o) {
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

export function loadRecents() {
  var list = [];
  try { list = JSON.parse(lsGet("ombrix.wallet.recents") || "[]"); } catch (e) { list = []; }
  if (!Array.isArray(list)) return [];
  return list.filter(function (r) { return r && typeof r.to === "string" && r.to; }).slice(0, RECENTS_MAX);
}

export function pushRecent(to) {
  to = str(to).trim();
  if (!to) return;
  var list = loadRecents().filter(function (r) { return r.to.toLowerCase() !== to.toLowerCase(); });
  list.unshift({ to: to, at: Date.now() });
  lsSet("ombrix.wallet.recents", JSON.stringify(list.slice(0, RECENTS_MAX)));
  paintRecents();
}

export function openSend(id) {
  if (id) S.asset = str(id);
  paintChoices();
  paintBalance();
  paintRecents();
  setText("sdErr", "");
  openSheet("sheetSend");
  if (!$("sdTo").value.trim()) hint("QNS names resolve on this device.");
  try { $("sdAmt").focus({ preventScroll: true }); } catch (e) {}
}

export function reviewSend() {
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

export function reviewOpen(rv, o) {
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
      { k: "Amount", v: str(o.amount) },
      { k: "Network fee", v: str(o.fee) ? "up to " + str(o.fee) : "\u2014" }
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

// ---- mint / redeem ----

export function openMint(mode) {
  S.mmMode = mode === "redeem" ? "redeem" : "mint";
  paintMint();
  setText("mmErr", "");
  openSheet("sheetMint");
}

export function paintMint() {
  var mint = S.mmMode === "mint", s = S.snap || {};
  setText("mmTitle", mint ? "Mint $QUSD" : "Redeem $QUSD");
  setText("mmText", mint
    ? "Seigniorage: burn $OMBRIX → mint $QUSD at the oracle. Spread ≥ 2%. Not inventory."
    : "Seigniorage: burn $QUSD → mint $OMBRIX at the oracle. Spread ≥ 2%. Not inventory unwrap.");
  setText("mmUnit", mint ? "OMBRIX" : "QUSD");
  setText("mmHint", mint ? fmtAmt(str(s.ombrix) || "0") + " OMBRIX on this device"
                         : fmtAmt(str(s.qusd) || "0") + " QUSD on this device");
}

// The economy reads the amount first (econ-read); the sheet opens on its reading.
export function reviewMint() {
  if (pending() || S.mmReading) return;
  var amt = $("mmAmt").value.trim();
  if (!amt) { setText("mmErr", "enter an amount"); return; }
  setText("mmErr", "");
  S.mmReading = { op: S.mmMode === "mint" ? "mint" : "redeem", amt: amt };
  send({ cmd: "econ-read", op: S.mmReading.op, amt: amt });
}

// The sheet shows the economy's reading (the amount from its base units with its unit, the
// contract, the network), and the command carries that reading's amount.
export function mintReading(o) {
  var r = o && typeof o === "object" && o.reading && typeof o.reading === "object" ? o.reading : {};
  var ask = S.mmReading;
  if (!ask || str(r.op) !== ask.op) return;
  S.mmReading = null;
  if (pending()) return;
  var mint = ask.op === "mint";
  var amount = str(r.amount);
  O.beginTx({
    title: mint ? "Mint $QUSD" : "Redeem $QUSD",
    rows: [
      { k: "Network", v: str(r.network) },
      { k: "From", v: S.addr },
      { k: "Contract", v: str(r.contract) },
      { k: mint ? "Burn O" : "Burn Q", v: amount + " " + str(r.unit) },
      { k: "Path", v: mint ? "seigniorage: burn OMBRIX → mint QUSD" : "seigniorage: burn QUSD → mint OMBRIX" },
      { k: "Spread", v: "≥ 2%" },
      { k: "Brisa", v: "—" }
    ],
    confirmLabel: mint ? "Sign and mint" : "Sign and redeem",
    doneTitle: mint ? "Minted" : "Redeemed",
    failTitle: mint ? "Not minted" : "Not redeemed",
    explorer: str((S.snap || {}).explorer)
  }).then(function (ok) {
    if (!ok) return;
    S.minting = true;
    S.econTx = str(S.econ && S.econ.tx);
    closeSheets();
    send({ cmd: mint ? "econ-mint" : "econ-redeem", amt: amount });
    syncBusy();
  });
}

// A refused reading opens no sheet: its reason shows under the amount.
export function mintReadingRefused(message) {
  if (!S.mmReading) return;
  S.mmReading = null;
  setText("mmErr", str(message) || "failed");
}

export function openActivity() {
  paintActivitySheet();
  openSheet("sheetActivity");
}

// ---- receive ----

export function openReceive() {
  openSheet("sheetReceive");
  setText("rxAddr", S.addr || "—");
  paintReceiveCode();
}

// ---- settings ----

export function SEED_LABEL() { return S.snap && !S.snap.has_seed ? "Show seed (none saved)" : "Show seed"; }

export function disarm() {
  S.armed = null;
  setText("stTestnet", "Testnet 46630");
  setText("stMainnet", "Mainnet 4663");
  setText("stSeed", S.secret && S.secretKind === "seed" ? "Copy secret" : SEED_LABEL());
  setText("stKey", S.secret && S.secretKind === "key" ? "Copy secret" : "Export key");
}

export function wipeSecret() {
  S.secret = "";
  S.secretKind = "";
  var box = $("stSecret");
  box.textContent = "";
  box.hidden = true;
  box.classList.remove("error");
  disarm();
}

export function openSettings() {
  openSheet("sheetSettings");
  wipeSecret();
  $("stNick").value = S.nick;
  paintSettings();
}

export function showSecret(secret, kind) {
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

export function settingsError(msg) {
  S.secret = "";
  S.secretKind = "";
  disarm();
  var box = $("stSecret");
  box.textContent = msg;
  box.classList.add("error");
  box.hidden = false;
}

export function tapNet(net) {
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

export function tapSecret(kind) {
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
