// Recorded economy statuses as the worker builds them (the market part with its book, loop and house
// objects), and the page stubs the econ page tests share: the review sheet is replaced by a recorder
// that confirms, so a test sees the sheet the page asked for and the command it sends after.
export const DEVICE = "0x8ba1f109551bD432803012645Ac136ddd64DBA72";
export const MARKET = "0x5FbDB2315678afecb367f032d93F642f64180aa3";
const A = (n) => "0x" + n.toString(16).padStart(40, "0").replace(/^0{2}/, "ab");
export const HASH1 = "0x" + "11".repeat(32);
export const HASH2 = "0x" + "22".repeat(32);

// An empty testnet chain with gas on the device: setup card only.
export function readyStatus(over = {}) {
  return Object.assign({
    address: DEVICE, apy: "0.00", chain_id: 46630, error: "", eth: "10000.000000", explorer: "", faucet: "https://faucet.testnet.example",
    index: "1.000000", live: false, market: "", min_spread: "2.00", need_deploy: true, need_eth: false, net: "testnet", ombrix: "0.00",
    ombrix_token: "", price: "0.0000", qusd: "0.00", qusd_supply: "0.00", qusd_token: "", status: "ready", tx: "", tx_url: "",
    yield_reserve: "0.00",
    book: { market: "", ombrix: "", qusd: "", loop: "", corvex: "", savings_enabled: false },
    loop: { live: false, need_deploy: true, need_market: true, need_eth: false, status: "", error: "", vault: "" },
    house: { live: false, need_deploy: true, status: "not on chain", token_id: "0", pool_id: "", band: "±20%", ombrix: "0.00",
             o_held: "0.00", qusd: "0.00", lp_o: "0.00", treasury_o: "0.00", stocks: [], house: "", swap: "", wgo: "", pair_config: "", pair_factory: "" }
  }, over);
}

// A live market with a live vault holding a position, and a House not yet deployed.
export function liveStatus(over = {}, loopOver = {}, houseOver = {}) {
  const s = readyStatus({
    apy: "9.00", eth: "9999.912345", explorer: "https://explorer.testnet.example/address/" + MARKET.toLowerCase(), index: "1.002300",
    live: true, market: MARKET, need_deploy: false, ombrix: "999,000.5", ombrix_token: A(0xc3), price: "0.5000",
    qusd: "1,250.00", qusd_supply: "20,000.00", qusd_token: A(0xa1), status: "live", tx: HASH1,
    tx_url: "https://explorer.testnet.example/tx/" + HASH1, yield_reserve: "12.50"
  });
  s.book = { market: MARKET, ombrix: A(0xc3), qusd: A(0xa1), loop: A(0xd4), corvex: A(0xd4), usdg: A(0xb2), savings: "",
             savings_enabled: false, bonds: "", sink: "", squsd_cd: "" };
  s.loop = Object.assign({
    live: true, need_market: false, need_eth: false, status: "live", error: "", util: "40.00", borrow_apy: "6.00", supply_apy: "2.40",
    supplied_total: "10000.00", cash: "6000.00", boot_kink: "0.00", supplied: "1000.00", debt: "200.00", collat_o: "2000.00",
    collat_value: "1000.00", px: "0.5000", ltv: "85.00", health: "4.25", room: "1500.00", qusd: "1,250.00", ombrix: "999,000.5",
    vault: A(0xd4), tx: HASH1, tx_url: "https://explorer.testnet.example/tx/" + HASH1, explorer: ""
  }, loopOver);
  Object.assign(s.house, houseOver);
  return Object.assign(s, over);
}

// A House that is deployed and seeded.
export function houseLive(over = {}) {
  return Object.assign({ live: true, need_deploy: false, status: "live", token_id: "4321", pool_id: "0x" + "ab".repeat(32), band: "±20%", px: "1.2500",
    ombrix: "250.00", qusd: "125.00", house: A(0xe5), swap: A(0xe6), wgo: A(0xe7), stocks: [{ symbol: "TSLA", bal: "1.5" }] }, over);
}

export function push(p, status) { p.window.eval("window.__setEcon(" + JSON.stringify(status) + ")"); }
export function econErr(p, which, message) { p.window.eval("window.__econErr(" + JSON.stringify(which) + "," + JSON.stringify(message) + ")"); }

// The economy worker's reading of a write (the answer to the page's "econ-read").
export const NET = "Robinhood Chain testnet (46630)";
export function reading(p, op, amount, over = {}) {
  const r = Object.assign({ op, amount, unit: op === "mint" ? "OMBRIX" : "QUSD", base_units: "", contract: MARKET, network: NET,
                            chain_id: 46630 }, over);
  p.window.eval("window.__econReading(" + JSON.stringify({ reading: r }) + ")");
}
