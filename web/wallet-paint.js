// The wallet page's painting from the last wallet view: the header, banners, token list, send
// choices and balance, recent recipients, the activity list and the settings rows.
import { $, el, setText, drawIdenticon, banner, renderGroups } from "./wallet-dom.js";
import { openToken, hint, onToInput, resolveNow, loadRecents, openReceive, SEED_LABEL, openSettings } from "./wallet-sheets.js";
import { S, pending, assets, findAsset, sendIds, currentNet } from "./wallet-state.js";
import { str, shortAddr, sym, fmtAmt, fmtUsd, sendSymbol, testnet, fold, dayLabel, notOkText } from "./wallet-values.js";

export function paintReceiveCode() {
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

// ---- header ----

export function paintName() {
  setText("nameLine", S.hood || S.nick || "Wallet");
}

export function paintHeader(s) {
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

export function tickTotal() {
  if (S.total > 0) setText("total", "$" + S.total.toFixed(4));
  syncBusy();
}

export function paintBanners(s) {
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

export function iconFor(id, symbol, extra) {
  if (typeof window.tokenIconEl === "function") return window.tokenIconEl(id, symbol, extra);
  return el("span", "dot ico " + (extra || ""), str(symbol).slice(0, 2) || "?");
}

export function paintTokens() {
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

export function paintChoices() {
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

export function paintBalance() {
  var r = findAsset(S.asset);
  setText("sdBal", r ? fmtAmt(r.amount) + " " + (sym(r.symbol) || sendSymbol(S.asset)) + " available" : "0 available");
}

export function paintRecents() {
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

export function syncBusy() {
  var busy = pending();
  $("sdReview").disabled = busy;
  $("mmReview").disabled = busy;
}

export function paintActivity() {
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

export function paintActivitySheet() {
  var labels = {};
  S.groups.forEach(function (g) { labels[dayLabel(g.time)] = true; });
  renderGroups($("avList"), S.groups, Object.keys(labels).length > 1);
  if (!S.groups.length) $("avList").appendChild(el("div", "w-empty", "Nothing yet. Receive or mint, then it shows here."));
}

export function paintSettings() {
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
