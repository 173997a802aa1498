// The transaction sheet and the slide-or-hold control of sign.js, on a bare page that loads only
// the page bridge and the sheet.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, sheet, holdConfirm } from "./harness.mjs";

const HTML = "<!doctype html><html><head></head><body><button id=b>Go</button>" +
             "<script src=\"/ipc.js\"></script><script src=\"/sign.js\"></script></body></html>";
const HASH = "0x" + "ab".repeat(32);

function bare(opts = {}) { return openPage("bare.html", Object.assign({ html: HTML }, opts)); }
function down(p, el, x) { el.dispatchEvent(new p.window.MouseEvent("pointerdown", { bubbles: true, button: 0, clientX: x })); }
function move(p, el, x) { el.dispatchEvent(new p.window.MouseEvent("pointermove", { bubbles: true, button: 0, clientX: x })); }
function up(p, el, x) { el.dispatchEvent(new p.window.MouseEvent("pointerup", { bubbles: true, button: 0, clientX: x })); }
// A button 252 px wide inside: the track is 252 - 40 (knob) - 12 = 200 px.
function sized(p, el) { Object.defineProperty(el, "clientWidth", { value: 252, configurable: true }); return el; }

test("slide: releasing at 87% of the track resets, at 88% it fires", async () => {
  for (const [dx, fires] of [[174, false], [176, true]]) {
    const p = await bare();
    let fired = 0;
    const b = sized(p, p.$("#b"));
    const c = p.window.ombrix.bindSlideHold(b, { onConfirm: () => fired++ });
    assert.equal(p.window.ombrix.bindSlideHold(b), c, "binding twice gives the same control");
    assert.equal(b.querySelector(".sh-label").textContent, "Go");
    down(p, b, 100);
    move(p, b, 100 + dx);
    assert.equal(b.classList.contains("sh-ready"), fires);
    assert.equal(b.querySelector(".sh-hint").textContent, fires ? "release" : "slide or hold");
    up(p, b, 100 + dx);
    assert.equal(fired, fires ? 1 : 0, "moved " + dx);
    assert.equal(b.style.getPropertyValue("--sh-p"), fires ? "1" : "0");
    await p.advance(240);
    assert.equal(b.style.getPropertyValue("--sh-p"), "0", "resets after firing");
    assert.ok(!b.classList.contains("sh-done"));
    p.close();
  }
});

test("hold: fires after 780 ms, not before; a moving pointer under 6 px keeps holding", async () => {
  const p = await bare();
  let fired = 0;
  const b = sized(p, p.$("#b"));
  p.window.ombrix.bindSlideHold(b, { onConfirm: () => fired++ });
  down(p, b, 50);
  move(p, b, 55);
  await p.advance(752);
  assert.equal(fired, 0);
  assert.ok(b.classList.contains("sh-active") && b.classList.contains("sh-hot"));
  await p.advance(48);
  assert.equal(fired, 1);
  up(p, b, 55);
  assert.equal(fired, 1, "releasing after firing does not fire again");

  down(p, b, 50);
  await p.advance(300);
  up(p, b, 50);
  assert.equal(fired, 1, "a short hold resets");
  assert.equal(b.style.getPropertyValue("--sh-p"), "0");

  down(p, b, 50);
  await p.advance(300);
  b.dispatchEvent(new p.window.Event("pointercancel"));
  await p.advance(600);
  assert.equal(fired, 1, "a cancelled pointer resets");
  p.close();
});

test("reduced motion: dragging does nothing and a 520 ms hold fires", async () => {
  const p = await bare({ reducedMotion: true });
  let fired = 0;
  const b = sized(p, p.$("#b"));
  p.window.ombrix.bindSlideHold(b, { onConfirm: () => fired++ });
  assert.equal(b.querySelector(".sh-hint").textContent, "hold");
  down(p, b, 0);
  move(p, b, 240);
  await p.advance(480);
  assert.equal(fired, 0);
  await p.advance(60);
  assert.equal(fired, 1);
  p.close();
});

test("keyboard: Enter held starts the hold, repeats are ignored, an early release resets", async () => {
  const p = await bare();
  let fired = 0;
  const b = p.$("#b");
  const c = p.window.ombrix.bindSlideHold(b, { onConfirm: () => fired++ });
  const kd = (repeat) => b.dispatchEvent(new p.window.KeyboardEvent("keydown", { key: "Enter", repeat, bubbles: true, cancelable: true }));
  const ku = () => b.dispatchEvent(new p.window.KeyboardEvent("keyup", { key: "Enter", bubbles: true, cancelable: true }));
  kd(false);
  await p.advance(400);
  kd(true);
  await p.advance(100);
  ku();
  assert.equal(fired, 0);
  kd(false);
  await p.advance(800);
  assert.equal(fired, 1);
  ku();
  c.setDisabled(true);
  assert.equal(b.querySelector(".sh-hint").textContent, "");
  kd(false);
  await p.advance(800);
  assert.equal(fired, 1, "a disabled control does not fire");
  c.setLabel("Pay");
  assert.equal(b.getAttribute("aria-label"), "Pay");
  p.close();
});

test("review, wait and done modes; confirm, reject, backdrop and Escape", async () => {
  const p = await bare();
  const O = p.window.ombrix;
  let r = O.reviewTx({ title: "Send X", rows: [{ k: "To", v: "bob" }, { v: "no label" }, { k: "Memo", v: "" }, { k: "<b>", v: "<i>x</i>" }] });
  let sh = sheet(p);
  assert.equal(sh.title, "Send X");
  assert.equal(sh.kicker, "This device signs");
  assert.equal(sh.lede, "Read it. Then sign. You get a hash or it failed.");
  assert.deepEqual(sh.rows, [["To", "bob"], ["Memo", "—"], ["<b>", "<i>x</i>"]], "rows without a label are skipped; texts stay text");
  assert.equal(p.$$(".ombrix-signsheet b, .ombrix-signsheet i").length, 0);
  assert.equal(sh.confirmLabel, "Sign and send");
  assert.equal(sh.second.textContent, "Reject");
  assert.ok(!sh.waiting);
  p.click(sh.backdrop);
  assert.equal(await r, false);
  assert.ok(!sheet(p).visible);

  r = O.reviewTx({ confirmLabel: "Sign it" });
  assert.equal(sheet(p).title, "Sign");
  assert.equal(sheet(p).confirmLabel, "Sign it");
  await holdConfirm(p);
  assert.equal(await r, true);

  O.waitTx({ title: "W" });
  sh = sheet(p);
  assert.ok(sh.waiting);
  assert.equal(sh.lede, "Broadcasting. Do not close this.");
  assert.ok(sh.confirm.disabled);
  assert.equal(sh.confirmLabel, "Signing…");
  p.click(sh.confirm);
  assert.ok(sheet(p).visible, "confirm does nothing while waiting");

  let d = O.showTx({ ok: false, error: "boom" });
  sh = sheet(p);
  assert.equal(sh.title, "Not sent");
  assert.equal(sh.lede, "Nothing was broadcast, or the chain rejected it.");
  assert.equal(sh.error, "boom");
  assert.equal(sh.confirmLabel, "Done");
  assert.equal(sh.second.textContent, "Close");
  p.key("Escape");
  assert.equal(await d, true);

  d = O.showTx({ ok: true, tx: HASH, txUrl: "https://x/tx/" + HASH });
  sh = sheet(p);
  assert.equal(sh.title, "Sent");
  assert.deepEqual(sh.rows, [["Tx", HASH]]);
  assert.equal(sh.confirmLabel, "Open explorer");
  assert.equal(sh.second.textContent, "Done");
  p.clearSent();
  p.click(sh.confirm);
  assert.equal(await d, true);
  assert.deepEqual(p.commands("go").map((m) => m.url), ["https://x/tx/" + HASH]);
  p.close();
});

test("beginTx: a pending transaction refuses a second one without showing anything", async () => {
  const p = await bare();
  const O = p.window.ombrix;
  const first = O.beginTx({ title: "One", rows: [{ k: "A", v: "1" }], explorer: "https://ex/" });
  await holdConfirm(p);
  assert.equal(await first, true);
  assert.equal(O.pendingTx.title, "One");
  assert.ok(sheet(p).waiting);
  assert.equal(sheet(p).title, "One");
  assert.deepEqual(sheet(p).rows, [["A", "1"]]);
  p.click(sheet(p).second);                     // Hide
  assert.ok(!sheet(p).visible);
  assert.equal(await O.beginTx({ title: "Two" }), false);
  assert.ok(!sheet(p).visible);
  O.finishTx(true, { tx: HASH, tx_status: "confirmed" });
  assert.ok(sheet(p).visible, "the outcome shows again after hiding");
  assert.equal(sheet(p).title, "Sent");
  p.click(sheet(p).confirm);
  assert.equal(p.commands("go").at(-1).url, "https://ex/tx/" + HASH, "link from the spec's explorer, one slash removed");
  assert.equal(O.pendingTx, null);

  const rejected = O.beginTx({ title: "Three" });
  p.click(sheet(p).second);
  assert.equal(await rejected, false);
  assert.equal(O.pendingTx, null);
  p.close();
});

test("finishTx outcomes", async () => {
  const cases = [
    // spec, ok, extra, title, lede, error
    [{ doneTitle: "Paid" }, true, { already: true }, "Already on chain", "This device already owns it. No new tx.", ""],
    [{}, true, { already: true, title: "Already live" }, "Already live", "This device already owns it. No new tx.", ""],
    [{ failTitle: "Not paid" }, false, { msg: "x" }, "Not paid", "Nothing was broadcast, or the chain rejected it.", "x"],
    [{}, false, {}, "Not sent", "Nothing was broadcast, or the chain rejected it.", "failed"],
    [{ doneTitle: "Paid" }, true, { tx: HASH, tx_status: "confirmed" }, "Paid", "On chain. Hash below.", ""],
    [{}, true, { tx: HASH, tx_status: "reverted" }, "Not sent", "Nothing was broadcast, or the chain rejected it.",
     "The chain reverted this transaction. Network gas may have been spent."],
    [{}, false, { error: "e", msg: "m", lede: "L" }, "Not sent", "L", "e"]
  ];
  for (const [spec, ok, extra, title, lede, error] of cases) {
    const p = await bare();
    const O = p.window.ombrix;
    O.pendingTx = spec;
    O.finishTx(ok, extra);
    const sh = sheet(p);
    assert.deepEqual([sh.title, sh.lede, sh.error], [title, lede, error], JSON.stringify(extra));
    assert.equal(O.pendingTx, null);
    p.close();
  }
});

test("a hash without a final status: pending view, then polling 3 s, 5 s, ... on chain 46630 by default", async () => {
  const answers = [];
  const p = await bare({ fetch: (url) => answers.shift() });
  const O = p.window.ombrix;
  O.pendingTx = { doneTitle: "Paid", rows: [{ k: "Amount", v: "1 $QUSD" }] };
  O.finishTx(true, { tx: HASH, tx_status: "pending" });
  let sh = sheet(p);
  assert.equal(sh.title, "Pending confirmation");
  assert.equal(sh.lede, "Submitted to the network. Payment is not confirmed. Do not send it again while its receipt is pending.");
  assert.deepEqual(sh.rows, [["Amount", "1 $QUSD"], ["Tx", HASH]]);
  assert.equal(sh.confirmLabel, "Open explorer");
  await p.advance(2990);
  assert.equal(p.fetches.length, 0);
  await p.advance(20);
  assert.equal(p.fetches.length, 1);
  assert.equal(p.fetches[0].url, "/wallet/api/transaction/46630/" + HASH);
  assert.equal(p.fetches[0].init.cache, "no-store");
  // A failed request, an unreadable answer and a pending answer each schedule the next one.
  answers.push({ ok: false, error: "Unknown transaction" }, { tx_status: "pending" }, { tx_status: "confirmed" });
  await p.advance(4990);
  assert.equal(p.fetches.length, 1);
  await p.advance(20);
  assert.equal(p.fetches.length, 2);
  await p.advance(10200);
  assert.equal(p.fetches.length, 4);
  sh = sheet(p);
  assert.equal(sh.title, "Paid");
  assert.equal(sh.lede, "Confirmed on chain.");
  assert.deepEqual(sh.rows, [["Amount", "1 $QUSD"], ["Tx", HASH]]);
  await p.advance(20000);
  assert.equal(p.fetches.length, 4, "polling stops at the final status");
  p.close();
});

test("polling: reverted, the given chain id, and the cap of 120 requests", async () => {
  const p = await bare({ fetch: () => ({ tx_status: "reverted" }) });
  p.window.ombrix.finishTx(true, { tx: HASH, tx_chain_id: 4663 });
  await p.advance(3000);
  assert.equal(p.fetches[0].url, "/wallet/api/transaction/4663/" + HASH);
  assert.equal(sheet(p).title, "Transaction reverted");
  assert.equal(sheet(p).lede, "The chain reverted this transaction. Network gas may have been spent.");
  p.close();

  const q = await bare({ fetch: () => ({ tx_status: "pending" }) });
  q.window.ombrix.finishTx(true, { tx: HASH });
  for (let i = 0; i < 130; i++) q.clock.advance(5000), await new Promise((r) => setImmediate(r)), await new Promise((r) => setImmediate(r));
  assert.equal(q.fetches.length, 120);
  assert.equal(sheet(q).title, "Pending confirmation");
  q.close();
});

test("a late confirmation does not cover a newer review", async () => {
  const answers = [];
  const p = await bare({ fetch: () => answers.shift() });
  const O = p.window.ombrix;
  O.finishTx(true, { tx: HASH });
  p.click(sheet(p).second);
  const next = O.beginTx({ title: "Next" });
  answers.push({ tx_status: "confirmed" });
  await p.advance(3100);
  assert.equal(sheet(p).title, "Next");
  p.click(sheet(p).second);
  assert.equal(await next, false);
  p.close();
});

test("signAndWait turns the job's result into the outcome", async () => {
  const cases = [
    // job result (or thrower), expected title, error, returned
    [() => ({ ok: false, msg: "x" }), "Not sent", "x"],
    [() => ({}), "Not sent", "No hash. Nothing was broadcast."],
    [() => ({ onchain: true }), "Already on chain", ""],
    [() => ({ receipt: { already: true } }), "Already on chain", ""],
    [() => ({ receipt: { tx: HASH, tx_url: "https://l/" } , tx_status: "confirmed" }), "Done!", ""],
    [() => { throw new Error("offline"); }, "Not sent", "offline"],
    [() => Promise.reject(new Error("")), "Not sent", "failed"]
  ];
  for (const [job, title, error] of cases) {
    const p = await bare();
    const O = p.window.ombrix;
    const res = O.signAndWait({ doneTitle: "Done!" }, job);
    await holdConfirm(p);
    const out = await res;
    const sh = sheet(p);
    assert.deepEqual([sh.title, sh.error], [title, error], String(job));
    if (error === "offline" || error === "failed") assert.deepEqual({ ...out }, { ok: false, error });
    assert.equal(O.pendingTx, null);
    p.close();
  }
  const p = await bare();
  const res = p.window.ombrix.signAndWait({}, () => ({ tx: HASH }));
  p.click(sheet(p).second);
  assert.deepEqual({ ...(await res) }, { rejected: true });
  p.close();
});

test("txUrl", async () => {
  const p = await bare();
  const { txUrl } = p.window.ombrix;
  assert.equal(txUrl("", "https://e"), "");
  assert.equal(txUrl("0x1", "https://e/"), "https://e/tx/0x1");
  assert.equal(txUrl("0x1", "https://e//"), "https://e//tx/0x1");
  assert.equal(txUrl("0x1"), "https://explorer.testnet.chain.robinhood.com/tx/0x1");
  p.close();
});

test("ownFinishTx: a claimed wallet error drops the shell's trailing finish in that turn only", async () => {
  const p = await bare();
  const O = p.window.ombrix;
  const ended = O.ownFinishTx();
  O.pendingTx = { failTitle: "Not paid" };
  ended.claim();
  ended.finish(false, { error: "insufficient funds" });   // the page's own ending
  O.finishTx(false, { error: "insufficient funds" });      // the shell's trailing call: dropped
  O.pendingTx = { failTitle: "Second" };
  assert.equal(sheet(p).title, "Not paid");
  O.finishTx(false, { error: "x" });                       // a second call in the same turn is the shell's own
  assert.equal(sheet(p).title, "Second");

  O.pendingTx = { failTitle: "Later" };
  ended.claim();
  await p.advance(0);
  O.finishTx(false, { error: "late" });                    // a claim ends with its turn
  assert.deepEqual([sheet(p).title, sheet(p).error], ["Later", "late"]);
  p.close();
});
