// The finance navigation (finance addresses, the back stack, the bar and in-place desk switching),
// the overview's flow panel and the savings and bonds page.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openPage, settle, WEB } from "../web/harness.mjs";
import { liveStatus, push } from "./fixtures.mjs";

const STACK = "ombrix.financeStack";
const file = (f) => fs.readFileSync(path.join(WEB, f), "utf8");

async function at(address, { stack, html } = {}) {
  const name = address.replace(/[?#].*$/, "");
  return openPage(address, {
    html: html ?? file(name),
    before(w) { if (stack !== undefined) w.sessionStorage.setItem(STACK, typeof stack === "string" ? stack : JSON.stringify(stack)); }
  });
}
const gone = (p) => p.take().filter((m) => m.cmd === "go").map((m) => m.url);
const stackOf = (p) => JSON.parse(p.window.sessionStorage.getItem(STACK) || "[]");
const navLink = (p, label) => p.$$(".fnav button").find((b) => b.textContent === label);

test("finance: which addresses count as finance addresses, and where a stored page returns to", async () => {
  const p = await at("defi.html");
  const F = p.window.OmbrixFinance;
  const addresses = [
    ["ombrix://corvex", true], ["OMBRIX://CORVEX", true], ["ombrix://House#x", true], ["ombrix://scan?q=1", false],
    ["ombrix://stake?tab=1", true], ["ombrix://portfolio", true], ["ombrix://corvexx", false], ["ombrix://swap/x", false],
    ["https://defi", false], [" ombrix://defi", false], ["ombrix://", false]
  ];
  for (const [a, want] of addresses) assert.equal(F.isFinanceAddress(a), want, a);
  const paths = [
    ["/qusd.html#house", "ombrix://house"], ["/qusd.html?tab=corvex", "ombrix://corvex"], ["/QUSD.html#Dizov", "ombrix://corvex"],
    ["/stake.html#loop", "ombrix://corvex"], ["/qusd.html", "ombrix://brisa"], ["/qusd.html#brisa", "ombrix://brisa"],
    ["/defi.html", "ombrix://defi"], ["/Bonds.html?x=1", "ombrix://bonds"], ["/swap.html", "ombrix://swap"], ["/", "ombrix://defi"],
    ["/wallet", "ombrix://defi"]
  ];
  for (const [s, want] of paths) assert.equal(F.mapPath(s), want, s);
  p.close();
});

test("finance: Back on the swap page after qusd.html#house returns to ombrix://house", async () => {
  const q = await at("qusd.html#house");
  q.take();
  q.click(navLink(q, "Swap"));
  assert.deepEqual(gone(q), ["ombrix://swap"]);
  const stack = stackOf(q);
  assert.deepEqual(stack, ["/qusd.html#house"]);
  q.close();

  const s = await at("swap.html", { stack });
  assert.equal(s.$$(".fnav-back").length, 1);
  s.click(".fnav-back");
  assert.deepEqual(gone(s), ["ombrix://house"]);
  assert.deepEqual(stackOf(s), []);
  s.close();
});

test("finance: Back pops past entries of the current page, and falls back to the overview", async () => {
  const cases = [
    ["entries of this page are skipped", ["/bonds.html", "/swap.html?a=1", "/swap.html"], "ombrix://bonds"],
    ["empty stack", [], "ombrix://defi"],
    ["unreadable stack", "{not json", "ombrix://defi"],
    ["only this page", ["/swap.html"], "ombrix://defi"]
  ];
  for (const [name, stack, want] of cases) {
    const p = await at("swap.html", { stack });
    p.click(".fnav-back");
    assert.deepEqual(gone(p), [want], name);
    p.close();
  }
});

test("finance: the stack holds the last 24 pages and never the same page twice on top", async () => {
  const long = Array.from({ length: 30 }, (_, i) => "/p" + i + ".html");
  const p = await at("defi.html", { stack: long });
  p.click('[data-go="ombrix://bonds"]');
  p.click('[data-go="ombrix://bonds"]');
  const stack = stackOf(p);
  assert.equal(stack.length, 24);
  assert.equal(stack[23], "/defi.html");
  assert.equal(stack[22], "/p29.html");
  // Anything else than a finance address goes without the stack.
  p.click('[data-go="ombrix://zezivudiz"]');
  assert.deepEqual(gone(p), ["ombrix://bonds", "ombrix://bonds", "ombrix://zezivudiz"]);
  assert.equal(stackOf(p).length, 24);
  p.close();
});

test("finance: the bar marks the current desk; Back shows only on the swap and bridge pages", async () => {
  const cases = [
    ["defi.html", "Overview", false], ["bonds.html", "Save & bond", false], ["qusd.html", "Brisa", false],
    ["qusd.html#corvex", "Corvex", false], ["qusd.html?tab=dizov", "Corvex", false], ["qusd.html?tab=house", "House", false],
    ["swap.html", "Swap", true], ["bridge.html", "Bridge", true]
  ];
  for (const [address, current, back] of cases) {
    const p = await at(address);
    const marked = p.$$(".fnav-link[aria-current]").map((b) => b.textContent);
    assert.deepEqual(marked, [current], address);
    assert.equal(p.$$(".fnav-back").length, back ? 1 : 0, address);
    assert.deepEqual(p.$$(".fnav button").map((b) => b.getAttribute("data-go")).filter(Boolean),
      ["ombrix://defi", "ombrix://defi", "ombrix://brisa", "ombrix://corvex", "ombrix://bonds", "ombrix://house", "ombrix://swap",
       "ombrix://bridge", "ombrix://wallet"], address);
    p.close();
  }
});

test("finance: on the economy page the desk links switch the desk in place", async () => {
  const p = await at("qusd.html");
  push(p, liveStatus());
  p.take();
  const openDesk = () => p.$$("[data-desk-panel]").filter((e) => !e.hidden).map((e) => e.getAttribute("data-desk-panel"));
  const cases = [["Corvex", "credit", "#corvex"], ["House", "house", "#house"], ["Brisa", "brisa", "#brisa"]];
  for (const [label, desk, hash] of cases) {
    p.click(navLink(p, label));
    assert.deepEqual(openDesk(), [desk], label);
    assert.equal(p.window.location.hash, hash, label);
    assert.deepEqual(p.$$(".fnav-link[aria-current]").map((b) => b.textContent), [label], label);
    assert.equal(p.$('[data-desk-tab][aria-selected="true"]').getAttribute("data-desk-tab"), desk, label);
  }
  assert.deepEqual(gone(p), []);
  assert.deepEqual(stackOf(p), []);

  // The tabs move with the arrow keys, cyclically, and Home and End go to the ends.
  const keys = [["brisa", "ArrowRight", "credit"], ["brisa", "ArrowLeft", "house"], ["house", "ArrowRight", "brisa"],
                ["credit", "Home", "brisa"], ["brisa", "End", "house"]];
  for (const [from, key, to] of keys) {
    p.click(`[data-desk-tab="${from}"]`);
    p.key(key, {}, p.$(`[data-desk-tab="${from}"]`));
    assert.deepEqual(openDesk(), [to], from + " " + key);
  }
  // The Brisa mode buttons bring the Brisa desk back.
  p.click('[data-desk-tab="house"]');
  p.click("#b-redeem");
  assert.deepEqual(openDesk(), ["brisa"]);
  p.close();
});

test("finance: the overview's five flows fill the panel and point its button at their desk", async () => {
  const p = await at("defi.html");
  const field = (k) => p.$(`[data-flow-panel] [data-flow-field="${k}"]`).textContent;
  assert.equal(field("num"), "01 / 05");
  const targets = [];
  for (let i = 0; i < 5; i++) {
    p.click(`[data-flow="${i}"]`);
    assert.equal(field("num"), "0" + (i + 1) + " / 05");
    for (const k of ["label", "title", "desc", "inName", "engine", "outName", "termName", "termValue"]) assert.notEqual(field(k), "", k);
    targets.push(p.$("[data-flow-go]").getAttribute("data-go"));
  }
  assert.deepEqual(targets, ["ombrix://brisa", "ombrix://corvex", "ombrix://corvex", "ombrix://bonds", "ombrix://house"]);
  p.take();
  p.click("[data-flow-go]");
  assert.deepEqual(gone(p), ["ombrix://house"]);
  p.close();
});

test("finance: the 13 icons are distinct drawings; unknown names draw the exchange icon", async () => {
  const p = await at("defi.html", {
    html: "<!doctype html><body>" + ["exchange", "save", "borrow", "clock", "trade", "layers", "bridge", "nodes", "chart", "wallet", "arrow",
      "lock", "back", "nope"].map((n) => `<i data-icon="${n}"></i>`).join("") + '<script src="/defi-flow.js"></script></body>'
  });
  const d = p.$$("[data-icon]").map((e) => e.querySelector("svg path").getAttribute("d"));
  assert.equal(new Set(d.slice(0, 13)).size, 13);
  assert.equal(d[13], d[0]);
  p.close();
});

const ADDR = (c) => "0x" + c.repeat(40);
test("bonds: the capital strip reads the book and says in words what is missing", async () => {
  const OFF = " This device cannot deploy them; what needs them stays off until they are live.";
  const FIRST = " Open the $QUSD desk first: the market comes before them.";
  const NONE = "Not deployed on this network yet: the bond market, the remittance sink, the savings router." + OFF;
  const cases = [
    [{}, "No bond market · No remittance sink · No savings router", NONE + FIRST],
    [{ market: ADDR("a") }, "No bond market · No remittance sink · No savings router", NONE],
    [{ bonds: ADDR("b"), sink: ADDR("c"), savings: ADDR("d"), savings_enabled: true, squsd_cd: ADDR("e") },
     "Bond market live · Remittance sink live · Savings live · $QUSD CDs live", ""],
    [{ market: ADDR("a"), savings: ADDR("d"), savings_enabled: false }, "No bond market · No remittance sink · Savings switched off",
     "Not deployed on this network yet: the bond market, the remittance sink." + OFF],
    [{ bonds: "0x12", savings: "not an address", squsd_cd: "", market: ADDR("a") }, "No bond market · No remittance sink · No savings router", NONE]
  ];
  for (const [book, want, why] of cases) {
    const p = await at("bonds.html");
    assert.deepEqual(p.take(), [{ cmd: "econ" }]);
    assert.equal(p.$("#strip-why").textContent, "Reading the contracts of this network…");
    push(p, { book });
    assert.equal(p.$("#strip").textContent, want);
    assert.equal(p.$("#strip-why").textContent, why);
    assert.equal(p.$("#strip-why").hidden, why === "");
    // A status without a book keeps the last one.
    push(p, { live: true });
    assert.equal(p.$("#strip").textContent, want);
    p.close();
  }
});

test("bonds: a form whose contract is missing is off, with the reason beside its button", async () => {
  const full = { bonds: ADDR("b"), squsd_cd: ADDR("e"), savings: ADDR("d"), savings_enabled: true };
  const WAIT = "Waiting for the contracts of this network.";
  const cases = [
    // name, book (undefined: none yet), Open Bond reason, Open CD reason
    ["before the status", undefined, WAIT, WAIT],
    ["nothing deployed", {}, "Open Bond is off: no bond market is deployed on this network yet.",
     "Open CD is off: no $QUSD CD contract is deployed on this network yet."],
    ["savings off", { bonds: ADDR("b"), squsd_cd: ADDR("e"), savings: ADDR("d"), savings_enabled: false }, "",
     "Open CD is off: savings deposits are switched off on chain."],
    ["all live", full, "", ""]
  ];
  for (const [name, book, bondWhy, cdWhy] of cases) {
    const p = await at("bonds.html");
    if (book) push(p, { book });
    p.take();
    for (const [form, why] of [["bond", bondWhy], ["cd", cdWhy]]) {
      assert.equal(p.$(`#${form}-go`).disabled, why !== "", `${name}: ${form}`);
      assert.equal(p.$(`#${form}-why`).textContent, why, `${name}: ${form}`);
      assert.equal(p.$(`#${form}-why`).hidden, why === "", `${name}: ${form}`);
      p.$(`#${form}-amt`).value = "2";
      p.click(`#${form}-go`);
    }
    assert.equal(p.take().length, bondWhy || cdWhy ? (bondWhy ? 0 : 1) + (cdWhy ? 0 : 1) : 2, name);
    p.close();
  }
});

test("bonds: Open Bond and Open CD check their input and the book; only a complete form sends", async () => {
  const full = { bonds: ADDR("b"), squsd_cd: ADDR("e"), savings: ADDR("d"), savings_enabled: true };
  const cases = [
    ["bond without amount", full, "bond", "", "Enter a positive amount, then Open Bond again.", null],
    ["bond negative", full, "bond", "-1", "Enter a positive amount, then Open Bond again.", null],
    ["bond", full, "bond", " 2 ", "Market 0xbbbbbbbb… — confirm in wallet when bond IPC ships; terms still load from chain.",
     { cmd: "econ-bond", asset: "TSLA", amt: "2", market: ADDR("b") }],
    ["cd without amount", full, "cd", "abc", "Enter a positive $QUSD amount, then Open CD again.", null],
    ["cd", full, "cd", "5", "CD 0xeeeeeeee… — confirm in wallet when CD IPC ships.", { cmd: "econ-cd-open", amt: "5", cd: ADDR("e") }]
  ];
  for (const [name, book, form, amt, message, sent] of cases) {
    const p = await at("bonds.html");
    push(p, { book });
    p.click('[data-asset="TSLA"]');
    p.take();
    assert.equal(p.$(`#${form}-msg`).hidden, true, name);
    p.$(`#${form}-amt`).value = amt;
    p.click(`#${form}-go`);
    assert.equal(p.$(`#${form}-msg`).textContent, message, name);
    assert.equal(p.$(`#${form}-msg`).hidden, false, name);
    assert.deepEqual(p.take(), sent ? [sent] : [], name);
    p.close();
  }
});

test("bonds: the asset tabs show the oracle label, move with the arrow keys and clear the bond message", async () => {
  const p = await at("bonds.html");
  push(p, { book: { bonds: ADDR("b") } });
  assert.deepEqual(p.$$("[data-asset]").map((b) => b.textContent), ["ETH", "USDG", "AMZN", "TSLA", "AMD", "NFLX", "PLTR"]);
  assert.equal(p.$("#asset-oracle").textContent, " Oracle: ETH/USD.");
  assert.equal(p.$("#asset-discount").textContent, "—");
  p.click("#bond-go");
  assert.equal(p.$("#bond-msg").hidden, false);
  p.key("ArrowRight", {}, p.$('[data-asset="ETH"]'));
  assert.equal(p.$("#asset-oracle").textContent, " Oracle: USDG.");
  assert.equal(p.$("#bond-msg").hidden, true);
  p.key("ArrowLeft", {}, p.$('[data-asset="ETH"]'));
  assert.equal(p.$('[data-asset][aria-selected="true"]').textContent, "PLTR");
  p.close();
});
