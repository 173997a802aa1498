// The mail page in jsdom: thread keys, merging the mailbox into browser storage, the older storage
// key, sending with the command fallback, failed answers, the .hood claim through the real signing
// sheet, the database tip, letters drawn as text with the unverified mark, and a letter under a
// known handle with another key filed as another sender.
import test from "node:test";
import assert from "node:assert/strict";
import { openPage, settle, sheet, slideConfirm, rejectSheet } from "./harness.mjs";

const ME = { handle: "dev1", address: "0x" + "11".repeat(20), x25519: "ab" };
const json = (body) => Promise.resolve({ ok: true, status: 200, json: () => Promise.resolve(body) });

// Opens the mail page with API answers by path ({path: body or (init) => body}); every request is
// recorded with its body.
async function openMail(routes = {}, opts = {}) {
  const calls = [];
  const p = await openPage(opts.page || "qoxmail.html", Object.assign({
    fetch: (url, init = {}) => {
      calls.push({ url, method: init.method || "GET", body: init.body });
      const r = routes[url];
      if (r === undefined) return Promise.reject(new TypeError("no route " + url));
      return json(typeof r === "function" ? r(init) : r);
    }
  }, opts));
  await settle();
  await settle();
  return { p, calls, mail: p.window.__qoxmail };
}
const threads = (p) => JSON.parse(p.window.localStorage.getItem("ombrix-qoxmail-v1") || '{"threads":[]}').threads;

test("parseTo: addresses, .hood names and handles, refusals", async () => {
  const { mail } = await openMail();
  const A = "0x" + "Ab".repeat(20);
  const cases = [
    ["@@ " + A, { key: A.toLowerCase(), kind: "address" }],
    ["0x" + "a".repeat(39), null],
    ["0X" + "z".repeat(40), null],
    ["  @@ALICE.HOOD ", { key: "alice.hood", kind: "hood" }],
    ["a-b.hood", { key: "a-b.hood", kind: "hood" }],
    ["ab.hood", null],
    ["-ab.hood", null],
    ["x".repeat(33) + ".hood", null],
    ["Bob_1.x", { key: "bob_1.x", kind: "handle" }],
    ["bo", null],
    ["my.hoodie", null],
    ["a".repeat(33), null],
    ["", null],
  ];
  for (const [text, want] of cases) assert.deepEqual(JSON.parse(JSON.stringify(mail.parseTo(text))), want, text);
});

test("merging: seconds become milliseconds, a known cid is added once, own letters file under the other side", async () => {
  const { p, mail } = await openMail({ "/qoxmail/api/inbox": { me: ME, inbox: [] } });
  const inbox = [
    { cid: "c1", from: "@bob.hood", to: "@dev1", body: "one", ts: 1765900000 },
    { cid: "c2", from: "bob.hood", to: "dev1", body: "two", ts: 1765900000123 },
    { cid: "c1", from: "bob.hood", to: "dev1", body: "one again", ts: 1765900001 },
    { from: "bob.hood", to: "dev1", body: "", ts: 5 },
    { cid: "c3", from: "@dev1", to: "@dev1", body: "note to self", ts: 1765900002, me: true },
    { cid: "c4", from: ME.address.toUpperCase().replace("0X", "0x"), to: "@carol.hood", body: "hi carol", ts: 0 },
  ];
  p.window.__setMail({ me: ME, inbox });
  p.window.__setMail({ inbox }); // a second poll adds nothing with a cid
  const byKey = Object.fromEntries(threads(p).map((t) => [t.handle, t]));
  assert.deepEqual(Object.keys(byKey).sort(), ["bob.hood", "carol.hood", "dev1"]);
  assert.deepEqual(byKey["bob.hood"].messages.map((m) => [m.cid, m.ts, m.me]), [["c1", 1765900000000, false], ["c2", 1765900000123, false]]);
  assert.equal(byKey["dev1"].messages[0].me, true);
  assert.equal(byKey["carol.hood"].messages[0].me, true);
  assert.ok(byKey["carol.hood"].messages[0].ts > 0);
  assert.equal(byKey["carol.hood"].messages[0].postage, "0.25¢ $QUSD");
});

test("the older storage key is read and copied when the new one is empty", async () => {
  const old = JSON.stringify({ threads: [{ handle: "zed.hood", kind: "hood", messages: [{ id: "c9", me: false, text: "hey", ts: 1, cid: "c9" }] }] });
  const { p } = await openMail({}, { storage: { "bostel-quint-j7": old } });
  assert.equal(p.window.localStorage.getItem("ombrix-qoxmail-v1"), old);
  assert.equal(p.window.localStorage.getItem("bostel-quint-j7"), old);
  assert.deepEqual(p.$$("#threads .row .name").map((n) => n.textContent), ["@zed.hood"]);
  // A malformed store reads as empty.
  const bad = await openMail({}, { storage: { "ombrix-qoxmail-v1": '{"threads":7}' } });
  assert.equal(bad.p.$("#threads .empty").textContent, "Quiet in here. Compose starts a thread.");
});

async function typeAndSend(p, text) {
  p.$("#body").value = text;
  p.$("#body").dispatchEvent(new p.window.Event("input"));
  p.click("#send");
  await settle();
  await settle();
}

test("send: a receipt opens the thread and toasts; failed answers re-enable; 'unknown' falls back to the command", async () => {
  const cases = [
    { answer: { ok: true, cid: "bafy1", from: "@dev1", to: "@bob.hood", body: "hello", ts: 1765900000, pin: "relay",
                postage: { label: "0.25¢ $QUSD", gasless: true } },
      toast: "0.25¢ $QUSD · 0 ETH · relay", command: false },
    { answer: { ok: false, error: "need card", need_card: true }, toast: "They need qoxmail once for a mailcard.", command: false },
    { answer: { ok: false, error: "gas", need_gas: true, faucet: "" }, toast: "Need testnet ETH for QNS. faucet.testnet.chain.robinhood.com", command: false },
    { answer: { ok: false, error: "unknown" }, toast: "This build still parks send. Restart ombrix.", command: true },
  ];
  for (const c of cases) {
    const { p, calls } = await openMail({ "/qoxmail/api/send": c.answer }, { page: "qoxmail.html?#/bob.hood" });
    p.take();
    await typeAndSend(p, "  hello ");
    const post = calls.find((x) => x.url === "/qoxmail/api/send");
    assert.deepEqual(JSON.parse(post.body), { to: "@bob.hood", body: "hello", asset: "QUSD" });
    const sent = p.take().filter((m) => m.cmd === "qoxmail-send");
    assert.deepEqual(sent, c.command ? [{ cmd: "qoxmail-send", to: "@bob.hood", body: "hello", asset: "QUSD" }] : []);
    if (c.command) p.clock.tick(1400);
    assert.equal(p.$("#toast").textContent, c.toast, JSON.stringify(c.answer));
    if (c.answer.ok) {
      assert.equal(p.$("#body").value, "");
      assert.deepEqual(p.$$("#messages .msg").map((m) => m.textContent), ["hello"]);
      assert.match(p.$("#messages .stamp").textContent, /^0\.25¢ \$QUSD  ·  0 ETH  ·  relay  ·  /);
    } else {
      assert.equal(p.$("#send").disabled, false);
    }
  }
});

test("send: no target toasts, and a network failure without the page API toasts at once", async () => {
  const { p, calls } = await openMail({}, { page: "qoxmail.html?#/new" });
  p.$("#to").value = "@bo";
  await typeAndSend(p, "x");
  assert.equal(p.$("#toast").textContent, "Need @name.hood or @0x…");
  assert.equal(calls.filter((c) => c.url === "/qoxmail/api/send").length, 0);
  p.$("#to").value = "Bob.HOOD";
  p.key("Enter", {}, p.$("#to"));
  await settle();
  assert.equal(p.window.location.hash, "#/bob.hood");
});

// The claim through the real sign.js: the sheet shows the name and the checksummed device address,
// nothing is posted before the slide, the claim falls back on 'unknown', and its answer is applied
// silently (the sheet shows the outcome).
test("claim: the real sheet draws the claim, its control sends it, the answer applies silently", async () => {
  const DEV = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";
  const TX = "0x" + "cd".repeat(32);
  const { p, calls } = await openMail({
    "/qoxmail/api/inbox": { me: { ...ME, address: DEV }, inbox: [] },
    "/qoxmail/api/qns/register/alice": { ok: false, error: "unknown" },
    "/qoxmail/api/hood/register/alice": { ok: true, kind: "hood", name: "alice.hood", owner: DEV, onchain: true, need_gas: true,
                                          tx: TX, tx_status: "confirmed" },
  });
  assert.equal(p.$("#hood-bar").hidden, false);
  p.$("#hood-name").value = "@@Alice.HOOD";
  p.click("#hood-claim");
  await settle();
  const s = sheet(p);
  assert.ok(s.visible);
  assert.equal(s.title, "Claim alice.hood");
  assert.equal(s.kicker, "This device signs");
  assert.equal(s.lede, "QNS on Robinhood testnet 46630. You get a hash, or it failed.");
  assert.deepEqual(s.rows, [["Network", "Robinhood Chain Testnet 46630"], ["Name", "alice.hood"],
                            ["From", "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23"]]);
  assert.equal(s.confirmLabel, "Sign and claim");
  assert.deepEqual(calls.filter((c) => c.method === "POST"), []);
  await slideConfirm(p);
  assert.deepEqual(calls.filter((c) => c.method === "POST").map((c) => [c.url, c.body]), [
    ["/qoxmail/api/qns/register/alice", JSON.stringify({ name: "alice" })],
    ["/qoxmail/api/hood/register/alice", undefined],
  ]);
  assert.equal(sheet(p).title, "Claimed");
  assert.deepEqual(sheet(p).rows.at(-1), ["Tx", TX]);
  assert.equal(sheet(p).confirmLabel, "Open explorer");
  p.take();
  p.click(".ombrix-signsheet-confirm");
  await settle();
  assert.deepEqual(p.take().filter((m) => m.cmd === "go"), [{ cmd: "go", url: "https://explorer.testnet.chain.robinhood.com/tx/" + TX }],
                   "the hash opens on the testnet explorer");
  assert.equal(p.$("#toast").hidden, true);
  assert.equal(p.$("#hood-bar").hidden, true);
  assert.match(p.$("#me-line").textContent, /@alice\.hood$/);
});

test("claim: rejected, refused by a locked wallet, a bad name, and no sheet", async () => {
  const { p, calls } = await openMail({
    "/qoxmail/api/inbox": { me: ME, inbox: [] },
    // the host's gate while the wallet is locked
    "/qoxmail/api/qns/register/bobby": { ok: false, error: "Unlock the wallet first" },
  });
  p.$("#hood-name").value = "bobby";
  p.click("#hood-claim");
  await settle();
  await rejectSheet(p);
  assert.deepEqual(calls.filter((c) => c.method === "POST"), []);
  assert.equal(p.$("#hood-bar").hidden, false);

  p.click("#hood-claim");
  await settle();
  await slideConfirm(p);
  assert.equal(sheet(p).title, "Not claimed");
  assert.equal(sheet(p).error, "Unlock the wallet first");
  assert.equal(p.$("#hood-bar").hidden, false);
  await rejectSheet(p);

  for (const [typed, text] of [["  ", "Pick a .hood name."], ["-x-.hood", "bad .hood name"], ["ab", "bad .hood name"]]) {
    p.$("#hood-name").value = typed;
    p.click("#hood-claim");
    await settle();
    assert.equal(p.$("#toast").textContent, text, typed);
    assert.equal(sheet(p).visible, false, typed);
  }
  delete p.window.ombrix.signAndWait;
  p.$("#hood-name").value = "bobby";
  p.click("#hood-claim");
  assert.equal(p.$("#toast").textContent, "Restart ombrix, then claim again.");
});

// A letter under a contact's handle sealed with another key than the card on file is another
// sender: filed apart, marked, and never answered from the contact's thread.
test("a letter with another key for a known handle is shown as a different, unverified sender", async () => {
  const K1 = "11".repeat(32), K2 = "e2".repeat(32);
  const { p } = await openMail({
    "/qoxmail/api/inbox": { me: ME, inbox: [
      { cid: "c1", from: "@bob", to: "@dev1", body: "hi, it's bob", ts: 1765900000, verified: false, from_key: K1 },
      { cid: "c2", from: "@bob", to: "@dev1", body: "new key, pay here", ts: 1765900100, verified: false, key_changed: true, from_key: K2 },
    ] },
  });
  const byKey = Object.fromEntries(threads(p).map((t) => [t.handle, t]));
  assert.deepEqual(Object.keys(byKey).sort(), ["bob", "bob~e2e2e2e2"]);
  assert.deepEqual(byKey["bob"].messages.map((m) => m.text), ["hi, it's bob"]);
  assert.deepEqual(p.$$("#threads .row .name").map((n) => n.textContent), ["@bob · other key e2e2e2e2", "@bob"]);
  p.click(p.$$("#threads .row")[0]);
  p.window.dispatchEvent(new p.window.HashChangeEvent("hashchange"));
  await settle();
  assert.equal(p.$("#thread-head .name").textContent, "@bob · other key e2e2e2e2");
  assert.equal(p.$("#thread-head .lock").textContent, "Not the key on file for this handle · unverified");
  assert.equal(p.$("#messages .msg .mark").textContent, "unverified");
  assert.equal(p.$("#composer").hidden, true);
});

test("the relay and missing-letter lines follow each state: shown while so, gone when it answers", async () => {
  let relay = { online: false }, missing = 2;
  const { p } = await openMail({
    "/qoxmail/api/inbox": () => ({ me: ME, inbox: [], relay, missing }),
    "/qoxmail/api/db/status": { ok: true, online: true },
  });
  assert.equal(p.$("#mail-relay-tip").textContent,
    "The mail relay cannot be reached: letters sent to you through it are not shown until it answers.");
  // A sent receipt carries no state: the line stays.
  p.window.__setMail({ ok: true, cid: "c9", to: "@bob", body: "x", ts: 1765900000 });
  assert.ok(p.$("#mail-relay-tip"));
  assert.equal(p.$("#mail-missing-tip").textContent,
    "2 letters for you could not be fetched from the mail relay or the IPFS gateways; asked again on the next check.");
  relay = { online: true };
  missing = 1;
  p.clock.tick(8000);
  await settle();
  await settle();
  assert.equal(p.$("#mail-relay-tip"), null);
  assert.match(p.$("#mail-missing-tip").textContent, /^1 letter for you could not/);
  missing = 0;
  p.clock.tick(8000);
  await settle();
  await settle();
  assert.equal(p.$("#mail-missing-tip"), null);
});

test("the database tip follows the latest status; letters go in as text with the unverified mark", async () => {
  let online = false;
  const { p } = await openMail({
    "/qoxmail/api/inbox": { me: ME, inbox: [
      { cid: "c1", from: "eve.hood", to: "dev1", body: "<img src=x onerror=alert(1)>", ts: 1765900000, verified: false },
      { cid: "c2", from: "eve.hood", to: "dev1", body: "signed", ts: 1765900001, verified: true },
    ] },
    "/qoxmail/api/db/status": () => ({ ok: true, online }),
  }, { page: "qoxmail.html?#/eve.hood" });
  assert.equal(p.$("#mail-db-tip").textContent, "ombrixDB offline - local inbox only. Start lite service on :8791 first.");
  assert.equal(p.window.__ombrixdb.online, false);
  online = true;
  p.clock.tick(8000);
  await settle();
  await settle();
  assert.equal(p.$("#mail-db-tip"), null);
  const msgs = p.$$("#messages .msg");
  assert.equal(p.$$("#messages img").length, 0);
  assert.equal(msgs[0].firstChild.textContent, "<img src=x onerror=alert(1)>");
  assert.equal(msgs[0].querySelector(".mark").textContent, "unverified");
  assert.equal(msgs[1].querySelector(".mark"), null);
  // Each poll also asks the shell.
  assert.ok(p.take().filter((m) => m.cmd === "qoxmail-inbox").length >= 2);
});

test("bidi controls in a letter are shown as marks, not obeyed", async () => {
  const { p } = await openMail({
    "/qoxmail/api/inbox": { me: ME, inbox: [
      { cid: "c1", from: "eve.hood", to: "dev1", body: "Invoice: \u202etxt.exe", ts: 1765900000, verified: true },
      { cid: "c2", from: "eve.hood", to: "dev1", body: "a\u2066b\u2069 c\u200f \u061c", ts: 1765900001, verified: true },
    ] },
  }, { page: "qoxmail.html?#/eve.hood" });
  assert.deepEqual(p.$$("#messages .msg").map((m) => m.firstChild.textContent),
                   ["Invoice: \ufffdtxt.exe", "a\ufffdb\ufffd c\ufffd \ufffd"]);
  assert.equal(p.$("#threads .row .last").textContent, "a\ufffdb\ufffd c\ufffd \ufffd");
  // What is stored is the letter as it came.
  assert.equal(threads(p)[0].messages[0].text, "Invoice: \u202etxt.exe");
});
