// The name-service page in jsdom: the status painted as text (heading, badge, lede, rows), the
// register input's checks that keep short and reserved labels from the host, the register flow
// through a stub signing sheet with its 'unknown' fallback, and the error texts.
import test from "node:test";
import assert from "node:assert/strict";
import { openPage, settle } from "./harness.mjs";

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

test("register: the sheet's work posts the plain label, falls back to GET on 'unknown', and paints the claim", async () => {
  const path = "/qoxmail/api/qns/register/alice";
  const { p, calls } = await openQns({
    "/qoxmail/api/qns": LIVE,
    [path]: (init) => init.method === "POST" ? { ok: false, error: "unknown" }
      : { ok: true, live: true, just_registered: true, name: "alice.hood", primary: "" },
  });
  const sheets = [];
  p.window.ombrix.signAndWait = (sheet, job) => { sheets.push(sheet); return Promise.resolve().then(job).then(() => ({ ok: true })); };
  type(p, " @Alice.HOOD ");
  p.click("#reg-go");
  for (let i = 0; i < 8; i++) await settle();
  assert.equal(sheets[0].title, "Register alice.hood");
  assert.equal(sheets[0].kicker, "QNS");
  assert.deepEqual(JSON.parse(JSON.stringify(sheets[0].rows[0])), ["Network", "Robinhood Chain testnet 46630"]);
  assert.deepEqual(calls.filter((c) => c.url === path).map((c) => [c.method, c.body]),
                   [["POST", JSON.stringify({ name: "alice" })], ["GET", undefined]]);
  assert.equal(p.$("#heading").textContent, "alice.hood");

  // Failures show their text; "unknown" reads as the old-build text.
  p.window.ombrix.signAndWait = (sheet, job) => Promise.resolve().then(job).then(() => ({}));
  const routes = { "/qoxmail/api/qns/set-name": { ok: false, error: "unknown" } };
  p.window.fetch = (url) => json(routes[url] || { ok: false, msg: "OWNER" });
  p.click("#rev-go");
  for (let i = 0; i < 6; i++) await settle();
  assert.equal(p.$("#rev-err").textContent, "This ombrix is old. Close it and start the installed ombrix again.");
  p.$("#addr").value = "0xab";
  p.click("#addr-go");
  for (let i = 0; i < 6; i++) await settle();
  assert.equal(p.$("#addr-err").textContent, "OWNER");
});
