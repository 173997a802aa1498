// The economy page against recorded statuses: which layout shows, the command and arguments each
// control sends after its review sheet, how an open sheet settles, where worker errors land, the
// paused status requests while a sheet is open, and the estimates and interest ticker.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openPage, settle, strip, watchSheets, DOC_TOKEN, WEB } from "../web/harness.mjs";
import { readyStatus, liveStatus, houseLive, push, econErr, reading, HASH1, HASH2, MARKET, NET } from "./fixtures.mjs";

// A House pair settings contract, so the House can be deployed.
const PAIR = "0x" + "e8".repeat(20);
const withPair = () => liveStatus({}, {}, { pair_config: PAIR });

async function open(status, query = "") {
  const html = fs.readFileSync(path.join(WEB, "qusd.html"), "utf8");
  const p = await openPage("qusd.html" + query, { html });
  const rec = watchSheets(p);
  if (status) push(p, status);
  p.take();
  return { p, rec };
}
const shown = (p, id) => !p.$("#" + id).hidden;
const txt = (p, id) => p.$("#" + id).textContent;
function type(p, id, value) {
  const e = p.$("#" + id);
  e.value = value;
  e.dispatchEvent(new p.window.Event("input", { bubbles: true }));
}
// A Brisa write as the user makes it: the amount typed, the button, the economy's reading of it.
function brisa(p, op, amt, read) {
  if (op === "redeem") p.click("#b-redeem");
  type(p, "b-amt", amt);
  p.click("#b-go");
  reading(p, op, read);
}

test("qusd: the market's liveness decides the layout; shot=1 forces the live one", async () => {
  const cases = [
    ["ready chain", readyStatus(), "", { setup: true, live: false, title: "Ready", indicator: "Ready" }],
    ["no gas", readyStatus({ need_eth: true, status: "send testnet ETH, then deploy" }), "",
     { setup: true, live: false, title: "Need ETH", indicator: "Need ETH", text: "Send testnet ETH to this device, then deploy.", faucet: true }],
    ["worker text", readyStatus({ status: "not on chain" }), "", { setup: true, live: false, title: "Set up $QUSD", indicator: "…", text: "not on chain" }],
    ["live, desks hold anything", liveStatus(), "", { setup: false, live: true, indicator: "Testnet" }],
    ["mainnet", liveStatus({ net: "mainnet" }), "", { setup: false, live: true, indicator: "Live" }],
    ["screenshot", readyStatus(), "?shot=1", { setup: false, live: true }]
  ];
  for (const [name, status, query, want] of cases) {
    const { p } = await open(status, query);
    assert.equal(shown(p, "setup"), want.setup, name);
    assert.equal(shown(p, "live-layout"), want.live, name);
    if (want.title) assert.equal(txt(p, "setup-title"), want.title, name);
    if (want.indicator) assert.equal(txt(p, "live"), want.indicator, name);
    if (want.text) assert.equal(txt(p, "setup-text"), want.text, name);
    if (want.faucet !== undefined) assert.equal(shown(p, "setup-faucet"), want.faucet, name);
    p.close();
  }
});

test("qusd: each control sends its command and arguments after the review sheet", async () => {
  const noDebt = () => liveStatus({}, { debt: "0.00" });
  const cases = [
    ["mint", liveStatus(), (p) => brisa(p, "mint", " 12.5 ", "12.5"), { cmd: "econ-mint", amt: "12.5" }, "Mint $QUSD", NET],
    ["redeem", liveStatus(), (p) => brisa(p, "redeem", "3", "3"), { cmd: "econ-redeem", amt: "3" }, "Redeem $QUSD", NET],
    ["market deploy", readyStatus(), (p) => p.click("#setup-deploy"), { cmd: "econ-deploy" }, "Deploy $QUSD"],
    ["vault deploy", liveStatus({}, { live: false, need_market: false, status: "ready" }), (p) => p.click("#cv-deploy"),
     { cmd: "econ-loop-deploy" }, "Deploy Corvex"],
    ["supply", liveStatus(), (p) => { type(p, "cv-amt", "5"); p.click("#cv-go"); }, { cmd: "econ-loop", op: "supply", amt: "5", steps: "" }, "Supply $QUSD"],
    ["withdraw", noDebt(), (p) => { type(p, "cv-amt", "5"); p.click("#cv-alt"); }, { cmd: "econ-loop", op: "withdraw", amt: "5", steps: "" }, "Withdraw $QUSD"],
    ["borrow", liveStatus(), (p) => { p.click("#cv-m-borrow"); type(p, "cv-amt", "7"); p.click("#cv-go"); },
     { cmd: "econ-loop", op: "borrow", amt: "7", steps: "" }, "Borrow $QUSD"],
    ["repay", liveStatus(), (p) => { p.click("#cv-m-borrow"); type(p, "cv-amt", "7"); p.click("#cv-alt"); },
     { cmd: "econ-loop", op: "repay", amt: "7", steps: "" }, "Repay $QUSD"],
    ["loop, default steps", liveStatus(), (p) => { p.click("#cv-m-loop"); type(p, "cv-amt", "10"); p.click("#cv-go"); },
     { cmd: "econ-loop", op: "loop", amt: "10", steps: "8" }, "Loop $QUSD"],
    ["loop, 40 steps sent as typed", liveStatus(), (p) => { p.click("#cv-m-loop"); type(p, "cv-steps", "40"); p.click("#cv-go"); },
     { cmd: "econ-loop", op: "loop", amt: "", steps: "40" }, "Loop $QUSD"],
    ["unwind", liveStatus(), (p) => { type(p, "cv-amt", "99"); p.click("#cv-unwind"); }, { cmd: "econ-loop", op: "unwind", amt: "", steps: "8" }, "Unwind"],
    ["collateral in", liveStatus(), (p) => { p.click("#cv-m-collat"); type(p, "cv-amt", "100"); p.click("#cv-go"); },
     { cmd: "econ-loop", op: "depositO", amt: "100", steps: "" }, "Deposit $OMBRIX"],
    ["collateral out", liveStatus(), (p) => { p.click("#cv-m-collat"); type(p, "cv-amt", "100"); p.click("#cv-alt"); },
     { cmd: "econ-loop", op: "withdrawO", amt: "100", steps: "" }, "Withdraw $OMBRIX"],
    ["quick withdraw Q", noDebt(), (p) => p.click("#cv-wq"), { cmd: "econ-loop", op: "withdraw", amt: "1000", steps: "" }, "Withdraw $QUSD"],
    ["quick withdraw O", noDebt(), (p) => p.click("#cv-wo"), { cmd: "econ-loop", op: "withdrawO", amt: "2000", steps: "" }, "Withdraw $OMBRIX"],
    ["house deploy", withPair(), (p) => p.click("#h-deploy"), { cmd: "econ-house-deploy" }, "Deploy house book"],
    ["house seed", withPair(), (p) => p.click("#h-seed"), { cmd: "econ-house-bootstrap" }, "Seed house book 50/50"],
    ["house swap deploy", liveStatus({}, {}, houseLive({ need_swap: true })), (p) => p.click("#h-swap-deploy"),
     { cmd: "econ-swap-deploy" }, "Deploy house swap"],
  ];
  for (const [name, status, act, want, title, net] of cases) {
    const { p, rec } = await open(status);
    act(p);
    await settle();
    assert.deepEqual(rec.begun.map((s) => s.title), [title], name);
    assert.equal(rec.begun[0].kicker, "$QUSD desk", name);
    assert.equal(rec.begun[0].confirmLabel, "Authorize", name);
    assert.deepEqual(rec.begun[0].rows[0], ["Network", net || "Robinhood Chain testnet"], name);
    const sent = p.sent.filter((m) => m.cmd !== "econ-read");
    assert.deepEqual(sent.map(strip), [want], name);
    assert.equal(sent[0].document, DOC_TOKEN, name);
    p.close();
  }
});

test("qusd: a declined sheet sends nothing, and no button acts while a sheet is open", async () => {
  const p = await openPage("qusd.html");
  const rec = watchSheets(p, false);
  push(p, liveStatus());
  p.take();
  brisa(p, "mint", "1", "1");
  await settle();
  assert.deepEqual(rec.begun.map((s) => s.title), ["Mint $QUSD"]);
  assert.deepEqual(p.take(), [{ cmd: "econ-read", op: "mint", amt: "1" }]);

  rec.begun = [];
  rec.answer = true;
  p.window.ombrix.pendingTx = { title: "other" };
  for (const id of ["#b-go", "#cv-go", "#cv-unwind", "#h-seed", "#h-deploy"]) p.click(id);
  await settle();
  assert.deepEqual(rec.begun, []);
  assert.deepEqual(p.take(), []);
  p.close();
});

test("qusd: checks before a sheet show their message and open nothing", async () => {
  const cases = [
    ["empty mint", liveStatus(), (p) => { type(p, "b-amt", "  "); p.click("#b-go"); }, "b-msg", "enter an amount"],
    ["zero supply", liveStatus(), (p) => { type(p, "cv-amt", "0"); p.click("#cv-go"); }, "cv-msg", "enter an amount"],
    ["withdraw with debt", liveStatus(), (p) => { type(p, "cv-amt", "1"); p.click("#cv-alt"); }, "cv-msg", "Debt > 0: use Unwind (no cash needed)"],
    ["withdraw above cash", liveStatus({}, { debt: "0.00", cash: "250.50" }), (p) => { type(p, "cv-amt", "300"); p.click("#cv-alt"); },
     "cv-msg", "Max withdraw 250.5 (vault cash)"],
    ["no cash", liveStatus({}, { debt: "0.00", cash: "0.00" }), (p) => p.click("#cv-wq"), "cv-msg", "No cash to withdraw Q"],
    ["no collateral", liveStatus({}, { debt: "0.00", collat_o: "0.00" }), (p) => p.click("#cv-wo"), "cv-msg", "No O collateral"],
    ["empty swap", liveStatus({}, {}, houseLive()), (p) => p.click("#h-go"), "h-msg", "enter an amount"]
  ];
  for (const [name, status, act, id, message] of cases) {
    const { p, rec } = await open(status);
    act(p);
    await settle();
    assert.equal(txt(p, id), message, name);
    assert.deepEqual(rec.begun, [], name);
    assert.deepEqual(p.take(), [], name);
    p.close();
  }
});

test("qusd: an open sheet stays open on the same hash and closes on a new one or its already-state", async () => {
  const PENDING2 = { title: "Pending confirmation", error: "", button: "Open explorer", tx: HASH2 };
  const live = (title) => ({ title, error: "", button: "Done" });
  const houseDeployed = houseLive({ live: false, token_id: "0", pool_id: "", status: "deployed, not seeded" });
  const cases = [
    ["mint", liveStatus(), (p) => brisa(p, "mint", "1", "1"),
     [[liveStatus(), []], [liveStatus({ tx: HASH2, tx_url: "https://x.example/tx/2" }), [PENDING2]]], "https://x.example/tx/2"],
    ["credit op falls back to the vault's link", liveStatus(), (p) => { type(p, "cv-amt", "1"); p.click("#cv-go"); },
     [[liveStatus({ tx: HASH2, tx_url: "" }, { tx: HASH2, tx_url: "https://v.example/tx/2" }), [PENDING2]]], "https://v.example/tx/2"],
    ["market deploy", readyStatus(), (p) => p.click("#setup-deploy"),
     [[readyStatus(), []], [liveStatus({ tx: "" }), [live("Already live")]]]],
    ["vault deploy", liveStatus({}, { live: false, need_market: false }), (p) => p.click("#cv-deploy"),
     [[liveStatus({}, { live: false }), []], [liveStatus(), [live("Vault live")]]]],
    ["house deploy", withPair(), (p) => p.click("#h-deploy"),
     [[liveStatus({}, {}, { house: "", need_deploy: true, pair_config: PAIR }), []], [liveStatus({}, {}, houseDeployed), [live("Book live")]]]]
  ];
  for (const [name, status, act, steps, link] of cases) {
    const { p, rec } = await open(status);
    act(p);
    await settle();
    assert.equal(rec.begun.length, 1, name);
    for (const [next, finished] of steps) {
      push(p, next);
      await settle();
      assert.deepEqual(rec.finished, finished, name);
    }
    assert.equal(p.window.ombrix.pendingTx, null, name);
    if (link) {
      // The outcome's button opens the transaction's page.
      p.take();
      p.$(".ombrix-signsheet-confirm").dispatchEvent(new p.window.MouseEvent("click", { bubbles: true }));
      assert.deepEqual(p.take(), [{ cmd: "go", url: link }], name);
    }
    p.close();
  }
});

test("qusd: worker errors close the sheet as failed and show under the desk they name", async () => {
  const cases = [
    ["deploy", readyStatus(), "setup-msg", "insufficient funds"],
    ["loop", liveStatus(), "cv-msg", "vault: ltv"],
    ["loop", liveStatus({}, { live: false }), "cv-setup-msg", "no contractAddress"],
    ["house", liveStatus(), "h-msg", "house snapshot"],
    ["mint", liveStatus(), "b-msg", "amount"],
    ["seed", liveStatus(), "b-msg", "seed failed"],
    ["redeem", liveStatus(), "b-msg", ""]
  ];
  for (const [which, status, id, message] of cases) {
    const { p, rec } = await open(status);
    p.window.ombrix.pendingTx = { title: "open" };
    econErr(p, which, message);
    await settle();
    assert.deepEqual(rec.finished, [{ title: "Not sent", error: message || "failed", button: "Done" }], which);
    assert.equal(txt(p, id), message || "failed", which);
    p.close();
  }
});

test("qusd: a refusal from the shell closes the sheet and shows under the desk in view", async () => {
  const cases = [["", readyStatus(), "setup-msg"], ["#corvex", liveStatus(), "cv-msg"], ["#house", liveStatus(), "h-msg"], ["", liveStatus(), "b-msg"]];
  for (const [query, status, id] of cases) {
    const { p, rec } = await open(status, query);
    p.clock.tick(100);
    p.window.ombrix.pendingTx = { title: "open" };
    p.window.eval('window.__walletErr("cancelled")');
    await settle();
    assert.deepEqual(rec.finished, [{ title: "Not sent", error: "cancelled", button: "Done" }], query);
    assert.equal(txt(p, id), "cancelled", query);
    p.close();
  }
});

test("qusd: the status request runs at load and every 8 s, skipped while a sheet is open", async () => {
  const p = await openPage("qusd.html");
  const rec = watchSheets(p);
  const econs = () => p.take().filter((m) => m.cmd === "econ").length;
  assert.equal(econs(), 1);
  push(p, liveStatus());
  p.clock.tick(16000);
  assert.equal(econs(), 2);
  brisa(p, "mint", "1", "1");
  await settle();
  assert.equal(rec.begun.length, 1);
  p.take();
  p.clock.tick(24000);
  assert.equal(econs(), 0);
  push(p, liveStatus({ tx: HASH2 }));
  p.clock.tick(8000);
  assert.equal(econs(), 1);
  p.close();
});

test("qusd: Brisa and Corvex estimates", async () => {
  const { p } = await open(liveStatus());
  const brisa = [["mint", "100", "≈ 49.00 $QUSD"], ["mint", "0", ""], ["redeem", "49", "≈ 96.04 $OMBRIX"], ["redeem", "x", ""]];
  for (const [mode, amt, want] of brisa) {
    p.click("#b-" + mode);
    type(p, "b-amt", amt);
    assert.equal(txt(p, "b-est"), want, mode + " " + amt);
  }
  p.click("#b-max");
  assert.equal(p.$("#b-amt").value, "1250");

  p.click("#cv-m-loop");
  const loopEst = (steps) => { type(p, "cv-steps", steps); return txt(p, "cv-est"); };
  assert.equal(loopEst("1"), "→ supplied 2,498.50 · debt 1,698.50");
  assert.equal(loopEst("40"), loopEst("16"));
  assert.notEqual(loopEst("16"), loopEst("8"));
  assert.equal(loopEst("abc"), loopEst("8"));
  assert.equal(txt(p, "cv-go"), "Loop");
  p.close();

  // No room left, or the LTV a hair under the maximum: the loop button stops.
  for (const loop of [{ room: "0.0000001" }, { debt: "1699.40", collat_value: "1000.00" }]) {
    const { p: q } = await open(liveStatus({}, loop));
    q.click("#cv-m-loop");
    assert.equal(txt(q, "cv-go"), "At max LTV");
    assert.equal(q.$("#cv-go").disabled, true);
    q.close();
  }
});

test("qusd: Corvex figures and the credit meter", async () => {
  const cases = [
    // 200 debt against 1,000.00 supplied and 2,000 O worth 1,000.00 as the vault sends them.
    [{}, { ltv: "10.00%", max: "85.00%", health: "4.25", meter: "10.00% / 85.00% max", hold: "Supplied 1,000.00 · Debt 200.00 · O 2,000 · Cash 6,000.00" }],
    [{ debt: "0.00", ltv: "120.00", boot_kink: "80.00" }, { ltv: "0.00%", max: "85.00%", health: "∞", hold: "Supplied 1,000.00 · Debt 0.00 · O 2,000 · Cash 6,000.00 · boot 80% → 6%" }],
    [{ health: "75.00", collat_o: "0.25" }, { health: "∞", hold: "Supplied 1,000.00 · Debt 200.00 · O 0.25 · Cash 6,000.00" }]
  ];
  for (const [loop, want] of cases) {
    const { p } = await open(liveStatus({}, loop));
    await settle();
    if (want.ltv) assert.equal(txt(p, "cv-ltv"), want.ltv);
    if (want.max) assert.equal(txt(p, "cv-max"), want.max);
    assert.equal(txt(p, "cv-health"), want.health);
    assert.equal(txt(p, "cv-hold"), want.hold);
    if (want.meter) {
      assert.equal(txt(p, "meter-label"), want.meter);
      assert.match(p.$("#meter-fill").style.width, /^11\.76\d*%$/);  // 10 of the 85 the market allows
    }
    p.close();
  }
});

test("qusd: the interest ticker grows the headline from the last status and resets on a new hash", async () => {
  const { p } = await open(liveStatus());
  assert.equal(txt(p, "net-qusd"), "$2,050.00");
  assert.equal(txt(p, "ticker-gain"), "");
  assert.equal(txt(p, "rate"), "7.80%");
  p.clock.tick(86400 * 1000);
  assert.equal(txt(p, "net-qusd"), "$2,050.49");
  assert.equal(txt(p, "ticker-gain"), "+$0.49 est.");
  // The same hash with the interest accrued on chain: the growth still counts from the first status.
  push(p, liveStatus({ qusd: "1,250.31" }, { supplied: "1000.21", debt: "200.03" }));
  assert.equal(txt(p, "ticker-gain"), "+$0.49 est.");
  push(p, liveStatus({ tx: HASH2 }));
  assert.equal(txt(p, "ticker-gain"), "");
  p.close();
});

test("qusd: Deploy and Seed are off, with the reason, while the House cannot be set up", async () => {
  const cases = [
    // name, House status, reason ("" when both act)
    ["no pair settings", {}, "Deploy and Seed are off: the House pair settings contract is not deployed on this network."],
    ["no market", { need_market: true, pair_config: PAIR }, "Deploy and Seed are off: the $QUSD market is not on this network yet. Mint $QUSD first."],
    ["no gas", { need_eth: true, pair_config: PAIR }, "Deploy and Seed are off: this device needs ETH for gas."],
    ["ready", { pair_config: PAIR }, ""],
    ["deployed, not seeded", { need_deploy: false, status: "deployed, not seeded" }, ""]
  ];
  for (const [name, house, why] of cases) {
    const { p } = await open(liveStatus({}, {}, house));
    assert.deepEqual([p.$("#h-deploy").disabled, p.$("#h-seed").disabled], [why !== "", why !== ""], name);
    assert.equal(txt(p, "h-why"), why, name);
    assert.equal(shown(p, "h-why"), why !== "", name);
    p.close();
  }
});

test("qusd: the House desk and the contracts list", async () => {
  const { p } = await open(liveStatus({}, {}, { status: "deployed, not seeded", need_deploy: false, treasury_o: "500.00", lp_o: "250.00" }));
  assert.equal(txt(p, "h-state"), "deployed, not seeded");
  assert.deepEqual([txt(p, "h-c3k"), txt(p, "h-c3"), txt(p, "h-c4k"), txt(p, "h-c4")], ["Treasury", "500", "LP", "250"]);
  assert.ok(shown(p, "h-setup") && !shown(p, "h-swap"));
  assert.ok(!shown(p, "h-stocks"));
  // The card shows what the device holds: its $OMBRIX as well as its wgO, as the wallet line does.
  push(p, liveStatus({}, {}, { status: "ready", need_deploy: true, o_held: "999000.00", ombrix: "0.00", pair_config: PAIR }));
  assert.deepEqual([txt(p, "h-o"), txt(p, "h-wgo"), txt(p, "h-state")], ["999000", "0", "Ready: Deploy, then Seed 50/50, which wraps part of your $OMBRIX into wgO."]);
  // Ready on the device's side, but the network lacks the pair settings: the line says what it waits on.
  push(p, liveStatus({}, {}, { status: "ready", need_deploy: true, pair_config: "" }));
  assert.equal(txt(p, "h-state"), "Waiting: the House pair settings contract is not deployed on this network.");
  push(p, liveStatus({}, {}, houseLive()));
  assert.equal(txt(p, "h-state"), "NFT #4321 · ±20%");
  assert.deepEqual([txt(p, "h-c3k"), txt(p, "h-c3"), txt(p, "h-c4k"), txt(p, "h-c4"), txt(p, "h-hint")], ["NFT", "#4321", "Band", "±20%", "tape live"]);
  assert.equal(txt(p, "h-stocks"), "1.5 TSLA");
  assert.ok(!shown(p, "h-setup") && shown(p, "h-swap"));
  // The estimate is priced: 100 wgO at 1.25 QUSD, less the 0.30% fee; none without a price.
  type(p, "h-amt", "100");
  assert.equal(txt(p, "h-est"), "≈ 124.63 $QUSD");
  p.click("#h-m-qusd");
  assert.equal(txt(p, "h-est"), "≈ 79.76 wgO");
  push(p, liveStatus({}, {}, houseLive({ px: "0.0000" })));
  assert.equal(txt(p, "h-est"), "");
  push(p, liveStatus({}, {}, houseLive({ swap_note: "older swap" })));
  assert.equal(txt(p, "h-why"), "older swap");
  // Without a house swap the form gives way to its deploy.
  push(p, liveStatus({}, {}, houseLive({ need_swap: true, swap_note: "deploy the swap" })));
  assert.ok(!shown(p, "h-swap") && shown(p, "h-swap-setup"));
  assert.equal(txt(p, "h-why"), "deploy the swap");
  push(p, liveStatus({}, {}, houseLive()));
  assert.ok(shown(p, "h-swap") && !shown(p, "h-swap-setup"));
  p.click("#h-m-wgo");

  const labels = p.$$("#contract-list button").map((b) => b.firstChild.textContent);
  assert.deepEqual(labels, ["Market", "$OMBRIX", "$QUSD", "Corvex vault", "USDG", "wgO", "House", "House swap"]);
  const market = p.$("#contract-list button");
  assert.equal(market.lastChild.textContent, MARKET.slice(0, 6) + "…" + MARKET.slice(-4));
  p.close();

  // Only valid, non-zero addresses are listed; none hides the card.
  const none = Object.assign(liveStatus({ market: "0x" + "0".repeat(40), ombrix_token: "0x12", qusd_token: "" }, { vault: "" },
    { house: "", swap: "", wgo: "" }), { book: {} });
  const { p: q } = await open(none);
  assert.ok(!shown(q, "contracts"));
  q.close();
});

test("qusd: addresses copy on a click and open Scan on a shift-click; shortcuts open their panes", async () => {
  const copied = [];
  const html = fs.readFileSync(path.join(WEB, "qusd.html"), "utf8");
  const p = await openPage("qusd.html", {
    html, before(w) { Object.defineProperty(w.navigator, "clipboard", { value: { writeText: (t) => { copied.push(t); return Promise.resolve(); } } }); }
  });
  watchSheets(p);
  push(p, liveStatus());
  p.take();
  p.click("#live");
  assert.equal(txt(p, "live"), "copied");
  p.clock.tick(1200);
  assert.equal(txt(p, "live"), "Testnet");
  p.click("#live", { shiftKey: true });
  p.click("#contract-list button");
  p.click(p.$$("#contract-list button")[1], { shiftKey: true });
  for (const id of ["pay", "qoxmail", "dedevorar", "swap", "zezivudiz"]) p.click(`[data-pane="${id}"]`);
  assert.deepEqual(copied, [MARKET, MARKET]);
  assert.deepEqual(p.take(), [{ cmd: "go", url: "ombrix://scan?q=" + MARKET },
    { cmd: "go", url: "ombrix://scan?q=" + liveStatus().ombrix_token },
    ...["pay", "qoxmail", "dedevorar", "swap", "zezivudiz"].map((id) => ({ cmd: "pane", id }))]);

  // Without gas the faucet copies the device address and opens the faucet.
  push(p, readyStatus({ need_eth: true }));
  p.click("#setup-faucet");
  assert.equal(copied[2], readyStatus().address);
  assert.deepEqual(p.take().filter((m) => m.cmd === "go"), [{ cmd: "go", url: "https://faucet.testnet.example" }]);
  p.close();
});

test("qusd: the fragment or query opens its desk 80 ms after load", async () => {
  const cases = [["#corvex", "credit"], ["#dizov", "credit"], ["?tab=corvex", "credit"], ["#loop", "credit"],
                 ["#house", "house"], ["#lp", "house"], ["?tab=house", "house"], ["", "brisa"], ["#brisa", "brisa"]];
  for (const [query, desk] of cases) {
    const { p } = await open(liveStatus(), query);
    p.clock.tick(100);
    const open_ = p.$$("[data-desk-panel]").filter((e) => !e.hidden).map((e) => e.getAttribute("data-desk-panel"));
    assert.deepEqual(open_, [desk], query);
    p.close();
  }
});

test("qusd: the House swap sheet shows the economy's priced reading and sends its minimum", async () => {
  const SWAP = "0x" + "e6".repeat(20);
  const cases = [
    // [name, sells wgO, reading, rows shown, command sent]
    ["sell wgO", true, { amount: "4", out: "4.985", min: "4.4865", contract: SWAP },
     [["Contract", SWAP], ["Sell", "4 wgO"], ["Buy", "≈ 4.985 $QUSD"], ["At least", "4.4865 $QUSD"]],
     { cmd: "econ-swap", sell_o: true, amt: "4", min: "4.4865" }],
    ["sell QUSD", false, { amount: "4", out: "3.19", min: "2.871", contract: SWAP },
     [["Contract", SWAP], ["Sell", "4 $QUSD"], ["Buy", "≈ 3.19 wgO"], ["At least", "2.871 wgO"]],
     { cmd: "econ-swap", sell_o: false, amt: "4", min: "2.871" }]
  ];
  for (const [name, sellO, answer, rows, command] of cases) {
    const { p, rec } = await open(liveStatus({}, {}, houseLive()));
    if (!sellO) p.click("#h-m-qusd");
    type(p, "h-amt", "4");
    p.click("#h-go");
    await settle();
    const op = sellO ? "house-sell-wgo" : "house-sell-qusd";
    assert.deepEqual(rec.begun, [], name);
    assert.deepEqual(p.take(), [{ cmd: "econ-read", op, amt: "4" }], name);
    reading(p, op, answer.amount, answer);
    await settle();
    assert.deepEqual(rec.begun.map((b) => b.title), [sellO ? "Sell wgO" : "Sell $QUSD"], name);
    assert.deepEqual(rec.begun[0].rows.filter((r) => ["Contract", "Sell", "Buy", "At least"].includes(r[0])), rows, name);
    assert.deepEqual(p.take().map(strip), [command], name);
    p.close();
  }
  // A refused reading says why beside the swap and sends nothing.
  const { p, rec } = await open(liveStatus({}, {}, houseLive()));
  type(p, "h-amt", "4");
  p.click("#h-go");
  p.take();
  econErr(p, "read", "the House has no price yet: seed it first");
  await settle();
  assert.equal(txt(p, "h-msg"), "the House has no price yet: seed it first");
  assert.deepEqual([rec.begun, p.take()], [[], []]);
  p.close();
});

test("qusd: the Brisa sheet shows the economy's reading of the amount, its contract and network, and sends that reading", async () => {
  const COMMA = "use a dot for decimals (0.5); a comma may only separate thousands, as in 1,000.5";
  const CONTRACT = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
  const cases = [
    // [name, op, typed, the worker's answer (amount read, or the error), rows shown, command sent]
    ["grouped mint", "mint", " 1,000.50 ", { amount: "1000.5" },
     [["Network", NET], ["Contract", CONTRACT], ["Burned", "1000.5 $OMBRIX"]], { cmd: "econ-mint", amt: "1000.5" }],
    ["redeem of one base unit", "redeem", ".000000000000000001", { amount: "0.000000000000000001" },
     [["Network", NET], ["Contract", CONTRACT], ["Burned", "0.000000000000000001 $QUSD"]], { cmd: "econ-redeem", amt: "0.000000000000000001" }],
    ["decimal comma", "mint", "0,5", { error: COMMA }, null, null],
    ["no market", "mint", "2", { error: "market is not on chain yet" }, null, null]
  ];
  for (const [name, op, typed, answer, rows, command] of cases) {
    const { p, rec } = await open(liveStatus());
    if (op === "redeem") p.click("#b-redeem");
    type(p, "b-amt", typed);
    p.click("#b-go");
    await settle();
    // Nothing opens before the economy has read the amount.
    assert.deepEqual(rec.begun, [], name);
    assert.deepEqual(p.take(), [{ cmd: "econ-read", op, amt: typed.trim() }], name);
    if (answer.error) {
      econErr(p, "read", answer.error);
      await settle();
      assert.deepEqual(rec.begun, [], name);
      assert.deepEqual(rec.finished, [], name);
      assert.equal(txt(p, "b-msg"), answer.error, name);
      assert.deepEqual(p.take(), [], name);
      // The refusal ends the reading: the next try asks again.
      p.click("#b-go");
      assert.deepEqual(p.take(), [{ cmd: "econ-read", op, amt: typed.trim() }], name);
    } else {
      // A reading for another operation is not this sheet's.
      reading(p, op === "mint" ? "redeem" : "mint", "999");
      await settle();
      assert.deepEqual(rec.begun, [], name);
      reading(p, op, answer.amount, { contract: CONTRACT });
      await settle();
      assert.equal(rec.begun.length, 1, name);
      const shown = rec.begun[0].rows.filter((r) => ["Network", "Contract", "Burned"].includes(r[0]));
      assert.deepEqual(shown, rows, name);
      assert.deepEqual(p.take(), [command], name);
    }
    p.close();
  }
});
