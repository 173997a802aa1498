// The Scan page's pure modules, imported as the page imports them: labels of amounts, ages and
// prices, error texts, the pool graph's bounds, and the request paths and answer reader.
import test from "node:test";
import assert from "node:assert/strict";
import * as V from "../../web/scan-values.js";
import { scanApi, getJson, setChain, MAINNET, TESTNET } from "../../web/scan-api.js";

const NOW = Math.floor(Date.now() / 1000);

test("scan labels: amounts, prices, ages and counts read as the views show them", (t) => {
  // Ages are read against a clock that stands still at NOW (a loaded machine can pass a second
  // between the cases' timestamps and their reading).
  t.mock.method(Date, "now", () => NOW * 1000);
  const cases = [
    [V.comma, "1234567", "1,234,567"], [V.comma, "12.5 ETH", "12.5 ETH"], [V.comma, null, ""],
    [V.short, "0x" + "ab".repeat(20), "0xababab\u2026ababab"], [V.short, "0x1234", "0x1234"],
    [V.usd, 1250000, "$1.25M"], [V.usd, 98000, "$98.0K"], [V.usd, 0, V.DASH], [V.usd, "junk", V.DASH],
    [V.px, 3456.78, "$3.5K"], [V.px, 1.5, "$1.50"], [V.px, 0.0123, "$0.0123"], [V.px, 0.000001234, "$0.00000123"],
    [V.px, 1e-30, "$0.00000000000000000000"], [V.px, -1, V.DASH],
    [V.pct, 12.345, "+12.3%"], [V.pct, -0.5, "-0.50%"], [V.pct, 0, V.DASH],
    [V.gweiLabel, 0.012, "0.01 GWEI"], [V.gweiLabel, 12.34, "12.3 GWEI"], [V.gweiLabel, 0, V.DASH],
    [V.msLabel, 250, "250 ms"], [V.msLabel, 1500, "1.50s"],
    [V.typeName, 2, "EIP-1559"], [V.typeName, 0, "legacy"], [V.typeName, 126, "126"], [V.typeName, null, V.DASH],
    [V.methodLabel, "0xA9059CBB", "transfer"], [V.methodLabel, "0xdeadbeef", "0xdeadbeef"], [V.methodLabel, " ", "call"],
    [V.ago, NOW - 30, "30s ago"], [V.ago, (NOW - 7200) * 1000, "2h ago"], [V.ago, NOW + 100, "0s ago"], [V.ago, "never", V.DASH],
    [V.when, 0, V.DASH], [V.when, "2024-05-01T10:00:00.000Z", "2024-05-01 10:00:00 UTC"],
    [V.utf8Of, "0x48656c6c6f00", "Hello"], [V.utf8Of, "0x0001ff41", "..A"], [V.utf8Of, "0x", "(no utf-8)"],
  ];
  for (const [fn, input, want] of cases) assert.equal(fn(input), want, fn.name + "(" + String(input) + ")");
});

test("scan values: native amounts, holder counts, statuses and transfer amounts", () => {
  for (const [v, want] of [["0", false], ["0.000", false], ["0 ETH", false], ["", false], ["0.5 ETH", true], ["12", true]])
    assert.equal(V.isNative(v), want, v);
  for (const [r, want] of [[{ holders: 12 }, 12], [{ holders: "7" }, 7], [{ holders: [] }, null], [{ holders: -1 }, null],
                           [{ holders: "x" }, null], [{}, null], [{ holders: 4, degree: 4, source: "rhc-liq" }, null]])
    assert.equal(V.holderCount(r), want, JSON.stringify(r));
  assert.deepEqual(V.statusOf({ status: 1 }), ["success", "good"]);
  assert.deepEqual(V.statusOf({ status: "0" }), ["reverted", "bad"]);
  assert.deepEqual(V.statusOf({ partial: true }), ["head", ""]);
  assert.equal(V.transferAmount({ amount: "5", token: V.USDG }), "5 USDG");
  assert.equal(V.transferAmount({ amount: "5 TKN", symbol: "TKN" }), "5 TKN");
  assert.equal(V.rowValue({ value: "0 ETH", amount: "12.5 USDG" }), "12.5 USDG");
  assert.equal(V.rowValue({}), "0 ETH");
});

test("scan error texts: index and transport faults read as waiting, outside addresses never show", () => {
  const cases = [
    [{ error: "index wait" }, V.WARM], [{ error: "rpc wait" }, V.QUIET], [{ error: "" }, V.QUIET], [null, V.QUIET],
    [{ error: "upstream https://hostile.example/x failed" }, V.WARM], [{ error: "Blockscout down" }, V.WARM],
    [{ error: "not found" }, "not found"],
  ];
  for (const [a, want] of cases) assert.equal(V.uiError(a), want, JSON.stringify(a));
  assert.equal(V.errText("rpc wait 3s"), V.QUIET_STAYS);
  assert.equal(V.errText(""), V.QUIET);
  assert.equal(V.emptyMsg("block", "index"), "No blocks yet.");
  assert.equal(V.emptyMsg("block", "rpc"), V.WARM);
});

test("scan cursors: objects travel as JSON, empty cursors are left out of the query", () => {
  assert.equal(V.qsCursor([["cursor", { block: 5, index: 2 }], ["h", ""], ["tab", "xfer"]]),
               "?cursor=" + encodeURIComponent('{"block":5,"index":2}') + "&tab=xfer");
  assert.equal(V.qsCursor([["cursor", null], ["x", false]]), "");
});

test("pool graph layout keeps hubs first and draws at most 48 tokens and 72 pools among them", () => {
  const nodes = [{ id: "t0", tvl: 5 }, { id: V.USDG.toUpperCase() }, ...Array.from({ length: 60 }, (_, i) => ({ id: "n" + i, tvl: i }))];
  const edges = Array.from({ length: 100 }, (_, i) => ({ from: "n" + (i % 60), to: "n" + ((i * 7) % 60), reserve: i }))
    .concat([{ from: "ghost", to: "t0", reserve: 1e9 }]);
  const g = V.layoutGraph({ nodes, edges });
  assert.equal(g.nodes.length, 48);
  assert.equal(g.nodes[0].id, V.USDG.toUpperCase());
  assert.equal(g.nodes[1].id, "n59", "the rest by TVL");
  const ids = new Set(g.nodes.map((n) => n.id));
  assert.ok(g.edges.length <= 72 && g.edges.every((e) => ids.has(e.from) && ids.has(e.to)));
  for (const [x, y] of g.pos.values()) assert.ok(x >= 0 && x <= 960 && y >= 0 && y <= 560, x + "," + y);
  assert.deepEqual(V.layoutGraph({ nodes: "bad", edges: null }).nodes, []);
});

test("scan requests: paths escape their parts, and every view but the liquidity map carries the testnet", async (t) => {
  t.after(() => setChain(MAINNET));
  assert.equal(scanApi("addr", "0xAb/../x", [["cursor", { b: 1 }], ["tab", ""]]),
               "addr/0xAb%2F..%2Fx/cursor/" + encodeURIComponent('{"b":1}'));
  setChain(TESTNET);
  assert.equal(scanApi("tx", "0x01"), "tx/0x01/chain/46630");
  assert.equal(scanApi("head"), "head/chain/46630");
  assert.equal(scanApi("tokens", "", [["cursor", ""]]), "tokens/chain/46630");
  assert.equal(scanApi("liq"), "liq");
  const answers = { "/e": "", "/a": "[1,2]", "/h": "<html>", "/o": '{"ok":true,"n":1}' };
  const saved = globalThis.fetch;
  t.after(() => { globalThis.fetch = saved; });
  globalThis.fetch = async (url) => ({ text: async () => answers[url] });
  assert.deepEqual(await getJson("/e"), { ok: false, error: "empty" });
  assert.deepEqual(await getJson("/a"), { ok: false, error: "bad json" });
  assert.deepEqual(await getJson("/h"), { ok: false, error: "bad json" });
  assert.deepEqual(await getJson("/o"), { ok: true, n: 1 });
});
