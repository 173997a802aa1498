// The wallet page in jsdom: what each control sends, and what each answer of the shell paints.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, snapshot, sheet, holdConfirm, decodeCanvas, ADDR, OTHER, ORIGIN } from "./harness.mjs";

const HASH1 = "0x" + "11".repeat(32);
const HASH2 = "0x" + "22".repeat(32);

function cmds(page, name) { return page.commands(name).map(({ document, ...rest }) => rest); }

test("refresh schedule: at load, again at 400 and 1600 ms until a view arrives, then every 10 s", async () => {
  const p = await openPage("wallet.html");
  assert.equal(cmds(p, "wallet").length, 1);
  assert.ok(p.commands().every((m) => m.document === "0123456789abcdef0123456789abcdef0123"));
  await p.advance(400);
  assert.equal(cmds(p, "wallet").length, 2);
  p.push(snapshot());
  await p.advance(1300);
  assert.equal(cmds(p, "wallet").length, 2, "no retry once a view has arrived");
  await p.advance(10000 - 1700 + 20);
  assert.equal(cmds(p, "wallet").length, 3);
  assert.deepEqual(p.log.filter((u) => !u.startsWith(ORIGIN + "/")), [], "nothing outside the local origin is loaded");
  p.close();
});

test("before the first view the page says it is waiting", async () => {
  const p = await openPage("wallet.html");
  assert.equal(p.text("#statusLine"), "Waiting on this device…");
  assert.equal(p.text("#addrShort"), "—");
  assert.equal(p.text("#total"), "$—");
  p.close();
});

test("a full view paints header, status, tokens with their formats, and the live total", async () => {
  const p = await openPage("wallet.html");
  p.push(snapshot({ need_eth: true }));
  assert.equal(p.text("#addrShort"), "0x8ba1…BA72");
  assert.equal(p.text("#total"), "$1,260.07");
  assert.equal(p.text("#netPill"), "Testnet");
  assert.equal(p.text("#tokLabel"), "testnet 46630");
  assert.equal(p.text("#statusLine"), "Robinhood testnet · Live · Needs gas");
  assert.ok(p.$("#dot").classList.contains("on"));
  const rows = p.$$("#tokList .w-row").map((r) => [r.querySelector(".t").textContent, r.querySelector(".s").textContent,
    r.querySelector(".a").textContent, r.querySelector(".u") ? r.querySelector(".u").textContent : null]);
  assert.deepEqual(rows, [
    ["$QUSD", "The dollar. Brisa 9%", "1,234.57", "$1,234.57"],
    ["USDG", "Robinhood dollar (test)", "25.5", "$25.50"],
    ["$OMBRIX", "Equity. Book burns it to mint $QUSD", "0.5", null],
    ["ETH", "Gas", "1.2346", null]
  ]);
  await p.advance(100);
  assert.equal(p.text("#total"), "$1260.0700", "the header shows the total with four decimals, no grouping");
  p.close();
});

test("amount and dollar texts follow the page's number forms", async () => {
  const cases = [
    // amount text, shown amount, shown dollars
    ["0.000000000000000001", "0.000000000000000001", "$0.00"],
    ["0.999999", "0.999999", "$1.00"],
    ["1", "1", "$1.00"],
    ["12.345678", "12.3457", "$12.35"],
    ["999.99999", "1,000", "$1,000.00"],
    ["1000", "1,000", "$1,000.00"],
    ["123456.789", "123,456.79", "$123,456.79"],
    ["not a number", "not a number", "$0.00"]
  ];
  const p = await openPage("wallet.html");
  p.push(snapshot({ assets: cases.map(([amount], i) => ({ id: "t" + i, symbol: "T" + i, hint: "h", amount, zero: false, dollar: true, token: "", decimals: 18 })) }));
  const shown = p.$$("#tokList .w-row").map((r) => [r.querySelector(".a").textContent, r.querySelector(".u").textContent]);
  assert.deepEqual(shown, cases.map(([, a, d]) => [a, d]));
  p.close();
});

test("the empty view, the unreadable-vault view and hidden empty tokens", async () => {
  const empty = {
    ok: true, live: false, logged_in: false, has_key: false, has_pin: false, needs_pin: false, error: "", address: "",
    chain_id: 46630, net: "testnet", rpc: "r", explorer: "e", faucet: "", addr_url: "", eth: "0", assets: [], activity: [],
    total_usd: "0", signer: "device", has_seed: false, need_eth: true, tx: "", tx_url: "", nonce: 0
  };
  const p = await openPage("wallet.html");
  p.push(empty);
  assert.equal(p.text("#tokList"), "No tokens on this device yet.");
  assert.equal(p.text("#total"), "$0.00");
  assert.equal(p.text("#addrShort"), "—");
  assert.equal(p.text("#actList"), "Nothing yet. Receive or mint, then it shows here.");
  assert.equal(p.text("#banners"), "", "no gas or backup banner without a key");
  assert.ok(p.$$(".faucet").every((b) => b.hidden));
  p.click("#actSend");
  assert.deepEqual(p.$$("#sdChoices .w-choice").map((b) => b.textContent), ["ETH"]);
  assert.equal(p.text("#sdBal"), "0 available");

  const err = "Wallet storage could not be opened. Restore access to the encrypted wallet; no new key was created.";
  p.push({ ok: false, has_key: true, logged_in: false, assets: [], address: "", error: err });
  assert.equal(p.text("#actList"), err);
  assert.ok(p.text("#statusLine").endsWith("Waiting on RPC · " + err));
  assert.ok(!p.$("#dot").classList.contains("on"));
  assert.equal(p.text("#banners"), "");

  // A bare error code reads as the outage it stands for.
  for (const error of ["transport", "decode", ""]) {
    p.push(snapshot({ ok: false, error, activity: [] }));
    assert.equal(p.text("#actList"), "The network is not answering. Activity shows once it does.", error);
  }
  p.close();

  const zero = snapshot();
  zero.assets = zero.assets.map((r) => Object.assign({}, r, { amount: "0", zero: true }));
  const q = await openPage("wallet.html", { storage: { "ombrix.wallet.hideZero": "1" } });
  q.push(zero);
  assert.equal(q.text("#tokList"), "Empty tokens hidden.");
  q.click("#settingsBtn");
  q.click("#stHide");
  assert.equal(q.window.localStorage.getItem("ombrix.wallet.hideZero"), "0");
  assert.equal(q.$$("#tokList .w-row").length, 4);
  q.close();
});

test("texts from outside go in as text, never as markup", async () => {
  const evil = "<img src=x onerror=\"window.pwned=1\">";
  const p = await openPage("wallet.html");
  p.push(snapshot({
    error: evil,
    assets: [{ id: "x", symbol: evil, hint: evil, amount: evil, zero: false, dollar: false, token: "", decimals: 18 }],
    activity: [{ tx: HASH1, url: "https://e/tx/1", kind: "in", dir: "in", amount: evil, symbol: evil, peer: evil, from: evil, to: ADDR, ts: "" }]
  }));
  assert.equal(p.window.pwned, undefined);
  assert.equal(p.$$("img[onerror]").length, 0);
  assert.ok(p.text("#tokList").includes(evil));
  assert.ok(p.text("#actList").includes(evil));
  assert.ok(p.text("#statusLine").includes(evil));
  p.close();
});

test("Send: asset choice, 50% and Max are exact, the balance line", async () => {
  const p = await openPage("wallet.html");
  const s = snapshot();
  s.assets.push({ id: "qusd-loop", symbol: "QUSD", hint: "Corvex", amount: "5", zero: false, dollar: true, token: "0xl", decimals: 18, locked: true });
  p.push(s);
  p.click("#actSend");
  assert.deepEqual(p.$$("#sdChoices .w-choice").map((b) => b.textContent), ["QUSD", "USDG", "OMBRIX", "ETH"], "locked rows are not sendable");
  assert.ok(p.$("#sdChoices .w-choice[data-id=qusd]").classList.contains("on"));
  assert.equal(p.text("#sdBal"), "1,234.57 $QUSD available");
  p.click("#sdMax");
  assert.equal(p.$("#sdAmt").value, "1234.5678");
  p.click("#sdChoices .w-choice[data-id=eth]");
  assert.equal(p.text("#sdBal"), "1.2346 ETH available");
  p.click("#sdMax");
  assert.equal(p.$("#sdAmt").value, "1.234467890123456789", "ETH keeps 0.0001 back, to the last wei");
  p.click("#sdHalf");
  assert.equal(p.$("#sdAmt").value, "0.617233945061728394", "half of what may leave, rounded down to the wei");
  p.click("#sdChoices .w-choice[data-id=usdg]");
  p.click("#sdHalf");
  assert.equal(p.$("#sdAmt").value, "12.75");
  const tiny = snapshot();
  tiny.assets = [{ id: "eth", symbol: "ETH", hint: "Gas", amount: "0.00005", zero: false, dollar: false, token: "", decimals: 18 }];
  p.push(tiny);
  p.click("#sdChoices .w-choice[data-id=eth]");
  p.click("#sdMax");
  assert.equal(p.$("#sdAmt").value, "0");
  // Where the wallet says what may leave on this network (its reserve kept back), Max takes that.
  const main = snapshot();
  main.eth_send_max = "1.234067890123456788";
  p.push(main);
  p.click("#sdChoices .w-choice[data-id=eth]");
  p.click("#sdMax");
  assert.equal(p.$("#sdAmt").value, "1.234067890123456788", "the mainnet reserve stays, to the wei");
  p.close();
});

test("Send: recipient hints, one lookup 280 ms after the last key, answers, stale answers", async () => {
  const p = await openPage("wallet.html");
  p.push(snapshot());
  p.click("#actSend");
  const cases = [
    ["", "QNS names resolve on this device."],
    ["bob", "0x address or name.hood"],
    [".hood", "0x address or name.hood"],
    ["0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD", "0x address or name.hood"],   // a wrong EIP-55 checksum
    ["0x5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED", "0x5AAE…EAED"],
    ["0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0x5aAe…eAed"],
    ["0x12", "0x address or name.hood"]
  ];
  for (const [t, h] of cases) {
    p.type("#sdTo", t);
    assert.equal(p.text("#sdHint"), h, t);
  }
  p.clearSent();
  for (const part of ["a", "al", "alice.hoo", "alice.hood"]) { p.type("#sdTo", part); await p.advance(100); }
  assert.equal(p.text("#sdHint"), "Resolving…");
  await p.advance(170);
  assert.equal(cmds(p, "wallet-resolve").length, 0);
  await p.advance(20);
  assert.deepEqual(cmds(p, "wallet-resolve"), [{ cmd: "wallet-resolve", to: "alice.hood" }]);
  p.push({ ok: true, resolved: OTHER, name: "alice.hood", address: ADDR });
  assert.equal(p.text("#sdHint"), "alice.hood → 0x1234…5678");

  p.type("#sdTo", " @Carol.HOOD ");
  assert.equal(p.text("#sdHint"), "Resolving…");
  p.type("#sdTo", OTHER);
  assert.equal(p.text("#sdHint"), "0x1234…5678");
  await p.advance(300);
  p.type("#sdTo", "dave.hood");
  await p.advance(300);
  p.push({ ok: true, resolved: ADDR, name: "", address: ADDR });    // answer for the address, now stale
  assert.equal(p.text("#sdHint"), "Resolving…");
  p.push({ ok: false, resolved: "", name: "dave.hood" });
  assert.equal(p.text("#sdHint"), "Could not resolve.");
  p.close();
});

// The wallet's reading of a reviewed send (the answer to the review's "wallet-resolve").
const reading = (resolved, amount, name = "") => ({ ok: true, resolved, name, address: ADDR, amount, recipient: resolved });

test("Send: review checks, the review rows, and the whole road to done", async () => {
  const p = await openPage("wallet.html");
  p.push(snapshot({ tx: HASH1 }));
  p.click("#actSend");
  p.click("#sdChoices .w-choice[data-id=usdg]");
  for (const bad of ["nobody", "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD"]) {
    p.type("#sdTo", bad);
    p.click("#sdReview");
    assert.equal(p.text("#sdErr"), "paste a 0x address or a name.hood", bad);
  }
  p.type("#sdTo", "alice.hood");
  p.click("#sdReview");
  assert.equal(p.text("#sdErr"), "enter an amount");
  p.type("#sdAmt", " 2,500.50 ");
  await p.advance(300);
  p.push({ ok: true, resolved: ADDR, name: "alice.hood", address: ADDR });   // the lookup while typing
  // The review asks the wallet to read the send; the sheet opens with its reading, not the text.
  p.clearSent();
  p.click("#sdReview");
  await p.advance(0);
  assert.ok(!sheet(p).visible, "no sheet before the wallet's reading");
  assert.deepEqual(cmds(p, "wallet-resolve"), [{ cmd: "wallet-resolve", to: "alice.hood", asset: "usdg", amt: "2,500.50" }]);
  p.walletErr("use a dot for decimals (0.5); a comma may only separate thousands, as in 1,000.5");
  assert.ok(!sheet(p).visible, "a send the wallet cannot read gets no sheet");
  assert.equal(p.text("#sdErr"), "use a dot for decimals (0.5); a comma may only separate thousands, as in 1,000.5");
  p.clearSent();
  p.click("#sdReview");
  await p.advance(0);
  p.push({ ok: true, resolved: OTHER, name: "alice.hood", address: ADDR, amount: "2500.5 USDG",
           recipient: OTHER + " (alice.hood)", fee: "0.00026 ETH" });
  await p.advance(0);
  let sh = sheet(p);
  assert.ok(sh.visible);
  assert.equal(sh.title, "Send USDG");
  assert.equal(sh.kicker, "This device signs");
  assert.equal(sh.lede, "The name resolved to the address below; this device signs to it alone. Hash or it failed.");
  assert.deepEqual(sh.rows, [["Network", "Robinhood Chain Testnet 46630"], ["From", ADDR], ["To", "alice.hood"],
                             ["Resolves", OTHER], ["Amount", "2500.5 USDG"], ["Network fee", "up to 0.00026 ETH"]]);
  assert.equal(sh.confirmLabel, "Sign and send");
  assert.equal(cmds(p, "wallet-send").length, 0, "nothing is sent before the user confirms");

  await holdConfirm(p);
  assert.deepEqual(cmds(p, "wallet-send"), [{ cmd: "wallet-send", asset: "usdg", to: "alice.hood", amt: "2,500.50",
                                              resolved: OTHER }]);
  sh = sheet(p);
  assert.ok(sh.waiting);
  assert.equal(sh.confirmLabel, "Signing…");
  assert.equal(sh.second.textContent, "Hide");
  assert.ok(p.$("#sheetSend").hidden, "the sheets close on confirmation");
  assert.ok(p.$("#sdReview").disabled);
  assert.deepEqual(JSON.parse(p.window.localStorage.getItem("ombrix.wallet.recents")).map((r) => r.to), ["alice.hood"]);

  p.push(snapshot({ tx: HASH1 }));
  assert.ok(sheet(p).waiting, "a view with the old hash does not end the send");
  assert.equal(p.$$("#actList .w-row").length, 0, "the old hash is not shown as sending");
  await p.advance(10050);
  assert.equal(cmds(p, "wallet").length, 0, "no refresh while a transaction is pending");

  p.push(snapshot({ tx: HASH2, tx_url: "ombrix://scan?q=" + HASH2, tx_status: "confirmed", tx_chain_id: 46630 }));
  assert.deepEqual([p.text("#actList .w-row .t"), p.text("#actList .w-row .end")], ["Sending", "…"],
                   "the new hash shows until the explorer lists it");
  sh = sheet(p);
  assert.equal(sh.title, "Sent");
  assert.equal(sh.lede, "On chain. Hash below.");
  assert.deepEqual(sh.rows.at(-1), ["Tx", HASH2]);
  assert.equal(sh.confirmLabel, "Open explorer");
  assert.equal(p.window.ombrix.pendingTx, null);
  p.clearSent();
  p.click(sh.confirm);
  assert.deepEqual(cmds(p, "go"), [{ cmd: "go", url: "ombrix://scan?q=" + HASH2 }]);
  assert.ok(!sheet(p).visible);
  assert.ok(!p.$("#sdReview").disabled);
  p.close();
});

test("Send: a hash that is not final yet shows pending and follows the receipt", async () => {
  const p = await openPage("wallet.html", { fetch: (url) => ({ ok: true, tx: HASH2, tx_status: p2.status }) });
  const p2 = { status: "pending" };
  p.push(snapshot());
  p.click("#actSend");
  p.type("#sdTo", OTHER);
  p.type("#sdAmt", "1");
  p.click("#sdReview");
  await p.advance(0);
  p.push(reading(OTHER, "1 QUSD"));
  await p.advance(0);
  await holdConfirm(p);
  p.push(snapshot({ tx: HASH2, tx_url: "", tx_status: "pending" }));
  let sh = sheet(p);
  assert.equal(sh.title, "Pending confirmation");
  assert.equal(sh.rows.find((r) => r[0] === "Tx")[1], HASH2);
  assert.equal(sh.confirmLabel, "Open explorer");
  await p.advance(3000);
  assert.deepEqual(p.fetches.filter((f) => f.url.startsWith("/wallet/")).map((f) => [f.url, f.init.cache]),
                   [["/wallet/api/transaction/46630/" + HASH2, "no-store"]]);
  p2.status = "confirmed";
  await p.advance(5000);
  sh = sheet(p);
  assert.equal(sh.title, "Sent", "the page's done title");
  assert.equal(sh.lede, "Confirmed on chain.");
  p.click(sh.confirm);
  assert.equal(cmds(p, "go").at(-1).url, "https://explorer.testnet.example/tx/" + HASH2, "the link from the view's explorer");
  p.close();
});

test("wallet errors: where each one shows, and which ones end a send", async () => {
  const p = await openPage("wallet.html");
  p.push(snapshot());

  // No send running, no sheet open: the error ends in the transaction sheet (once).
  p.walletErr("Unlock the wallet first");
  let sh = sheet(p);
  assert.equal(sh.title, "Not sent");
  assert.equal(sh.error, "Unlock the wallet first");
  p.click(sh.second);

  // Settings open: in the secret box, the guards reset, no transaction sheet.
  p.click("#settingsBtn");
  p.click("#stSeed");
  assert.equal(p.text("#stSeed"), "Tap again to reveal");
  p.walletErr("Authorization cancelled.");
  assert.equal(p.text("#stSecret"), "Authorization cancelled.");
  assert.ok(!p.$("#stSecret").hidden);
  assert.equal(p.text("#stSeed"), "Show seed");
  assert.ok(!sheet(p).visible, "the shell's trailing finishTx does not pop the sheet");
  p.click("#sheetSettings .w-btn[data-close]");

  // Send sheet open: shown there; QNS errors also as the recipient hint.
  p.click("#actSend");
  p.walletErr("bob.hood is not on QNS");
  assert.equal(p.text("#sdErr"), "bob.hood is not on QNS");
  assert.equal(p.text("#sdHint"), "bob.hood is not on QNS");
  assert.ok(!sheet(p).visible);
  p.close();
});

test("a lookup error ahead of a send does not end it; the send's own error does, even with the Send sheet open", async () => {
  const p = await openPage("wallet.html");
  p.push(snapshot({ tx: HASH1 }));
  p.click("#actSend");
  p.type("#sdAmt", "1");
  p.type("#sdTo", OTHER);
  p.click("#sdReview");                         // the wallet's reading goes out before the typing's lookup
  await p.advance(0);
  p.push(reading(OTHER, "1 QUSD"));
  await p.advance(0);
  await holdConfirm(p);                         // the typing's lookup went out meanwhile, the send behind it
  p.walletErr("transport");                     // that lookup's answer
  assert.ok(sheet(p).waiting, "still waiting for the send");
  assert.ok(p.window.ombrix.pendingTx);

  p.click("#actSend");                          // the user looks at the Send sheet meanwhile
  p.walletErr("Another wallet transaction is in progress. Wait for its result.");
  const sh = sheet(p);
  assert.equal(sh.title, "Not sent");
  assert.equal(sh.error, "Another wallet transaction is in progress. Wait for its result.");
  assert.equal(p.window.ombrix.pendingTx, null, "the page can send again");
  p.close();
});

test("the gate's refusals end the send at once, whatever lookups are still out", async () => {
  const p = await openPage("wallet.html");
  p.push(snapshot());
  p.click("#actSend");
  p.type("#sdAmt", "1");
  p.type("#sdTo", "zed.hood");
  await p.advance(300);
  p.type("#sdTo", OTHER);
  p.click("#sdReview");
  await p.advance(0);
  p.push({ ok: true, resolved: OTHER, name: "zed.hood" });   // the older lookup, for a text no longer there
  p.push(reading(OTHER, "1 QUSD"));
  await p.advance(0);
  await holdConfirm(p);
  p.walletErr("Authorization cancelled.");
  assert.equal(sheet(p).error, "Authorization cancelled.");
  assert.equal(p.window.ombrix.pendingTx, null);
  p.push({ ok: true, resolved: OTHER, name: "zed.hood" });   // the lookup answers later
  assert.equal(sheet(p).title, "Not sent");
  p.close();
});

test("activity: folding by hash, titles, lines, amounts, the pending row, and the Activity sheet", async () => {
  const now = Date.UTC(2025, 5, 15, 12, 0, 0);
  const iso = (ms) => new Date(ms).toISOString();
  const activity = [
    { tx: HASH1, url: "https://e/tx/1", kind: "out", dir: "out", amount: "10", symbol: "QUSD", peer: OTHER, from: ADDR, to: OTHER, ts: iso(now - 20000) },
    { tx: HASH1.toUpperCase().replace("0X", "0x"), url: "https://e/tx/1", kind: "in", dir: "in", amount: "3", symbol: "OMBRIX", peer: OTHER, from: OTHER, to: ADDR, ts: iso(now - 20000) },
    { tx: HASH2, url: "https://e/tx/2", kind: "in", dir: "in", amount: "1", symbol: "USDG", peer: "", from: OTHER, to: ADDR, ts: iso(now - 120000) },
    { tx: HASH2, url: "https://e/tx/2", kind: "in", dir: "in", amount: "2", symbol: "USDG", peer: "", from: OTHER, to: ADDR, ts: iso(now - 120000) },
    { tx: HASH2, url: "https://e/tx/2", kind: "in", dir: "in", amount: "3", symbol: "USDG", peer: "", from: OTHER, to: ADDR, ts: iso(now - 120000) },
    { tx: "0x33", url: "https://e/tx/3", kind: "mint", dir: "out", amount: "5", symbol: "QUSD", peer: OTHER, from: OTHER, to: ADDR, ts: (now - 3 * 3600000) / 1000 },
    { tx: "0x44", url: "https://e/tx/4", kind: "burn", dir: "out", amount: "6", symbol: "OMBRIX", peer: OTHER, from: ADDR, to: OTHER, ts: now - 26 * 3600000 },
    { tx: "", url: "", kind: "stake", dir: "out", amount: "7", symbol: "X", peer: OTHER, from: ADDR, to: OTHER, ts: iso(now - 3 * 86400000) },
    { tx: "", url: "", kind: "unstake", dir: "out", amount: "8", symbol: "X", peer: OTHER, from: OTHER, to: ADDR, ts: "" }
  ];
  const p = await openPage("wallet.html", { now });
  p.push(snapshot({ activity }));
  const rows = p.$$("#actList .w-row").map((r) => [r.querySelector(".t").textContent, r.querySelector(".s").textContent,
    Array.from(r.querySelectorAll(".end > span")).map((s) => s.textContent)]);
  assert.deepEqual(rows, [
    ["Swap · $QUSD / $OMBRIX", "0x1234…5678 · just now", ["−10 $QUSD", "+3 $OMBRIX"]],
    ["Received USDG", "0x1234…5678 · 2m", ["+1", "3 transfers"]],
    ["Minted $QUSD", "0x1234…5678 · 3h", ["+5"]],
    ["Burned $OMBRIX", "0x1234…5678 · 1d", ["−6"]],
    ["Staked X", "0x1234…5678 · 3d", ["−7"]]
  ]);
  assert.deepEqual(p.$$("#actList .w-day").map((d) => d.textContent), ["Today", "Yesterday",
    new Date(now - 3 * 86400000).toLocaleDateString("en-US", { weekday: "long" })]);
  assert.equal(p.text("#actMore"), "1 earlier");
  assert.equal(p.text("#actHead"), "Activity · 6");
  p.clearSent();
  p.click(p.$$("#actList .w-row")[1]);
  assert.deepEqual(cmds(p, "go"), [{ cmd: "go", url: "https://e/tx/2" }]);
  p.click("#actMore");
  assert.ok(!p.$("#sheetActivity").hidden);
  assert.equal(p.$$("#avList .w-row").length, 6);
  assert.equal(p.$$("#avList .w-row")[5].querySelector(".t").textContent, "Unstaked X");
  assert.equal(p.$$("#avList .w-day").at(-1).textContent, "Earlier");
  p.close();
});

test("activity: the journal's sends (pending, confirmed, reverted) beside the explorer's transfers, and the explorer's outage as a sentence", async () => {
  const now = Date.UTC(2025, 5, 15, 12, 0, 0);
  const H = (c) => "0x" + c.repeat(64);
  // The rows as the wallet snapshot builds them: journal rows first, then the explorer's.
  const journal = (c, status) => ({ tx: H(c), url: "ombrix://scan?q=" + H(c) + "&chain=46630", from: ADDR.toLowerCase(), to: "",
                                     peer: "", dir: "out", kind: "out", amount: "", symbol: "", ts: "", status, pending: status === "pending" });
  const explorer = { tx: H("6"), url: "https://e/tx/" + H("6"), from: OTHER, to: ADDR.toLowerCase(), peer: OTHER, dir: "in", kind: "in",
                     amount: "7", symbol: "USDG", ts: new Date(now - 60000).toISOString() };
  const p = await openPage("wallet.html", { now });
  p.push(snapshot({ activity: [journal("3", "pending"), journal("2", "reverted"), journal("1", "confirmed"), explorer], activity_note: "" }));
  const rows = () => p.$$("#actList .w-row").map((r) => [r.querySelector(".t").textContent, r.querySelector(".s").textContent,
    Array.from(r.querySelectorAll(".end > span")).map((s) => s.textContent)]);
  assert.deepEqual(rows(), [
    ["Sending", "Waiting for its receipt", ["…"]],
    ["Reverted send", "Reverted on chain", ["failed"]],
    ["Sent", "Confirmed", []],
    ["Received USDG", "0x1234…5678 · 1m", ["+7"]]
  ]);
  assert.equal(p.$("#actList .w-note"), null);
  p.clearSent();
  p.click(p.$$("#actList .w-row")[1]);
  assert.deepEqual(cmds(p, "go"), [{ cmd: "go", url: "ombrix://scan?q=" + H("2") + "&chain=46630" }]);

  // The explorer is down: the journal's rows and a muted sentence, never a red code.
  const down = "The explorer is not answering, so only the sends made on this device are listed.";
  p.push(snapshot({ activity: [journal("3", "pending")], activity_note: down }));
  assert.equal(rows().length, 1);
  assert.equal(p.text("#actList .w-note"), down);
  assert.equal(p.$$("#actList .err").length, 0);
  p.push(snapshot({ activity: [], activity_note: down }));
  assert.equal(p.text("#actList"), down);
  assert.equal(p.$$("#actList .err").length, 0);
  p.close();
});

test("Settings: two-tap guards, revealed secrets, and the buttons' commands", async () => {
  const p = await openPage("wallet.html");
  p.push(snapshot());
  p.click("#settingsBtn");
  assert.equal(p.text("#stAddr"), ADDR);
  assert.equal(p.text("#stName"), "none yet");
  assert.equal(p.text("#stRpc"), "https://rpc.testnet.example");
  assert.equal(p.text("#stNonce"), "7");
  p.clearSent();

  p.click("#stTestnet");
  assert.equal(p.text("#stTestnet"), "Testnet 46630", "the current network needs no switch");
  p.click("#stMainnet");
  assert.equal(p.text("#stMainnet"), "Tap again to switch");
  assert.equal(cmds(p, "wallet-set-net").length, 0);
  p.click("#stKey");                            // arming another control disarms the first
  assert.equal(p.text("#stMainnet"), "Mainnet 4663");
  assert.equal(p.text("#stKey"), "Tap again — this is the key");
  p.click("#stMainnet");
  p.click("#stMainnet");
  assert.deepEqual(cmds(p, "wallet-set-net"), [{ cmd: "wallet-set-net", net: "mainnet" }]);
  assert.equal(cmds(p, "wallet-export-key").length, 0);

  p.click("#stSeed");
  p.click("#stSeed");
  assert.deepEqual(cmds(p, "wallet-reveal-seed"), [{ cmd: "wallet-reveal-seed" }]);
  p.push({ seed: "word ".repeat(11) + "word" });
  assert.equal(p.text("#stSecret"), "word ".repeat(11) + "word");
  assert.equal(p.text("#stSeed"), "Copy secret");
  p.click("#stSeed");
  await p.advance(0);
  assert.deepEqual(p.copied, ["word ".repeat(11) + "word"]);
  assert.equal(p.window.localStorage.getItem("ombrix.wallet.backedUp"), "1");
  assert.equal(p.text("#banners"), "", "no backup banner once backed up");
  p.click("#sheetSettings .w-back");
  assert.equal(p.text("#stSecret"), "", "closing Settings wipes the secret from the page");

  p.click("#settingsBtn");
  p.click("#stKey");
  p.click("#stKey");
  p.push({ hex_key: "0x" + "ab".repeat(32) });
  assert.equal(p.text("#stSecret"), "0x" + "ab".repeat(32));
  assert.equal(p.text("#stKey"), "Copy secret");

  p.clearSent();
  for (const id of ["stLock", "stQns", "stBrisa", "stLogin", "stLogout", "stScan"]) p.click("#" + id);
  assert.deepEqual(cmds(p), [
    { cmd: "lock-session" }, { cmd: "pane", id: "qns" }, { cmd: "pane", id: "brisa" }, { cmd: "pane", id: "login" },
    { cmd: "logout" }, { cmd: "pane", id: "login" }, { cmd: "go", url: "https://explorer.testnet.example//address/" + ADDR }
  ]);
  p.clearSent();
  p.click("#stFaucet");
  assert.deepEqual(cmds(p), [{ cmd: "go", url: "https://faucet.testnet.example" }]);
  p.push(snapshot({ addr_url: "", faucet: "", has_seed: false }));
  assert.ok(p.$("#stFaucet").hidden && p.$("#rxFaucet").hidden);
  p.clearSent();
  p.click("#stScan");
  assert.deepEqual(cmds(p), [{ cmd: "pane", id: "scan" }]);

  p.type("#stNick", "  Desk laptop ");
  assert.equal(p.window.localStorage.getItem("ombrix.wallet.nick"), "Desk laptop");
  assert.equal(p.text("#nameLine"), "Desk laptop");
  p.close();
});

test("banners: gas first, then the backup reminder by seed", async () => {
  const p = await openPage("wallet.html");
  p.push(snapshot({ need_eth: true }));
  assert.equal(p.$("#banners b").textContent, "Needs gas");
  p.click("#banners .w-banner");
  assert.ok(!p.$("#sheetReceive").hidden);
  p.push(snapshot({ has_seed: false }));
  assert.equal(p.$("#banners b").textContent, "No seed on disk");
  p.click("#banners .w-banner");
  assert.ok(!p.$("#sheetSettings").hidden);
  assert.equal(p.text("#stSeed"), "Show seed (none saved)");
  p.close();
});

test("token sheet: locked rows go to the vault page, the others offer their actions", async () => {
  const p = await openPage("wallet.html");
  const s = snapshot();
  s.assets.unshift({ id: "corvex-o", symbol: "OMBRIX", hint: "Corvex collateral", amount: "2", zero: false, dollar: false, token: "0xloop", decimals: 18, locked: true });
  p.push(s);
  p.clearSent();
  p.click("#tokList .w-row[data-id=corvex-o]");
  assert.deepEqual(cmds(p), [{ cmd: "pane", id: "loop" }]);
  p.click("#tokList .w-row[data-id=ombrix]");
  assert.equal(p.text("#tkAmt"), "0.5 $OMBRIX");
  assert.equal(p.text("#tkSub"), "Equity. Book burns it to mint $QUSD");
  assert.equal(p.text("#tkAddr"), "0x0000…00c3");
  assert.ok(!p.$("#tkMint").hidden);
  p.clearSent();
  p.click("#tkScan");
  assert.deepEqual(cmds(p), [{ cmd: "go", url: "https://explorer.testnet.example/token/0x00000000000000000000000000000000000000c3" }]);
  p.click("#tkCopy");
  await p.advance(0);
  assert.deepEqual(p.copied, ["0x00000000000000000000000000000000000000c3"]);
  p.click("#tokList .w-row[data-id=eth]");
  assert.equal(p.text("#tkAddr"), "Native ETH");
  assert.ok(p.$("#tkMint").hidden);
  p.click("#tkSend");
  assert.ok(!p.$("#sheetSend").hidden);
  assert.ok(p.$("#sdChoices .w-choice[data-id=eth]").classList.contains("on"));
  p.close();
});

test("Mint/Redeem: review rows, the command, and the economy's answers", async () => {
  const p = await openPage("wallet.html");
  p.push(snapshot());
  p.window.__setEcon({ tx: HASH1 });
  p.click("#actMint");
  assert.equal(p.text("#mmTitle"), "Mint $QUSD");
  assert.equal(p.text("#mmHint"), "0.5 OMBRIX on this device");
  p.click("#mmReview");
  assert.equal(p.text("#mmErr"), "enter an amount");
  // The economy reads the amount before any sheet opens; a refused reading opens none.
  const CONTRACT = "0x" + "Ab".repeat(20);
  const reading = (op, amount, unit) => p.window.__econReading({ reading: { op, amount, unit, contract: CONTRACT,
    network: "Robinhood Chain Testnet 46630", chain_id: 46630 } });
  p.clearSent();
  p.type("#mmAmt", "0,5");
  p.click("#mmReview");
  assert.deepEqual(cmds(p), [{ cmd: "econ-read", op: "mint", amt: "0,5" }]);
  p.window.__econErr("read", "use a dot for decimals");
  await p.advance(0);
  assert.ok(!sheet(p).visible, "a refused reading opens no sheet");
  assert.equal(p.text("#mmErr"), "use a dot for decimals");
  p.clearSent();
  p.type("#mmAmt", "3.0");
  p.click("#mmReview");
  assert.deepEqual(cmds(p), [{ cmd: "econ-read", op: "mint", amt: "3.0" }]);
  assert.ok(!sheet(p).visible, "no sheet before the economy's reading");
  reading("redeem", "9", "QUSD");  // another write's reading is not this sheet's
  await p.advance(0);
  assert.ok(!sheet(p).visible);
  reading("mint", "3", "OMBRIX");
  await p.advance(0);
  const sh = sheet(p);
  assert.equal(sh.title, "Mint $QUSD");
  assert.deepEqual(sh.rows, [["Network", "Robinhood Chain Testnet 46630"], ["From", ADDR], ["Contract", CONTRACT],
    ["Burn O", "3 OMBRIX"], ["Path", "seigniorage: burn OMBRIX → mint QUSD"], ["Spread", "≥ 2%"], ["Brisa", "—"]]);
  assert.equal(sh.confirmLabel, "Sign and mint");
  p.clearSent();
  await holdConfirm(p);
  assert.deepEqual(cmds(p), [{ cmd: "econ-mint", amt: "3" }]);
  p.window.__setEcon({ tx: HASH1 });
  assert.ok(sheet(p).waiting);
  p.window.__setEcon({ tx: HASH2, tx_status: "confirmed", tx_url: "https://e/tx/2" });
  assert.equal(sheet(p).title, "Minted");
  assert.deepEqual(cmds(p).at(-1), { cmd: "wallet" });
  p.click(sheet(p).second);

  p.click("#tokList .w-row[data-id=qusd]");
  p.click("#tkMint");
  assert.equal(p.text("#mmTitle"), "Redeem $QUSD");
  assert.equal(p.text("#mmUnit"), "QUSD");
  p.type("#mmAmt", "1");
  p.click("#mmReview");
  reading("redeem", "1", "QUSD");
  await p.advance(0);
  await holdConfirm(p);
  p.window.__econErr("redeem", "spread too wide");
  assert.equal(sheet(p).title, "Not redeemed");
  assert.equal(sheet(p).error, "spread too wide");
  assert.equal(p.text("#mmErr"), "spread too wide");
  p.close();
});

test("identicon and Receive: cells from the address, QR that decodes to it, redrawn with the theme", async () => {
  const p = await openPage("wallet.html");
  p.push(snapshot());
  const id = p.$("#idcon");
  const cells = id.__ops.filter((o) => o.style !== "#0e0e0e");
  // For row y and column x the address characters at (3y+x+2)*2 decide; odd fills the cell and its mirror.
  const expected = [];
  for (let y = 0; y < 5; y++) for (let x = 0; x < 3; x++) {
    if (parseInt(ADDR.substr((3 * y + x + 2) * 2, 2), 16) & 1) expected.push(x === 2 ? 1 : 2);
  }
  assert.equal(cells.length, expected.reduce((a, b) => a + b, 0));
  assert.ok(cells.every((c) => c.style === "#c0f800" && Math.abs(c.w - ((56 - 14) / 5 - 1.5)) < 1e-9));
  assert.equal(id.__ops[0].style, "#0e0e0e");

  p.click("#actReceive");
  assert.equal(p.text("#rxAddr"), ADDR);
  const qr = p.$("#rxQr");
  assert.ok(!qr.hidden && p.$("#rxIdcon").hidden);
  assert.equal(qr.__ops[0].style, "#0e0e0e");
  assert.equal(qr.__ops[1].style, "#c0f800");
  assert.equal(decodeCanvas(qr), ADDR);

  p.document.documentElement.setAttribute("data-theme", "light");
  await p.advance(0);
  assert.equal(qr.__ops[0].style, "#f3f5f0");
  assert.equal(qr.__ops[1].style, "#161816");
  assert.equal(decodeCanvas(qr), ADDR);
  assert.equal(id.__ops[0].style, "#f3f5f0");
  assert.ok(id.__ops.slice(1).every((c) => c.style === "#4d8a00"));
  p.close();
});

test("the .hood name is fetched once per address and shown; failures are ignored", async () => {
  const answers = [{ ok: true, record: { name: "alice" } }];
  const p = await openPage("wallet.html", { fetch: (url) => (url.startsWith("/qoxmail/") ? answers.shift() : undefined) });
  p.push(snapshot());
  p.push(snapshot());
  await p.advance(0);
  assert.deepEqual(p.fetches.map((f) => f.url), ["/qoxmail/api/hood/reverse/" + ADDR]);
  assert.equal(p.text("#nameLine"), "alice.hood");
  p.push(snapshot({ address: OTHER }));
  await p.advance(0);
  assert.equal(p.fetches.length, 2);
  assert.equal(p.text("#nameLine"), "Wallet", "a failed lookup for the new address leaves no name");
  p.close();
});

test("recents: newest first, one per recipient, at most six; a click fills and resolves", async () => {
  const old = [1, 2, 3, 4, 5, 6].map((i) => ({ to: "user" + i + ".hood", at: i }));
  const p = await openPage("wallet.html", { storage: { "ombrix.wallet.recents": JSON.stringify(old) } });
  p.push(snapshot());
  p.click("#actSend");
  const chips = p.$$("#sdRecents .w-chip");
  assert.equal(chips.length, 6);
  assert.equal(chips[0].innerHTML, "user1.hood <span>recent</span>");
  p.clearSent();
  p.click(chips[2]);
  assert.equal(p.$("#sdTo").value, "user3.hood");
  assert.deepEqual(cmds(p, "wallet-resolve"), [{ cmd: "wallet-resolve", to: "user3.hood" }]);
  p.push({ ok: true, resolved: OTHER, name: "user3.hood", address: ADDR });
  p.type("#sdAmt", "1");
  p.click("#sdReview");
  await p.advance(0);
  p.push(reading(OTHER, "1 QUSD", "user3.hood"));
  await p.advance(0);
  await holdConfirm(p);
  const stored = JSON.parse(p.window.localStorage.getItem("ombrix.wallet.recents")).map((r) => r.to);
  assert.deepEqual(stored, ["user3.hood", "user1.hood", "user2.hood", "user4.hood", "user5.hood", "user6.hood"]);
  p.close();
});

test("Escape closes the open sheet, but not while the transaction sheet shows", async () => {
  const p = await openPage("wallet.html");
  p.push(snapshot());
  p.click("#actSend");
  p.key("Escape");
  assert.ok(p.$("#sheetSend").hidden);
  p.click("#actSend");
  p.type("#sdTo", OTHER);
  p.type("#sdAmt", "1");
  p.click("#sdReview");
  await p.advance(0);
  p.push(reading(OTHER, "1 QUSD"));
  await p.advance(0);
  p.key("Escape");
  await p.advance(0);
  assert.ok(!sheet(p).visible, "Escape rejects the review");
  assert.ok(!p.$("#sheetSend").hidden, "and leaves the Send sheet open");
  p.close();
});

test("the send sheet shows the address checksummed and the amount as the wallet read it", async () => {
  const lower = OTHER.toLowerCase();
  // typed amount, the wallet's reading of it (USDG has 6 decimals)
  const cases = [["007.50", "7.5 USDG"], [".25", "0.25 USDG"], ["3.", "3 USDG"]];
  for (const [typed, read] of cases) {
    const p = await openPage("wallet.html");
    p.push(snapshot());
    p.click("#actSend");
    p.click("#sdChoices .w-choice[data-id=usdg]");
    p.type("#sdTo", lower);
    p.type("#sdAmt", typed);
    p.clearSent();
    p.click("#sdReview");
    await p.advance(0);
    assert.deepEqual(cmds(p, "wallet-resolve"), [{ cmd: "wallet-resolve", to: lower, asset: "usdg", amt: typed }], typed);
    p.push(reading(OTHER, read));
    await p.advance(0);
    const sh = sheet(p);
    assert.deepEqual(sh.rows.slice(2, 5), [["To", OTHER], ["Resolves", OTHER], ["Amount", read]], typed);
    await holdConfirm(p);
    // The command carries the text the wallet read; the wallet signs its own reading of it.
    assert.deepEqual(cmds(p, "wallet-send"), [{ cmd: "wallet-send", asset: "usdg", to: lower, amt: typed }], typed);
    p.close();
  }
});
