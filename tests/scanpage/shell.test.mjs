// The Scan page's shell in jsdom with the page clock under test control and fetch answered from
// recorded explorer answers: hash routes and the requests they make, cursors in paths and hashes,
// the URL query hand-over, the timers of every re-requesting view, suggestions, the live line,
// error texts and the .hood search.
import test from "node:test";
import assert from "node:assert/strict";
import { openScan, recorded, HASH, A1, TOK, HEAD, LIQ, LISTS } from "./fixtures.mjs";

const WARM = "History is catching up. Live head is on Overview.";
const enc = encodeURIComponent;
const selectedTab = (p) => (p.$("#tabs button[aria-selected=true]") || {}).dataset?.tab || "";

test("scan shell: each hash route requests its answer and selects its top tab", async () => {
  const cases = [
    ["", "head", "head"],
    ["#/tx/" + HASH.slice(2).toUpperCase(), "tx/" + HASH, "txs"],
    ["#/block/1250?page=2", "block/1250/page/2", "blocks"],
    ["#/block/1250?page=1", "block/1250", "blocks"],
    [`#/addr/${A1}?tab=tokens`, `addr/${A1}/tab/tokens`, ""],
    [`#/token/${TOK}?holders=h1&tab=transfers`, `token/${TOK}/holders/h1`, "tokens"],
    ["#/txs", "txs", "txs"],
    ["#/gas", "gas", "gas"],
    ["#/liquidity", "liq", "liq"],
    ["#/LIQ-pool-7", "liq", "liq"],
    ["#/search?q=hello%20world", "search/hello%20world", ""],
    ["#/search/abc%2Fdef", "search/abc%2Fdef", ""],
    ["#/nowhere/1", "head", "head"]
  ];
  for (const [hash, path, tab] of cases) {
    const p = await openScan(hash);
    await p.run(100);
    const made = p.api().filter((u) => !/^(head|net)(\/|$)/.test(u));
    assert.deepEqual(made, path === "head" ? [] : [path], hash);
    if (path === "head") assert.ok(p.apiOf("head").length >= 1, hash);
    assert.equal(selectedTab(p), tab, hash);
    assert.deepEqual(p.errors, [], hash);
    p.close();
  }
});

test("scan shell: a two-member cursor travels encoded in the request and the hash, survives a reload, and Prev returns to the first page", async () => {
  const cursor = { block_number: 1298, items_count: 50 };
  const text = JSON.stringify(cursor);
  const p = await openScan("#/blocks");
  await p.run(50);
  p.click("[data-more]");
  await p.run(50);
  assert.deepEqual(p.apiOf("blocks"), ["blocks", "blocks/cursor/" + enc(text)]);
  const hash = p.window.location.hash;
  assert.equal(hash, "#/blocks?cursor=" + enc(text));
  assert.ok(p.$("[data-prev]"), "Prev after More");
  p.click("[data-prev]");
  await p.run(50);
  assert.equal(p.apiOf("blocks").at(-1), "blocks");
  assert.equal(p.window.location.hash, "#/blocks");
  assert.equal(p.$("[data-prev]"), null);
  p.close();

  const again = await openScan(hash);
  await again.run(50);
  assert.deepEqual(again.apiOf("blocks"), ["blocks/cursor/" + enc(text)]);
  again.close();
});

test("scan shell: ?q= runs a search, opens what it found and leaves the address bar; ?tab= opens a top tab", async () => {
  const p = await openScan("?q=1250", (path) => (path.startsWith("search/") ? { ok: true, kind: "block", id: "1250" } : undefined));
  await p.run(100);
  assert.deepEqual(p.api().filter((u) => !/^(head|net)(\/|$)/.test(u)), ["search/1250", "block/1250"]);
  assert.equal(p.window.location.search, "");
  assert.equal(p.window.location.hash, "#/block/1250");
  p.close();

  // A search that opened a view leaves no entry of its own: Back goes to the view before it.
  const back = await openScan("#/gas", (path) => (path.startsWith("search/") ? { ok: true, kind: "block", id: "1250" } : undefined));
  await back.run(50);
  back.$("#q").value = "1250";
  back.$("#go").dispatchEvent(new back.window.Event("submit", { bubbles: true, cancelable: true }));
  await back.run(50);
  assert.equal(back.window.location.hash, "#/block/1250");
  back.window.history.back();
  await back.run(50);
  assert.equal(back.window.location.hash, "#/gas");
  assert.equal(back.apiOf("search").length, 1);
  back.close();

  for (const [tab, path] of [["gwei", "gas"], ["transactions", "txs"], ["liquidity", "liq"], ["bogus", null]]) {
    const t = await openScan("?tab=" + tab);
    await t.run(50);
    assert.deepEqual(t.api().filter((u) => !/^(head|net)(\/|$)/.test(u)), path ? [path] : [], tab);
    assert.equal(t.window.location.search, "", tab);
    t.close();
  }
});

test("scan shell: a testnet transaction link reads the testnet, shows it, and keeps it in the hash until a mainnet view", async () => {
  const tx = Object.assign({}, recorded("tx/" + HASH), { chain: "Robinhood Chain Testnet", chain_id: 46630 });
  const p = await openScan("?q=" + HASH + "&chain=46630", (path) => {
    if (path.startsWith("search/")) return { ok: true, kind: "tx", id: HASH };
    if (path.startsWith("tx/")) return tx;
    return undefined;
  });
  await p.run(100);
  assert.deepEqual(p.api().filter((u) => !/^(head|net)(\/|$)/.test(u)), ["search/" + HASH + "/chain/46630", "tx/" + HASH + "/chain/46630"]);
  assert.equal(p.window.location.hash, "#/tx/" + HASH + "?chain=46630");
  assert.equal(p.$("header .kicker").textContent, "SCAN \u00b7 ROBINHOOD CHAIN TESTNET \u00b7 46630");
  assert.match(p.$("#view").textContent, /Robinhood Chain Testnet \u00b7 46630/);

  // An address of the view stays on the testnet; a typed hash without a chain reads the wallet's
  // network (here the mainnet).
  p.window.location.hash = "#/addr/" + A1 + "?chain=46630";
  await p.run(100);
  assert.equal(p.apiOf("addr").at(-1), "addr/" + A1 + "/chain/46630");
  p.window.location.hash = "#/";
  await p.run(100);
  assert.equal(p.$("header .kicker").textContent, "SCAN \u00b7 ROBINHOOD CHAIN \u00b7 4663");
  p.window.location.hash = "#/tx/" + HASH;
  await p.run(100);
  assert.equal(p.apiOf("tx").at(-1), "tx/" + HASH);
  p.close();
});

test("scan shell: a hash the page writes does not route again; one the user types does", async () => {
  const p = await openScan("");
  await p.run(50);
  p.click("#tabs button[data-tab=gas]");
  await p.run(200);
  assert.deepEqual(p.apiOf("gas"), ["gas"]);
  assert.equal(p.window.location.hash, "#/gas");
  p.window.location.hash = "#/tokens";
  await p.run(50);
  assert.deepEqual(p.apiOf("tokens"), ["tokens"]);
  assert.equal(selectedTab(p), "tokens");
  assert.deepEqual(p.apiOf("gas"), ["gas"]);
  p.close();
});

// Times (page clock) at which the page asked for paths of one kind.
function timesOf(p, kind) {
  const out = [];
  const orig = p.window.fetch;
  p.window.fetch = (u) => { if (String(u).startsWith("/scan/api/" + kind)) out.push(p.clock.now); return orig(u); };
  return out;
}

test("scan shell: detail views still loading ask again at their period, at most 8 more times", async () => {
  const cases = [
    ["tx", "#/tx/" + HASH, { index_loading: true, loading: false }, 400],
    ["tx", "#/tx/" + HASH, { index_loading: false, loading: true }, 400],
    ["addr", "#/addr/" + A1, { loading: true }, 400],
    ["token", "#/token/" + TOK, { loading: true }, 350]
  ];
  for (const [kind, hash, extra, period] of cases) {
    // The recorded answer with the loading flags of this case.
    const p = await openScan("", (path) => (path.startsWith(kind + "/") ? Object.assign({}, recorded(path), extra) : undefined));
    await p.run(50);
    const times = timesOf(p, kind + "/");
    const t0 = p.clock.now;
    await p.go(hash);
    await p.run(period * 12, 25);
    assert.equal(times.length, 9, kind + " " + JSON.stringify(extra));
    assert.deepEqual(times.map((t, i) => (i ? t - times[i - 1] : 0)).slice(1), Array(8).fill(period), kind);
    assert.ok(times[0] - t0 < 50, kind);
    assert.deepEqual(p.errors, []);
    p.close();
  }
});

test("scan shell: liquidity polls every 2,500 ms until the first ok answer, then every 12,000 ms", async () => {
  let n = 0;
  const p = await openScan("", (path) => {
    if (path !== "liq") return undefined;
    n++;
    return n <= 2 ? { ok: false, loading: true, graph: { nodes: [] } } : LIQ;
  });
  await p.run(50);
  const times = timesOf(p, "liq");
  await p.go("#/liq");
  await p.run(40000, 100);
  const t0 = times[0];
  assert.deepEqual(times.slice(0, 5).map((t) => t - t0), [0, 2500, 5000, 17000, 29000]);
  assert.match(p.view(), /TVL/);
  p.close();
});

test("scan shell: liquidity shows the warm-up while loading and \"liquidity wait\" at the ninth failed request", async () => {
  const p = await openScan("", (path) => (path === "liq" ? new TypeError("down") : undefined));
  await p.run(50);
  const times = timesOf(p, "liq");
  await p.go("#/liq");
  await p.run(8 * 2500 - 100, 100);
  assert.equal(times.length, 8);
  assert.match(p.view(), /Pulling Robinhood pools/);
  await p.run(200, 100);
  assert.equal(times.length, 9);
  assert.equal(p.$("#view .errp p").textContent, "liquidity wait");
  await p.run(30000, 500);
  assert.equal(times.length, 9, "no request after the error panel");
  p.close();
});

test("scan shell: suggestions wait 160 ms after the last keystroke, show at most 6 and open the picked one", async () => {
  const items = Array.from({ length: 8 }, (_, i) => ({ kind: "token", symbol: "S" + i, address: "0x" + String(i).repeat(40) }));
  const p = await openScan("", (path) => (path.startsWith("suggest/") ? { ok: true, items } : undefined));
  await p.run(50);
  const q = p.$("#q");
  const type = (v) => { q.value = v; q.dispatchEvent(new p.window.Event("input", { bubbles: true })); };
  q.focus();
  type("a");
  await p.run(400);
  assert.deepEqual(p.apiOf("suggest"), [], "one character asks nothing");
  assert.equal(p.$("#suggest").hidden, true);
  type("ab"); await p.run(50);
  type("abc"); await p.run(50);
  type("abcd"); await p.run(150);
  assert.deepEqual(p.apiOf("suggest"), [], "still waiting 150 ms after the last keystroke");
  await p.run(20);
  assert.deepEqual(p.apiOf("suggest"), ["suggest/abcd"]);
  const shown = p.$$("#suggest button").map((b) => b.textContent);
  assert.equal(shown.length, 6);
  assert.equal(shown[0], "token  \u00b7  S0");
  p.key("ArrowDown", {}, q);
  p.key("ArrowDown", {}, q);
  assert.ok(p.$$("#suggest button")[1].classList.contains("on"));
  p.key("ArrowUp", {}, q);
  p.key("ArrowUp", {}, q);
  assert.ok(p.$$("#suggest button")[5].classList.contains("on"), "Up wraps to the last");
  p.$("#go").dispatchEvent(new p.window.Event("submit", { bubbles: true, cancelable: true }));
  await p.run(50);
  assert.equal(p.apiOf("token").at(-1), "token/0x" + "5".repeat(40));
  assert.equal(p.$("#suggest").hidden, true);
  p.close();
});

test("scan shell: the live line away from the Overview follows the head ping", async () => {
  const cases = [
    [HEAD, "live  \u00b7  blk 1,300", true],
    [Object.assign({}, HEAD, { ok: false, stale: true }), "stale  \u00b7  blk 1,300", false],
    [{ ok: false, error: "rpc wait" }, "waiting", false],
    [{ ok: false, error: "node down" }, "node down", false],
    [{ ok: false, loading: true }, "RPC quiet", false],
    [new TypeError("down"), "RPC quiet", false]
  ];
  for (const [answer, line, lit] of cases) {
    const p = await openScan("#/gas", (path) => (path === "head" ? answer : undefined));
    await p.run(100);
    assert.ok(p.$("#live").textContent.startsWith(line), line + " <- " + p.$("#live").textContent);
    assert.equal(p.$("#livepip").classList.contains("live"), lit, line);
    p.close();
  }
  // Every 4000 ms, and not while the Overview polls by itself.
  const p = await openScan("#/txs");
  await p.run(50);
  const before = p.apiOf("head").length;
  await p.run(8000, 100);
  assert.equal(p.apiOf("head").length - before, 2);
  p.close();
});

test("scan shell: error texts of failed and not-ok answers", async () => {
  const cases = [
    ["#/token/" + TOK, "token/", { ok: false, error: "index offline" }, WARM],
    ["#/token/" + TOK, "token/", new TypeError("down"), WARM],
    ["#/addr/" + A1, "addr/", { ok: false, error: "transport" }, "RPC quiet. Retry."],
    ["#/addr/" + A1, "addr/", new TypeError("down"), "RPC quiet. Retry."],
    ["#/addr/" + A1, "addr/", { ok: false, error: "Blockscout 502" }, WARM],
    ["#/addr/" + A1, "addr/", { ok: false, error: "GET https://idx.example/api failed" }, WARM],
    ["#/addr/" + A1, "addr/", { ok: false, error: "bad address" }, "bad address"],
    ["#/tx/" + HASH, "tx/", "<html>oops</html>", "bad json  \u00b7  0xabababab\u2026abababab"],
    ["#/tx/" + HASH, "tx/", "", "empty  \u00b7  0xabababab\u2026abababab"],
    ["#/tx/" + HASH, "tx/", new TypeError("down"), "RPC quiet. Retry."],
    ["#/tx/" + HASH.slice(0, 65), "tx/", undefined, "bad tx hash"],
    ["#/block/9", "block/", new TypeError("down"), "RPC quiet. Retry stays in ombrix."],
    ["#/block/9", "block/", { ok: false, error: "decode" }, "RPC quiet. Retry."],
    ["#/gas", "gas", { ok: false, error: "rpc wait: no node" }, "RPC quiet. Retry stays in ombrix."],
    ["#/search/zzz", "search/", { ok: false }, "not found"],
    ["#/txs", "txs", new TypeError("down"), WARM],
    ["", "head", { ok: false, error: "rpc wait" }, "RPC quiet. Retry stays in ombrix."]
  ];
  for (const [hash, prefix, answer, text] of cases) {
    const p = await openScan(hash, (path) => (path.startsWith(prefix) ? answer : undefined));
    await p.run(500);
    const shown = p.$("#view .errp p") || p.$("#view .note");
    assert.ok(shown, hash + " shows a text");
    assert.equal(shown.textContent, text, hash + " " + JSON.stringify(String(answer)));
    if (p.$("#view .errp")) assert.equal(p.$("#view .errp button").textContent, "Retry");
    if (text === "bad tx hash") assert.deepEqual(p.apiOf("tx"), [], "no request for a bad hash");
    p.close();
  }
});

test("scan shell: the error panel's Retry routes the current hash again", async () => {
  let fail = true;
  const p = await openScan("#/addr/" + A1, (path) => (path.startsWith("addr/") && fail ? new TypeError("down") : undefined));
  await p.run(50);
  assert.equal(p.$("#view .errp p").textContent, "RPC quiet. Retry.");
  fail = false;
  p.click("#view .errp button");
  await p.run(50);
  assert.equal(p.apiOf("addr").length, 2);
  assert.equal(p.$("#view .errp"), null);
  p.close();
});

test("scan shell: .hood search resolves through the name service without the at-sign, in the case typed", async () => {
  const cases = [
    [{ ok: true, lookup: { addr: A1 } }, `addr/${A1}`, null],
    [{ ok: true, record: { owner: A1 } }, `addr/${A1}`, null],
    [{ ok: true, lookup: {} }, null, "unknown QNS name"],
    [new TypeError("down"), null, "QNS quiet. Retry."]
  ];
  for (const [answer, path, text] of cases) {
    const p = await openScan("", (pth, url) => (url.startsWith("/qoxmail/api/qns/resolve/") ? answer
      : pth && pth.startsWith("search/") ? { ok: true, kind: "addr", id: A1, chain_id: 4663 } : undefined));
    await p.run(50);
    p.$("#q").value = "@Alice.HOOD";
    p.$("#go").dispatchEvent(new p.window.Event("submit", { bubbles: true, cancelable: true }));
    await p.run(50);
    assert.ok(p.calls.includes("/qoxmail/api/qns/resolve/Alice.HOOD"));
    // The name's address is looked for on both chains; the name itself never reaches the explorer.
    assert.deepEqual(p.apiOf("search"), path ? ["search/" + A1] : [], "no explorer search for a .hood name");
    if (path) assert.equal(p.apiOf("addr").at(-1), path);
    else assert.equal(p.$("#view .errp p").textContent, text);
    p.close();
  }
});

test("scan shell: the reverse name map names address chips; only the API and the name service are asked, and no storage is needed", async () => {
  const p = await openScan("#/txs", (path, url) => (url === "/qoxmail/api/hood"
    ? { ok: true, qns: { reverse: { [A1.toUpperCase().replace("0X", "0x")]: "alice.hood" } }, hood: { primary: "me.hood" }, me: { address: TOK } }
    : undefined), { storageThrows: true });
  await p.run(50);
  p.window.location.hash = "#/txs?cursor=x";
  await p.run(50);
  const tags = p.$$("#view .tag").map((t) => t.textContent);
  assert.ok(tags.includes("alice.hood"), tags.join(","));
  for (const u of p.calls) assert.ok(u.startsWith("/scan/api/") || u.startsWith("/qoxmail/api/hood") || u.startsWith("/qoxmail/api/qns/resolve/"), u);
  assert.deepEqual(p.errors, [], "works without browser storage");
  p.close();
});

test("scan shell: keyboard keys", async () => {
  const p = await openScan("#/blocks");
  await p.run(50);
  const body = p.document.body;
  p.key("/", {}, body);
  assert.equal(p.document.activeElement, p.$("#q"));
  p.key("m", {}, p.$("#q"));
  assert.equal(p.apiOf("blocks").length, 1, "m while typing does nothing");
  p.$("#q").blur();
  p.key("?", {}, body);
  assert.equal(p.$("#toast").textContent, "/ search   m more   [ prev   esc overview");
  await p.run(1200);
  assert.equal(p.$("#toast").textContent, "");
  p.key("m", {}, body);
  await p.run(50);
  assert.equal(p.apiOf("blocks").length, 2, "m presses More");
  p.key("[", {}, body);
  await p.run(50);
  assert.equal(p.apiOf("blocks").at(-1), "blocks", "[ presses Prev");
  p.key("Escape", {}, body);
  await p.run(50);
  assert.equal(p.window.location.hash, "#/");
  // Left and Right in the tab strip move along the tabs, wrapping, and open them.
  const head = p.$("#tabs button[data-tab=head]");
  head.focus();
  p.key("ArrowLeft", {}, head);
  await p.run(50);
  assert.equal(p.document.activeElement.dataset.tab, "liq");
  assert.equal(p.window.location.hash, "#/liq");
  p.close();
});

test("scan shell: the tokens list orders USDG first and formats prices and dollars", async () => {
  const rows = [
    { address: TOK, symbol: "A", price_usd: 1234.5, tvl_usd: 2.5e9, holders: 12 },
    { address: "0x" + "5".repeat(40), symbol: "B", price_usd: 0.5, tvl_usd: 1.5e6, holders: "7" },
    { address: "0x" + "6".repeat(40), symbol: "C", price_usd: 0.000012345, tvl_usd: 999.4, holders: [] },
    { address: "0x" + "7".repeat(40), symbol: "D", price_usd: 0, tvl_usd: 12345, holders: 5, degree: 5, source: "rhc-liq" },
    Object.assign({}, LISTS.tokens.tokens[1])
  ];
  const p = await openScan("#/tokens", (path) => (path === "tokens" ? { ok: true, tokens: rows, source: "index" } : undefined));
  await p.run(50);
  const cells = p.$$("#view tbody tr").map((tr) => Array.from(tr.cells).map((c) => c.textContent));
  assert.deepEqual(p.$$("#view th").map((t) => t.textContent), ["Token", "Price", "TVL", "Holders"]);
  assert.deepEqual(cells.map((c) => c.slice(1)), [
    ["$1.00", "$2.00M", "900"], ["$1.2K", "$2.50B", "12"], ["$0.5000", "$1.50M", "7"], ["$0.0000123", "$999", "\u2014"], ["\u2014", "$12.3K", "\u2014"]
  ]);
  assert.ok(cells[0][0].startsWith("USDGunit"));
  p.close();
});
