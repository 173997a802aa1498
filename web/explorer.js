// The Scan page: the chain explorer over the local JSON API under /scan/api/. Hash routes pick the
// view, one poll handle serves the view shown, and every text that comes from the chain, the index
// or the name service goes into the page as text nodes or attribute values, never as markup.
import { MAINNET, chain, chainFrom, chainName, home, scanApi, getJson, api, TESTNET, setChain, setHome } from "./scan-api.js";
import { $, el, svg, btn, pill, title, warmNote, view, skel, toast, ageEl, copyText, identicon, table, box, wide, tiles } from "./scan-dom.js";
import { poolTable, goLiq } from "./scan-liq.js";
import { DASH, DOT, WARM, QUIET, KNOWN, obj, list, has, txt, first, num, lower, isUsdg, comma, short, ago, when, msLabel, gweiLabel, usd, px, pct, typeName, methodLabel, isNative, holderCount, cursorParam, qsCursor, errText, uiError, emptyMsg, volLabel, headKey, rowValue, statusOf, transferAmount, isNft, utf8Of, asTxRow, liqAge } from "./scan-values.js";

// Name-service reverse map: lower-case address -> .hood name.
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
const isUnread = (a, key) => list(a.unread).includes(key);
function tickAges() {
  for (const e of document.querySelectorAll("[data-ts]")) e.textContent = ago(Number(e.dataset.ts));
  for (const e of document.querySelectorAll("[data-liqts]")) e.textContent = liqAge(Number(e.dataset.liqts));
}

// ---- address chips, hash buttons, breadcrumbs, tables, pagers -------------------------------

function open(kind, id) {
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
function chip(addr, name, kind = "addr", whole) {
  if (!has(addr)) return DASH;
  const tag = first(name, nameOf(addr));
  return el("span", { class: "chipa" }, identicon(addr), tag ? el("span", { class: "tag", title: tag }, tag) : null,
    hashBtn(addr, kind, whole));
}
function crumb(...parts) {
  const c = el("div", { class: "crumb" }, btn("Overview", () => goHead()));
  for (const p of parts) c.append(el("span", {}, "/  ", p));
  c.append(btn("copy link", () => copyText(location.href), { title: "Copy this page URL" }));
  return c;
}
// A pager: Prev when the stack has entries, More when there is a next cursor.
function pager(stack, cur, next, go) {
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

// ---- Overview and Gas ------------------------------------------------------------------------

function gasMeter(gas, spark, note) {
  const g = obj(gas);
  let f = num(g.relative);
  if (Number.isNaN(f)) f = num(list(spark)[0]);
  if (Number.isNaN(f)) f = 0;
  f = Math.min(1, Math.max(0, f));
  const cx = 60, cy = 60, r = 48;
  const pt = (deg) => [cx + r * Math.cos((deg * Math.PI) / 180), cy + r * Math.sin((deg * Math.PI) / 180)];
  const arc = (from, to) => {
    const [x1, y1] = pt(from), [x2, y2] = pt(to);
    return `M ${x1.toFixed(2)} ${y1.toFixed(2)} A ${r} ${r} 0 ${to - from > 180 ? 1 : 0} 1 ${x2.toFixed(2)} ${y2.toFixed(2)}`;
  };
  const heat = txt(g.heat);
  const s = svg("svg", { class: "arc", viewBox: "0 0 120 112", width: 120, height: 112, role: "img", "aria-label": "gas meter" },
    svg("path", { class: "track", d: arc(135, 405), fill: "none", "stroke-width": 10, "stroke-linecap": "round" }),
    f > 0.002 ? svg("path", { class: "fill", d: arc(135, 135 + 270 * f), fill: "none", "stroke-width": 10, "stroke-linecap": "round" }) : null,
    svg("text", { x: 60, y: 64 }, Math.round(f * 100) + "%"),
    svg("text", { class: "heat", x: 60, y: 82 }, heat || "gas"));
  const lanes = el("div", { class: "lanes" },
    [["slow", g.slow], ["avg", g.avg], ["fast", g.fast]].map(([k, v]) =>
      el("div", { class: "lane" + (k === "avg" ? " on" : "") }, el("span", { class: "k" }, k), gweiLabel(v))));
  return el("div", { class: "meter" }, s, el("div", {}, lanes, el("p", { class: "note" }, note || "Relative to recent blocks" + DOT + (heat || "cool") + DOT + chainName(chain) + " " + chain)));
}
function sparkBars(values) {
  const vs = list(values).map((v) => Math.min(1, Math.max(0, num(v) || 0)));
  if (!vs.length) return null;
  const s = el("div", { class: "spark", title: "Gas used, last blocks" });
  for (const v of vs.slice().reverse()) s.appendChild(el("i", { class: v > 0.55 ? "hot" : null, style: `height:${Math.max(8, Math.round(v * 44))}px` }));
  return s;
}
function headTiles(a) {
  const idx = obj(a.index), liq = obj(a.liq);
  const t = [["block", comma(txt(a.block)) || DASH], ["base fee", txt(a.base_fee) || DASH], ["gas price", txt(a.gwei) || DASH],
             ["gas used", comma(has(a.gas_used) ? a.gas_used : 0)], ["block txs", comma(has(a.txs) ? a.txs : 0)],
             ["chain txs", has(idx.total_txs) ? comma(idx.total_txs) : DASH], ["l1", has(a.l1) ? comma(a.l1) : DASH]];
  if (has(idx.total_addresses)) t.push(["addresses", comma(idx.total_addresses)]);
  if (has(idx.txs_today)) t.push(["txs today", comma(idx.txs_today)]);
  if (has(idx.avg_ms)) t.push(["block time", msLabel(idx.avg_ms)]);
  if (has(a.eth_usd)) t.push(["ETH", px(a.eth_usd)]);
  if (a.no_index) return t;  // no outside index or liquidity data on this chain
  t.push(["liq tvl", usd(liq.tvl_usd), goLiq]);
  t.push([volLabel(liq.vol_window_sec, "liq ", "liq 24h", "liq vol"), usd(liq.vol24_usd), goLiq]);
  return t;
}
function headTables(a) {
  const bs = list(a.blocks).map(obj), ts = list(a.transactions).map(obj);
  const bsrc = first(a.block_source, a.source), tsrc = first(a.tx_source, a.source);
  return el("div", { "data-part": "tables" },
    box("Latest blocks" + (bsrc === "index" ? DOT + "history" : ""), bs.length ? blockTable(bs) : el("p", { class: "note" }, emptyMsg("block", bsrc))),
    box("Latest transactions" + (tsrc === "index" ? DOT + "history" : ""), ts.length ? txTable(ts) : el("p", { class: "note" }, emptyMsg("tx", tsrc))));
}
function paintHead(a, st) {
  const isLive = a.ok && !a.stale;
  if (!isLive && !has(a.block) && !a.stale) { err(a.error); return false; }
  setLive(isLive, (isLive ? "live  \u00b7  blk " : "stale  \u00b7  blk ") + comma(a.block), a.ts);
  const v = $("view");
  const built = st.built && v.querySelector("[data-part=tiles]");
  if (!built) {
    view();
    v.append(el("div", { "data-part": "tiles" }, tiles(headTiles(a))),
      box("Gas", el("div", { "data-part": "meter" }, gasMeter(a.gas, a.spark)), el("div", { "data-part": "spark" }, sparkBars(a.spark))),
      headTables(a));
    st.built = true;
    st.key = headKey(a);
    return true;
  }
  const tbox = v.querySelector("[data-part=tiles]");
  const next = headTiles(a);
  const old = Array.from(tbox.querySelectorAll(".stile"));
  if (old.length !== next.length || old.some((o, i) => o.dataset.k !== next[i][0])) {
    tbox.textContent = "";
    tbox.appendChild(tiles(next));
  } else {
    next.forEach(([, val], i) => {
      const vEl = old[i].querySelector(".v");
      if (vEl.textContent !== val) { vEl.textContent = val; old[i].classList.add("flash"); setTimeout(() => old[i].classList.remove("flash"), 600); }
    });
  }
  const m = v.querySelector("[data-part=meter]");
  m.textContent = "";
  m.appendChild(gasMeter(a.gas, a.spark));
  const sp = v.querySelector("[data-part=spark]");
  const bars = sp.querySelector(".spark");
  const vals = list(a.spark);
  if (bars && bars.children.length === vals.length) {
    vals.slice().reverse().forEach((x, i) => {
      const f = Math.min(1, Math.max(0, num(x) || 0));
      bars.children[i].style.height = Math.max(8, Math.round(f * 44)) + "px";
      bars.children[i].className = f > 0.55 ? "hot" : "";
    });
  } else {
    sp.textContent = "";
    const nb = sparkBars(vals);
    if (nb) sp.appendChild(nb);
  }
  const key = headKey(a);
  if (key !== st.key) {
    st.key = key;
    v.querySelector("[data-part=tables]").replaceWith(headTables(a));
  }
  return true;
}
function goHead() {
  const st = nav({ page: "head" }, "#/");
  skel();
  const load = async (firstTry) => {
    let a = null;
    try { a = await api(scanApi("head")); } catch (_) { a = null; }
    if (!current(st)) return;
    if (!a || a.loading) {
      if (firstTry) { skel(); later(() => load(false), 200); return; }
      return err(a ? first(a.error, "rpc wait") : "rpc wait");
    }
    if (!paintHead(a, st)) return;
    later(tick, 4000);
  };
  const tick = async () => {
    let a = null;
    try { a = await api(scanApi("head")); } catch (_) { a = null; }
    if (!current(st)) return;
    if (a && !a.loading) paintHead(a, st);
    if (current(st) && $("view").querySelector("[data-part=tiles]")) later(tick, 4000);
  };
  load(true);
}

function gasTiles(g) {
  return [["block", comma(txt(g.block)) || DASH], ["base", txt(g.base_fee) || DASH], ["price", txt(g.gwei) || DASH],
          ["gas used", comma(has(g.gas_used) ? g.gas_used : 0)], ["heat", txt(g.heat) || DASH]];
}
const GAS_NOTE = "Suggested lanes from base fee and eth_gasPrice. Meter is this block vs the last 12.";
function paintGas(g, patch) {
  const v = $("view");
  if (g.ok !== true) return err(has(g.error) ? g.error : QUIET);
  const tb = patch && v.querySelector("[data-part=gastiles]");
  if (tb) {
    const old = Array.from(tb.querySelectorAll(".stile"));
    gasTiles(g).forEach(([, val], i) => { if (old[i]) old[i].querySelector(".v").textContent = val; });
    const m = v.querySelector("[data-part=meter]");
    m.textContent = "";
    m.appendChild(gasMeter(g, g.spark, GAS_NOTE));
    const sp = v.querySelector("[data-part=spark]");
    sp.textContent = "";
    const nb = sparkBars(g.spark);
    if (nb) sp.appendChild(nb);
    return;
  }
  view();
  v.append(title("Gas"), el("div", { "data-part": "gastiles" }, tiles(gasTiles(g))),
    box(null, el("div", { "data-part": "meter" }, gasMeter(g, g.spark, GAS_NOTE)), el("div", { "data-part": "spark" }, sparkBars(g.spark))));
}
async function goGas() {
  const st = nav({ page: "gas" }, "#/gas");
  skel();
  let a;
  try { a = await api(scanApi("gas")); } catch (_) { if (current(st)) err(QUIET); return; }
  if (current(st)) paintGas(a, false);
}

// ---- tables of blocks and transactions -------------------------------------------------------

function blockLink(n) {
  if (!has(n) || n === 0 || n === "0x0") return DASH;
  return btn(comma(n), () => goBlock(txt(n), 1), { class: "hash", title: "block " + txt(n) });
}
function blockTable(rows) {
  return table(["Block", "Age", "Txn", "Sequencer", "Gas used", "Base fee", "L1"], rows.map((r) => {
    const bf = has(r.base_fee) ? txt(r.base_fee) : has(r.base_fee_n) && !Number.isNaN(num(r.base_fee_n)) ? num(r.base_fee_n).toFixed(2) + " GWEI" : DASH;
    return [[blockLink(r.number), ageEl(r.ts), comma(has(r.txs) ? r.txs : 0), has(r.miner) ? chip(r.miner, "Sequencer") : DASH,
             has(r.gas_used) ? comma(r.gas_used) : DASH, bf, has(r.l1) ? comma(r.l1) : DASH], () => goBlock(txt(r.number), 1)];
  }));
}
function txTable(rows) {
  return table(["Txn", "Method", "Block", "From", "To", "Value", "Gas price", "Age"], rows.map((r) => {
    const hash = txt(first(r.hash, r.tx));
    const to = has(r.to) ? chip(r.to, first(r.to_qns, r.to_label)) : has(r.contract) ? el("span", { class: "chipa" }, pill("create"), chip(r.contract)) : DASH;
    const go = hash ? () => goTx(hash, r) : null;
    return [[hash ? btn(short(hash), () => goTx(hash, r), { class: "hash", title: hash }) : DASH,
             pill(methodLabel(first(r.method, r.event, r.symbol, "call")), r.status === 0 || r.status === "0" ? "bad" : ""),
             blockLink(r.block), chip(r.from, first(r.from_qns, r.from_label)), to, rowValue(r),
             txt(first(r.gas_price, r.fee)) || DASH, ageEl(r.ts)], go];
  }));
}

// ---- lists -----------------------------------------------------------------------------------

const LIST = { blocks: ["Blocks", "blocks"], txs: ["Transactions", "transactions"], tokens: ["Tokens", "tokens"] };
async function goList(kind, cursor, stack) {
  const c = cursorParam(cursor);
  const st = nav({ page: kind, cursor: c, stack: stack || [] }, "#/" + kind + qsCursor([["cursor", c]]));
  if (!stack) skel();
  let a;
  try { a = await api(scanApi(kind, "", [["cursor", c]])); } catch (_) { if (current(st)) err("index wait"); return; }
  if (!current(st)) return;
  paintList(kind, a, st);
}
function tokenTable(rows) {
  const anyPrice = rows.some((r) => has(r.price_usd) || has(r.tvl_usd));
  const anyHolders = rows.some((r) => holderCount(r) !== null);
  const cols = ["Token"];
  if (anyPrice) cols.push("Price", "TVL");
  if (anyHolders) cols.push("Holders");
  if (!anyPrice) cols.push("Supply");
  return table(cols, rows.map((r) => {
    const cells = [tokenCell(r)];
    if (anyPrice) cells.push(px(r.price_usd), usd(r.tvl_usd));
    if (anyHolders) { const h = holderCount(r); cells.push(h === null ? DASH : comma(String(h))); }
    if (!anyPrice) cells.push(txt(r.supply) || DASH);
    return [cells, has(r.address) ? () => goToken(txt(r.address)) : null];
  }));
}
function tokenCell(r) {
  const label = txt(first(r.symbol, r.name, "token"));
  return el("span", { class: "chipa" }, el("b", {}, label), isUsdg(r) ? pill("unit") : null, has(r.address) ? hashBtn(r.address, "token") : null);
}
function paintList(kind, a, st) {
  const [name, key] = LIST[kind];
  const rows = list(a[key]).map(obj);
  const src = txt(a.source);
  const degraded = src !== "index" || a.index === false;
  const v = view();
  v.append(title(name));
  if (kind === "tokens") {
    const sorted = rows.filter(isUsdg).concat(rows.filter((r) => !isUsdg(r))).slice(0, 48);
    const thin = !sorted.length || (sorted.length === 1 && isUsdg(sorted[0]));
    if (a.no_index) v.append(el("p", { class: "note" }, "The outside explorer keeps no list of this chain's tokens. Type a token's address to open it."));
    else if ((src === "rpc" || a.error === "index wait" || a.index === false) && thin) v.append(el("p", { class: "note warm" }, WARM));
    else if (!sorted.length) v.append(el("p", { class: "note" }, emptyMsg("token", src)));
    else v.append(box(null, tokenTable(sorted)));
  } else if (!rows.length) {
    v.append(el("p", { class: "note" }, emptyMsg(kind === "blocks" ? "block" : "tx", src)));
  } else {
    if (degraded && !a.no_index) v.append(warmNote());
    v.append(box(null, kind === "blocks" ? blockTable(rows) : txTable(rows)));
  }
  v.append(pager(st.stack, st.cursor, a.next, (c, s) => goList(kind, c, s)));
}

// ---- block view ------------------------------------------------------------------------------

async function goBlock(id, page, step) {
  id = txt(id).trim();
  page = Math.max(1, parseInt(page, 10) || 1);
  const prev = shownState(), prevHash = location.hash;
  const st = nav({ page: "block", id, txpage: page }, "#/block/" + encodeURIComponent(id) + (page > 1 ? "?page=" + page : ""));
  if (!step) skel("block  " + id);
  const restore = (msg) => {
    restoreState(prev, prevHash);
    toast(msg);
  };
  let a;
  try { a = await api(scanApi("block", id, [["page", page > 1 ? String(page) : ""]])); } catch (_) {
    if (!current(st)) return;
    return step ? restore("waiting") : err("rpc wait");
  }
  if (!current(st)) return;
  if (!a.ok) {
    if (step) return restore(a.error === "block not found" ? "at head" : txt(a.error) || "block not found");
    return err(has(a.error) ? uiError(a) : "block failed");
  }
  paintBlock(a, st);
}
function paintBlock(a, st) {
  const n = num(a.number);
  if (has(a.head)) st.head = num(a.head);
  st.id = txt(a.number) || st.id;
  const atHead = a.latest === true || (Number.isFinite(st.head) && n >= st.head);
  st.atHead = atHead;
  const v = view();
  const nav2 = el("div", { class: "pager" });
  if (n > 0) nav2.appendChild(btn("\u2190  " + (n - 1), () => goBlock(String(n - 1), 1, true), { "data-prev": "" }));
  if (!atHead) nav2.appendChild(btn((n + 1) + "  \u2192", () => goBlock(String(n + 1), 1, true), { "data-more": "" }));
  v.append(crumb("block " + comma(txt(a.number))), nav2,
    title("Block " + txt(a.number), pill(comma(has(a.tx_count) ? a.tx_count : 0) + " txs"), a.latest === true ? pill("head", "good") : null));
  const used = has(a.gas_used) ? comma(a.gas_used) + (has(a.gas_limit) && num(a.gas_limit) ? " / " + comma(a.gas_limit) : "") : "";
  v.append(box("Block Details", wide([
    ["Block Height", txt(a.number)],
    ["Timestamp", has(a.ts) ? [ageEl(a.ts), DOT + when(a.ts)] : isUnread(a, "block") ? unreadEl() : ""],
    ["Transactions", comma(has(a.tx_count) ? a.tx_count : "")],
    ["Hash", has(a.hash) ? hashBtn(a.hash, "block", true) : ""],
    ["Parent Hash", has(a.parent) ? hashBtn(a.parent, "block", true) : ""],
    ["Sequencer", has(a.miner) ? chip(a.miner, "Sequencer") : ""],
    ["Gas Used", used], ["Base Fee Per Gas", txt(a.base_fee)], ["Size", has(a.size) ? comma(a.size) + " bytes" : ""],
    ["L1 Block Number", has(a.l1) ? comma(a.l1) : ""],
    ["More Details"],
    ["State Root", txt(a.state_root)], ["Transactions Root", txt(a.tx_root)], ["Receipts Root", txt(a.receipts_root)],
    ["Extra Data", txt(a.extra)]])));
  const rows = list(a.txs).map(obj);
  const page = num(a.page) || st.txpage || 1, pages = num(a.pages) || 1;
  v.append(box("Transactions", rows.length ? txTable(rows) : el("p", { class: "note" }, emptyMsg("tx"))));
  if (pages > 1) {
    v.append(el("div", { class: "pager" },
      page > 1 ? btn("\u2190  txs", () => goBlock(st.id, page - 1, true)) : null,
      el("span", {}, "page " + page + " / " + pages),
      page < pages ? btn("txs  \u2192", () => goBlock(st.id, page + 1, true)) : null));
  }
}

// ---- search results --------------------------------------------------------------------------

function paintSearch(items, q) {
  const v = view();
  v.append(title("Search"), el("p", { class: "sub" }, q));
  if (!items.length) return v.append(el("p", { class: "note" }, "Nothing matched. Try a 0x hash, address, or block height."));
  v.append(box(null, table(["Hit", "Name", "Kind"], items.map(obj).map((it) => {
    const bid = has(it.block) ? it.block : it.block_number;
    let kind = "", id = "";
    if (txt(it.kind).includes("token") && has(it.address)) { kind = "token"; id = txt(it.address); }
    else if (has(it.address)) { kind = "addr"; id = txt(it.address); }
    else if (has(it.tx)) { kind = "tx"; id = txt(it.tx); }
    else if (has(bid)) { kind = "block"; id = txt(bid); }
    const label = txt(first(it.symbol, short(first(it.address, it.tx, bid))));
    const hit = kind ? btn(kind === "block" ? comma(id) : txt(first(it.symbol, short(id))), () => open(kind, id), { class: "hash", title: id }) : label;
    return [[hit, txt(first(it.name, it.symbol)), txt(it.kind)], kind ? () => open(kind, id) : null];
  }))));
}

// ---- transaction view ------------------------------------------------------------------------

function goTx(hash, preview) {
  let h = txt(hash).trim().toLowerCase();
  if (!h.startsWith("0x")) h = "0x" + h;
  const st = nav({ page: "tx", id: h }, "#/tx/" + h);
  if (!/^0x[0-9a-f]{64}$/.test(h)) return err("bad tx hash");
  const pv = obj(preview);
  const shown = has(pv.hash) || has(pv.tx) || has(pv.from) || has(pv.to) || has(pv.value);
  if (shown) {
    paintTxSafe(Object.assign({ chain: chainName(chain), chain_id: chain }, pv, { hash: h, partial: true, status: has(pv.status) ? pv.status : 2 }), h);
  } else {
    skel("tx  " + short(h, 10));
  }
  let tries = 0;
  const load = async () => {
    let a;
    try { a = await api(scanApi("tx", h)); } catch (_) {
      if (current(st) && !shown) err(QUIET);
      return;
    }
    if (!current(st)) return;
    if (a && obj(a.tx).hash && (a.kind === "tx" || !has(a.hash))) {
      const inner = obj(a.tx);
      a = Object.assign({ ok: a.ok, loading: a.loading, index_loading: a.index_loading, error: a.error }, inner);
    }
    if (!a.ok) {
      if (shown) return toast(has(a.error) ? uiError(a) : "waiting");
      return err((has(a.error) ? uiError(a) : "tx failed") + DOT + short(h, 8));
    }
    paintTxSafe(a, h);
    if ((a.loading || a.index_loading) && tries < 8) { tries++; later(load, 400); }
  };
  load();
}
function paintTxSafe(a, h) {
  try { paintTx(a, h); } catch (e) { err(txt(e && e.message) || "tx paint failed"); }
}
function decodedRows(d) {
  const args = list(has(d.params) ? d.params : d.args).map(obj);
  return args.map((p) => {
    const label = txt(first(p.name, p.kind, "arg"));
    const isAddr = p.type === "address" || p.kind === "address";
    return [label, isAddr && has(p.value) ? chip(txt(p.value)) : typeof p.value === "object" && p.value !== null ? JSON.stringify(p.value) : txt(p.value)];
  });
}
// The outside explorer's name for a call or event whose signature is not the one these bytes carry:
// shown beside ours, as the explorer's, never in its place.
function explorerName(d) {
  return has(d.explorer_name) ? el("span", { class: "sub" }, DOT + "the outside explorer calls it " + txt(d.explorer_name)) : null;
}
function logList(logs) {
  const out = el("div", { class: "logs" });
  for (const raw of logs) {
    const l = obj(raw);
    const d = obj(l.decoded);
    const head = txt(first(d.name, l.event !== "log" ? l.event : "", "log")) + (has(l.index) ? DOT.trimEnd() + " #" + txt(l.index) : "");
    const rows = [["emitter", has(first(l.address, l.token)) ? chip(txt(first(l.address, l.token))) : ""], ["index", txt(l.index)]];
    const dr = decodedRows(d);
    if (dr.length) rows.push(...dr);
    else {
      if (has(l.from)) rows.push(["from", chip(l.from)]);
      if (has(l.to)) rows.push(["to", chip(l.to)]);
      if (has(l.spender)) rows.push(["spender", chip(l.spender)]);
      if (has(l.amount)) rows.push(["amount", txt(l.amount)]);
    }
    const item = el("div", { class: "log" }, el("h4", {}, head, explorerName(d)), wide(rows));
    const topics = list(l.topics);
    if (topics.length) item.appendChild(toggle("Raw topics", "Hide topics", topics.map((t, i) => "[" + i + "] " + txt(t)).join("\n")));
    if (has(l.data) && l.data !== "0x" && l.data !== "0x0") item.appendChild(toggle("Raw data", "Hide data", txt(l.data)));
    if (has(l.tx)) { item.classList.add("go"); item.addEventListener("click", (e) => { if (!e.target.closest("button")) goTx(txt(l.tx)); }); }
    out.appendChild(item);
  }
  return out;
}
function toggle(showLabel, hideLabel, text) {
  const pre = el("pre", { class: "raw", hidden: true }, text);
  const b = btn(showLabel, () => { pre.hidden = !pre.hidden; b.textContent = pre.hidden ? showLabel : hideLabel; });
  return el("div", {}, b, pre);
}
function paintTx(a, h) {
  const hash = txt(first(a.hash, h));
  const [status, scls] = isUnread(a, "receipt") ? [UNREAD, "bad"] : statusOf(a);
  const method = methodLabel(first(a.method, a.action, "call"));
  const type = has(a.type_name) ? txt(a.type_name) : typeName(a.type);
  const conf = has(a.confirmations) ? comma(a.confirmations) : "";
  const pending = status === "pending";
  const toAddr = first(a.to, a.contract);
  const fromChip = chip(a.from, first(a.from_qns, a.from_label));
  const toChip = () => chip(toAddr, first(a.to_qns, a.to_label));
  const v = view();
  v.append(crumb("transaction"), title("Transaction Details", pill(status, scls), pill(method), pill(type), conf ? pill(conf + " Block Confirmations") : null),
    el("p", { class: "sub" }, txt(first(a.chain, "Robinhood Chain")) + " \u00b7 " + txt(first(a.chain_id, 4663))));
  // Transaction Action lines.
  const actions = [];
  if (isNative(a.value)) actions.push(el("div", { class: "line" }, "Transfer " + txt(a.value) + " from ", chip(a.from), " to ", toChip()));
  for (const r of list(a.transfers).map(obj)) {
    actions.push(el("div", { class: "line" }, "Transfer " + transferAmount(r) + " from ", chip(r.from), " to ", chip(r.to)));
  }
  if (!actions.length && has(toAddr)) actions.push(el("div", { class: "line" }, "Interacted with ", chip(toAddr), pill(method)));
  let value;
  if (a.value_unread) value = unreadEl();
  else if (isNative(a.value)) value = txt(a.value) + (has(a.value_usd) ? DOT + txt(a.value_usd) : "");
  else if (has(a.headline) && txt(a.headline) !== txt(a.value)) value = txt(a.headline);
  else value = txt(a.value) || "0 ETH";
  const gp = txt(first(a.effective_gas_price, a.gas_price));
  let fee = txt(a.fee) || DASH;
  if (gp && gp !== DASH) fee = (has(a.fee) && a.fee !== DASH ? txt(a.fee) + DOT : "") + gp;
  if (has(a.fee_usd)) fee += DOT + txt(a.fee_usd);
  if (isUnread(a, "receipt")) fee = unreadEl();
  let gas = DASH;
  if (has(a.gas_used)) gas = comma(a.gas_used) + " / " + comma(has(a.gas) ? a.gas : 0) + (has(a.gas_pct) && !Number.isNaN(num(a.gas_pct)) ? " (" + num(a.gas_pct).toFixed(2) + "%)" : "");
  else if (has(a.gas)) gas = comma(a.gas) + " limit";
  const inputBytes = has(a.input_bytes) ? a.input_bytes : txt(a.input).length > 2 ? (txt(a.input).length - 2) / 2 : "";
  const logs = list(a.logs);
  const logCount = has(a.log_count) ? a.log_count : logs.length;
  const internal = list(a.internal).map(obj);
  const confNote = conf ? DOT + conf + " Block Confirmations" : isUnread(a, "head") ? [DOT + "confirmations ", unreadEl()] : "";
  const blk = has(a.block) && num(a.block) !== 0 ? [blockLink(a.block), confNote] : pending ? "Pending" : "";
  v.append(box("Transaction Details", wide([
    ["Transaction Hash", hashBtn(hash, "tx", true)],
    ["Status", [pill(status, scls), has(a.revert) ? DOT + txt(a.revert) : ""]],
    ["Block", blk],
    ["Timestamp", has(a.ts) ? [ageEl(a.ts), DOT + when(a.ts)] : isUnread(a, "block") ? unreadEl() : ""],
    ["From", has(a.from) ? fromChip : ""],
    ["To", has(toAddr) ? toChip() : ""],
    ["Transaction Action", actions],
    ["Value", value], ["Transaction Fee", fee], ["Burnt Fees", txt(a.burnt)], ["Txn Savings", txt(a.savings)],
    ["More Details"],
    ["Gas Limit & Usage by Txn", gas], ["Gas Price", txt(a.gas_price)], ["Max Fee Per Gas", txt(a.max_fee)], ["Max Priority Fee", txt(a.priority)],
    ["Nonce", has(a.nonce) ? txt(a.nonce) : ""], ["Position in Block", has(a.index) ? txt(a.index) : ""], ["Transaction Type", type],
    ["L1 Block Number", has(a.l1) ? comma(a.l1) : ""], ["L1 Gas Used", has(a.l1_gas) ? comma(a.l1_gas) : ""],
    ["L1 Fees Paid", txt(a.l1_fee)], ["L1 Gas Price", txt(a.l1_gas_price)],
    ["Input Data", has(inputBytes) ? comma(String(inputBytes)) + " bytes" : ""],
    ["Logs", txt(logCount)],
    ["Internal Txns", a.index_loading && !internal.length ? "" : String(internal.length)],
    ["Block Hash", has(a.block_hash) ? hashBtn(a.block_hash, "block", true) : ""]])));
  // Decoded input.
  const d = obj(a.decoded);
  const words = list(d.words);
  if (has(d.args) || has(d.params) || words.length) {
    const rows = [["Method", [methodLabel(first(d.name, d.method)), explorerName(d)]], ["Selector", txt(d.selector)]];
    const args = decodedRows(d);
    if (args.length) rows.push(...args);
    else rows.push(["words", el("pre", { class: "raw" }, words.map(txt).join("\n") + (has(d.leftover) ? "\n" + txt(d.leftover) : ""))]);
    v.append(box("Input Data", wide(rows)));
  }
  // Transfers.
  const transfers = list(a.transfers).map(obj);
  const nfts = transfers.filter(isNft), fts = transfers.filter((r) => !isNft(r));
  const tokenCellOf = (r, nft) => el("span", { class: "chipa" }, el("b", {}, txt(first(isUsdg(r) ? "USDG" : "", r.symbol, r.event, nft ? "NFT" : "Token"))),
    has(first(r.token, r.address)) ? hashBtn(txt(first(r.token, r.address)), "token") : null);
  const xferRows = (rs, nft) => rs.map((r) => [[tokenCellOf(r, nft), chip(r.from), chip(r.to),
    nft ? txt(first(r.token_id, r.amount)) || DASH : transferAmount(r) || txt(first(r.amount, r.value)) || DASH], has(r.tx) ? () => goTx(txt(r.tx)) : null]);
  if (fts.length) v.append(box("ERC-20 Token Transfers (" + fts.length + ")", table(["Token", "From", "To", "Amount"], xferRows(fts, false))));
  if (nfts.length) v.append(box("NFT Transfers (" + nfts.length + ")", table(["NFT", "From", "To", "Token ID"], xferRows(nfts, true))));
  if (internal.length) v.append(box("Internal Transactions (" + internal.length + ")", txTable(internal.map(asTxRow))));
  if (logs.length) v.append(box("Logs", logList(logs)));
  else if (num(logCount) > 0 || a.index_loading) v.append(box("Logs", warmNote()));
  if (txt(a.input).length > 4) {
    const pre = el("pre", { class: "raw" }, txt(a.input));
    v.append(box("Input Data \u00b7 raw", el("div", { class: "line" },
      btn("Original", () => { pre.textContent = txt(a.input); }), btn("UTF-8", () => { pre.textContent = utf8Of(a.input); })), pre));
  }
}
// ---- address view ----------------------------------------------------------------------------

function goAddr(address, tab, cursor, stack) {
  const addr = txt(address).trim();
  const c = cursorParam(cursor);
  const st = nav({ page: "addr", id: addr, tab: txt(tab), cursor: c, stack: stack || [] },
    "#/addr/" + encodeURIComponent(addr) + qsCursor([["cursor", c], ["tab", txt(tab)]]));
  if (!stack) skel("addr  " + short(addr, 8));
  reload(st, scanApi("addr", addr, [["tab", txt(tab)], ["cursor", c]]), QUIET, "address failed", paintAddr, 400);
}
// Requests a detail answer and paints it, again every `period` ms while it says `loading`, at
// most 8 more times.
function reload(st, path, failed, notOk, paint, period) {
  let tries = 0;
  const load = async () => {
    let a;
    try { a = await api(path); } catch (_) { if (current(st)) err(failed); return; }
    if (!current(st)) return;
    if (!a.ok) return err(has(a.error) ? uiError(a) : notOk);
    paint(a, st);
    if (a.loading && tries < 8) { tries++; later(load, period); }
  };
  load();
}
function paintAddr(a, st) {
  const isContract = a.contract === true || (has(a.contract) && a.contract !== false && a.contract !== 0);
  const v = view();
  const name = txt(first(a.qns, a.name, KNOWN[lower(a.address)]));
  v.append(crumb("address"), title(chip(txt(first(a.address, st.id)), name, "addr", true),
    pill(isContract ? "contract" : "account", isContract || a.verified ? "mark" : ""), a.verified ? pill("verified", "good") : null,
    has(a.qns) ? pill(txt(a.qns)) : null, has(a.name) && a.name !== a.qns ? pill(txt(a.name)) : null));
  const figure = (key, shown) => isUnread(a, key) ? unreadEl() : shown;
  v.append(tiles([["ETH", figure("eth", txt(a.eth) || DASH)],
                  has(a.usdg) || isUnread(a, "usdg") ? ["USDG", figure("usdg", txt(a.usdg))] : null,
                  ["nonce", figure("nonce", has(a.nonce) ? comma(a.nonce) : DASH)],
                  ["code", isContract ? comma(has(a.code_bytes) ? a.code_bytes : 0) + " B" : "EOA"],
                  ["history", a.indexed && !list(a.index_failed).length ? "full" : "last " + txt(a.span)]]));
  v.append(box("Account", wide([
    ["address", chip(txt(first(a.address, st.id)), name, "addr", true)], ["QNS", txt(a.qns)],
    has(a.name) && a.name !== a.qns ? ["name", txt(a.name)] : null,
    ["creator", has(a.creator) ? chip(a.creator) : ""], ["creation tx", has(a.creation_tx) ? hashBtn(a.creation_tx, "tx") : ""]])));
  const xfers = list(a.token_transfers).length ? list(a.token_transfers) : list(a.transfers);
  const events = list(a.events).length ? list(a.events) : list(a.logs);
  const tokens = list(a.tokens).map(obj);
  const tabs = [["txs", "Transactions", list(a.txs), a.txs_next], ["tokens", "Tokens", tokens, a.tokens_next],
                ["xfers", "Transfers", xfers, a.xfers_next], ["internal", "Internal", list(a.internal), a.internal_next]];
  if (isContract) tabs.push(["events", "Events", events, a.events_next], ["contract", "Contract", null, null]);
  let open = st.tab;
  if (open && !tabs.some((t) => t[0] === open)) open = "txs";
  if (!open) open = list(a.txs).length ? "txs" : xfers.length ? "xfers" : "txs";
  const strip = el("div", { class: "subtabs", role: "tablist" });
  for (const [id, label, rows, next] of tabs) {
    const text = rows ? label + " \u00b7 " + rows.length + (cursorParam(next) ? "+" : "") : label;
    strip.appendChild(btn(text, () => goAddr(st.id, id), { role: "tab", "data-sub": id, "aria-selected": id === open ? "true" : "false" }));
  }
  v.append(strip);
  const [, label, rows, next] = tabs.find((t) => t[0] === open);
  const src = a.source;
  const pg = () => pager(st.stack, st.cursor, next, (c, s) => goAddr(st.id, open, c, s));
  // A tab whose read failed says what is down instead of claiming an empty history.
  const down = has(a.index_error) && list(a.index_failed).includes(open) && !(rows && rows.length);
  if (down) {
    v.append(box(label, el("p", { class: "note", role: "alert" }, txt(a.index_error))));
  } else if (a.no_index && (open === "txs" || open === "xfers" || open === "internal" || open === "tokens" || open === "events")) {
    // No outside index on this chain: say so, and list what the node and this device know.
    const own = open === "txs" ? list(a.txs).map(obj).map(asTxRow) : [];
    v.append(box(label, el("p", { class: "note" }, NO_INDEX), own.length ? txTable(own) : null,
      open === "txs" && !own.length ? el("p", { class: "note" }, "No sends from this device on this chain.") : null));
  } else if (open === "txs" || open === "xfers" || open === "internal") {
    const conv = rows.map(obj).map(asTxRow);
    if (conv.length && (src !== "index" || a.indexed === false)) v.append(warmNote());
    v.append(box(label, conv.length ? txTable(conv) : el("p", { class: "note" }, emptyMsg({ txs: "tx", xfers: "xfer", internal: "internal" }[open], src))), pg());
  } else if (open === "tokens") {
    const sorted = tokens.filter(isUsdg).concat(tokens.filter((r) => !isUsdg(r)));
    if (!sorted.length) v.append(box(label, el("p", { class: "note" }, a.indexed ? "No token balances." : WARM)));
    else v.append(box(label, table(["Token", "Contract", "Amount", "USD"], sorted.map((r) => {
      const ta = txt(first(r.token, r.address));
      return [[el("span", { class: "chipa" }, txt(first(r.symbol, r.name, short(ta))), isUsdg(r) ? pill("unit") : null),
               ta ? hashBtn(ta, "token") : DASH, txt(r.amount), txt(r.usd) || DASH], ta ? () => goToken(ta) : null];
    }))));
    v.append(pg());
  } else if (open === "events") {
    const s = has(src) ? src : a.indexed === false ? "rpc" : "index";
    if (!events.length) v.append(box(label, el("p", { class: "note" }, emptyMsg("event", s))));
    else {
      const logs = events.map(obj).map((r) => ({ tx: first(r.hash, r.tx), from: r.from, to: r.to, amount: first(r.value, r.amount),
        event: first(r.event, r.symbol, "log"), address: first(r.token, r.address), usdg: r.usdg, topics: r.topics, data: r.data,
        index: r.index, decoded: r.decoded }));
      v.append(box(label, src !== "index" || a.indexed === false ? warmNote() : null, logList(logs)));
    }
    v.append(pg());
  } else {
    paintContract(v, a, isContract);
  }
}
function paintContract(v, a, isContract) {
  if (!isContract) return v.append(box("Contract", el("p", { class: "note" }, "Not a contract.")));
  const opt = a.optimization ? "yes" + (num(a.optimization_runs) ? " \u00b7 " + comma(a.optimization_runs) : "") : "";
  v.append(box("Contract", wide([
    ["creator", has(a.creator) ? chip(a.creator) : ""], ["creation tx", has(a.creation_tx) ? hashBtn(a.creation_tx, "tx") : ""],
    ["compiler", txt(a.compiler)], ["optimization", opt], ["license", txt(a.license)], ["proxy", has(a.proxy) ? txt(a.proxy) : ""],
    ["implementation", has(a.implementation) ? chip(a.implementation) : ""], ["bytecode", has(a.code_bytes) ? comma(a.code_bytes) + " bytes" : ""]])));
  const source = txt(a.source_code);
  if (source) v.append(box("Source", el("pre", { class: "raw" }, source)));
  else if (a.verified) v.append(box("Source", el("p", { class: "note" }, a.loading ? WARM : "Verified, source not in this window.")));
  else if (a.loading) v.append(box("Source", el("p", { class: "note" }, WARM)));
  if (has(a.abi)) v.append(box("ABI", el("pre", { class: "raw" }, typeof a.abi === "string" ? a.abi : JSON.stringify(a.abi, null, 2))));
  if (has(a.code)) v.append(box("Bytecode", el("pre", { class: "raw" }, txt(a.code))));
}

// ---- token view ------------------------------------------------------------------------------

export function goToken(address, cursor, holders, tab, stacks) {
  const addr = txt(address).trim();
  const c = cursorParam(cursor), hc = cursorParam(holders);
  const st = nav({ page: "token", id: addr, cursor: c, holders: hc, tab: txt(tab),
                   xferStack: stacks ? stacks.xfer : [], holderStack: stacks ? stacks.holder : [] },
    "#/token/" + encodeURIComponent(addr) + qsCursor([["cursor", c], ["holders", hc], ["tab", txt(tab)]]));
  if (!stacks) skel();
  reload(st, scanApi("token", addr, [["cursor", c], ["holders", hc]]), "index wait", "index wait", paintToken, 350);
}
function paintToken(a, st) {
  const usdgTok = isUsdg(a);
  const v = view();
  const sym = txt(a.symbol);
  const hcount = holderCount(a);
  v.append(crumb("token", sym || null), title(sym || "Token", pill(txt(a.type) || "ERC-20", usdgTok || a.verified ? "mark" : ""),
    usdgTok ? pill("unit of account", "good") : null, a.verified ? pill("verified", "good") : null));
  if (has(a.name)) v.append(el("p", { class: "sub" }, txt(a.name)));
  const t = [["holders", hcount === null ? DASH : comma(String(hcount))], ["supply", isUnread(a, "supply") ? unreadEl() : txt(a.supply) || DASH], ["decimals", has(a.decimals) ? txt(a.decimals) : DASH]];
  if (has(a.price_usd)) t.push(["price", px(a.price_usd)]);
  if (has(a.tvl_usd)) t.push(["liq tvl", usd(a.tvl_usd), goLiq]);
  if (has(a.vol24_usd)) t.push(["liq 24h", usd(a.vol24_usd), goLiq]);
  v.append(tiles(t));
  v.append(box("Overview", wide([["address", hashBtn(txt(first(a.address, st.id)), "addr", true)],
    ["holders", hcount === null ? "" : comma(String(hcount))], ["supply", txt(a.supply)], ["decimals", has(a.decimals) ? txt(a.decimals) : ""],
    ["price", has(a.price_usd) ? px(a.price_usd) : ""], ["24h", has(a.change24) ? pct(a.change24) : ""], ["pools", has(a.degree) ? txt(a.degree) : ""]]),
    a.liq ? btn("View on liquidity map", () => goLiq()) : null));
  const pools = list(a.pools).map(obj);
  if (pools.length) v.append(box("Pools", poolTable(pools, 8)));
  const holders = list(a.holder_list).length ? list(a.holder_list).map(obj) : Array.isArray(a.holders) ? a.holders.map(obj) : [];
  const xfers = list(a.transfers).map(obj);
  const xnext = has(a.transfers_next) ? a.transfers_next : a.next;
  let open = st.tab === "holders" || st.tab === "transfers" ? st.tab : holders.length ? "holders" : "transfers";
  const hLabel = "Holders" + (hcount !== null ? " \u00b7 " + comma(String(hcount)) : cursorParam(a.holders_next) ? " \u00b7 " + holders.length + "+" : "");
  const xLabel = "Transfers \u00b7 " + xfers.length + (cursorParam(xnext) ? "+" : "");
  const strip = el("div", { class: "subtabs", role: "tablist" });
  for (const [id, label] of [["holders", hLabel], ["transfers", xLabel]]) {
    strip.appendChild(btn(label, () => goToken(st.id, st.cursor, st.holders, id, { xfer: st.xferStack, holder: st.holderStack }),
      { role: "tab", "data-sub": id, "aria-selected": id === open ? "true" : "false" }));
  }
  v.append(strip);
  const stacks = (x, h) => ({ xfer: x, holder: h });
  if (a.no_index) {
    v.append(box(open === "holders" ? "Holders" : "Transfers", el("p", { class: "note" },
      "The outside explorer keeps no history of this chain, so its holders and transfers are not known here.")));
  } else if (open === "holders") {
    if (!holders.length) v.append(box("Holders", el("p", { class: "note" }, a.loading || a.index === false || a.indexed === false ? WARM : "No holders in this window.")));
    else v.append(box("Holders", table(["Holder", "Amount", "%"], holders.map((r) => [[
      el("span", { class: "chipa" }, chip(r.address), isUsdg(r) ? pill("unit") : null), txt(first(r.amount, r.value)),
      has(r.pct) && !Number.isNaN(num(r.pct)) ? num(r.pct).toFixed(2) + "%" : DASH], has(r.address) ? () => goAddr(txt(r.address)) : null]))));
    v.append(pager(st.holderStack, st.holders, a.holders_next, (c, s) => goToken(st.id, st.cursor, c, "holders", stacks(st.xferStack, s))));
  } else {
    const rows = xfers.map((r) => ({ hash: r.tx, from: r.from, to: r.to, value: r.amount, method: first(r.symbol, "Transfer"), ts: r.ts }));
    if (rows.length && (a.source !== "index" || a.index === false)) v.append(warmNote());
    v.append(box("Transfers", rows.length ? txTable(rows) : el("p", { class: "note" }, emptyMsg("xfer", a.source))));
    v.append(pager(st.xferStack, st.cursor, xnext, (c, s) => goToken(st.id, c, st.holders, "transfers", stacks(s, st.holderStack))));
  }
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
