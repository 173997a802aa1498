// The payment page and the card page in jsdom.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, snapshot, sheet, holdConfirm, ADDR, OTHER } from "./harness.mjs";

const HASH = "0x" + "cd".repeat(32);
function cmds(page, name) { return page.commands(name).map(({ document, ...rest }) => rest); }

test("the query prefills the fields; without it the amount is 1.00", async () => {
  const p = await openPage("pay.html", { query: "?to=%20" + OTHER + "%20&amt=%202.5%20" });
  assert.equal(p.$("#payTo").value, OTHER);
  assert.equal(p.$("#payAmt").value, "2.5");
  assert.deepEqual(cmds(p), [{ cmd: "wallet" }], "one refresh at load");
  p.close();
  const q = await openPage("pay.html");
  assert.equal(q.$("#payTo").value, "");
  assert.equal(q.$("#payAmt").value, "1.00");
  q.close();
});

test("the status line and the button follow the wallet view", async () => {
  const p = await openPage("pay.html");
  const st = () => [p.text("#payStatus"), p.$("#payStatus").classList.contains("error"), p.$("#payBtn").disabled];
  assert.deepEqual(st(), ["Waiting on this device…", false, true]);
  p.push({ resolved: OTHER });                   // not a view: ignored
  assert.deepEqual(st(), ["Waiting on this device…", false, true]);
  p.push(snapshot({ net: "mainnet", chain_id: 4663 }));
  assert.equal(p.text("#payNet"), "CHAIN 4663");
  assert.deepEqual(st(), ["$QUSD spend is testnet 46630 only.", true, true]);
  p.push(snapshot({ qusd_token: "", assets: snapshot().assets.filter((r) => r.id !== "qusd") }));
  assert.equal(p.text("#payNet"), "TESTNET 46630");
  assert.deepEqual(st(), ["No $QUSD on this net — open the desk.", true, true]);
  p.push(snapshot({ qusd_token: "" }));          // a qusd row is enough
  assert.deepEqual(st(), ["This device: 1234.5678 $QUSD.", false, false]);
  p.push(snapshot({ need_eth: true, qusd: "0.25" }));
  assert.deepEqual(st(), ["This device: 0.25 $QUSD. Needs testnet ETH for gas.", false, false]);
  p.close();
});

// The wallet's reading of a payment (the answer to its "wallet-resolve").
const reading = (resolved, amount) => ({ ok: true, resolved, name: "", address: ADDR, amount, recipient: resolved });

test("the checks before any review, in order", async () => {
  const cases = [
    // recipient, amount, status
    ["0x123", "5", "paste a merchant 0x"],
    [OTHER + "0", "5", "paste a merchant 0x"],
    [ADDR.toLowerCase(), "5", "that is this device"],
    [OTHER, "", "enter an amount"],
    [OTHER, "$0.00", "enter an amount"],
    [OTHER, "-3", "enter an amount"]
  ];
  const p = await openPage("pay.html");
  p.push(snapshot());
  for (const [to, amt, msg] of cases) {
    p.$("#payTo").value = to;
    p.$("#payAmt").value = amt;
    p.click("#payBtn");
    await p.advance(0);
    assert.equal(p.text("#payStatus"), msg, to + " " + amt);
    assert.ok(!sheet(p).visible);
  }
  p.close();
});

test("a recipient in one case or the EIP-55 case goes to review; another mixed case is refused", async () => {
  const cases = [
    // The vectors of EIP-55: all upper case, all lower case, the checksum's mixed case.
    ["0x52908400098527886E0F7030069857D2E4169EE7", true],
    ["0xde709f2102306220921060314715629080e2fb77", true],
    ["0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", true],
    ["0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359", true],
    ["0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", true],
    ["0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb", true],
    // One letter's case changed, and a mixed case that is no checksum at all.
    ["0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD", false],
    ["0xFB6916095ca1df60bB79Ce92cE3Ea74c37c5d359", false],
    ["0xd1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb", false],
    ["0x5AAEB6053f3e94c9b9a09f33669435e7ef1beaed", false]
  ];
  // A recipient in one case is shown checksummed.
  cases.push(["0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", true, "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"]);
  for (const [to, ok, shown] of cases) {
    const p = await openPage("pay.html", { query: "?to=" + to });
    p.push(snapshot());
    p.click("#payBtn");
    await p.advance(0);
    if (ok) p.push(reading(to, "1 QUSD"));
    await p.advance(0);
    assert.equal(sheet(p).visible, ok, to);
    if (ok) assert.deepEqual(sheet(p).rows[2], ["To", shown || to]);
    else assert.equal(p.text("#payStatus"), "paste a merchant 0x", to);
    p.close();
  }
});

test("a reviewed payment sends the cleaned amount and ends with the new hash", async () => {
  const p = await openPage("pay.html", { query: "?to=" + OTHER });
  p.push(snapshot({ tx: "0x01" }));
  p.$("#payAmt").value = " $1,000 ";
  p.clearSent();
  p.click("#payBtn");
  await p.advance(0);
  // The wallet reads the payment first; its reading is what the sheet shows.
  assert.ok(!sheet(p).visible);
  assert.deepEqual(cmds(p), [{ cmd: "wallet-resolve", to: OTHER, asset: "qusd", amt: "1,000" }]);
  p.push(reading(OTHER, "1000 QUSD"));
  await p.advance(0);
  const sh = sheet(p);
  assert.equal(sh.title, "Pay $QUSD");
  assert.equal(sh.kicker, "QuzPay · 46630");
  assert.equal(sh.lede, "Nothing leaves until you sign. Then you get a hash, or it failed.");
  assert.deepEqual(sh.rows, [["Network", "Robinhood Chain Testnet 46630"], ["From", ADDR], ["To", OTHER], ["Amount", "1000 QUSD"]]);
  assert.equal(sh.confirmLabel, "Sign and pay");
  p.clearSent();
  await holdConfirm(p);
  assert.deepEqual(cmds(p), [{ cmd: "wallet-send", asset: "qusd", to: OTHER, amt: "1,000" }]);
  assert.ok(p.$("#payBtn").disabled);
  p.click("#payBtn");
  await p.advance(0);
  assert.equal(cmds(p).length, 1, "a second tap while paying does nothing");
  p.push(snapshot({ tx: "0x01" }));
  assert.ok(sheet(p).waiting);
  p.push(snapshot({ tx: HASH, tx_status: "confirmed", tx_url: "ombrix://scan?q=" + HASH }));
  assert.equal(sheet(p).title, "Paid");
  assert.deepEqual(sheet(p).rows.at(-1), ["Tx", HASH]);
  await p.advance(600);
  assert.ok(!p.$("#payBtn").disabled);
  p.close();
});

test("a decimal comma is refused by the wallet's reading: no sheet, the reason shown", async () => {
  const p = await openPage("pay.html", { query: "?to=" + OTHER });
  p.push(snapshot());
  p.$("#payAmt").value = "0,5";
  p.clearSent();
  p.click("#payBtn");
  await p.advance(0);
  assert.deepEqual(cmds(p), [{ cmd: "wallet-resolve", to: OTHER, asset: "qusd", amt: "0,5" }]);
  p.walletErr("use a dot for decimals (0.5); a comma may only separate thousands, as in 1,000.5");
  await p.advance(0);
  assert.ok(!sheet(p).visible);
  assert.equal(p.text("#payStatus"), "use a dot for decimals (0.5); a comma may only separate thousands, as in 1,000.5");
  assert.equal(cmds(p).filter((c) => c.cmd === "wallet-send").length, 0);
  p.close();
});

test("a wallet error ends the payment as not paid, once", async () => {
  const p = await openPage("pay.html", { query: "?to=" + OTHER });
  p.push(snapshot());
  p.click("#payBtn");
  await p.advance(0);
  p.push(reading(OTHER, "1 QUSD"));
  await p.advance(0);
  await holdConfirm(p);
  p.walletErr("insufficient funds");
  assert.equal(sheet(p).title, "Not paid");
  assert.equal(sheet(p).error, "insufficient funds");
  assert.equal(p.text("#payStatus"), "insufficient funds");
  assert.ok(p.$("#payStatus").classList.contains("error"));
  assert.equal(p.window.ombrix.pendingTx, null);
  p.click(sheet(p).second);
  p.walletErr("");                               // nothing pending: only the status line
  assert.equal(p.text("#payStatus"), "not sent");
  assert.ok(!sheet(p).visible);
  p.close();
});

test("the card page: static, no script, its texts and its label", async () => {
  const p = await openPage("card.html");
  assert.equal(p.$$("script").length, 0);
  assert.equal(p.$(".c-plate").getAttribute("aria-label"), "OMBRIX card");
  assert.equal(p.$(".c-plate img").getAttribute("src"), "/cat.svg");
  assert.equal(p.text(".c-brand"), "OMBRIXBY AVALANCHE");
  assert.equal(p.text(".c-net"), "VISA");
  assert.equal(p.text("h1"), "OMBRIX CARD");
  assert.equal(p.text("p"), "Your crypto. Any store. Any country. One tap. Collateral stays on Avalanche. ombrix never holds the card number.");
  assert.equal(p.$$(".c-plate img").length, 1, "the only picture is our own cat");
  p.close();
});
