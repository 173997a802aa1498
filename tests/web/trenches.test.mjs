// The trenches page: one request for the desk answer, then chips, the tape and the traders drawn
// from it as text, links only to web addresses, and "Tape wait." when the request fails.
import test from "node:test";
import assert from "node:assert/strict";
import { openPage, settle } from "./harness.mjs";

async function openTrenches(reply) {
  const fetched = [];
  const p = await openPage("trenches.html", {
    fetch: (url) => { fetched.push(url); return reply(); }
  });
  await settle();
  await settle();
  return { p, fetched };
}
const answer = (body) => () => Promise.resolve({ ok: true, status: 200, json: () => Promise.resolve(body) });

const tapeRow = (i, extra = {}) => Object.assign({ side: i % 2 ? "sell" : "buy", symbol: "T" + i, usd: 1500 + i,
  handle: "h" + i, tx: "0x" + "ab".repeat(20), href: { tx: "https://scan.test/tx/0x" + i } }, extra);
const DESK = {
  ok: true,
  ingest: ["trenches", "dwexapi", "rhc-liq"],
  status: { wallets: 12, fills: 0, block: 987 },
  overview: { volume: 1234567, win_rate: 0.625 },
  tape: Array.from({ length: 30 }, (_, i) => tapeRow(i)),
  traders: Array.from({ length: 20 }, (_, i) => ({ handle: "t" + i, fills: i, volume: 12.5, net: -2000 }))
};

const chips = (p) => p.$$("#chips .chip").map((c) => [c.firstChild.textContent, c.querySelector("b").textContent]);
const rows = (p, id) => p.$$(`#${id} tbody tr`).map((tr) => Array.from(tr.cells).map((td) => td.textContent));

test("trenches: one GET of the desk answer, chips, 24 tape rows and 16 traders", async () => {
  const { p, fetched } = await openTrenches(answer(DESK));
  assert.deepEqual(fetched, ["/trenches/api"]);
  assert.equal(p.document.title, "Trenches");
  assert.equal(p.$("h1").textContent, "Our tape");
  assert.deepEqual(chips(p), [["wallets", "12"], ["fills", ""], ["block", "987"], ["24h vol", "$1.23M"], ["win", "63%"]]);
  const tape = rows(p, "tape");
  assert.equal(tape.length, 24);
  assert.deepEqual(tape[0], ["buy", "T0", "$1.5K", "h0", "0xabababab"]);
  assert.equal(p.$("#tape tbody tr:nth-child(1) td").className, "buy");
  assert.equal(p.$("#tape tbody tr:nth-child(2) td").className, "sell");
  assert.equal(p.$("#tape tbody tr a").getAttribute("href"), "https://scan.test/tx/0x0");
  const traders = rows(p, "traders");
  assert.equal(traders.length, 16);
  assert.deepEqual(traders[0], ["t0", "", "$12.50", "$-2.0K"]);
  assert.deepEqual(traders[3], ["t3", "3", "$12.50", "$-2.0K"]);
  assert.equal(p.$("#note").textContent,
    "trenches + dwexapi + rhc-liq \u00b7 GET /trenches/api \u00b7 /tape \u00b7 /closed \u00b7 /traders \u00b7 /tokens \u00b7 /flow \u00b7 /radar");
  assert.deepEqual(p.errors, []);
});

test("trenches: partner data stays text, and only web addresses become links", async () => {
  const evil = '"><script>window.__hit=1</script><img src=x onerror=window.__hit=2>';
  const desk = Object.assign({}, DESK, {
    tape: [
      tapeRow(0, { tx: evil, symbol: "<b>x</b>", href: { tx: "javascript:window.__hit=3" } }),
      tapeRow(1, { href: {} }),
      tapeRow(2, { href: { tx: "" } }),
      tapeRow(3, { href: { tx: "data:text/html,hi" } }),
      tapeRow(4, { side: "Sell" })
    ],
    traders: [{ handle: "<i>h</i>", fills: "<u>", volume: "12", net: null }]
  });
  const { p } = await openTrenches(answer(desk));
  const tape = rows(p, "tape");
  assert.deepEqual(tape.map((r) => r[4]), ["\u2014", "\u2014", "\u2014", "\u2014", "0xabababab"]);
  assert.equal(tape[0][1], "<b>x</b>");
  assert.equal(p.$$("#tape a").length, 1);
  assert.equal(p.$$("script").length, 2);  // ipc.js and trenches.js
  assert.equal(p.$$("img, b:not(.chip b), i, u").length, 0);
  assert.equal(p.$("#tape tbody tr:nth-child(5) td").className, "buy");
  assert.deepEqual(rows(p, "traders"), [["<i>h</i>", "<u>", "\u2014", "\u2014"]]);
  assert.equal(p.window.__hit, undefined);
});

test("trenches: an empty answer draws headers only and dashes for the volume and win", async () => {
  const { p } = await openTrenches(answer({ ingest: ["trenches"], overview: null }));
  assert.deepEqual(chips(p), [["wallets", ""], ["fills", ""], ["block", ""], ["24h vol", "\u2014"], ["win", "\u2014"]]);
  assert.equal(rows(p, "tape").length, 0);
  assert.equal(p.$$("#tape th").length, 5);
  assert.equal(p.$$("#traders th").length, 4);
  assert.match(p.$("#note").textContent, /^trenches \u00b7 GET/);
});

test("trenches: dollar texts", async () => {
  const volumes = [[1234567, "$1.23M"], [1500, "$1.5K"], [12.5, "$12.50"], [-2000, "$-2.0K"], [null, "\u2014"],
    [Infinity, "\u2014"], ["5", "\u2014"], [999.995, "$1000.00"]];
  for (const [v, text] of volumes) {
    const { p } = await openTrenches(answer({ overview: { volume: v, win_rate: 0.005 } }));
    assert.equal(chips(p)[3][1], text, String(v));
    assert.equal(chips(p)[4][1], "1%");
  }
});

test("trenches: a failed request or an answer that is not JSON leaves \"Tape wait.\"", async () => {
  for (const reply of [() => Promise.reject(new TypeError("no network")),
    () => Promise.resolve({ ok: true, status: 200, json: () => Promise.reject(new SyntaxError("bad")) })]) {
    const { p } = await openTrenches(reply);
    assert.equal(p.$("#note").textContent, "Tape wait.");
    assert.equal(rows(p, "tape").length, 0);
  }
});

// The partner site's address is written in by the local host (its own test); the file is the frame.
test("dwex: a page without content that refreshes at once", async () => {
  const p = await openPage("dwex.html");
  assert.equal(p.document.title, "Devi Durazide");
  assert.match(p.$('meta[http-equiv="refresh"]').getAttribute("content"), /^0; url=/);
  assert.equal(p.$$("body *:not(script)").length, 0);
  assert.equal(p.body?.textContent?.trim() ?? p.document.body.textContent.trim(), "");
});

test("trenches: a feed that cannot be reached is said in words, and a live answer says nothing", async () => {
  const cases = [
    [DESK, ""],
    [Object.assign({}, DESK, { dwex: { ok: false, source: "idle" } }), ""],
    [Object.assign({}, DESK, { ok: false }), "The trenches feed cannot be reached: the tape and traders are not live."],
    [Object.assign({}, DESK, { dwex: { ok: false, source: "dwexapi" } }), "The token feed cannot be reached."],
  ];
  for (const [desk, want] of cases) {
    const { p } = await openTrenches(answer(desk));
    assert.equal(p.$("#down").textContent, want);
    assert.equal(p.$("#down").hidden, want === "");
  }
});
