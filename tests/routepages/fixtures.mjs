// What the local route service answers the swap and bridge pages: the catalogue and route cards
// shaped as the service builds them.
export const ETH = "0x0000000000000000000000000000000000000000";
export const USDG = "0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168";
export const ROUTER = "0x2222222222222222222222222222222222222222";
export const ME = "0x8ba1f109551bD432803012645Ac136ddd64DBA72";
export const HASH = "0x" + "ab".repeat(32);
export const EFFECT = "You send 1 ETH. You receive at least 2985 USDG at " + ME + " (this wallet). Contract: LI.FI " + ROUTER;
export const APPROVAL = "You allow LI.FI " + ROUTER + " to take exactly 5 USDG from this wallet, for this route only. Token: " + USDG;

export const TOKENS = {
  ok: true, fee_bps: 0, fee: "Included in provider quote",
  tokens: [
    { chain_id: 4663, address: ETH, symbol: "ETH", name: "Ether", decimals: 18, native: true },
    { chain_id: 4663, address: USDG, symbol: "USDG", name: "Global Dollar", decimals: 6, native: false },
    { chain_id: 8453, address: ETH, symbol: "ETH", name: "Ether", decimals: 18, native: true },
    { chain_id: 8453, address: "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913", symbol: "USDC", name: "USD Coin", decimals: 6, native: false }
  ],
  chains: [
    { id: 4663, name: "Robinhood Chain", native: "ETH" },
    { id: 1, name: "Ethereum", native: "ETH" },
    { id: 8453, name: "Base", native: "ETH" }
  ]
};

// A payable ETH -> USDG card; `over` replaces members.
export function card(over = {}) {
  return Object.assign({
    ok: true, kind: "swap", provider: "LI.FI", tool: "uni",
    to_amount: "3000000000", to_min: "2985000000", to_display: "3000", to_min_display: "2985",
    gas_usd: "$0.10", hops: [{ name: "Uni uni", tool: "uni", type: "swap" }],
    tx: { chainId: "0x1237", to: ROUTER, from: ME, data: "0x12345678", value: "0xde0b6b3a7640000" },
    payable: true, simulated: true, execution_id: "e".repeat(64), expires_in_ms: 45000, effect: EFFECT, native_value: "1 ETH",
    sim: { ok: true, ran: true, gas: 123456, label: "rpc call ok" },
    trace: [
      { kind: "in", label: "You pay", value: "1 ETH", state: "ok" },
      { kind: "swap", label: "Uni uni", value: "123456 gas", state: "ok" },
      { kind: "out", label: "Estimated receipt", value: "3000 USDG", state: "ok" }
    ],
    fee_sink: { bps: 0, label: "Provider fee included" },
    note: "Source transaction simulated. Provider fees are included; gas is separate.",
    from_chain: 4663, to_chain: 4663, from_symbol: "ETH", to_symbol: "USDG", from_amount: "1000000000000000000", from_display: "1"
  }, over);
}

// The card of an ERC-20 source short of allowance.
export function approveCard(over = {}) {
  return card(Object.assign({
    payable: false, needs_approve: true, execution_id: undefined, from_symbol: "USDG", to_symbol: "ETH",
    from_display: "5", to_display: "0.0015", to_min_display: "0.0014925",
    tx: { chainId: 4663, to: ROUTER, from: ME, data: "0x5eed0001", value: "0x0" }, effect: "", native_value: "0 ETH",
    approve: { chainId: 4663, to: USDG, spender: ROUTER, value: "0x0", execution_id: "a".repeat(64), effect: APPROVAL,
               data: "0x095ea7b3" + "0".repeat(24) + ROUTER.slice(2).toLowerCase() + (5000000).toString(16).padStart(64, "0") },
    note: "Approve only this amount, then refresh and simulate the route."
  }, over));
}

// A wallet view with the address and the last hash.
export function wallet(tx = "", over = {}) {
  return Object.assign({ ok: true, address: ME, chain_id: 4663, net: "mainnet", tx, tx_url: tx ? "ombrix://scan?q=" + tx : "",
                         assets: [] }, over);
}

// The card the service answers when no provider has an executable route: nothing to send, nothing
// paid, a placeholder simulation.
export function noRouteCard(reason, over = {}) {
  return Object.assign({
    ok: true, kind: "swap", provider: "ombrix", estimate: true, payable: false, simulated: false,
    sim: { ok: false, ran: true, source: "none", revert: reason, label: "rpc revert" }, error: reason,
    fee_bps: 0, from_chain: 4663, to_chain: 4663, from_symbol: "ETH", to_symbol: "USDG", from_amount: "1000000000000000000",
    from_display: "1", to_amount: "0", to_min: "0", to_display: "0", to_min_display: "0", duration: 0, fee_usd: "",
    gas_usd: "", hops: [], tx: null, tool: "ombrix", routes: [], note: "No executable route: " + reason
  }, over);
}
