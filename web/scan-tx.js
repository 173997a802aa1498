// The Scan page's block view, search results and transaction view (details, decoded input beside
// the outside explorer's reading, transfers, internal calls and logs); every outside text goes in as text.
import { chain, chainName, scanApi, api } from "./scan-api.js";
import { $, el, btn, pill, title, warmNote, view, skel, toast, ageEl, table, box, wide } from "./scan-dom.js";
import { DASH, DOT, QUIET, obj, list, has, txt, first, num, isUsdg, comma, short, when, typeName, methodLabel, isNative, uiError, emptyMsg, statusOf, transferAmount, isNft, utf8Of, asTxRow } from "./scan-values.js";
import { UNREAD, chip, crumb, current, err, hashBtn, isUnread, later, nav, open, restoreState, shownState, unreadEl } from "./explorer.js";
import { blockLink, txTable } from "./scan-head.js";

// ---- block view ------------------------------------------------------------------------------

export async function goBlock(id, page, step) {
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

export function paintSearch(items, q) {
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

export function goTx(hash, preview) {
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
export function logList(logs) {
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
    ["Internal Txns", (a.index_loading || a.no_index) && !internal.length ? "" : String(internal.length)],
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
