// The Scan page's Overview and Gas views, the tables of blocks and transactions every view shares,
// and the block, transaction and token lists; every outside text goes in as text.
import { chain, chainName, scanApi, api } from "./scan-api.js";
import { $, el, svg, btn, pill, title, warmNote, view, skel, ageEl, table, box, tiles } from "./scan-dom.js";
import { goLiq } from "./scan-liq.js";
import { DASH, DOT, WARM, QUIET, obj, list, has, txt, first, num, isUsdg, comma, short, msLabel, gweiLabel, usd, px, methodLabel, holderCount, cursorParam, qsCursor, emptyMsg, volLabel, headKey, rowValue } from "./scan-values.js";
import { chip, current, err, hashBtn, later, nav, pager, setLive } from "./explorer.js";
import { goBlock, goTx } from "./scan-tx.js";
import { goToken } from "./scan-addr.js";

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
export function goHead() {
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
export function paintGas(g, patch) {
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
export async function goGas() {
  const st = nav({ page: "gas" }, "#/gas");
  skel();
  let a;
  try { a = await api(scanApi("gas")); } catch (_) { if (current(st)) err(QUIET); return; }
  if (current(st)) paintGas(a, false);
}

// ---- tables of blocks and transactions -------------------------------------------------------

export function blockLink(n) {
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
export function txTable(rows) {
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
export async function goList(kind, cursor, stack) {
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
