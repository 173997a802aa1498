// Statuses whose texts carry markup: every desk shows them as text, and no element is made from them.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openPage, settle, watchSheets, WEB } from "../web/harness.mjs";
import { readyStatus, liveStatus, houseLive, push, econErr } from "./fixtures.mjs";

const EVIL = '<img src=x onerror="window.__pwned=1">';

// Every string of a status replaced by the markup text, the booleans kept.
function poison(v) {
  if (typeof v === "string") return EVIL;
  if (Array.isArray(v)) return v.map(poison);
  if (v && typeof v === "object") return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, poison(x)]));
  return v;
}

test("hostile texts render as text on every desk", async () => {
  const cases = [
    ["setup card", "qusd.html", poison(readyStatus({ need_eth: false })), [["#setup-text", EVIL], ["#contract-list", ""]]],
    ["live desks", "qusd.html", poison(liveStatus({}, {}, { live: false })), [["#err-chip", "Corvex snap: " + EVIL], ["#h-state", EVIL], ["#h-stocks", null], ["#contract-list", ""]]],
    ["vault error", "qusd.html", liveStatus({}, { error: EVIL }), [["#err-chip", "Corvex snap: " + EVIL], ["#cv-snap", EVIL]]],
    ["vault setup", "qusd.html", liveStatus({}, { live: false, need_market: false, status: EVIL }), [["#cv-setup-text", EVIL]]],
    ["house live", "qusd.html", liveStatus({}, {}, houseLive({ token_id: EVIL, band: EVIL, stocks: [{ symbol: EVIL, bal: EVIL }] })),
     [["#h-state", "NFT #" + EVIL + " · " + EVIL], ["#h-stocks", EVIL + " " + EVIL], ["#h-c3", "#" + EVIL]]],
    ["bonds book", "bonds.html", poison(liveStatus()), [["#strip", "No bond market · No remittance sink · No savings router"]]]
  ];
  for (const [name, page, status, reads] of cases) {
    const p = await openPage(page, { html: fs.readFileSync(path.join(WEB, page), "utf8") });
    watchSheets(p);
    push(p, status);
    p.clock.tick(9000);
    await settle();
    for (const [sel, want] of reads) {
      if (want !== null) assert.equal(p.$(sel).textContent, want, name + " " + sel);
    }
    assert.equal(p.$$("img").length, 0, name);
    assert.equal(p.window.__pwned, undefined, name);
    p.close();
  }
});

test("a hostile worker error is shown as text under its desk", async () => {
  for (const which of ["deploy", "loop", "house", "mint", EVIL]) {
    const p = await openPage("qusd.html");
    watchSheets(p);
    push(p, liveStatus());
    econErr(p, which, EVIL);
    assert.equal(p.$$("img").length, 0, which);
    assert.ok([...p.$$(".msg")].some((m) => m.textContent === EVIL), which);
    p.close();
  }
});
