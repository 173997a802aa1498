// The wallet page's pure module, imported as the page imports it: exact decimal texts and smallest
// units, the labels it shows, and the folding of activity rows into the groups it lists.
import test from "node:test";
import assert from "node:assert/strict";
import * as W from "../../web/wallet-values.js";

const NOW = Date.now();

test("wallet units: decimal texts and smallest units convert exactly, bad texts are refused", () => {
  const cases = [
    ["1", 18, 10n ** 18n], ["0.000000000000000001", 18, 1n], ["123456789.123456", 6, 123456789123456n],
    [".5", 6, 500000n], ["7.", 6, 7000000n], ["1.1234567", 6, 1123456n], ["0", 0, 0n], [" 42 ", 2, 4200n],
    ["", 6, null], [".", 6, null], ["-1", 6, null], ["1e3", 6, null], ["1,5", 6, null], ["0x10", 6, null],
  ];
  for (const [text, dec, want] of cases) assert.equal(W.toUnits(text, dec), want, text + " @" + dec);
  for (const [v, dec, want] of [[10n ** 18n, 18, "1"], [1n, 18, "0.000000000000000001"], [1500000n, 6, "1.5"], [0n, 6, "0"], [12n, 0, "12"]])
    assert.equal(W.fromUnits(v, dec), want, String(v));
  const big = "98765432109876543210.123456789012345678";
  assert.equal(W.fromUnits(W.toUnits(big, 18), 18), big, "no floating point on the way");
});

test("wallet labels: symbols, names, networks, addresses and ages", () => {
  const cases = [
    [W.sym, "qusd", "$QUSD"], [W.sym, "OMBRIX", "$OMBRIX"], [W.sym, "USDG", "USDG"], [W.sym, null, ""],
    [W.sendSymbol, "eth", "ETH"], [W.sendSymbol, "weth", "WETH"], [W.sendSymbol, "anything", "USDG"],
    [W.isName, "@Alice.HOOD", true], [W.isName, ".hood", false], [W.isName, "alice.eth", false],
    [W.shortAddr, "0x1234567890abcdef1234", "0x1234…1234"], [W.shortAddr, "", "—"], [W.shortAddr, "short", "short"],
    [W.netName, { chain_id: 46630 }, "Robinhood Chain Testnet 46630"], [W.netName, { net: "testnet" }, "Robinhood Chain Testnet 46630"],
    [W.netName, null, "Robinhood Chain 4663"], [W.testnet, { chain_id: "4663" }, false],
    [W.ago, NOW - 10000, "just now"], [W.ago, Math.floor((NOW - 7200000) / 1000), "2h"], [W.ago, "soon", ""], [W.ago, null, ""],
    [W.fmtAmt, "12.5", "12.5"], [W.fmtAmt, "0.000123", "0.000123"], [W.fmtAmt, "abc", "abc"],
  ];
  for (const [fn, input, want] of cases) assert.equal(fn(input), want, fn.name + "(" + JSON.stringify(input) + ")");
  assert.equal(W.notOkText({ error: "rpc" }), "The network is not answering. Activity shows once it does.");
  assert.equal(W.notOkText({ error: "chain id mismatch" }), "chain id mismatch");
  assert.equal(W.dayLabel(NaN), "Earlier");
  assert.equal(W.dayLabel(NOW), "Today");
});

test("wallet activity: legs of one hash fold into one group, swaps and journal sends read as such", () => {
  const rows = [
    { tx: "0xAA", dir: "out", symbol: "USDG", amount: "5", ts: 100, to: "0x" + "1".repeat(40) },
    { tx: "0xaa", dir: "in", symbol: "qusd", amount: "4.9", ts: 160, url: "http://ombrix.localhost/scan#tx/0xaa" },
    { tx: "0xbb", kind: "mint", symbol: "QUSD", amount: "1", ts: 50, from: "0x" + "2".repeat(40) },
    { tx: "0xcc", dir: "out", symbol: "ETH", status: "pending", pending: true, to: "0x" + "3".repeat(40) },
    { tx: "0xdd", dir: "out", symbol: "USDG", status: "reverted", ts: 10 },
    { tx: "", dir: "in", symbol: "USDG", amount: "2" }, { tx: "", dir: "in", symbol: "USDG", amount: "3" },
    null, "junk", { tx: "__proto__", dir: "in", symbol: "X" }, { tx: "__proto__", dir: "in", symbol: "X" },
  ];
  const g = W.fold(rows);
  assert.equal(g.length, 7, "rows without a hash stay apart; junk rows are dropped");
  const [swap, mint, sending, reverted] = g;
  assert.equal(swap.legs.length, 2);
  assert.ok(swap.swap);
  assert.equal(swap.time, 160000, "the group's time is its latest leg's");
  assert.equal(swap.url, "http://ombrix.localhost/scan#tx/0xaa");
  assert.equal(W.groupTitle(swap), "Swap · USDG / $QUSD");
  assert.equal(W.groupTitle(mint), "Minted $QUSD");
  assert.equal(W.groupLine(mint).split(" · ")[0], "0x2222…2222");
  assert.equal(W.groupTitle(sending), "Sending");
  assert.equal(W.groupLine(sending), "0x3333…3333 · Waiting for its receipt");
  assert.equal(W.groupTitle(reverted), "Reverted send");
  assert.equal(g[6].legs.length, 2, "a hash named like an object key still folds");
  assert.equal(W.sign(rows[0]) + W.sign(rows[1]), "−+");
});

test("wallet activity: a send read back from its chain says what it did, to whom and when", () => {
  const peer = "0x" + "4".repeat(40);
  const cases = [
    [{ kind: "deploy", status: "confirmed", ts: 100 }, "Deployed a contract", "Confirmed"],
    [{ kind: "call", method: "mint", status: "confirmed", peer, ts: 100 }, "Called mint", "0x4444…4444"],
    [{ kind: "call", method: "bid", amount: "0.5", symbol: "ETH", status: "confirmed", peer, peer_name: "Auction", ts: 100 }, "Called bid · ETH", "Auction 0x4444…4444"],
    [{ kind: "send", amount: "1.5", symbol: "USDG", status: "confirmed", peer, ts: 100 }, "Sent USDG", "0x4444…4444"],
  ];
  for (const [row, title, line] of cases) {
    const [g] = W.fold([Object.assign({ tx: "0x01", dir: "out" }, row)]);
    assert.equal(W.groupTitle(g), title);
    assert.ok(W.groupLine(g).includes(line), W.groupLine(g));
    assert.ok(isFinite(g.time), "the time of its block");
  }
});
