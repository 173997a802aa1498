// The Scan page's requests: the local explorer API under /scan/api/, the chain the views read (the
// mainnet, or the testnet for a transaction, block, address or search asked about there), and the
// reader that turns any answer into an object (an empty or non-JSON body reads as a failed answer).
import { has, txt, cursorParam } from "./scan-values.js";

// The chain the views read: the mainnet, or the testnet for a transaction, block, address or
// search asked about there (a link with "chain=46630"); every other view is the mainnet's.
export const MAINNET = 4663, TESTNET = 46630;
export const ON_NODE = { tx: true, block: true, addr: true, search: true };
export let chain = MAINNET;
export const setChain = (c) => { chain = c; };
export const chainFrom = (v) => (txt(v) === String(TESTNET) ? TESTNET : MAINNET);
export function scanApi(kind, id, extras) {
  let p = kind;
  if (has(id)) p += "/" + encodeURIComponent(String(id));
  for (const [k, v] of extras || []) {
    const val = typeof v === "string" ? v : cursorParam(v);
    if (!has(val)) continue;
    p += "/" + encodeURIComponent(k) + "/" + encodeURIComponent(val);
  }
  if (chain === TESTNET && ON_NODE[kind]) p += "/chain/" + TESTNET;
  return p;
}
export async function getJson(url) {
  const r = await fetch(url, { cache: "no-store", credentials: "same-origin" });
  const body = await r.text();
  if (!body.trim()) return { ok: false, error: "empty" };
  try {
    const v = JSON.parse(body);
    return v && typeof v === "object" && !Array.isArray(v) ? v : { ok: false, error: "bad json" };
  } catch (_) {
    return { ok: false, error: "bad json" };
  }
}
export const api = (path) => getJson("/scan/api/" + path);
