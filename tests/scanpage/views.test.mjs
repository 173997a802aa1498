// The Scan page's views in jsdom over recorded explorer answers: the Overview and its in-place
// repaint, Gas, the lists, the block pager, search results, the transaction, address and token
// views and the liquidity map.
import test from "node:test";
import assert from "node:assert/strict";
import { openScan, recorded, HASH, HASH2, A1, A2, TOK, CON, USDG, WETH, HEAD, GAS, BLOCK, TX, ADDR_ACCOUNT, ADDR_CONTRACT, TOKEN, LIQ,
         txRow, liqNode } from "./fixtures.mjs";

const WARM = "History is catching up. Live head is on Overview.";
const tiles = (p, sel = "#view") => p.$$(sel + " .stile").map((t) => [t.querySelector(".k").textContent, t.querySelector(".v").textContent]);
const dl = (p, root) => {
  const out = {};
  for (const dt of (root || p.document).querySelectorAll("#view dl.wide dt")) out[dt.textContent] = dt.nextElementSibling.textContent;
  return out;
};
const boxTitles = (p) => p.$$("#view section.box > h3").map((h) => h.textContent);
const subtabs = (p) => p.$$("#view .subtabs button").map((b) => [b.dataset.sub, b.textContent, b.getAttribute("aria-selected")]);

test("scan overview: tiles in order, the liquidity tiles, the meter, the spark bars and both tables", async () => {
  const p = await openScan("", (path) => (path === "head" ? Object.assign({}, HEAD, { liq: { tvl_usd: 1250000, vol24_usd: 98000, vol_window_sec: 18000 } }) : undefined));
  await p.run(50);
  assert.deepEqual(tiles(p), [["block", "1,300"], ["base fee", "0.01 GWEI"], ["gas price", "0.012 GWEI"], ["gas used", "456,789"], ["block txs", "3"],
    ["chain txs", "987,654"], ["l1", "21,001,300"], ["addresses", "4,321"], ["txs today", "1,200"], ["block time", "250 ms"], ["ETH", "$3.5K"],
    ["liq tvl", "$1.25M"], ["liq 5h", "$98.0K"]]);
  assert.match(p.$("#live").textContent, /^live {2}· {2}blk 1,300 {2}· {2}\d+s ago$/);
  assert.ok(p.$("#livepip").classList.contains("live"));
  assert.equal(p.$("#view svg.arc text").textContent, "62%");
  assert.equal(p.$("#view svg.arc text.heat").textContent, "warm");
  assert.equal(p.$$("#view .lane")[1].textContent, "avg0.01 GWEI");
  const bars = p.$$("#view .spark i");
  assert.deepEqual(bars.map((b) => b.style.height), ["8px", "13px", "35px", "8px", "18px", "27px"], "oldest on the left");
  assert.deepEqual(bars.map((b) => b.className), ["", "", "hot", "", "", "hot"]);
  assert.deepEqual(boxTitles(p), ["Gas", "Latest blocks", "Latest transactions  \u00b7  history"]);
  const failed = p.$$("#view .pill.bad").map((x) => x.textContent);
  assert.deepEqual(failed, ["swap"], "status 0 marks the method pill");
  p.click(p.$$("#view .stile.go")[0]);
  await p.run(50);
  assert.equal(p.window.location.hash, "#/liq");
  p.close();
});

test("scan overview: the poll repaints in place, rebuilding the tables only when the head moved", async () => {
  let head = HEAD;
  const p = await openScan("", (path) => (path === "head" ? head : undefined));
  await p.run(50);
  const table = p.$("#view [data-part=tables]");
  head = Object.assign({}, HEAD, { gwei: "0.02 GWEI" });
  await p.run(4000, 100);
  assert.equal(p.$("#view [data-part=tables]"), table, "same block, same rows: tables kept");
  const gp = p.$$("#view .stile").find((t) => t.dataset.k === "gas price");
  assert.equal(gp.querySelector(".v").textContent, "0.02 GWEI");
  assert.ok(gp.classList.contains("flash"));
  head = Object.assign({}, HEAD, { block: 1301, blocks: [{ number: 1301 }] });
  await p.run(4000, 100);
  assert.notEqual(p.$("#view [data-part=tables]"), table);
  assert.equal(p.$("#view tbody tr td").textContent, "1,301");
  // A loading answer or a failure while polling changes nothing.
  head = { ok: false, loading: true };
  await p.run(4000, 100);
  assert.equal(tiles(p)[0][1], "1,301");
  p.close();
});

test("scan overview: a stale head still paints; a first loading answer retries after 200 ms, a second shows the error", async () => {
  const stale = await openScan("", (path) => (path === "head" ? Object.assign({}, HEAD, { ok: false, stale: true, error: "rpc wait" }) : undefined));
  await stale.run(50);
  assert.match(stale.$("#live").textContent, /^stale {2}· {2}blk 1,300/);
  assert.equal(stale.$("#view .errp"), null);
  stale.close();

  const cases = [
    [[{ ok: false, loading: true }, HEAD], null],
    [[new TypeError("down"), HEAD], null],
    [[{ ok: false, loading: true }, { ok: false, loading: true, error: "index wait" }], WARM],
    [[new TypeError("down"), new TypeError("down")], "RPC quiet. Retry stays in ombrix."]
  ];
  for (const [answers, text] of cases) {
    const seq = answers.slice();
    let times = [];
    const p = await openScan("#/gas");
    await p.run(50);
    const orig = p.window.fetch;
    p.window.fetch = (u) => {
      if (u === "/scan/api/head" && p.window.location.hash === "#/" && seq.length) {
        times.push(p.clock.now);
        const a = seq.shift();
        return a instanceof Error ? Promise.reject(a) : Promise.resolve({ ok: true, text: () => Promise.resolve(JSON.stringify(a)) });
      }
      return orig(u);
    };
    p.click("#tabs button[data-tab=head]");
    await p.run(400);
    assert.equal(times.length, 2, String(text));
    assert.equal(times[1] - times[0], 200);
    if (text) assert.equal(p.$("#view .errp p").textContent, text);
    else assert.equal(tiles(p)[0][1], "1,300");
    if (text) assert.equal(p.$("#live").textContent, "waiting");
    p.close();
  }
});

test("scan gas: tiles and meter, repainted from the head ping's gas member", async () => {
  let gas = GAS;
  const p = await openScan("#/gas", (path) => (path === "head" ? Object.assign({}, HEAD, { gas }) : undefined));
  await p.run(50);
  assert.deepEqual(tiles(p), [["block", "1,300"], ["base", "0.01 GWEI"], ["price", "0.012 GWEI"], ["gas used", "456,789"], ["heat", "warm"]]);
  assert.match(p.view(), /Suggested lanes from base fee and eth_gasPrice\. Meter is this block vs the last 12\./);
  gas = Object.assign({}, GAS, { block: 1301, heat: "hot", relative: 0.9 });
  await p.run(4000, 100);
  assert.equal(tiles(p)[0][1], "1,301");
  assert.equal(p.$("#view svg.arc text").textContent, "90%");
  gas = { block: 1302 };
  await p.run(4000, 100);
  assert.equal(p.$("#view .errp p").textContent, "RPC quiet. Retry.", "a gas member without ok");
  p.close();
});

test("scan lists: warm-up texts, degraded notes and empty texts", async () => {
  const cases = [
    ["tokens", { ok: true, tokens: [{ address: USDG, symbol: "USDG", usdg: true }], source: "rpc" }, WARM, false],
    ["tokens", { ok: false, error: "index wait", tokens: [] }, WARM, false],
    ["tokens", { ok: true, tokens: [], source: "index" }, "Tokens show up as history fills in.", false],
    ["tokens", { ok: true, tokens: [{ address: TOK, symbol: "TKN", supply: "5" }], source: "rpc" }, null, true],
    ["blocks", { ok: true, blocks: [], source: "index" }, "No blocks yet.", false],
    ["blocks", { ok: true, blocks: [{ number: 7 }], source: "rpc" }, WARM, true],
    ["txs", { ok: true, transactions: [], source: "rpc", error: "index wait" }, WARM, false],
    ["txs", { ok: true, transactions: [txRow(1)], source: "index", index: false }, WARM, true],
    ["txs", { ok: true, transactions: [txRow(1)], source: "index" }, null, true]
  ];
  for (const [kind, answer, note, table] of cases) {
    const p = await openScan("#/" + kind, (path) => (path === kind ? answer : undefined));
    await p.run(50);
    const n = p.$("#view .note");
    assert.equal(n ? n.textContent : null, note, kind + " " + JSON.stringify(answer));
    assert.equal(!!p.$("#view table"), table, kind);
    p.close();
  }
  // Without prices the tokens table shows the supply column; a rhc-liq holder count equal to the degree is none.
  const p = await openScan("#/tokens", (path) => (path === "tokens" ? { ok: true, source: "index", tokens: [
    { address: TOK, symbol: "TKN", supply: "1,000", holders: 3, degree: 3, source: "rhc-liq" }, { address: A2, name: "Named", holders: 4 }] } : undefined));
  await p.run(50);
  assert.deepEqual(p.$$("#view th").map((t) => t.textContent), ["Token", "Holders", "Supply"]);
  assert.deepEqual(p.$$("#view tbody tr").map((tr) => [tr.cells[1].textContent, tr.cells[2].textContent]), [["\u2014", "1,000"], ["4", "\u2014"]]);
  assert.ok(p.$$("#view tbody tr")[1].cells[0].textContent.startsWith("Named"));
  p.close();
});

test("scan transactions table: value, to and gas columns from the row keys", async () => {
  const rows = [
    txRow(1, { value: "1.5 ETH", amount: "9 USDG", headline: "" }),
    txRow(2, { value: "0 ETH", amount: "9 USDG" }),
    txRow(3, { value: "", amount: "", headline: "", gas_price: "", fee: "0.1 ETH" }),
    txRow(4, { to: null, contract: CON, gas_price: null, fee: null }),
    txRow(5, { to: "", contract: null, method: "", event: "", symbol: "" })
  ];
  const p = await openScan("#/txs", (path) => (path === "txs" ? { ok: true, source: "index", transactions: rows } : undefined));
  await p.run(50);
  const cells = p.$$("#view tbody tr").map((tr) => Array.from(tr.cells).map((c) => c.textContent));
  assert.deepEqual(cells.map((c) => c[5]), ["1.5 ETH", "9 USDG", "0 ETH", "12.5 USDG", "12.5 USDG"]);
  assert.deepEqual(cells.map((c) => c[6]), ["0.01 GWEI", "0.01 GWEI", "0.1 ETH", "\u2014", "0.01 GWEI"]);
  assert.ok(cells[3][4].startsWith("create"));
  assert.equal(cells[4][4], "\u2014");
  assert.equal(cells[0][1], "transfer");
  assert.equal(cells[4][1], "call");
  // A row opens its transaction with the row as preview at once.
  p.click(p.$$("#view tbody tr")[0].cells[2]);
  assert.equal(p.window.location.hash, "#/tx/" + rows[0].hash);
  assert.match(p.view(), /Transaction Details/);
  await p.run(50);
  p.close();
});

test("scan block view: pager buttons, the head, block 0 and the transaction pages", async () => {
  const cases = [
    [Object.assign({}, BLOCK, { number: 0 }), false, true],
    [Object.assign({}, BLOCK, { number: 1300, latest: true }), true, false],
    [Object.assign({}, BLOCK, { number: 1300, latest: false, head: 1300 }), true, false],
    [BLOCK, true, true]
  ];
  for (const [answer, prev, next] of cases) {
    const p = await openScan("#/block/" + answer.number, (path) => (path.startsWith("block/") ? answer : undefined));
    await p.run(50);
    assert.equal(!!p.$("#view [data-prev]"), prev, "prev " + answer.number);
    assert.equal(!!p.$("#view [data-more]"), next, "next " + answer.number);
    if (!next) {
      p.key("n", {}, p.document.body);
      assert.equal(p.$("#toast").textContent, "at head");
      assert.equal(p.apiOf("block").length, 1);
    }
    p.close();
  }
  const p = await openScan("#/block/1250?page=2", (path) => (path.startsWith("block/") ? Object.assign({}, BLOCK, { page: 2, pages: 3 }) : undefined));
  await p.run(50);
  assert.deepEqual(p.$$("#view .pager")[1].textContent, "\u2190  txspage 2 / 3txs  \u2192");
  const d = dl(p);
  assert.equal(d["Gas Used"], "50,000 / 30,000,000");
  assert.equal(d["Size"], "812 bytes");
  assert.equal(d["Extra Data"], "0x");
  p.key("p", {}, p.document.body);
  await p.run(50);
  assert.equal(p.apiOf("block").at(-1), "block/1249");
  p.close();
});

test("scan block view: a pager step that fails keeps the old block and only toasts", async () => {
  const cases = [[{ ok: false, error: "block not found" }, "at head"], [{ ok: false, error: "odd" }, "odd"], [new TypeError("down"), "waiting"]];
  for (const [answer, toast] of cases) {
    const p = await openScan("#/block/1250", (path) => (path === "block/1251" ? answer : undefined));
    await p.run(50);
    p.key("n", {}, p.document.body);
    await p.run(50);
    assert.equal(p.$("#toast").textContent, toast);
    assert.equal(p.$("#view h2").firstChild.textContent, "Block 1250");
    assert.equal(p.window.location.hash, "#/block/1250");
    p.key("p", {}, p.document.body);
    await p.run(50);
    assert.equal(p.apiOf("block").at(-1), "block/1249", "the old block's keys still work");
    p.close();
  }
});

test("scan search results: each item links by its kind", async () => {
  const items = [{ kind: "token", address: TOK, symbol: "TKN", name: "Token Ten" }, { kind: "address", address: A1 },
                 { kind: "transaction", tx: HASH }, { kind: "block", block_number: 1250 }, { kind: "label", name: "nothing" }];
  const p = await openScan("#/search/ten", (path) => (path.startsWith("search/") ? { ok: true, kind: "search", items } : undefined));
  await p.run(50);
  const rows = p.$$("#view tbody tr");
  assert.deepEqual(rows.map((r) => Array.from(r.cells).map((c) => c.textContent)), [
    ["TKN", "Token Ten", "token"], ["0x111111\u2026111111", "", "address"], ["0xababab\u2026ababab", "", "transaction"], ["1,250", "", "block"], ["", "nothing", "label"]]);
  const opened = [];
  for (const i of [0, 1, 2, 3]) {
    p.click(p.$$("#view tbody tr")[i] ? rows[i].cells[1] : null);
    await p.run(50);
    opened.push(p.window.location.hash.split("/")[1]);
    p.window.history.back();
    await p.run(50);
  }
  assert.deepEqual(opened, ["token", "addr", "tx", "block"]);
  p.close();
  const none = await openScan("#/search/zz");
  await none.run(50);
  assert.match(none.view(), /Nothing matched\. Try a 0x hash, address, or block height\./);
  none.close();
});

test("scan transaction view: details, action lines, decoded input, transfers, logs and raw input", async () => {
  const p = await openScan("#/tx/" + HASH);
  await p.run(50);
  const d = dl(p);
  assert.equal(d["Transaction Hash"], HASH + "copy");
  assert.equal(d["Status"], "success");
  assert.equal(d["Block"], "1,299  \u00b7  2 Block Confirmations");
  assert.equal(d["Value"], "12.5 TKN", "a zero native value shows the headline");
  assert.equal(d["Transaction Fee"], "0.00000051 ETH  \u00b7  0.01 GWEI  \u00b7  $0.0018");
  assert.equal(d["Gas Limit & Usage by Txn"], "51,000 / 60,000 (85.00%)");
  assert.equal(d["Input Data"], "68 bytes");
  assert.equal(d["Logs"], "1");
  assert.equal(d["Internal Txns"], "0");
  assert.equal(d["Burnt Fees"], "\u2014");
  assert.match(d["Transaction Action"], /^Transfer 12\.5 TKN from .* to /);
  assert.deepEqual(p.$$("#view h2 .pill").map((x) => x.textContent), ["success", "transfer", "EIP-1559", "2 Block Confirmations"]);
  assert.deepEqual(boxTitles(p), ["Transaction Details", "Input Data", "ERC-20 Token Transfers (1)", "Logs", "Input Data \u00b7 raw"]);
  const log = p.$("#view .log");
  assert.equal(log.querySelector("h4").textContent, "Transfer  \u00b7 #0");
  const topics = Array.from(log.querySelectorAll("button")).find((b) => b.textContent === "Raw topics");
  p.click(topics);
  assert.equal(topics.textContent, "Hide topics");
  assert.match(log.querySelector("pre").textContent, /^\[0\] 0xddf252ad.*\n\[1\] 0x0{24}1{40}$/);
  const raw = p.$$("#view section.box").at(-1);
  p.click(Array.from(raw.querySelectorAll("button")).find((b) => b.textContent === "UTF-8"));
  assert.equal(raw.querySelector("pre").textContent, "...." + '"'.repeat(20), "selector bytes as dots, zeros skipped, trailing dots and blanks dropped");
  p.close();
});

test("scan transaction view: status texts, native value, NFT split and the loading state", async () => {
  const base = Object.assign({}, TX, { decoded: null, input: "0x" });
  const cases = [
    [{ status: 0, revert: "out of gas" }, (p, d) => assert.equal(d["Status"], "reverted  \u00b7  out of gas")],
    [{ status: 2, block: null, confirmations: null }, (p, d) => { assert.equal(d["Status"], "pending"); assert.equal(d["Block"], "Pending"); }],
    [{ status: 2, partial: true }, (p, d) => assert.equal(d["Status"], "head")],
    [{ value: "1.25 ETH", value_usd: "$4,321", transfers: [] }, (p, d) => {
      assert.equal(d["Value"], "1.25 ETH  \u00b7  $4,321");
      assert.match(d["Transaction Action"], /^Transfer 1\.25 ETH from /);
    }],
    [{ transfers: [], value: "0 ETH", headline: "" }, (p, d) => assert.match(d["Transaction Action"], /^Interacted with .*transfer$/)],
    [{ transfers: [{ token: TOK, symbol: "PUNK", amount: "#7", token_id: "7", from: A1, to: A2 }, { token: TOK, kind: "erc-1155", amount: "2", from: A1, to: A2 },
                   { token: USDG, usdg: true, amount: "3", from: A1, to: A2 }] }, (p) => {
      assert.deepEqual(boxTitles(p).filter((t) => /Transfers/.test(t)), ["ERC-20 Token Transfers (1)", "NFT Transfers (2)"]);
      const nft = p.$$("#view section.box").find((b) => b.querySelector("h3").textContent.startsWith("NFT"));
      assert.deepEqual(Array.from(nft.querySelectorAll("tbody tr")).map((r) => r.cells[3].textContent), ["7", "2"]);
      const ft = p.$$("#view section.box").find((b) => b.querySelector("h3").textContent.startsWith("ERC-20"));
      assert.equal(ft.querySelector("tbody tr").cells[3].textContent, "3 USDG");
    }],
    [{ index_loading: true, loading: true, logs: [], internal: [] }, (p, d) => {
      assert.equal(d["Internal Txns"], "\u2014");
      const logs = p.$$("#view section.box").find((b) => b.querySelector("h3").textContent === "Logs");
      assert.equal(logs.querySelector(".note").textContent, WARM);
    }],
    [{ internal: [{ hash: HASH2, from: A1, to: A2, value: "0.1 ETH", type: "call" }] }, (p, d) => {
      assert.equal(d["Internal Txns"], "1");
      assert.ok(boxTitles(p).includes("Internal Transactions (1)"));
    }],
    [{ decoded: { name: "0x12345678", words: ["0x" + "0".repeat(64)], leftover: "0xff" } }, (p) => {
      const box = p.$$("#view section.box").find((b) => b.querySelector("h3").textContent === "Input Data");
      assert.match(box.textContent, /0x0{64}\n0xff/);
    }]
  ];
  for (const [extra, check] of cases) {
    const p = await openScan("#/tx/" + HASH, (path) => (path.startsWith("tx/") ? Object.assign({}, base, extra) : undefined));
    await p.run(50);
    check(p, dl(p));
    assert.deepEqual(p.errors, []);
    p.close();
  }
});

test("scan transaction view: a list row is shown at once, a not-ok answer then only toasts", async () => {
  const row = txRow(1, { hash: HASH });
  const p = await openScan("#/txs", (path) => (path === "txs" ? { ok: true, source: "index", transactions: [row] } : path.startsWith("tx/") ? { ok: false, error: "tx not found (x)" } : undefined));
  await p.run(50);
  p.click(p.$("#view tbody tr td:nth-child(6)"));
  assert.equal(dl(p)["Status"], "success", "the preview paints before the answer");
  await p.run(50);
  assert.equal(p.$("#toast").textContent, "tx not found (x)");
  assert.equal(p.$("#view .errp"), null);
  assert.equal(dl(p)["Value"], "0 ETH");
  p.close();
});

test("scan address view: account tabs, the tab fallback, USDG first and the tab pager", async () => {
  const p = await openScan(`#/addr/${A1}?tab=events`);
  await p.run(50);
  assert.deepEqual(subtabs(p), [["txs", "Transactions \u00b7 2+", "true"], ["tokens", "Tokens \u00b7 2", "false"],
    ["xfers", "Transfers \u00b7 1", "false"], ["internal", "Internal \u00b7 0", "false"]]);
  assert.deepEqual(tiles(p), [["ETH", "1.5 ETH"], ["USDG", "250 USDG"], ["nonce", "7"], ["code", "EOA"], ["history", "full"]]);
  p.click("#view [data-more]");
  await p.run(50);
  assert.equal(p.apiOf("addr").at(-1), `addr/${A1}/tab/txs/cursor/` + encodeURIComponent(JSON.stringify(ADDR_ACCOUNT.txs_next)));
  p.click(p.$$("#view .subtabs button")[1]);
  await p.run(50);
  assert.equal(p.apiOf("addr").at(-1), `addr/${A1}/tab/tokens`);
  assert.deepEqual(p.$$("#view tbody tr").map((r) => r.cells[0].textContent), ["USDGunit", "TKN"]);
  p.close();

  const fresh = await openScan(`#/addr/${A1}`, (path) => (path.startsWith("addr/") ? Object.assign({}, ADDR_ACCOUNT, { txs: [], indexed: false, source: "rpc", tokens: [] }) : undefined));
  await fresh.run(50);
  assert.equal(subtabs(fresh).find((t) => t[2] === "true")[0], "xfers", "no transactions: the transfers tab opens");
  assert.equal(fresh.$("#view .note").textContent, WARM);
  assert.equal(tiles(fresh)[4][1], "last 2048");
  fresh.click(fresh.$$("#view .subtabs button")[1]);
  await fresh.run(50);
  assert.equal(fresh.$("#view .note").textContent, WARM, "tokens not indexed yet");
  fresh.close();
});

test("scan address view: an explorer outage says what is down instead of an empty or full history", async () => {
  const DOWN = "The block explorer answered with an error (index offline).";
  const all = ["txs", "xfers", "tokens", "internal", "events"];
  const outage = Object.assign({}, ADDR_ACCOUNT, { txs: [], token_transfers: [], tokens: [], txs_next: null, indexed: false,
    loading: true, source: "rpc", error: "index offline", index_error: DOWN, index_failed: all });
  const partial = Object.assign({}, ADDR_ACCOUNT, { txs: [], txs_next: null, index_error: DOWN, index_failed: ["txs"] });
  const cases = [
    // [answer, tab, the open tab's note, history tile]
    [outage, "txs", DOWN, "last 2048"],
    [outage, "tokens", DOWN, "last 2048"],
    [partial, "txs", DOWN, "last 2048"],
    [partial, "xfers", null, "last 2048"]
  ];
  for (const [answer, tab, note, history] of cases) {
    const p = await openScan(`#/addr/${A1}?tab=${tab}`, (path) => (path.startsWith("addr/") ? answer : undefined));
    await p.run(50);
    const what = answer.indexed + " " + tab;
    assert.equal(tiles(p)[4][1], history, what);
    const shown = p.$$("#view section.box p.note").map((n) => n.textContent);
    if (note) {
      assert.deepEqual(shown, [note], what);
      assert.equal(p.$("#view section.box p.note").getAttribute("role"), "alert", what);
    } else {
      assert.deepEqual(shown, [], what + ": a tab that was read shows its rows");
      assert.equal(p.$$("#view tbody tr").length, 1, what);
    }
    assert.ok(!p.$("#view").textContent.includes("No transactions in this window."), what);
    p.close();
  }
});

test("scan address view: a contract has Events and Contract tabs; the Contract tab shows source_code, ABI and bytecode", async () => {
  const p = await openScan(`#/addr/${CON}?tab=contract`);
  await p.run(50);
  assert.deepEqual(subtabs(p).map((t) => t[0]), ["txs", "tokens", "xfers", "internal", "events", "contract"]);
  const d = dl(p);
  assert.equal(d["optimization"], "yes \u00b7 200");
  assert.equal(d["bytecode"], "4 bytes");
  assert.deepEqual(boxTitles(p).slice(-4), ["Contract", "Source", "ABI", "Bytecode"]);
  const pres = p.$$("#view pre").map((x) => x.textContent);
  assert.deepEqual(pres, ["contract Vault { }", JSON.stringify(ADDR_CONTRACT.abi, null, 2), "0x6080604052"]);
  p.close();
  const cases = [[{ source_code: "", verified: true, loading: false }, "Verified, source not in this window."],
                 [{ source_code: "", verified: true, loading: true }, WARM], [{ source_code: "", verified: false, loading: true }, WARM]];
  for (const [extra, text] of cases) {
    const q = await openScan(`#/addr/${CON}?tab=contract`, (path) => (path.startsWith("addr/") ? Object.assign({}, ADDR_CONTRACT, extra) : undefined));
    await q.run(50);
    const src = q.$$("#view section.box").find((b) => b.querySelector("h3").textContent === "Source");
    assert.equal(src.querySelector(".note").textContent, text);
    q.close();
  }
  const ev = await openScan(`#/addr/${CON}?tab=events`);
  await ev.run(50);
  assert.equal(ev.$("#view .log h4").textContent, "Deposit");
  ev.close();
});

test("scan token view: tiles, pools, tabs, and holders and transfers paging independently", async () => {
  const h1 = encodeURIComponent(JSON.stringify(TOKEN.holders_next)), t1 = encodeURIComponent(JSON.stringify(TOKEN.transfers_next));
  const p = await openScan("#/token/" + TOK);
  await p.run(50);
  assert.deepEqual(tiles(p), [["holders", "42"], ["supply", "1,000,000"], ["decimals", "18"], ["price", "$0.0123"], ["liq tvl", "$54.0K"], ["liq 24h", "$2.1K"]]);
  assert.deepEqual(subtabs(p), [["holders", "Holders \u00b7 42", "true"], ["transfers", "Transfers \u00b7 1+", "false"]]);
  assert.deepEqual(p.$$("#view tbody tr").at(-1).cells[2].textContent, "40.00%");
  // The pool WETH/TKN opens TKN.
  const pool = p.$$("#view section.box").find((b) => b.querySelector("h3").textContent === "Pools");
  assert.equal(pool.querySelectorAll("tbody tr").length, 1);
  p.click("#view [data-more]");
  await p.run(50);
  assert.equal(p.apiOf("token").at(-1), `token/${TOK}/holders/${h1}`);
  p.click(p.$$("#view .subtabs button")[1]);
  await p.run(50);
  assert.equal(p.apiOf("token").at(-1), `token/${TOK}/holders/${h1}`, "a tab keeps both cursors");
  p.click("#view [data-more]");
  await p.run(50);
  assert.equal(p.apiOf("token").at(-1), `token/${TOK}/cursor/${t1}/holders/${h1}`);
  assert.match(p.window.location.hash, new RegExp(`^#/token/${TOK}\\?cursor=${t1.replace(/%/g, "%")}&holders=${h1}&tab=transfers$`));
  p.click("#view [data-prev]");
  await p.run(50);
  assert.equal(p.apiOf("token").at(-1), `token/${TOK}/holders/${h1}`, "Prev of transfers keeps the holders cursor");
  p.click(p.$$("#view .subtabs button")[0]);
  await p.run(50);
  p.click("#view [data-prev]");
  await p.run(50);
  assert.equal(p.apiOf("token").at(-1), `token/${TOK}`, "Prev of holders goes back to the first page");
  p.close();

  const cases = [[{ holder_list: [], holders: null, loading: true }, WARM], [{ holder_list: [], holders: null, index: false }, WARM],
                 [{ holder_list: [], holders: null, loading: false, index: true, indexed: true }, "No holders in this window."]];
  for (const [extra, text] of cases) {
    const q = await openScan(`#/token/${TOK}?tab=holders`, (path) => (path.startsWith("token/") ? Object.assign({}, TOKEN, extra) : undefined));
    await q.run(50);
    assert.equal(q.$("#view .subtabs + section .note").textContent, text);
    q.close();
  }
});

test("scan liquidity: tiles, flow bar, shares, movers and the pool focus of a row", async () => {
  const p = await openScan("#/liq");
  await p.run(50);
  assert.deepEqual(tiles(p), [["TVL", "$3.20M"], ["24h vol", "$410.0K"], ["1h vol", "$12.0K"], ["pools", "14"], ["tokens", "9"], ["swaps", "812"]]);
  assert.equal(p.$("#view .flow").textContent, "500 buys312 sells");
  assert.equal(p.$("#view .flowbar .b").style.width, "62%");
  assert.deepEqual(p.$$("#view .share .bar").map((b) => b.style.width), ["100%", "4%"]);
  assert.match(p.$("#live").textContent, /^liq {2}· {2}14 pools/);
  const pools = p.$$("#view [data-part=liq-pools] tbody tr");
  p.click(pools[0].cells[1]);
  await p.run(50);
  assert.equal(p.window.location.hash, "#/token/" + USDG, "USDG/WETH opens USDG");
  p.window.history.back();
  await p.run(50);
  p.click(p.$$("#view [data-part=liq-pools] tbody tr")[1].cells[1]);
  await p.run(50);
  assert.equal(p.window.location.hash, "#/token/" + TOK, "WETH/TKN opens TKN");
  p.close();
});

test("scan liquidity: 60 nodes draw 48, hubs first on the 70 x 52 ellipse, edges only between drawn nodes, at most 72", async () => {
  const nodes = [liqNode(0), liqNode(1), { id: USDG, label: "USDG", tvl: 10 }, ...Array.from({ length: 56 }, (_, i) => liqNode(i + 2)),
                 { id: WETH, label: "WETH", tvl: 5, kind: "eth" }];
  assert.equal(nodes.length, 60);
  const edges = [];
  for (let i = 0; i < 60; i++) for (let j = i + 1; j < 60 && edges.length < 400; j += 7) edges.push({ from: nodes[i].id, to: nodes[j].id, reserve: i * 100 + j, name: "e" + i });
  const graph = { nodes, edges };
  const p = await openScan("#/liq", (path) => (path === "liq" ? Object.assign({}, LIQ, { graph }) : undefined));
  await p.run(50);
  const drawn = p.$$("#view svg.map g.n");
  assert.equal(drawn.length, 48);
  const ids = drawn.map((g) => g.dataset.id);
  assert.deepEqual(ids.slice(0, 2), [USDG, WETH], "hubs first");
  const kept = new Set(ids);
  assert.deepEqual(ids.slice(2), nodes.filter((n) => n.id !== USDG && n.id !== WETH).sort((a, b) => b.tvl - a.tvl).slice(0, 46).map((n) => n.id));
  const hub = (i) => { const c = drawn[i].querySelector("circle.node"); return [Number(c.getAttribute("cx")), Number(c.getAttribute("cy"))]; };
  assert.deepEqual(hub(0), [480, 228], "first hub straight up at radius 52");
  assert.deepEqual(hub(1), [480, 332]);
  const lines = p.$$("#view svg.map line.edge");
  assert.equal(lines.length, 72);
  for (const l of lines) assert.ok(kept.has(l.dataset.from) && kept.has(l.dataset.to));
  const reserves = lines.map((l) => edges.find((e) => e.from === l.dataset.from && e.to === l.dataset.to).reserve);
  assert.deepEqual(reserves, reserves.slice().sort((a, b) => b - a), "by reserve, largest first");
  for (const g of drawn.slice(2)) {
    const c = g.querySelector("circle.node");
    const dx = Number(c.getAttribute("cx")) - 480, dy = (Number(c.getAttribute("cy")) - 280) / 0.78;
    assert.ok(Math.hypot(dx, dy) <= 244 + 0.2, "inside the rim");
  }
  p.close();
});

test("scan liquidity: filters refill the tables and dim the map; pinning a node shows its card", async () => {
  const p = await openScan("#/liq");
  await p.run(50);
  const input = p.$("#view .filter input");
  input.value = "zzz-nothing";
  input.dispatchEvent(new p.window.Event("input", { bubbles: true }));
  assert.equal(p.$("#view [data-part=liq-pools] .note").textContent, "No pools in this filter.");
  assert.equal(p.$("#view [data-part=liq-tokens] .note").textContent, "No tokens in this filter.");
  assert.ok(p.$$("#view svg.map g.n").every((g) => g.classList.contains("dim")));
  assert.ok(p.$$("#view svg.map line.edge").every((g) => g.classList.contains("dim")));
  p.click(Array.from(p.$$("#view .filter button")).find((b) => b.textContent === "Clear"));
  assert.equal(p.$$("#view [data-part=liq-pools] tbody tr").length, 2);
  assert.ok(p.$$("#view svg.map g.n").every((g) => !g.classList.contains("dim")));
  // Exchange chip.
  p.click(p.$$("#view .chips button").find((b) => b.dataset.dex === "sushi"));
  assert.equal(p.$$("#view [data-part=liq-pools] tbody tr").length, 1);
  p.click(p.$$("#view .chips button").find((b) => b.dataset.dex === ""));
  // Pin TKN: only its pool, its tokens; other edges dimmed; the card names it.
  p.click(p.$(`#view svg.map g.n[data-id="${TOK}"]`));
  assert.equal(p.$$("#view [data-part=liq-pools] tbody tr").length, 1);
  assert.deepEqual(p.$$("#view [data-part=liq-tokens] tbody tr").map((r) => r.cells[0].textContent.replace(/0x.*$/, "").split("  ")[0]), ["WETH", "TKN"]);
  assert.equal(p.$(`#view svg.map g.n[data-id="${USDG}"]`).classList.contains("dim"), true);
  assert.equal(p.$$("#view svg.map line.edge").filter((l) => !l.classList.contains("dim")).length, 1);
  assert.equal(p.$("#view .card").hidden, false);
  assert.match(p.$("#view .card").textContent, /^TKN\$0\.0123 {2}· {2}TVL \$54\.0K/);
  p.click(p.$$("#view .card button")[0]);
  await p.run(50);
  assert.equal(p.window.location.hash, "#/token/" + TOK);
  p.close();
});

test("scan liquidity: answer states and the in-place update", async () => {
  const cases = [
    [{ ok: false, error: "unknown" }, "Liquidity map is not available."],
    [{ ok: false, error: "empty" }, "No pools on Robinhood Chain yet."],
    [{ ok: false, error: "" }, "Market map offline: the chain node could not be read. Retry."],
    [{ ok: false, error: "transport" }, "Market map offline: the chain node could not be read. Retry."],
    [{ ok: false, error: "decode" }, "Market map offline: the chain node could not be read. Retry."],
    [{ ok: false, error: "snapshot stale" }, "snapshot stale"],
    [Object.assign({}, LIQ, { ok: false, loading: true }), null]
  ];
  for (const [answer, text] of cases) {
    const p = await openScan("#/liq", (path) => (path === "liq" ? answer : undefined));
    await p.run(50);
    if (text) assert.ok(p.view().includes(text), text + " in " + p.view());
    else assert.equal(p.$$("#view svg.map g.n").length, 3, "loading with nodes is painted");
    p.close();
  }
  let liq = LIQ;
  const p = await openScan("#/liq", (path) => (path === "liq" ? liq : undefined));
  await p.run(50);
  const svg = p.$("#view svg.map");
  liq = Object.assign({}, LIQ, { stats: Object.assign({}, LIQ.stats, { pools: 15, tvl_usd: 4e6 }) });
  await p.run(12000, 200);
  assert.equal(p.$("#view svg.map"), svg, "the graph is not redrawn");
  assert.equal(tiles(p)[0][1], "$4.00M");
  assert.match(p.$("#live").textContent, /15 pools/);
  assert.deepEqual(p.apiOf("liq").length, 2);
  p.close();
});

test("scan views drop answers that arrive after the user moved on", async () => {
  let release;
  const slow = new Promise((r) => { release = r; });
  const p = await openScan("", (path) => undefined);
  await p.run(50);
  const orig = p.window.fetch;
  p.window.fetch = (u) => (String(u).startsWith("/scan/api/addr/")
    ? slow.then(() => ({ ok: true, text: () => Promise.resolve(JSON.stringify(recorded("addr/" + A1))) })) : orig(u));
  await p.go("#/addr/" + A1);
  await p.go("#/gas");
  await p.run(50);
  release();
  await p.run(50);
  assert.equal(p.$("#view h2").textContent, "Gas");
  p.close();
});
