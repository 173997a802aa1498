// The wallet page: takes the wallet view the shell pushes (window.__setWallet) and the wallet and
// economy errors, repaints from them, and wires the controls of its six sheets (wallet-sheets.js)
// to page commands. Sends are reviewed and followed in the transaction sheet of sign.js. Every
// text that comes from outside (symbols, amounts, addresses, names, errors) is inserted as text.
import { $, lsSet, setText, drawIdenticon, copy } from "./wallet-dom.js";
import { paintReceiveCode, paintName, paintHeader, tickTotal, paintBanners, paintTokens, paintChoices, paintBalance, paintRecents, syncBusy, paintActivity, paintSettings } from "./wallet-paint.js";
import { txSheetVisible, closeSheets, tokenScan, fillAmount, hint, onToInput, onResolved, pushRecent, openSend, reviewSend, openMint, paintMint, reviewMint, mintReading, mintReadingRefused, openActivity, openReceive, openSettings, showSecret, settingsError, tapNet, tapSecret } from "./wallet-sheets.js";
import { O, send, go, finishTx, claimShellFinish } from "./wallet-shell.js";
import { S, findAsset } from "./wallet-state.js";
import { str, testnet, GATE_TEXTS } from "./wallet-values.js";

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
                       : "Signed here. Names work on testnet 46630 only: paste a 0x address.");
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

window.__econReading = mintReading;

window.__econErr = function (which, message) {
  which = str(which);
  if (which === "read") { mintReadingRefused(message); return; }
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
