// The home page, the dApps launcher and the fallback pane sheet.
import test from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./harness.mjs";

function floorStub(calls) {
  return (w) => {
    // Kept in place when floor.js publishes its own functions.
    const keep = (name, fn) => Object.defineProperty(w, name, { configurable: true, get: () => fn, set() {} });
    keep("paintFloor", (grid, listings) => calls.push(["paint", grid.id, listings === undefined ? "missing" : JSON.parse(JSON.stringify(listings))]));
    keep("openFloorSell", () => calls.push(["sell"]));
  };
}

test("home: asks for the desk and the floor at load, focuses the search field, paints an empty floor", async () => {
  const calls = [];
  const p = await openPage("home.html?v=wordmark", { before: floorStub(calls) });
  assert.equal(p.document.title, "OMBRIX");
  assert.deepEqual(p.take(), [{ cmd: "desk" }, { cmd: "outbid" }]);
  assert.equal(p.document.activeElement, p.$("#q"));
  assert.equal(p.$("#q").placeholder, "A site, alice.hood, 0x, or wallet");
  assert.equal(p.$(".tagline").textContent, "Browse the chain.");
  assert.deepEqual(calls, [["paint", "floor", []]]);
  p.click("#sell");
  assert.deepEqual(calls.pop(), ["sell"]);

  p.window.__setOutbid({ listings: [{ rank: 1, title: "x" }] });
  p.window.__setOutbid({});
  p.window.__setOutbid(undefined);
  p.window.__setOutbid("bad");
  assert.deepEqual(calls.slice(1), [["paint", "floor", [{ rank: 1, title: "x" }]], ["paint", "floor", "missing"]]);
});

test("home: without the floor script the page still works and List yours opens the board", async () => {
  const p = await openPage("home.html?v=wordmark");
  p.take();
  p.window.__setOutbid({ listings: [] });
  p.click("#sell");
  assert.deepEqual(p.take(), [{ cmd: "go", url: "ombrix://dedevorar" }]);
  assert.deepEqual(p.errors, []);
});

test("home: tiles open their panes in order, the search goes through go", async () => {
  const p = await openPage("home.html?v=wordmark");
  p.take();
  const tiles = p.$$(".tile");
  assert.deepEqual(tiles.map((t) => t.textContent.trim()),
    ["Wallet", "Swap", "Stake", "Bridge", "$QUSD", "dedevorar", "QNS", "Devi Durazide", "Scan", "Didavod", "dApps"]);
  tiles.forEach((t) => p.click(t));
  const panes = ["wallet", "swap", "stake", "bridge", "qusd", "dedevorar", "qns", null, "scan", "didavod", "dapps"];
  assert.deepEqual(p.take(), panes.map((id) => id ? { cmd: "pane", id } : { cmd: "go", url: p.window.ombrix.sites.partner }));
  p.$("#q").value = "@demo.hood";
  p.$("#search").dispatchEvent(new p.window.Event("submit", { cancelable: true, bubbles: true }));
  assert.deepEqual(p.take(), [{ cmd: "go", url: "ombrix://scan?q=demo.hood" }]);
});

test("home: the chain indicator lights only for a live status with a block", async () => {
  const p = await openPage("home.html?v=wordmark");
  const chain = p.$("#chain");
  const text = () => chain.querySelector(".label").textContent;
  assert.equal(text(), "rpc\u2026");
  assert.ok(chain.classList.contains("dim"));
  p.window.__setChain(undefined);
  assert.equal(text(), "rpc\u2026", "a missing argument changes nothing");
  const cases = [
    [{ ok: true, block: 812 }, "Live", false],
    [{ ok: true, block: 0 }, "Waiting", true],
    [{ ok: false, block: 812 }, "Waiting", true],
    [{ ok: "true", block: 812 }, "Waiting", true],
    [{ ok: true }, "Waiting", true]
  ];
  for (const [snap, label, dim] of cases) {
    p.window.__setChain(snap);
    assert.equal(text(), label, JSON.stringify(snap));
    assert.equal(chain.classList.contains("dim"), dim);
  }
});

test("dApps: each tile opens its address through go", async () => {
  const p = await openPage("dapps.html");
  const s = p.window.ombrix.sites;
  assert.equal(p.$("h1").textContent, "dApps");
  assert.equal(p.$(".lede").textContent, "Opens in this window.");
  p.$$(".app").forEach((b) => p.click(b));
  assert.deepEqual(p.take().map((m) => m.url), [
    s.searchHome, "ombrix://defi", "ombrix://swap", "ombrix://bridge", "ombrix://scan", "ombrix://qusd",
    "ombrix://dedevorar", "ombrix://qns", s.partner, "ombrix://quzflix", "ombrix://zezivudiz", "ombrix://didavod",
    s.chainDev, "ombrix://floor"
  ]);
});

test("pane: a sheet for each named id, the wallet sheet for any other", async () => {
  const titles = [["wallet", "Wallet"], ["pay", "Pay"], ["card", "Card"], ["qoxmail", "qoxmail"], ["qxmail", "qoxmail"],
    ["id", "Identity"], ["didavod", "Didavod"], ["Wallet", "Wallet"], ["<b>x</b>", "Wallet"], ["", "Wallet"]];
  for (const [id, title] of titles) {
    const p = await openPage("pane.html?id=" + encodeURIComponent(id));
    assert.equal(p.$("#title").textContent, title, id);
    assert.ok(p.$("#line").textContent.length > 10);
    p.close();
  }
});
