// Recorded answers of the local explorer API (/scan/api/), shaped as the explorer kinds answer
// them, and a stub of fetch that serves them and records every request the page makes.
import fs from "node:fs";
import path from "node:path";
import { openPage, settle, WEB } from "../web/harness.mjs";

export const USDG = "0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168";
export const WETH = "0x0bd7d308f8e1639fab988df18a8011f41eacad73";
export const A1 = "0x1111111111111111111111111111111111111111";
export const A2 = "0x2222222222222222222222222222222222222222";
export const TOK = "0x3333333333333333333333333333333333333333";
export const CON = "0x4444444444444444444444444444444444444444";
export const SEQ = "0xa4b000000000000000000073657175656e636572";
export const HASH = "0x" + "ab".repeat(32);
export const HASH2 = "0x" + "cd".repeat(32);
const NOW = Math.floor(Date.now() / 1000);

export const txRow = (i, extra = {}) => Object.assign({
  hash: "0x" + String(i).padStart(2, "0").repeat(32), method: "0xa9059cbb", status: 1, block: 1200 + i,
  from: A1, to: A2, value: "0 ETH", amount: "12.5 USDG", gas_price: "0.01 GWEI", ts: NOW - 30 * i
}, extra);
export const blockRow = (n, extra = {}) => Object.assign({
  number: n, ts: NOW - (1300 - n), txs: 3, miner: SEQ, gas_used: 123456, base_fee: "0.01 GWEI", base_fee_n: 0.01, l1: 21000000 + n
}, extra);

export const GAS = {
  ok: true, block: 1300, base_fee: "0.01 GWEI", gwei: "0.012 GWEI", gas_used: 456789, heat: "warm", relative: 0.62,
  spark: [0.62, 0.4, 0.1, 0.8, 0.3, 0.05], slow: 0.011, avg: 0.012, fast: 0.02
};
export const HEAD = {
  ok: true, stale: false, loading: false, block: 1300, ts: NOW - 2, base_fee: "0.01 GWEI", gwei: "0.012 GWEI", gas_used: 456789,
  txs: 3, l1: 21001300, index: { total_txs: 987654, total_addresses: 4321, txs_today: 1200, avg_ms: 250 },
  gas: GAS, eth_usd: 3456.78, liq: { tvl_usd: 1250000, vol24_usd: 98000, vol_window_sec: 86400 }, spark: GAS.spark,
  blocks: [blockRow(1300), blockRow(1299), blockRow(1298)], block_source: "rpc",
  transactions: [txRow(1), txRow(2, { status: 0, method: "swap" })], tx_source: "index", source: "rpc"
};

export const BLOCK = {
  ok: true, head: 1300, number: 1250, latest: false, tx_count: 2, ts: NOW - 100, hash: "0x" + "12".repeat(32), parent: "0x" + "34".repeat(32),
  miner: SEQ, gas_used: 50000, gas_limit: 30000000, base_fee: "0.01 GWEI", size: 812, l1: 21001250, state_root: "0x" + "56".repeat(32),
  tx_root: "0x" + "78".repeat(32), receipts_root: "0x" + "9a".repeat(32), extra: "0x", txs: [txRow(3), txRow(4)], page: 1, pages: 1
};

export const TX = {
  ok: true, hash: HASH, chain: "Robinhood Chain", chain_id: 4663, block: 1299, block_hash: "0x" + "ef".repeat(32), index: 0,
  from: A1, from_label: "", to: TOK, to_label: "", contract: null, value: "0 ETH", value_wei: "0x0", value_usd: null,
  headline: "12.5 TKN", action: "transfer", method: "transfer",
  decoded: { name: "transfer", selector: "0xa9059cbb", params: [{ name: "to", type: "address", value: A2 }, { name: "amount", type: "uint256", value: "12500000" }] },
  input: "0xa9059cbb" + "0".repeat(24) + A2.slice(2) + "0".repeat(56) + "bebc20", input_bytes: 68, nonce: 7, gas: 60000, gas_used: 51000,
  gas_pct: 85, gas_price: "0.01 GWEI", effective_gas_price: "0.01 GWEI", max_fee: "0.02 GWEI", priority: "0.001 GWEI",
  fee: "0.00000051 ETH", fee_wei: "510000000000", fee_usd: "$0.0018", burnt: null, savings: null, status: 1, success: true, revert: null,
  type: 2, type_name: "EIP-1559",
  logs: [{ index: 0, address: TOK, event: "Transfer", from: A1, to: A2, amount: "12.5 TKN", tx: HASH,
           topics: ["0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef", "0x" + "0".repeat(24) + A1.slice(2)], data: "0x0bebc200" }],
  log_count: 1,
  transfers: [{ token: TOK, symbol: "TKN", amount: "12.5", from: A1, to: A2, tx: HASH }],
  internal: [], index_loading: false, loading: false, l1: 21001299, l1_fee: "0.0000001 ETH", l1_gas: 1600, l1_gas_price: "12 GWEI",
  confirmations: 2, head: 1300, ts: NOW - 60, now: NOW
};

export const ADDR_ACCOUNT = {
  ok: true, address: A1, contract: false, eth: "1.5 ETH", usdg: "250 USDG", nonce: 7, code: null, code_bytes: 0, transfers: [], events: [],
  span: 2048, head: 1300, now: NOW, name: "", creator: "", creation_tx: "", verified: false,
  txs: [txRow(5), txRow(6)], token_transfers: [txRow(7, { symbol: "TKN" })], internal: [],
  txs_next: { block_number: 1100, index: 3 }, xfers_next: null, internal_next: null, events_next: null,
  tokens: [{ token: TOK, symbol: "TKN", amount: "5" }, { token: USDG, symbol: "USDG", usdg: true, amount: "250", usd: "$250" }],
  tokens_next: null, indexed: true, loading: false, source: "index"
};
export const ADDR_CONTRACT = Object.assign({}, ADDR_ACCOUNT, {
  address: CON, contract: true, code: "0x6080604052", code_bytes: 4, verified: true, name: "Vault", compiler: "v0.8.24",
  optimization: true, optimization_runs: 200, license: "MIT", proxy: "", implementation: "",
  abi: [{ type: "function", name: "deposit" }], source_code: "contract Vault { }",
  events: [{ hash: HASH, event: "Deposit", address: CON, topics: ["0x01"], data: "0x" }]
});

export const TOKEN = {
  ok: true, address: TOK, symbol: "TKN", name: "Token Ten", type: "ERC-20", usdg: false, verified: false, holders: 42, degree: 3,
  supply: "1,000,000", decimals: 18, price_usd: 0.0123, tvl_usd: 54000, vol24_usd: 2100, change24: -3.2, liq: true,
  pools: [{ name: "TKN/WETH", dex: "uniswap-v3", fee: "0.3%", base: { address: WETH, symbol: "WETH" }, quote: { address: TOK, symbol: "TKN" },
            reserve_usd: 54000, vol24_usd: 2100, change24: -3.2 }],
  holder_list: [{ address: A1, amount: "600,000", pct: 60 }, { address: A2, amount: "400,000", pct: 40 }],
  holders_next: { address_hash: A2, value: "400000" },
  transfers: [{ tx: HASH, from: A1, to: A2, amount: "12.5", symbol: "TKN", ts: NOW - 60 }],
  transfers_next: { block_number: 1290, index: 1 },
  index: true, source: "index", loading: false, degraded: false
};

export function liqNode(i, extra = {}) {
  const id = "0x" + (i + 16).toString(16).padStart(40, "0");
  return Object.assign({ id, address: id, label: "T" + i, symbol: "T" + i, tvl: 1000 * (100 - i), price: 0.5 }, extra);
}
export const LIQ = {
  ok: true, loading: false, ts: NOW - 2,
  stats: { tvl_usd: 3200000, vol24_usd: 410000, vol1_usd: 12000, vol_window_sec: 86400, pools: 14, tokens: 9, txns24: 812, buys24: 500, sells24: 312, tape: "vol" },
  spark: [3200000, { tvl_usd: 3100000 }, 2900000],
  movers: [{ symbol: "TKN", address: TOK, price_usd: 0.0123, change24: 12.5, vol24_usd: 2100 }],
  dexes: [{ id: "uniswap-v3", pools: 10, tvl_usd: 3000000, vol24_usd: 400000 }, { id: "sushi", pools: 4, tvl_usd: 200000, vol24_usd: 10000 }],
  pools: [
    { name: "USDG/WETH", dex: "uniswap-v3", fee: "0.05%", base: { address: USDG, symbol: "USDG" }, quote: { address: WETH, symbol: "WETH" }, reserve_usd: 2000000, vol24_usd: 300000, change24: 1.2 },
    { name: "WETH/TKN", dex: "sushi", fee: "0.3%", base: { address: WETH, symbol: "WETH" }, quote: { address: TOK, symbol: "TKN" }, reserve_usd: 54000, vol24_usd: 2100, change24: -3.2 }
  ],
  tokens: [{ address: USDG, symbol: "USDG", price_usd: 1, tvl_usd: 2000000, hub: true }, { address: WETH, symbol: "WETH", price_usd: 3456, tvl_usd: 1100000, hub: true },
           { address: TOK, symbol: "TKN", price_usd: 0.0123, tvl_usd: 54000 }],
  graph: {
    nodes: [{ id: USDG, label: "USDG", tvl: 2000000, price: 1, hub: true }, { id: WETH, label: "WETH", tvl: 1100000, price: 3456, kind: "eth" },
            { id: TOK, label: "TKN", symbol: "TKN", tvl: 54000, price: 0.0123 }],
    edges: [{ from: USDG, to: WETH, reserve: 2000000, name: "USDG/WETH", vol24: 300000 }, { from: WETH, to: TOK, reserve: 54000, name: "WETH/TKN", vol24: 2100 }]
  }
};

export const LISTS = {
  blocks: { ok: true, blocks: [blockRow(1300), blockRow(1299)], source: "index", index: true, next: { block_number: 1298, items_count: 50 } },
  txs: { ok: true, transactions: [txRow(1), txRow(2)], source: "index", index: true, next: null },
  tokens: { ok: true, tokens: [{ address: TOK, symbol: "TKN", name: "Token Ten", price_usd: 0.0123, tvl_usd: 54000, holders: 42 },
                                { address: USDG, symbol: "USDG", name: "USDG", usdg: true, price_usd: 1, tvl_usd: 2000000, holders: 900 }],
            source: "index", index: true, next: null }
};

// The recorded answer of one request path (without "/scan/api/"), or undefined.
export function recorded(path) {
  const [kind] = path.split("/");
  switch (kind) {
    case "head": return HEAD;
    case "gas": return GAS;
    case "blocks": case "txs": case "tokens": return LISTS[kind];
    case "block": return BLOCK;
    case "tx": return TX;
    case "addr": return path.includes(CON.slice(2)) ? ADDR_CONTRACT : ADDR_ACCOUNT;
    case "token": return TOKEN;
    case "liq": return LIQ;
    case "search": return { ok: true, kind: "search", items: [] };
    case "suggest": return { ok: true, items: [] };
    case "net": return { ok: true, chain_id: 4663 };  // a wallet on the mainnet
    default: return undefined;
  }
}

// A fetch stub: `answer(path, url)` gives the body (an object, a text, an Error for a network
// failure, or undefined for the recorded answer). Every requested URL is kept in `calls`.
export function stubFetch(answer = () => undefined) {
  const calls = [];
  const fetch = (url) => {
    calls.push(String(url));
    const u = String(url);
    let body;
    if (u.startsWith("/scan/api/")) {
      const path = u.slice("/scan/api/".length);
      body = answer(path, u);
      if (body === undefined) body = recorded(path);
    } else {
      body = answer(null, u);
      if (body === undefined) body = { ok: false, error: "unknown" };
    }
    if (body instanceof Error) return Promise.reject(body);
    const text = typeof body === "string" ? body : JSON.stringify(body);
    return Promise.resolve({ ok: true, status: 200, text: () => Promise.resolve(text), json: () => Promise.resolve(JSON.parse(text)) });
  };
  return { fetch, calls };
}

// Opens the Scan page at `query` (with an optional hash) over the stub; `calls` lists the paths
// below /scan/api/ the page asked for, and `other` any other request.
export async function openScan(query = "", answer, opts = {}) {
  const stub = stubFetch(answer);
  const html = fs.readFileSync(path.join(WEB, "explorer.html"), "utf8");
  const p = await openPage("explorer.html" + query, Object.assign({ fetch: stub.fetch, html }, opts));
  await settle();
  await settle();
  p.calls = stub.calls;
  p.api = () => stub.calls.filter((u) => u.startsWith("/scan/api/")).map((u) => u.slice(10));
  p.apiOf = (kind) => p.api().filter((u) => u === kind || u.startsWith(kind + "/"));
  p.view = () => p.$("#view").textContent;
  // Sets the hash as a user would and lets the page route it at the current clock time.
  p.go = async (hash) => { p.window.location.hash = hash; p.clock.tick(0); await settle(); await settle(); p.clock.tick(0); await settle(); };
  // Advances the page's clock in small steps, letting answers arrive in between.
  p.run = async (ms, step = 50) => {
    await settle();
    for (let t = 0; t < ms; t += step) { p.clock.tick(Math.min(step, ms - t)); await settle(); await settle(); }
  };
  return p;
}
