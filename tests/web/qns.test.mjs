// The name-service page in jsdom: the status painted as text (heading, badge, lede, rows), the
// register input's checks that keep short and reserved labels from the host, the availability
// hints, and every write through the real signing sheet with its 'unknown' fallback and errors.
import test from "node:test";
import assert from "node:assert/strict";
import { openPage, settle, sheet, slideConfirm, rejectSheet } from "./harness.mjs";

const DEV = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";
const LIVE = { ok: true, live: true, tld_locked: true, registry: "0x" + "12".repeat(20), root: "0x" + "0".repeat(40),
               primary: "", chain_id: 46630, me: { address: DEV }, explorer: "https://scan.test" };
const json = (body) => Promise.resolve({ ok: true, status: 200, json: () => Promise.resolve(body) });

async function openQns(routes) {
  const calls = [];
  const p = await openPage("qns.html", {
    fetch: (url, init = {}) => {
      calls.push({ url, method: init.method || "GET", body: init.body });
      const r = routes[url];
      if (r === undefined) return Promise.reject(new TypeError("no route " + url));
      return json(typeof r === "function" ? r(init) : r);
    }
  });
  await settle();
  await settle();
  return { p, calls };
}
const rows = (p) => p.$$("#rows button").filter((b) => !b.hidden).map((b) => Array.from(b.children).map((c) => c.textContent));
function type(p, text) {
  p.$("#reg").value = text;
  p.$("#reg").dispatchEvent(new p.window.Event("input"));
}

test("status: heading, badge, lede and rows; a zero root hides its row", async () => {
  const cases = [
    [LIVE, ".hood", "locked", "Labels under a locked TLD. Root holds .hood. You register a name."],
    [{ ...LIVE, primary: "alice.hood" }, "alice.hood", "locked", "This device’s reverse name."],
    [{ ...LIVE, tld_locked: false, just_registered: true, name: "bob.hood", primary: "alice.hood" }, "bob.hood", "TLD",
     "bob.hood is registered. Reverse stays alice.hood."],
    [{ ok: true, live: false }, ".hood", "no registry", "No registry on this device yet. Deploy once. That key is root."],
  ];
  for (const [answer, heading, badge, lede] of cases) {
    const { p } = await openQns({ "/qoxmail/api/qns": answer });
    assert.equal(p.$("#heading").textContent, heading);
    assert.equal(p.$("#badge").textContent, badge);
    assert.equal(p.$("#lede").textContent, lede);
    assert.equal(p.$("#deploy-box").hidden, !!answer.live);
  }
  const { p } = await openQns({ "/qoxmail/api/qns": { ...LIVE, primary: "<b>x</b>.hood" } });
  assert.deepEqual(rows(p), [["TLD", ".hood"], ["Registry", "0x1212…1212"], ["Reverse", "<b>x</b>.hood"],
                             ["Device", "0x2c75…5c23"], ["Chain", "46630 testnet"]]);
  assert.equal(p.$$("#rows b").length, 0);
  assert.equal(p.$("#addr-box").hidden, false);
});

test("register input: short and reserved labels never reach the host; the button waits for a live registry", async () => {
  const { p, calls } = await openQns({ "/qoxmail/api/qns": LIVE, "/qoxmail/api/qns/resolve/alice": { ok: true, lookup: { name: "alice.hood", available: true } } });
  const cases = [
    ["ab", "Too short.", true],
    ["@@Mail.HOOD ", "Reserved.", true],
    ["qns", "Reserved.", true],
    ["", "3 to 32 characters: a-z, 0-9 and -.", true],
    [" @Alice.HOOD ", "alice.hood", false],
  ];
  for (const [text, hint, off] of cases) {
    type(p, text);
    assert.equal(p.$("#reg-hint").textContent, hint, text);
    assert.equal(p.$("#reg-go").disabled, off, text);
    p.clock.tick(300);
    await settle();
  }
  const asked = calls.filter((c) => c.url.includes("/qns/resolve/")).map((c) => c.url);
  assert.deepEqual(asked, ["/qoxmail/api/qns/resolve/alice"]);
  await settle();
  assert.equal(p.$("#reg-hint").textContent, "alice.hood is available.");
  // While loading, or without a live registry, the button stays off.
  for (const answer of [{ ...LIVE, live: false }, { ...LIVE, live: true, loading: true }]) {
    const o = await openQns({ "/qoxmail/api/qns": answer });
    type(o.p, "carol");
    assert.equal(o.p.$("#reg-go").disabled, true, JSON.stringify(answer));
  }
});

// The real sign.js draws every sheet of the page: title, kicker, rows of the values sent, the
// button label; confirming through its control runs the request, and the outcome is drawn.
test("every write opens the real sheet with its rows, title and button, then sends what it showed", async () => {
  const path = "/qoxmail/api/qns/register/alice";
  const TX = "0x" + "ab".repeat(32);
  const routes = {
    "/qoxmail/api/qns": { ...LIVE, primary: "alice.hood" },
    [path]: (init) => init.method === "POST" ? { ok: false, error: "unknown" }
      : { ...LIVE, just_registered: true, name: "alice.hood", primary: "", tx: TX, tx_status: "confirmed" },
    "/qoxmail/api/qns/set-addr": { ...LIVE, primary: "alice.hood", tx: TX, tx_status: "confirmed" },
    "/qoxmail/api/qns/set-name": { ok: false, error: "unknown" },
    "/qoxmail/api/qns/deploy": { ok: false, msg: "OWNER" },
  };
  const { p, calls } = await openQns(routes);
  const NET = ["Network", "Robinhood Chain testnet 46630"];
  const FROM = ["From", "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23"];
  const REGISTRY = ["Registry", "0x1212121212121212121212121212121212121212"];
  const cases = [
    { act: () => { type(p, " @Alice.HOOD "); p.click("#reg-go"); },
      title: "Register alice.hood", rows: [NET, ["TLD", ".hood"], ["Name", "alice.hood"], REGISTRY, FROM], button: "Sign and register",
      url: path, sent: [["POST", JSON.stringify({ name: "alice" })], ["GET", undefined]], done: "Registered" },
    { act: () => { type(p, ""); p.$("#addr").value = " 0x2c7536e3605d9c16a7a3d7b1898e529396a65c23 "; p.click("#addr-go"); },
      title: "setAddr", rows: [NET, ["Name", "alice.hood"], ["Addr", FROM[1]], FROM], button: "Sign",
      url: "/qoxmail/api/qns/set-addr", sent: [["POST", JSON.stringify({ name: "alice.hood", addr: FROM[1] })]], done: "Set" },
    { act: () => { type(p, "Bob"); p.click("#rev-go"); },
      title: "Set reverse", rows: [NET, ["Name", "bob.hood"], FROM], button: "Sign",
      url: "/qoxmail/api/qns/set-name", sent: [["POST", JSON.stringify({ name: "bob.hood" })]], done: "Not set",
      err: ["#rev-err", "This ombrix is old. Close it and start the installed ombrix again."] },
    { act: () => p.click("#deploy-go"),
      title: "Deploy registry", rows: [NET, ["TLD", ".hood"], FROM], button: "Sign and deploy",
      url: "/qoxmail/api/qns/deploy", sent: [["POST", undefined]], done: "Not deployed", err: ["#deploy-err", "OWNER"] },
  ];
  for (const c of cases) {
    c.act();
    for (let i = 0; i < 4; i++) await settle();
    const s = sheet(p);
    assert.ok(s.visible, c.title);
    assert.equal(s.title, c.title);
    assert.equal(s.kicker, "QNS");
    assert.deepEqual(s.rows, c.rows, c.title);
    assert.equal(s.confirmLabel, c.button, c.title);
    assert.equal(calls.filter((x) => x.url === c.url).length, 0, "nothing is sent before the sheet is confirmed");
    await slideConfirm(p);
    assert.deepEqual(calls.filter((x) => x.url === c.url).map((x) => [x.method, x.body]), c.sent, c.title);
    assert.equal(sheet(p).title, c.done, c.title);
    if (c.err) assert.equal(p.$(c.err[0]).textContent, c.err[1]);
    await rejectSheet(p);
  }
  assert.equal(p.$("#heading").textContent, "alice.hood");
});

test("a rejected sheet sends nothing; a mistyped address never opens one", async () => {
  const { p, calls } = await openQns({ "/qoxmail/api/qns": { ...LIVE, primary: "alice.hood" } });
  type(p, "carol");
  p.click("#reg-go");
  await settle();
  assert.equal(sheet(p).title, "Register carol.hood");
  await rejectSheet(p);
  assert.equal(sheet(p).visible, false);
  for (const bad of ["0xab", "0x2C7536e3605d9c16a7a3d7b1898e529396a65c23"]) {
    p.$("#addr").value = bad;
    p.click("#addr-go");
    await settle();
    assert.equal(sheet(p).visible, false, bad);
    assert.equal(p.$("#addr-err").textContent, "bad 0x address");
  }
  assert.deepEqual(calls.filter((c) => c.method === "POST"), []);
});

test("the availability check: available, the device's own name, and a taken one with its owner", async () => {
  const OTHER = "0x" + "9f".repeat(20);
  const { p } = await openQns({
    "/qoxmail/api/qns": LIVE,
    "/qoxmail/api/qns/resolve/free": { ok: true, lookup: { name: "free.hood", available: true } },
    "/qoxmail/api/qns/resolve/mine": { ok: true, lookup: { name: "mine.hood", available: false, owner: DEV.toUpperCase().replace("0X", "0x") } },
    "/qoxmail/api/qns/resolve/held": { ok: true, lookup: { name: "held.hood", available: false, owner: OTHER, addr: OTHER } },
  });
  const cases = [["free", "free.hood is available.", false], ["mine", "Yours.", true], ["held", "Taken · 0x9f9f…9f9f", true]];
  for (const [label, hint, off] of cases) {
    type(p, label);
    p.clock.tick(300);
    for (let i = 0; i < 4; i++) await settle();
    assert.equal(p.$("#reg-hint").textContent, hint, label);
    assert.equal(p.$("#reg-go").disabled, off, label);
  }
});
