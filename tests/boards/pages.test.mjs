// The floor board pages in jsdom: the board page's price check, its commands and how it settles
// the signing sheet; the floor script's plates on the floor page and the home page.
import test from "node:test";
import assert from "node:assert/strict";
import { openPage, settle, watchSheets } from "../web/harness.mjs";

const ME = "0x8ba1f109551bD432803012645Ac136ddd64DBA72";
const OTHER = "0x1234567890AbcdEF1234567890aBcdef12345678";

function status(over = {}) {
  return Object.assign({
    live: true, need_deploy: false, need_market: false, need_eth: false, address: ME, board: OTHER,
    explorer: "https://scan.test/address/0xb0", tx: "", tx_url: "", chain_id: 46630, net: "testnet",
    eth: "1.000000", qusd: "1000.00", pot: "0.00", top: "0.00", min_bid: "10", min_outbid: "5",
    quote_first: "10.00", listings: [], mine: null, status: ""
  }, over);
}
// The economy worker's reading of a bid (the answer to the page's "econ-read").
const NET = "Robinhood Chain testnet (46630)";
const BOARD = "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359";
function readBid(p, amount) {
  p.window.__econReading({ reading: { op: "bid", amount, unit: "QUSD", base_units: "", contract: BOARD, network: NET, chain_id: 46630 } });
}
function row(rank, url, paid, over = {}) {
  return Object.assign({ rank, url, title: "T" + rank, paid: paid + ".00", paid_raw: "0", bidder: OTHER, mine: false,
                         first_at: rank, href: url }, over);
}

// The board page with its real signing sheet, answered through the sheet's controls as
// `p.confirm` says; p.sheets are the reviews shown, p.finished the outcomes.
async function board(opts = {}) {
  const p = await openPage("dedevorar.html");
  const rec = watchSheets(p);
  p.sheets = rec.begun;
  p.finished = rec.finished;
  Object.defineProperty(p, "confirm", { get: () => rec.answer, set: (v) => { rec.answer = v; } });
  p.push = (s) => p.window.__setOutbid(JSON.parse(JSON.stringify(s)));
  p.type = (sel, v) => {
    const e = p.$(sel);
    e.value = v;
    e.dispatchEvent(new p.window.Event("input", { bubbles: true }));
  };
  p.hint = () => p.$("#hint").textContent;
  p.btn = () => [p.$("#bidBtn").textContent, !p.$("#bidBtn").disabled];
  return p;
}

test("board page: the price check, line by line", async () => {
  const p = await board();
  assert.equal(p.hint(), "Open, then pay $QUSD.");
  assert.deepEqual(p.btn(), ["Bid", false]);
  const own = row(2, "https://mine.example", 60, { mine: true, bidder: ME });
  const cases = [
    // [status, link, amount, hint, [label, enabled], mint link]
    [status({ live: false }), "x.io", "50", "Open, then pay $QUSD.", ["Bid", false]],
    [status(), "", "50", "10 $QUSD takes #1.", ["Bid", false]],
    [status({ quote_first: "125.00", top: "120.00" }), "  ", "5", "125 $QUSD takes #1.", ["Bid", false]],
    [status({ listings: [row(1, "https://taken.example", 20)] }), "WWW.taken.example/", "50", "That's listed.", ["Bid", false]],
    [status(), "new.example", "0", "Whole $QUSD only.", ["Bid", false]],
    [status({ listings: [own] }), "https://mine.example", "0.5", "Whole $QUSD only.", ["Raise", false]],
    [status(), "new.example", "9", "First listing is 10 $QUSD.", ["Bid", false]],
    [status({ top: "100.00", listings: [row(1, "https://a.example", 100), own] }), "mine.example", "60", "You sit at 60. Raise at least 1.", ["Raise", false]],
    [status({ top: "100.00", listings: [row(1, "https://a.example", 100)] }), "new.example", "103", "#1 is 100. Taking it costs 105.", ["Bid", false]],
    [status({ top: "100.00", listings: [row(1, "https://a.example", 100)] }), "new.example", "105", "Pay 105 $QUSD · #1.", ["Bid", true]],
    [status({ qusd: "20.00" }), "new.example", "30", "Mint 30 $QUSD.", ["Bid", false], true],
    [status({ top: "100.00", listings: [row(1, "https://a.example", 100), own] }), "mine.example", "105", "Raise 45 $QUSD · #1.", ["Raise", true]],
    [status({ top: "50.00", listings: [row(1, "https://a.example", 50), row(2, "https://b.example", 40)] }), "c.example", "40", "Pay 40 $QUSD · #3.", ["Bid", true]],
    [status({ top: "80.00", listings: [row(1, "https://a.example", 80), own] }), "https://mine.example/", "61", "Raise 1 $QUSD · #2.", ["Raise", true]],
  ];
  for (const [s, link, amt, hint, btn, mint] of cases) {
    p.push(s);
    p.type("#url", link);
    p.type("#amt", amt);
    assert.equal(p.hint(), hint, link + " " + amt);
    assert.deepEqual(p.btn(), btn, link + " " + amt);
    assert.equal(!!p.$("#hint a"), !!mint, hint);
  }
  p.push(status({ qusd: "20.00" }));
  p.type("#url", "new.example");
  p.type("#amt", "30");
  p.take();
  p.click("#hint a");
  assert.deepEqual(p.take(), [{ cmd: "go", url: "ombrix://qusd" }]);
});

test("board page: a repaint shows the status and fills the form from the user's own row", async () => {
  const p = await board();
  assert.deepEqual(p.take(), [{ cmd: "dedevorar" }]);
  assert.equal(p.$$("#house .floor-card").length, 4);
  p.push(status());
  assert.equal(p.$("#lede").textContent, "Take #1.");
  assert.equal(p.$("#listings").hidden, true);
  assert.equal(p.$("#big").textContent, "10");
  assert.equal(p.$("#amt").value, "10");
  assert.equal(p.$("#openBox").hidden, true);

  const evil = row(1, "javascript:alert(1)", 90, { title: "<img src=x onerror=alert(1)>", href: "" });
  const mine = row(2, "@me", 30, { mine: true, bidder: ME, title: "", href: "https://x.com/me" });
  p.push(status({ top: "90.00", pot: "120.00", qusd: "55.90", quote_first: "95.00", listings: [evil, mine],
                  mine: { url: "@me", title: "Me", paid: "30.00" } }));
  assert.equal(p.$("#chipTop").textContent, "90");
  assert.equal(p.$("#chipPot").textContent, "120");
  assert.equal(p.$("#chipYou").textContent, "55");
  assert.equal(p.$("#lede").textContent, "<img src=x onerror=alert(1)>");
  assert.equal(p.$$("img[src=x]").length, 0);
  const rows = p.$$("#rows .rowbtn");
  assert.equal(rows.length, 2);
  assert.deepEqual(Array.from(rows[1].children).map((c) => c.textContent), ["#2", "@me", "@me", "30"]);
  assert.ok(rows[1].classList.contains("mine") && !rows[0].classList.contains("mine"));
  assert.equal(p.$("#url").value, "@me");
  assert.equal(p.$("#title").value, "Me");
  assert.deepEqual(p.btn()[0], "Raise");
  // A script link is never opened; a web address is.
  p.take();
  p.click(rows[0]);
  p.click("#lede");
  assert.deepEqual(p.take(), []);
  p.click(rows[1]);
  assert.deepEqual(p.take(), [{ cmd: "go", url: "https://x.com/me" }]);

  // A typed amount survives a repaint; a first row without a title shows its link.
  p.type("#amt", "77");
  p.push(status({ listings: [row(1, "https://a.example", 12, { title: "" })] }));
  assert.equal(p.$("#amt").value, "77");
  assert.equal(p.$("#lede").textContent, "https://a.example");
  // Not live: the open box with the status line, and Mint $QUSD when there is no market.
  p.push(status({ live: false, status: "Need gas." }));
  assert.equal(p.$("#openBox").hidden, false);
  assert.equal(p.$("#status").textContent, "Need gas.");
  assert.equal(p.$("#openBtn").textContent, "Open");
  p.push(status({ live: false, need_market: true, status: "Mint $QUSD first." }));
  assert.equal(p.$("#openBtn").textContent, "Mint $QUSD");
  p.take();
  p.click("#openBtn");
  assert.deepEqual(p.take(), [{ cmd: "go", url: "ombrix://qusd" }]);
  assert.equal(p.sheets.length, 0);
  assert.deepEqual(p.errors, []);
});

test("board page: a bid goes through the sheet and the answer settles it", async () => {
  const p = await board();
  p.push(status({ tx: "0xold" }));
  p.type("#url", "example.com");
  p.type("#title", "Ex");
  // The economy reads the amount first: a fraction is refused there and no sheet opens (the page
  // itself once cut 10.7 down to 10 and asked for that).
  p.type("#amt", "10.7");
  p.take();
  p.click("#bidBtn");
  await settle();
  assert.deepEqual(p.take(), [{ cmd: "econ-read", op: "bid", amt: "10.7" }]);
  assert.equal(p.sheets.length, 0);
  p.window.__econErr("read", "whole $QUSD only");
  await settle();
  assert.equal(p.sheets.length, 0);
  assert.equal(p.$("#bidErr").textContent, "whole $QUSD only");
  assert.deepEqual(p.take(), []);
  // A whole amount: the sheet shows the reading (amount, board contract, network) and the bid
  // carries the amount read.
  p.type("#amt", " 10 ");
  p.click("#bidBtn");
  assert.deepEqual(p.take(), [{ cmd: "econ-read", op: "bid", amt: "10" }]);
  readBid(p, "10");
  await settle();
  const sheet = p.sheets[0];
  assert.equal(sheet.title, "Bid");
  assert.equal(sheet.confirmLabel, "Sign and bid");
  assert.equal(sheet.kicker, "This device signs");
  assert.deepEqual(sheet.rows, [["Network", NET], ["From", ME], ["URL", "example.com"], ["Board", BOARD], ["Amount", "10 QUSD"]]);
  assert.deepEqual(p.take(), [{ cmd: "dedevorar-bid", url: "example.com", title: "Ex", amt: "10" }]);
  assert.deepEqual(p.btn(), ["…", false]);
  // A second click while busy sends nothing.
  p.click("#bidBtn");
  await settle();
  assert.equal(p.sheets.length, 1);
  // An answer with the old hash leaves the sheet waiting; the new hash finishes it.
  p.push(status({ tx: "0xold" }));
  assert.equal(p.finished.length, 0);
  p.push(status({ tx: "0xnew", tx_url: "https://scan.test/tx/0xnew", listings: [row(1, "https://example.com", 10, { mine: true })] }));
  await settle();
  assert.deepEqual(p.finished, [{ title: "Pending confirmation", error: "", button: "Open explorer", tx: "0xnew" }]);
  p.take();
  p.click(".ombrix-signsheet-confirm");
  assert.deepEqual(p.take(), [{ cmd: "go", url: "https://scan.test/tx/0xnew" }]);

  // A refused bid: the sheet fails with the worker's text, shown under the form.
  p.clock.tick(300);
  p.type("#amt", "20");
  p.click("#bidBtn");
  readBid(p, "20");
  await settle();
  p.window.__econErr("outbid", "need more $QUSD");
  await settle();
  assert.deepEqual(p.finished[1], { title: "Not bid", error: "need more $QUSD", button: "Done" });
  assert.equal(p.$("#bidErr").textContent, "need more $QUSD");
  assert.equal(p.$("#openErr").textContent, "");
  assert.notEqual(p.btn()[0], "…");
  // A sheet the user turns down sends nothing.
  p.confirm = false;
  p.take();
  p.click("#bidBtn");
  readBid(p, "20");
  await settle();
  assert.deepEqual(p.take(), [{ cmd: "econ-read", op: "bid", amt: "20" }]);
});

test("board page: opening the board, and an open that finds it live already", async () => {
  const p = await board();
  p.push(status({ live: false, tx: "", chain_id: 4663, net: "mainnet" }));
  p.take();
  p.click("#openBtn");
  await settle();
  assert.equal(p.sheets[0].title, "Open board");
  assert.equal(p.sheets[0].confirmLabel, "Sign and open");
  assert.deepEqual(p.sheets[0].rows[0], ["Network", "Robinhood Chain 4663"]);
  assert.deepEqual(p.take(), [{ cmd: "dedevorar-deploy" }]);
  assert.equal(p.$("#status").textContent, "…");
  p.push(status({ tx: "" }));
  await settle();
  assert.deepEqual(p.finished, [{ title: "Already live", error: "", button: "Done" }]);

  p.clock.tick(300);
  p.push(status({ live: false }));
  p.click("#openBtn");
  await settle();
  p.window.__econErr("deploy", "");
  await settle();
  assert.deepEqual(p.finished[1], { title: "Not opened", error: "failed", button: "Done" });
  p.window.__econErr("deploy", "need ETH for gas — faucet.test");
  assert.equal(p.$("#openErr").textContent, "need ETH for gas — faucet.test");
});

test("floor: six plates, the #1 listing as text, and only web addresses opened", async () => {
  const p = await openPage("floor.html");
  assert.deepEqual(p.take(), [{ cmd: "dedevorar" }]);
  const cards = () => p.$$("#floor .floor-card");
  assert.equal(cards().length, 6);
  assert.equal(cards()[5].textContent, "OPENYour projectdedevorar · $QUSD");
  p.window.__setOutbid({ listings: [row(1, "javascript:alert(1)", 42.9, { title: "<b onclick=x>hi</b>", href: "" }), row(2, "https://b.example", 5)] });
  assert.equal(cards().length, 6);
  assert.equal(cards()[5].querySelector(".title").textContent, "<b onclick=x>hi</b>");
  assert.equal(cards()[5].querySelector(".sub").textContent, "42 $QUSD");
  assert.equal(cards()[5].querySelectorAll("b b").length, 0);
  p.click(cards()[5]);
  assert.deepEqual(p.take(), []);
  p.window.__setOutbid({ listings: [{ url: "https://a.example", href: "https://a.example", paid: "" }] });
  assert.equal(cards()[5].querySelector(".label").textContent, "LIVE");
  assert.equal(cards()[5].querySelector(".title").textContent, "https://a.example");
  assert.equal(cards()[5].querySelector(".sub").textContent, "0 $QUSD");
  p.click(cards()[5]);
  assert.deepEqual(p.take(), [{ cmd: "go", url: "https://a.example" }]);
  p.click(cards()[1]);
  assert.deepEqual(p.take(), [{ cmd: "go", url: p.window.OMBRIX_HOUSE[0].href }]);
  p.window.__setOutbid({});
  assert.equal(cards()[5].querySelector(".label").textContent, "OPEN");
  p.click("#bid");
  assert.deepEqual(p.take(), [{ cmd: "go", url: "ombrix://dedevorar" }]);
  assert.deepEqual(p.errors, []);
});

test("floor: the home page's card, and the open card on a page without ombrix.go", async () => {
  const p = await openPage("home.html");
  p.window.__setOutbid({ listings: [row(1, "https://a.example", 10, { title: "<img src=x onerror=alert(1)>" })] });
  const card = p.$$("#floor .floor-card")[5];
  assert.equal(card.querySelector(".label").textContent, "#1");
  assert.equal(card.querySelector(".title").textContent, "<img src=x onerror=alert(1)>");
  assert.equal(p.$$("#floor img[src=x]").length, 0);

  const q = await openPage("floor.html");
  q.take();
  delete q.window.ombrix.go;
  q.click(q.$$("#floor .floor-card")[5]);
  assert.deepEqual(q.take(), [{ cmd: "pane", id: "dedevorar" }]);
});
