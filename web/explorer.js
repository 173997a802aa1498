// The Scan page: the chain explorer over the local JSON API under /scan/api/. Hash routes pick the
// view, one poll handle serves the view shown, and every text that comes from the chain, the index
// or the name service goes into the page as text nodes or attribute values, never as markup.
import { MAINNET, chain, chainFrom, chainName, home, scanApi, getJson, api, TESTNET, setChain, setHome } from "./scan-api.js";
import { $, el, btn, title, view, skel, toast, ageEl, copyText, identicon } from "./scan-dom.js";
import { goLiq } from "./scan-liq.js";
import { DASH, DOT, QUIET, KNOWN, obj, list, has, txt, first, num, lower, comma, short, ago, cursorParam, errText, uiError, liqAge } from "./scan-values.js";
import { goGas, goHead, goList, paintGas } from "./scan-head.js";
import { goBlock, goTx, paintSearch } from "./scan-tx.js";
import { goAddr, goToken } from "./scan-addr.js";

const reverse = Object.create(null);

// The liquidity view is the mainnet's whichever chain is shown.
const shownChain = () => (S.page === "liq" ? MAINNET : chain);
function showChain() {
  const c = shownChain();
  const k = document.querySelector("header .kicker");
  if (k) k.textContent = c === TESTNET ? "SCAN \u00b7 ROBINHOOD CHAIN TESTNET \u00b7 46630" : "SCAN \u00b7 ROBINHOOD CHAIN \u00b7 4663";
  for (const b of document.querySelectorAll("#net button[data-net]")) b.setAttribute("aria-pressed", b.dataset.net === String(chain) ? "true" : "false");
}
// The network switch: the view shown, asked again on the other chain.
function switchNet(c) {
  if (Number(c) === chain) return;
  setChain(c);
  route(true);
}
// ---- page state, hash and tabs ---------------------------------------------------------------

let S = { page: "" };
let poll = 0;
let live = false;

function stop() {
  if (poll) clearTimeout(poll);
  poll = 0;
}
export function later(fn, ms) {
  if (poll) clearTimeout(poll);
  poll = setTimeout(() => { poll = 0; fn(); }, ms);
}
// True while the view that made a request is still the one shown.
export const current = (st) => S === st;

// Writes the page's own hash without a second routing (pushState fires no hashchange) and takes
// the URL query away.
// A search that resolves to a view replaces its own entry, so Back does not land on the search
// again (which would open the same view once more).
let replaceNext = false;
function setHash(h) {
  const url = location.pathname + h;
  if (location.search || replaceNext) history.replaceState(null, "", url);
  else if (location.hash !== h) history.pushState(null, "", url);
  replaceNext = false;
}
const TOP = { head: "head", block: "blocks", blocks: "blocks", tx: "txs", txs: "txs", token: "tokens", tokens: "tokens", gas: "gas", liq: "liq" };
function selectTab(page) {
  const on = TOP[page] || "";
  for (const b of $("tabs").querySelectorAll("button[data-tab]")) {
    const sel = b.dataset.tab === on;
    b.setAttribute("aria-selected", sel ? "true" : "false");
    b.tabIndex = sel || (!on && b.dataset.tab === "head") ? 0 : -1;
  }
}
// Every navigation: stop the old poll, replace the state, write the hash, select the top tab.
export function nav(state, hash) {
  stop();
  if (chain !== home && state.page !== "liq") hash += (hash.includes("?") ? "&" : "?") + "chain=" + chain;
  S = Object.assign({ stack: [], xferStack: [], holderStack: [], head: S.head }, state);
  showChain();
  setHash(hash);
  selectTab(S.page);
  return S;
}

// The state of the view shown, and its return after a step that found nothing (the hash of a
// block view is written back).
export const shownState = () => S;
export function restoreState(prev, prevHash) {
  S = prev;
  if (prev.page === "block") history.replaceState(null, "", location.pathname + prevHash);
  selectTab(prev.page);
}

export function setLive(ok, text, ts) {
  live = !!ok;
  $("livepip").className = "pip" + (ok ? " live" : "");
  const line = $("live");
  line.textContent = "";
  line.appendChild(document.createTextNode(text || (ok ? "live" : "waiting")));
  if (ts) line.append(DOT, ageEl(ts));
}

export function err(msg) {
  const v = view();
  if (S.page === "head") setLive(false, "waiting");
  v.appendChild(el("div", { class: "errp", role: "alert" }, el("p", {}, errText(msg)), btn("Retry", () => route())));
}
// Where the outside explorer keeps no history (the testnet).
export const NO_INDEX = "The outside explorer keeps no history of this chain. Listed here is what its node and this device know: this device's own sends.";
// A figure whose read failed: said so, with Retry, never a value.
export const UNREAD = "could not be read";
export function unreadEl() {
  return el("span", { class: "unread", role: "alert" }, UNREAD + " ", btn("Retry", () => route()));
}
export const isUnread = (a, key) => list(a.unread).includes(key);
function tickAges() {
  for (const e of document.querySelectorAll("[data-ts]")) e.textContent = ago(Number(e.dataset.ts));
  for (const e of document.querySelectorAll("[data-liqts]")) e.textContent = liqAge(Number(e.dataset.liqts));
}

// ---- address chips, hash buttons, breadcrumbs, tables, pagers -------------------------------

export function open(kind, id) {
  if (kind === "tx") goTx(id);
  else if (kind === "block") goBlock(id, 1);
  else if (kind === "token") goToken(id);
  else goAddr(id);
}
export function hashBtn(text, kind, whole) {
  const s = txt(text);
  return el("span", { class: "chipa" },
    btn(whole ? s : short(s), () => open(kind, s), { class: "hash", title: s }),
    btn("copy", () => copyText(s), { class: "copy", title: "Copy " + s }));
}
function nameOf(addr) {
  const a = lower(addr);
  return reverse[a] || KNOWN[a] || "";
}
export function chip(addr, name, kind = "addr", whole) {
  if (!has(addr)) return DASH;
  const tag = first(name, nameOf(addr));
  return el("span", { class: "chipa" }, identicon(addr), tag ? el("span", { class: "tag", title: tag }, tag) : null,
    hashBtn(addr, kind, whole));
}
export function crumb(...parts) {
  const c = el("div", { class: "crumb" }, btn("Overview", () => goHead()));
  for (const p of parts) c.append(el("span", {}, "/  ", p));
  c.append(btn("copy link", () => copyText(location.href), { title: "Copy this page URL" }));
  return c;
}
// A pager: Prev when the stack has entries, More when there is a next cursor.
export function pager(stack, cur, next, go) {
  const p = el("div", { class: "pager" });
  if (stack.length) p.appendChild(btn("Prev", () => { const s = stack.slice(); const c = s.pop(); go(c || "", s); }, { "data-prev": "" }));
  const n = cursorParam(next);
  if (n) p.appendChild(btn("More", () => go(n, stack.concat([cursorParam(cur)])), { "data-more": "" }));
  return p;
}

// ---- live indicator --------------------------------------------------------------------------

async function ensureLive() {
  if (S.page === "head") return;
  let a;
  try { a = await api(scanApi("head")); } catch (_) { setLive(false, "RPC quiet"); return; }
  if (S.page === "head") return;
  if (!a || a.loading) { if (!live) setLive(false, "RPC quiet"); }
  else if (a.ok && !a.stale) setLive(true, "live  \u00b7  blk " + comma(a.block), a.ts);
  else if (has(a.block)) setLive(false, "stale  \u00b7  blk " + comma(a.block), a.ts);
  else setLive(false, a.error === "rpc wait" ? "waiting" : txt(a.error) || "waiting");
  if (a && S.page === "gas" && !a.loading) paintGas(obj(a.gas), true);
}

// ---- search and suggestions ------------------------------------------------------------------

async function search(q) {
  stop();
  q = txt(q).trim();
  if (!q) return goHead();
  const bare = q.replace(/^@/, "");
  const st = nav({ page: "search", q }, "#/search/" + encodeURIComponent(q));
  $("q").value = q;
  skel();
  if (/\.hood$/i.test(bare)) {
    let addr = "";
    try {
      const r = await getJson("/qoxmail/api/qns/resolve/" + encodeURIComponent(bare));
      const rec = obj(has(r.lookup) ? r.lookup : r.record);
      addr = txt(first(rec.addr, rec.owner));
    } catch (_) {
      if (current(st)) err("QNS quiet. Retry.");
      return;
    }
    if (!current(st)) return;
    replaceNext = !!addr;
    // The name's address, found on whichever chain has it (the one shown first).
    return addr ? search(addr) : err("unknown QNS name");
  }
  let a;
  try { a = await api(scanApi("search", q)); } catch (_) { if (current(st)) err(QUIET); return; }
  if (!current(st)) return;
  if (!a.ok) return err(has(a.error) ? uiError(a) : "not found");
  const id = txt(a.id);
  replaceNext = ["block", "tx", "addr", "token"].includes(a.kind);
  if (has(a.chain_id) && chainFrom(a.chain_id) !== chain && a.kind !== "search") {
    setChain(chainFrom(a.chain_id));
    toast("Found on " + chainName(chain));
  }
  switch (a.kind) {
    case "block": return goBlock(id, 1);
    case "tx": return goTx(id);
    case "addr": return goAddr(id);
    case "token": return goToken(id);
    case "search": return paintSearch(list(a.items), q);
    default: return goHead();
  }
}

const sug = { timer: 0, items: [], hi: -1, hide: 0 };
function hideSuggest() {
  const b = $("suggest");
  b.hidden = true;
  b.textContent = "";
  sug.items = [];
  sug.hi = -1;
}
function suggestLabel(it) { return txt(first(it.label, it.symbol, it.name, it.address, it.tx, it.id)); }
function pickSuggestion(it) {
  hideSuggest();
  const kind = txt(it.kind);
  if (kind === "block") return goBlock(txt(first(it.id, it.block)), 1);
  if (kind === "addr" || kind === "address") return goAddr(txt(first(it.id, it.address)));
  if (kind === "hash" || kind === "tx") return search(txt(first(it.id, it.tx, suggestLabel(it))));
  if (kind.includes("token") && has(first(it.address, it.id))) return goToken(txt(first(it.address, it.id)));
  return search(suggestLabel(it));
}
function markSuggest() {
  Array.from($("suggest").children).forEach((b, i) => b.classList.toggle("on", i === sug.hi));
}
async function suggest(text) {
  let a;
  try { a = await api(scanApi("suggest", text)); } catch (_) { return; }
  if ($("q").value.trim() !== text) return;
  const items = list(a.items).slice(0, 6).map(obj);
  const b = $("suggest");
  b.textContent = "";
  sug.items = items;
  sug.hi = -1;
  for (const it of items) {
    const label = has(it.kind) ? txt(it.kind) + DOT + suggestLabel(it) : suggestLabel(it);
    b.appendChild(el("button", { type: "button", on: { mousedown: (e) => e.preventDefault(), click: () => pickSuggestion(it) } }, label));
  }
  b.hidden = items.length === 0;
}
function onInput() {
  const t = $("q").value.trim();
  if (sug.timer) clearTimeout(sug.timer);
  sug.timer = 0;
  if (t.length < 2) return hideSuggest();
  sug.timer = setTimeout(() => { sug.timer = 0; suggest(t); }, 160);
}

// ---- keyboard --------------------------------------------------------------------------------

const typing = (t) => t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.isContentEditable);
function pressView(sel) {
  const b = $("view").querySelector(sel);
  if (b) b.click();
}
function onKey(e) {
  const t = e.target;
  if (e.key === "Escape") {
    hideSuggest();
    const f = document.activeElement;
    if (f && typing(f)) { f.blur(); return; }
    if (S.page !== "head") goHead();
    return;
  }
  if (typing(t)) return;
  if (t && t.closest && t.closest("#tabs") && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
    const bs = Array.from($("tabs").querySelectorAll("button[data-tab]"));
    const i = bs.indexOf(t.closest("button"));
    const n = bs[(i + (e.key === "ArrowRight" ? 1 : bs.length - 1)) % bs.length];
    n.focus();
    openTab(n.dataset.tab);
    e.preventDefault();
    return;
  }
  if (e.key === "/" && !e.ctrlKey && !e.metaKey) { e.preventDefault(); $("q").focus(); $("q").select(); return; }
  if (e.key === "?") return toast("/ search   m more   [ prev   esc overview");
  if (e.key === "m" || e.key === "]") return pressView("[data-more]");
  if (e.key === "[") return pressView("[data-prev]");
  if (S.page === "block" && !(t && t.closest && t.closest("#tabs"))) {
    const n = num(S.id);
    if (e.key === "n" || e.key === "ArrowRight") {
      if (S.atHead) toast("at head");
      else if (!Number.isNaN(n)) goBlock(String(n + 1), 1, true);
    } else if ((e.key === "p" || e.key === "ArrowLeft") && n > 0) {
      goBlock(String(n - 1), 1, true);
    }
  }
}
function openTab(tab) {
  switch (tab) {
    case "blocks": case "txs": case "tokens": return goList(tab);
    case "gas": return goGas();
    case "liq": return goLiq();
    default: return goHead();
  }
}

// ---- routing ---------------------------------------------------------------------------------

const dec = (s) => { try { return decodeURIComponent(s); } catch (_) { return s; } };
export function route(keepChain) {
  const raw = location.hash.replace(/^#/, "").replace(/^\/+/, "");
  const qi = raw.indexOf("?");
  const path = qi < 0 ? raw : raw.slice(0, qi);
  const qs = new URLSearchParams(qi < 0 ? "" : raw.slice(qi + 1));
  const seg = path.split("/");
  const kind = dec(seg[0]);
  const id = seg.slice(1).map(dec).join("/");
  const q = (k) => qs.get(k) || "";
  if (keepChain !== true) setChain(chainFrom(q("chain")));
  if (kind === "block" && id) return goBlock(id, Math.max(1, parseInt(q("page"), 10) || 1));
  if (kind === "tx" && id) return goTx(id);
  if (kind === "addr" && id) return goAddr(id, q("tab"), q("cursor"));
  if (kind === "token" && id) return goToken(id, q("cursor"), q("holders"), q("tab"));
  if (kind === "blocks" || kind === "txs" || kind === "tokens") return goList(kind, q("cursor"));
  if (kind === "gas") return goGas();
  if (/^(liq|liquidity)$/i.test(kind) || /^liq-/i.test(kind)) {
    if (S.page === "liq" && /^liq-/i.test(kind) && $("view").querySelector(".liqv")) return;
    return goLiq();
  }
  if (kind === "search" && (id || q("q"))) return search(id || q("q"));
  return goHead();
}
async function start() {
  const params = new URLSearchParams(location.search);
  try { const n = await api("net"); if (n.ok) setHome(n.chain_id); } catch (_) { /* the mainnet, as without a wallet */ }
  setChain(chainFrom(params.get("chain") || new URLSearchParams(location.hash.split("?")[1] || "").get("chain")));
  // The live line reads the chain the page starts on, once it knows it.
  ensureLive();
  setInterval(ensureLive, 4000);
  if (!location.hash && params.get("q")) return search(params.get("q"));
  if (!location.hash && params.has("tab")) {
    const t = lower(params.get("tab"));
    const map = { gas: "gas", gwei: "gas", blocks: "blocks", txs: "txs", transactions: "txs", tokens: "tokens", liq: "liq", liquidity: "liq" };
    return openTab(map[t] || "head");
  }
  route();
}

// ---- name service ----------------------------------------------------------------------------

async function loadReverse() {
  try {
    const a = await getJson("/qoxmail/api/hood");
    const reg = obj(has(a.qns_reg) ? a.qns_reg : has(a.qns) ? a.qns : a.hood);
    for (const [addr, name] of Object.entries(obj(reg.reverse))) if (has(name)) reverse[addr.toLowerCase()] = txt(name);
    const primary = obj(a.hood).primary, me = obj(a.me).address;
    if (has(primary) && has(me)) reverse[lower(me)] = txt(primary);
  } catch (_) { /* the map stays as it is */ }
}

// ---- start -----------------------------------------------------------------------------------

function install() {
  $("go").addEventListener("submit", (e) => {
    e.preventDefault();
    if (sug.hi >= 0 && sug.items[sug.hi]) return pickSuggestion(sug.items[sug.hi]);
    hideSuggest();
    search($("q").value);
  });
  const q = $("q");
  q.addEventListener("input", onInput);
  q.addEventListener("keydown", (e) => {
    const n = sug.items.length;
    if (!n || $("suggest").hidden) return;
    if (e.key === "ArrowDown") { sug.hi = (sug.hi + 1) % n; markSuggest(); e.preventDefault(); }
    else if (e.key === "ArrowUp") { sug.hi = (sug.hi - 1 + n) % n; markSuggest(); e.preventDefault(); }
  });
  q.addEventListener("blur", () => { if (sug.hide) clearTimeout(sug.hide); sug.hide = setTimeout(() => { sug.hide = 0; hideSuggest(); }, 180); });
  for (const b of $("tabs").querySelectorAll("button[data-tab]")) b.addEventListener("click", () => openTab(b.dataset.tab));
  for (const b of document.querySelectorAll("#net button[data-net]")) b.addEventListener("click", () => switchNet(Number(b.dataset.net)));
  document.addEventListener("keydown", onKey);
  window.addEventListener("hashchange", () => route());
}

install();
loadReverse();
setInterval(tickAges, 1000);
start();
