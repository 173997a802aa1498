// Outside text on the Scan page stays text: every text member of every recorded answer (token
// names and symbols, labels, .hood names, contract source and ABI, decoded values, log topics and
// data, revert and error texts, map labels and tooltips) is replaced by a hostile text, and each
// view must show it literally without creating an element, a handler or a link from it.
import test from "node:test";
import assert from "node:assert/strict";
import { openScan, recorded, HASH, A1, CON, TOK } from "./fixtures.mjs";

const HOSTILE = [
  "<img src=x onerror=window.__hit=1>",
  "<svg onload=window.__hit=2><circle r=9 /></svg>",
  "</script><script>window.__hit=3</script>",
  "javascript:window.__hit=4",
  "\"><a href=\"javascript:window.__hit=5\" onclick=window.__hit=6>x</a>",
  "<style>*{display:none}</style><iframe src=\"javascript:window.__hit=7\">"
];
// The hostile text for one original text: equal texts stay equal (so graph edges still meet their nodes).
const spoil = (s) => HOSTILE[[...s].reduce((a, c) => a + c.charCodeAt(0), 0) % HOSTILE.length] + "|" + s;
function hostile(v) {
  if (typeof v === "string") return spoil(v);
  if (Array.isArray(v)) return v.map(hostile);
  if (v && typeof v === "object") return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, hostile(x)]));
  return v;
}

const ALLOWED = new Set(["DIV", "SPAN", "BUTTON", "TABLE", "THEAD", "TBODY", "TR", "TH", "TD", "H2", "H3", "H4", "P", "PRE", "DL", "DT", "DD",
  "SECTION", "I", "B", "INPUT", "svg", "path", "circle", "line", "text", "title", "g"]);

// Checks the page: no element outside the page's own kinds, no handler attribute, no link or
// source attribute, the page's two scripts only, no hostile code ran.
function assertInert(p, where) {
  for (const e of p.$$("#view *, #suggest *, #toast *, #live *")) {
    assert.ok(ALLOWED.has(e.tagName), `${where}: element <${e.tagName}>`);
    for (const a of e.getAttributeNames()) {
      assert.ok(!/^on/i.test(a), `${where}: handler attribute ${a} on <${e.tagName}>`);
      assert.ok(!["href", "src", "xlink:href", "action", "formaction", "srcdoc"].includes(a.toLowerCase()), `${where}: ${a} on <${e.tagName}>`);
    }
  }
  assert.equal(p.$$("script").length, 2, where + ": the page's own scripts only");
  assert.equal(p.$$("style").length, 1, where + ": the page's own style only");
  assert.equal(p.window.__hit, undefined, where + ": hostile code ran");
}
const shownTexts = (p) => p.document.body.textContent + " " + p.$$("[title]").map((e) => e.getAttribute("title")).join(" ");

const CASES = [
  ["overview", ""],
  ["gas", "#/gas"],
  ["blocks", "#/blocks"],
  ["transactions", "#/txs"],
  ["tokens", "#/tokens"],
  ["block", "#/block/1250"],
  ["transaction", "#/tx/" + HASH],
  ["account", `#/addr/${A1}`],
  ["account tokens", `#/addr/${A1}?tab=tokens`],
  ["account transfers", `#/addr/${A1}?tab=xfers`],
  ["contract events", `#/addr/${CON}?tab=events`],
  ["contract source", `#/addr/${CON}?tab=contract`],
  ["token holders", `#/token/${TOK}?tab=holders`],
  ["token transfers", `#/token/${TOK}?tab=transfers`],
  ["liquidity", "#/liq"]
];

test("scan safety: hostile texts in every answer field render literally in every view", async () => {
  const reverse = { ok: true, qns: { reverse: { [A1]: HOSTILE[0] + ".hood", [CON]: HOSTILE[3] } } };
  for (const [name, hash] of CASES) {
    const p = await openScan(hash, (path, url) => {
      if (url === "/qoxmail/api/hood") return reverse;
      if (path === null) return undefined;
      const a = recorded(path);
      return a ? Object.assign(hostile(a), { ok: a.ok }) : undefined;
    });
    await p.run(100);
    assertInert(p, name);
    const texts = shownTexts(p);
    assert.ok(HOSTILE.some((h) => texts.includes(h)), name + ": hostile text shown literally");
    // Open every raw toggle and the UTF-8 view, hover nothing: still inert.
    for (const b of p.$$("#view button").filter((x) => /^(Raw topics|Raw data|UTF-8)$/.test(x.textContent))) p.click(b);
    assertInert(p, name + " (toggles open)");
    assert.deepEqual(p.errors, [], name);
    p.close();
  }
});

test("scan safety: the transaction view shows hostile logs, decoded values and the revert text literally", async () => {
  const p = await openScan("#/tx/" + HASH, (path) => (path && path.startsWith("tx/") ? Object.assign(hostile(recorded(path)), { ok: true, status: 0 }) : undefined));
  await p.run(100);
  const texts = shownTexts(p);
  for (const key of ["revert", "method", "headline", "fee"]) assert.ok(texts.includes(spoil(String(recorded("tx/x")[key] ?? ""))) || recorded("tx/x")[key] === null, key);
  p.click(p.$$("#view button").find((b) => b.textContent === "Raw topics"));
  for (const t of recorded("tx/x").logs[0].topics) assert.ok(p.$("#view .log pre").textContent.includes(spoil(t)), t);
  assert.ok(texts.includes(spoil(recorded("tx/x").decoded.params[1].value)), "decoded value");
  assertInert(p, "tx");
  p.close();
});

test("scan safety: hostile error texts, search queries, suggestion labels and map tooltips stay text", async () => {
  const evil = HOSTILE[0];
  const cases = [
    ["error panel", `#/addr/${A1}`, (path) => (path && path.startsWith("addr/") ? { ok: false, error: evil } : undefined), evil],
    ["liquidity error", "#/liq", (path) => (path === "liq" ? { ok: false, error: evil } : undefined), evil],
    ["search query", "?q=" + encodeURIComponent(HOSTILE[2]), (path) => (path && path.startsWith("search/") ? { ok: true, kind: "search", items: hostile([{ kind: "token", address: TOK, symbol: "S", name: "N" }]) } : undefined), HOSTILE[2]],
    ["live line", "#/gas", (path) => (path === "head" ? { ok: false, error: evil } : undefined), evil]
  ];
  for (const [name, hash, answer, text] of cases) {
    const p = await openScan(hash, answer);
    await p.run(100);
    assert.ok(shownTexts(p).includes(text), name);
    assertInert(p, name);
    p.close();
  }
  // A toast of a hostile error keeps the preview.
  const row = { hash: HASH, from: HOSTILE[3], to: HOSTILE[1], value: HOSTILE[4], method: HOSTILE[5] };
  const t = await openScan("#/txs", (path) => (path === "txs" ? { ok: true, source: "index", transactions: [row] } : path && path.startsWith("tx/") ? { ok: false, error: evil } : undefined));
  await t.run(50);
  t.click(t.$("#view tbody tr td:nth-child(6)"));
  await t.run(50);
  assert.equal(t.$("#toast").textContent, evil);
  assertInert(t, "preview and toast");
  t.close();
  // Suggestions.
  const s = await openScan("", (path) => (path && path.startsWith("suggest/") ? { ok: true, items: HOSTILE.map((h) => ({ kind: h, label: h })) } : undefined));
  await s.run(50);
  s.$("#q").value = "ab";
  s.$("#q").dispatchEvent(new s.window.Event("input", { bubbles: true }));
  await s.run(200);
  assert.deepEqual(s.$$("#suggest button").map((b) => b.textContent), HOSTILE.map((h) => h + "  \u00b7  " + h));
  assertInert(s, "suggestions");
  // A javascript: address typed into search goes to the explorer as a query, not as a link.
  s.$("#q").value = HOSTILE[3];
  s.$("#go").dispatchEvent(new s.window.Event("submit", { bubbles: true, cancelable: true }));
  await s.run(50);
  assert.equal(s.apiOf("search").at(-1), "search/" + encodeURIComponent(HOSTILE[3]));
  assertInert(s, "javascript: search");
  s.close();
});
