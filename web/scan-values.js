// The Scan page's values: the chain's well-known addresses and method names, and the pure readers
// and labels every view uses (amounts, ages, prices, cursors, error texts, the pool graph's layout).
// Nothing here touches the page, so node tests import it as it is.
export const DASH = "\u2014";
export const DOT = "  \u00b7  ";
export const WARM = "History is catching up. Live head is on Overview.";
export const QUIET = "RPC quiet. Retry.";
export const QUIET_STAYS = "RPC quiet. Retry stays in ombrix.";
export const USDG = "0x5fc5360d0400a0fd4f2af552add042d716f1d168";
export const WETH = "0x0bd7d308f8e1639fab988df18a8011f41eacad73";
export const KNOWN = {
  [USDG]: "USDG",
  [WETH]: "WETH",
  "0x5d3a1ff2b6bab83b63cd9ad0787074081a52ef34": "USDe",
  "0x1f7d7550b1b028f7571e69a784071f0205fd2efa": "Uniswap V3 Factory",
  "0x8bceaa40b9acdfaedf85adf4ff01f5ad6517937f": "Uniswap V2 Factory",
  "0xe51960f1b45f1c9fb6d166e6a884f866fc70433b": "Sushi V3 Factory",
  "0x8366a39cc670b4001a1121b8f6a443a643e40951": "Uniswap v4 PoolManager",
  "0x58daec3116aae6d93017baaea7749052e8a04fa7": "Uniswap v4 PositionManager",
  "0x000000000022d473030f116ddee9f6b43ac78ba3": "Permit2",
  "0x0000000071727de22e5e9d8baf0edac6f37da032": "EntryPoint v0.7",
  "0x4337084d9e255ff0702461cf8895ce9e3b5ff108": "EntryPoint v0.8",
  "0x0000000000000000000000000000000000000000": "native"
};
export const METHODS = {};
("0xa9059cbb transfer 0x23b872dd transferFrom 0x095ea7b3 approve 0x70a08231 balanceOf 0x18160ddd totalSupply " +
 "0x313ce567 decimals 0x06fdde03 name 0x95d89b41 symbol 0x2e1a7d4d withdraw 0xd0e30db0 deposit 0x3593564c execute " +
 "0xb61d27f6 execute 0x24856bc3 execute 0x40c10f19 mint 0x6a627842 mint 0xa0712d68 mint 0x1249c58b mint 0x42966c68 burn " +
 "0xa22cb465 setApprovalForAll 0x42842e0e safeTransferFrom 0xb88d4fde safeTransferFrom 0xf242432a safeTransferFrom " +
 "0x2eb2c2d6 safeBatchTransferFrom 0x38ed1739 swapExactTokensForTokens 0x7ff36ab5 swapExactETHForTokens " +
 "0x18cbafe5 swapExactTokensForETH 0x5c11d795 swapExactTokensForTokensSupportingFeeOnTransferTokens " +
 "0xfb3bdb41 swapETHForExactTokens 0x4a25d94a swapTokensForExactETH 0x8803dbee swapTokensForExactTokens 0x022c0d9f swap " +
 "0x128acb08 swap 0x414bf389 exactInputSingle 0x04e45aaf exactInputSingle 0xc04b8d59 exactInput 0xdb3e2198 exactOutputSingle " +
 "0xf28c0498 exactOutput 0xac9650d8 multicall 0x5ae401dc multicall 0x12aa3caf swap 0x7c025200 swap 0x5f575529 swap " +
 "0xd9627aa4 sellToUniswap 0x83bd37f9 unxswapTo 0x0502b1c5 unoswap 0x4e71d92d claim 0x379607f5 claim 0x3d18b912 getReward")
  .split(" ").forEach((w, i, a) => { if (i % 2 === 0) METHODS[w] = a[i + 1]; });

// ---- values ----------------------------------------------------------------------------------

export const obj = (v) => (v && typeof v === "object" && !Array.isArray(v) ? v : {});
export const list = (v) => (Array.isArray(v) ? v : []);
export const has = (v) => v !== undefined && v !== null && v !== "";
export const txt = (v) => (has(v) ? String(v) : "");
export const first = (...vs) => { for (const v of vs) if (has(v)) return v; return ""; };
export const num = (v) => { const n = typeof v === "number" ? v : Number(v); return Number.isFinite(n) ? n : NaN; };
export const lower = (v) => txt(v).toLowerCase();
export const isAddress = (v) => /^0x[0-9a-fA-F]{40}$/.test(txt(v));
export const isUsdg = (r) => r.usdg === true || lower(r.address) === USDG || lower(r.token) === USDG;

export function comma(v) {
  const s = txt(v);
  return /^\d+$/.test(s) ? s.replace(/\B(?=(\d{3})+(?!\d))/g, ",") : s;
}
export function short(h, n = 6) {
  const s = txt(h);
  return s.length <= 2 * n + 2 ? s : s.slice(0, n + 2) + "\u2026" + s.slice(-n);
}
// Unix seconds from a number (seconds or milliseconds) or a date text; 0 when unknown.
export function seconds(v) {
  if (!has(v)) return 0;
  let n = num(v);
  if (Number.isNaN(n)) { const p = Date.parse(txt(v)); return Number.isNaN(p) ? 0 : Math.floor(p / 1000); }
  if (n > 1e12) n = n / 1000;
  return n > 0 ? Math.floor(n) : 0;
}
export function ago(v) {
  const ts = seconds(v);
  if (!ts) return DASH;
  const d = Math.max(0, Math.floor(Date.now() / 1000) - ts);
  if (d < 60) return d + "s ago";
  if (d < 3600) return Math.floor(d / 60) + "m ago";
  if (d < 86400) return Math.floor(d / 3600) + "h ago";
  return Math.floor(d / 86400) + "d ago";
}
export function iso(v) { const ts = seconds(v); return ts ? new Date(ts * 1000).toISOString() : ""; }
export function when(v) {
  const s = iso(v);
  return s ? s.replace("T", " ").replace(/(\.\d+)?Z$/, " UTC") : DASH;
}
export function msLabel(v) {
  const n = num(v);
  if (!n) return DASH;
  return n >= 1000 ? (n / 1000).toFixed(2) + "s" : Math.round(n) + " ms";
}
export function gweiLabel(v) {
  const n = num(v);
  if (!(n > 0)) return DASH;
  return (n < 10 ? n.toFixed(2) : n.toFixed(1)) + " GWEI";
}
export function usd(v) {
  const n = num(v);
  if (!(n > 0)) return DASH;
  if (n >= 1e9) return "$" + (n / 1e9).toFixed(2) + "B";
  if (n >= 1e6) return "$" + (n / 1e6).toFixed(2) + "M";
  if (n >= 1e3) return "$" + (n / 1e3).toFixed(1) + "K";
  return "$" + Math.round(n);
}
export function px(v) {
  const n = num(v);
  if (!(n > 0)) return DASH;
  if (n >= 1000) return usd(n);
  if (n >= 1) return "$" + n.toFixed(2);
  if (n >= 0.01) return "$" + n.toFixed(4);
  const digits = Math.min(20, 2 - Math.floor(Math.log10(n)));
  return "$" + n.toFixed(digits);
}
export function pct(v) {
  const n = num(v);
  if (!n) return DASH;
  return (n > 0 ? "+" : "") + n.toFixed(Math.abs(n) >= 10 ? 1 : 2) + "%";
}
export function typeName(v) {
  if (!has(v)) return DASH;
  return { 2: "EIP-1559", 1: "EIP-2930", 3: "EIP-4844", 0: "legacy" }[String(v)] || txt(v);
}
export function methodLabel(v) {
  const s = txt(v).trim();
  if (!s) return "call";
  return METHODS[s.toLowerCase()] || s;
}
// A native value: a non-empty text that is not a zero amount ("0", "0.000", "0 ETH").
export function isNative(v) {
  const s = txt(v).replace(/\s+/g, " ").trim();
  return s !== "" && !/^0+(\.0+)?( eth)?$/i.test(s);
}
export function holderCount(r) {
  const h = r.holders;
  if (Array.isArray(h) || !has(h)) return null;
  const n = num(h);
  if (Number.isNaN(n) || n < 0) return null;
  if (r.source === "rhc-liq" && num(r.degree) === n) return null;
  return n;
}

// ---- requests --------------------------------------------------------------------------------

export function cursorParam(v) {
  if (v === null || v === undefined || v === "" || v === false) return "";
  return typeof v === "string" ? v : JSON.stringify(v);
}
export function qsCursor(pairs) {
  const out = [];
  for (const [k, v] of pairs) {
    const s = cursorParam(v);
    if (s !== "") out.push(encodeURIComponent(k) + "=" + encodeURIComponent(s));
  }
  return out.length ? "?" + out.join("&") : "";
}
export function errText(msg) {
  const m = txt(msg);
  if (m === "index wait" || m === "index offline") return WARM;
  if (m.startsWith("rpc wait")) return QUIET_STAYS;
  if (m === "") return QUIET;
  return m;
}
export function uiError(a) {
  const e = txt(obj(a).error);
  const l = e.toLowerCase();
  if (l.includes("blockscout") || /[a-z][a-z0-9+.-]*:\/\//.test(l)) return WARM;
  if (e === "index wait" || e === "index offline") return WARM;
  if (e === "" || e === "rpc wait" || e === "transport" || e === "decode") return QUIET;
  return e;
}
export function emptyMsg(kind, source) {
  if (has(source) && source !== "index") return WARM;
  switch (kind) {
    case "token": return "Tokens show up as history fills in.";
    case "block": return "No blocks yet.";
    case "xfer": case "transfer": return "No transfers yet.";
    case "event": return "No events in this window.";
    case "internal": return "No internal calls.";
    default: return "No transactions in this window.";
  }
}

export function volLabel(w, prefix, whole, fallback) {
  const n = num(w) || 0;
  if (n >= 20 * 3600) return whole;
  if (n >= 5 * 3600) return prefix + Math.round(n / 3600) + "h" + (prefix === "" ? " vol" : "");
  if (n >= 60) return prefix + Math.round(n / 60) + "m" + (prefix === "" ? " vol" : "");
  return fallback;
}
export const headKey = (a) => JSON.stringify([a.block, list(a.transactions).map((t) => obj(t).hash || obj(t).tx), list(a.blocks).map((b) => obj(b).number)]);
export function rowValue(r) {
  let v = txt(first(r.headline, r.value, r.amount));
  if (!isNative(v) && has(r.amount)) v = txt(r.amount);
  return v || "0 ETH";
}
export function statusOf(a) {
  const s = txt(a.status);
  if (s === "1") return ["success", "good"];
  if (s === "0") return ["reverted", "bad"];
  return [a.partial ? "head" : "pending", ""];
}
export function symbolOf(r) { return isUsdg(r) ? "USDG" : txt(r.symbol); }
export function transferAmount(r) {
  let amt = txt(first(r.amount, r.value));
  if (!amt) return "";
  const sym = symbolOf(r);
  return sym && !amt.includes(sym) ? amt + " " + sym : amt;
}
export const isNft = (r) => r.nft === true || /721|1155/.test(txt(r.kind).toUpperCase()) || txt(r.amount).startsWith("#");
export function utf8Of(hex) {
  const h = txt(hex).replace(/^0x/i, "");
  let s = "";
  for (let i = 0; i + 1 < h.length; i += 2) {
    const b = parseInt(h.slice(i, i + 2), 16);
    if (Number.isNaN(b) || b === 0) continue;
    s += b < 32 || b > 126 ? "." : String.fromCharCode(b);
  }
  s = s.replace(/[.\s]+$/, "").trim();
  return s || "(no utf-8)";
}
export function asTxRow(r) {
  return { hash: first(r.hash, r.tx), tx: first(r.tx, r.hash), from: r.from, from_label: r.from_label, to: r.to, to_label: r.to_label,
           value: first(r.headline, r.value, r.amount), headline: r.headline, amount: r.amount,
           method: first(r.method, r.symbol, r.type, r.event), event: r.event, symbol: r.symbol, ts: r.ts, status: r.status,
           block: r.block, gas_price: r.gas_price, fee: r.fee };
}

// ---- liquidity view --------------------------------------------------------------------------

export const HUBS = [USDG, WETH];
export const isHubNode = (n) => HUBS.includes(lower(n.id)) || n.hub === true || n.kind === "eth";
export const isHubAddr = (a) => HUBS.includes(lower(a));
export function liqAge(ts) {
  const d = Math.max(0, Math.floor(Date.now() / 1000) - (seconds(ts) || 0));
  if (d < 4) return "live now";
  if (d < 60) return "live  \u00b7  " + d + "s";
  return "live  \u00b7  " + Math.floor(d / 60) + "m";
}
export function poolFocus(p) {
  const b = txt(obj(p.base).address), q = txt(obj(p.quote).address);
  if (b && !isHubAddr(b)) return b;
  if (q && !isHubAddr(q)) return q;
  return b || q;
}
// Lays out the market map: hubs on a small ellipse, the rest on a golden-angle spiral.
export function layoutGraph(g) {
  const all = list(g.nodes).map(obj);
  const hubs = all.filter(isHubNode), rest = all.filter((n) => !isHubNode(n)).sort((x, y) => (num(y.tvl) || 0) - (num(x.tvl) || 0));
  const nodes = hubs.concat(rest).slice(0, 48);
  const ids = new Set(nodes.map((n) => txt(n.id)));
  const edges = list(g.edges).map(obj).filter((e) => ids.has(txt(e.from)) && ids.has(txt(e.to)))
    .sort((x, y) => (num(y.reserve) || 0) - (num(x.reserve) || 0)).slice(0, 72);
  const cx = 480, cy = 280, rim = Math.min(480, 280) - 36;
  const maxTvl = Math.max(1, ...nodes.map((n) => num(n.tvl) || 0));
  const drawnHubs = nodes.filter(isHubNode), others = nodes.filter((n) => !isHubNode(n));
  const pos = new Map();
  drawnHubs.forEach((n, i) => {
    const ang = -Math.PI / 2 + (i * 2 * Math.PI) / drawnHubs.length;
    pos.set(txt(n.id), [cx + 70 * Math.cos(ang), cy + 52 * Math.sin(ang)]);
  });
  const golden = Math.PI * (3 - Math.sqrt(5));
  others.forEach((n, i) => {
    const frac = others.length < 2 ? 0 : i / (others.length - 1);
    const share = Math.sqrt((num(n.tvl) || 0) / maxTvl);
    const r = Math.min(rim, 88 + frac * (rim - 88) * 0.92 + (1 - share) * 28);
    pos.set(txt(n.id), [cx + r * Math.cos(i * golden), cy + r * Math.sin(i * golden) * 0.78]);
  });
  return { nodes, edges, pos, maxTvl };
}
