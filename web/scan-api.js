// The Scan page's requests: the local explorer API under /scan/api/, the chain the views read, and the
// reader that turns any answer into an object (an empty or non-JSON body reads as a failed answer).
import { has, txt, cursorParam } from "./scan-values.js";

// The chain the views read. The page starts on the wallet's network (`home`, also the chain of a
// link that names none); the network switch, a link's "chain" and a search found on the other
// chain change it. Every view reads the chain shown but the liquidity view, the mainnet's alone.
export const MAINNET = 4663, TESTNET = 46630;
export const onChain = (kind) => kind !== "liq";
export let chain = MAINNET;
export let home = MAINNET;
const chainOf = (v) => (txt(v) === String(TESTNET) ? TESTNET : txt(v) === String(MAINNET) ? MAINNET : null);
export const setChain = (c) => { chain = chainOf(c) || MAINNET; };
export const setHome = (c) => { home = chainOf(c) || MAINNET; };
export const chainFrom = (v) => chainOf(v) || home;
export const chainName = (c) => (c === TESTNET ? "Robinhood Chain Testnet" : "Robinhood Chain");
export function scanApi(kind, id, extras) {
  let p = kind;
  if (has(id)) p += "/" + encodeURIComponent(String(id));
  for (const [k, v] of extras || []) {
    const val = typeof v === "string" ? v : cursorParam(v);
    if (!has(val)) continue;
    p += "/" + encodeURIComponent(k) + "/" + encodeURIComponent(val);
  }
  if (chain === TESTNET && onChain(kind)) p += "/chain/" + TESTNET;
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
