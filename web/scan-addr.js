// The Scan page's address view (figures, tabs, contract) and token view (tiles, holders,
// transfers); every outside text goes in as text.
import { scanApi, api } from "./scan-api.js";
import { el, btn, pill, title, warmNote, view, skel, table, box, wide, tiles } from "./scan-dom.js";
import { poolTable, goLiq } from "./scan-liq.js";
import { DASH, WARM, QUIET, KNOWN, obj, list, has, txt, first, num, lower, isUsdg, comma, short, usd, px, pct, holderCount, cursorParam, qsCursor, uiError, emptyMsg, asTxRow } from "./scan-values.js";
import { NO_INDEX, chip, crumb, current, err, hashBtn, isUnread, later, nav, open, pager, unreadEl } from "./explorer.js";
import { txTable } from "./scan-head.js";
import { logList } from "./scan-tx.js";

// ---- address view ----------------------------------------------------------------------------

export function goAddr(address, tab, cursor, stack) {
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
