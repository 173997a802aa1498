// The Scan page across the two chains and the figures it could not read, in jsdom over recorded
// answers: it starts on the wallet's network, the switch asks every view again on the other chain,
// the Overview and the lists stay on the chain shown, a search found on the other chain moves
// there and says so; a failed read shows "could not be read" with Retry, never a value; the outside
// explorer's name for a call shows beside ours.
import test from "node:test";
import assert from "node:assert/strict";
import { openScan, HASH, A1, A2, TX, ADDR_ACCOUNT } from "./fixtures.mjs";

const TESTNET_KICKER = "SCAN \u00b7 ROBINHOOD CHAIN TESTNET \u00b7 46630";
const onTestnet = (path) => (path === "net" ? { ok: true, chain_id: 46630 } : undefined);

test("scan chains: a testnet wallet's Scan starts on the testnet, and the switch asks the view shown on the other chain", async () => {
  const p = await openScan("", onTestnet);
  await p.run(100);
  assert.ok(p.apiOf("head").length >= 1);
  assert.ok(p.apiOf("head").every((u) => u === "head/chain/46630"), p.apiOf("head").join(" "));
  assert.equal(p.$("header .kicker").textContent, TESTNET_KICKER);
  assert.equal(p.$("#net button[data-net='46630']").getAttribute("aria-pressed"), "true");
  // The Overview's lists are the testnet's too.
  p.click("#tabs button[data-tab=txs]");
  await p.run(100);
  assert.equal(p.apiOf("txs").at(-1), "txs/chain/46630");
  p.click("#net button[data-net='4663']");
  await p.run(100);
  assert.equal(p.apiOf("txs").at(-1), "txs");
  assert.equal(p.window.location.hash, "#/txs?chain=4663");
  assert.equal(p.$("header .kicker").textContent, "SCAN \u00b7 ROBINHOOD CHAIN \u00b7 4663");
  p.click("#net button[data-net='46630']");
  await p.run(100);
  assert.equal(p.apiOf("txs").at(-1), "txs/chain/46630");
  assert.equal(p.window.location.hash, "#/txs");
  p.close();
});

test("scan chains: from a testnet transaction the Overview tab stays on the testnet", async () => {
  const tx = Object.assign({}, TX, { chain: "Robinhood Chain Testnet", chain_id: 46630 });
  const p = await openScan("#/tx/" + HASH + "?chain=46630", (path) => (path.startsWith("tx/") ? tx : undefined));
  await p.run(100);
  p.click("#tabs button[data-tab=head]");
  await p.run(100);
  assert.equal(p.apiOf("head").at(-1), "head/chain/46630");
  assert.equal(p.$("header .kicker").textContent, TESTNET_KICKER);
  p.close();
});

test("scan chains: a hash typed on the mainnet and found on the testnet opens there and says so", async () => {
  const tx = Object.assign({}, TX, { chain: "Robinhood Chain Testnet", chain_id: 46630 });
  const p = await openScan("", (path) => {
    if (path.startsWith("search/")) return { ok: true, kind: "tx", id: HASH, chain_id: 46630 };
    if (path.startsWith("tx/")) return tx;
    return undefined;
  });
  await p.run(50);
  p.$("#q").value = HASH;
  p.$("#go").dispatchEvent(new p.window.Event("submit", { bubbles: true, cancelable: true }));
  await p.run(100);
  assert.equal(p.apiOf("search").at(-1), "search/" + HASH);
  assert.equal(p.apiOf("tx").at(-1), "tx/" + HASH + "/chain/46630");
  assert.equal(p.$("header .kicker").textContent, TESTNET_KICKER);
  assert.match(p.$("#toast").textContent, /Found on Robinhood Chain Testnet/);
  p.close();
});

test("scan chains: a testnet address says the explorer keeps no history there and lists this device's sends", async () => {
  const addr = Object.assign({}, ADDR_ACCOUNT, {
    eth: "4.75 ETH", usdg: null, nonce: 1, no_index: true, indexed: false, loading: false, source: "rpc", tokens: [],
    token_transfers: [], txs: [{ hash: HASH, from: A1, to: A2, value: "0.25 ETH", method: "transfer", block: 98, ts: 1, status: "confirmed", own: true }]
  });
  const p = await openScan("#/addr/" + A1 + "?chain=46630", (path) => (path.startsWith("addr/") ? addr : undefined));
  await p.run(100);
  const text = p.view();
  assert.match(text, /keeps no history of this chain/);
  assert.doesNotMatch(text, /catching up/);
  assert.match(text, /4\.75 ETH/);
  assert.match(text, /0\.25 ETH/);
  assert.equal(p.$("[data-k=USDG]"), null, "no USDG figure where none was read");
  p.close();
});

test("scan figures: a read that failed says so with Retry, and Retry asks again", async () => {
  const cases = [
    ["addr", "#/addr/" + A1, Object.assign({}, ADDR_ACCOUNT, { eth: null, nonce: null, unread: ["eth", "nonce"] }), "[data-k=ETH]"],
    ["tx", "#/tx/" + HASH, Object.assign({}, TX, { status: null, fee: null, fee_wei: null, unread: ["receipt"] }), null]
  ];
  for (const [kind, hash, answer, tile] of cases) {
    const p = await openScan(hash, (path) => (path.startsWith(kind + "/") ? answer : undefined));
    await p.run(100);
    const text = p.view();
    assert.match(text, /could not be read/, kind);
    if (tile) assert.match(p.$(tile).textContent, /could not be read/, kind);
    if (kind === "addr") assert.doesNotMatch(p.$("[data-k=ETH]").textContent, /0 ETH/);
    if (kind === "tx") assert.doesNotMatch(text, /Pending|pending/, kind);
    const before = p.apiOf(kind).length;
    const retry = Array.from(p.window.document.querySelectorAll(".unread button")).find((b) => b.textContent === "Retry");
    assert.ok(retry, kind);
    retry.click();
    await p.run(100);
    assert.ok(p.apiOf(kind).length > before, kind);
    p.close();
  }
});

test("scan figures: the outside explorer's name for a call shows beside ours, never in its place", async () => {
  const tx = Object.assign({}, TX, {
    method: "approve",
    decoded: { name: "approve", selector: "0x095ea7b3", explorer_name: "revoke",
               params: [{ name: "spender", type: "address", value: A2 }, { name: "amount", type: "uint256", value: "340282366920938463463374607431768211461" }] }
  });
  const p = await openScan("#/tx/" + HASH, (path) => (path.startsWith("tx/") ? tx : undefined));
  await p.run(100);
  const text = p.view();
  assert.match(text, /approve/);
  assert.match(text, /the outside explorer calls it revoke/);
  assert.match(text, /340282366920938463463374607431768211461/);
  p.close();
});



