// The sign-in page: which doors a login status opens, what each door sends, going in, and errors.
import test from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./harness.mjs";

const shown = (p) => ["doorContinue", "doorCreate", "doorRestore", "doorSeed"].filter((id) => !p.$("#" + id).hidden);
const ADDR = "0x1234567890abcdef1234567890abcdef12345678";

test("login: asks for the login status at load", async () => {
  const p = await openPage("login.html");
  assert.deepEqual(p.take(), [{ cmd: "login-status" }]);
});

test("login: doors follow the status", async () => {
  const cases = [
    [{ logged_in: false, has_key: false, has_pin: false }, ["doorCreate"], "I have a wallet", "A new wallet on this PC."],
    [{ logged_in: false, has_key: true, has_pin: false, address: ADDR }, ["doorContinue", "doorCreate"], "Use a different wallet",
      "Replaces the wallet on this PC."]
  ];
  for (const [s, doors, quiet, hint] of cases) {
    const p = await openPage("login.html");
    p.take();
    p.window.__setLogin(s);
    assert.deepEqual(shown(p), doors, JSON.stringify(s));
    assert.equal(p.$("#quiet").textContent, quiet);
    assert.equal(p.$("#createHint").textContent, hint);
    assert.equal(p.$("#lede").textContent, "Create a wallet, or sign in with a seed.");
    assert.deepEqual(p.take(), []);
    if (s.address) assert.equal(p.$("#addr").textContent, "0x1234\u20265678");
    p.click("#quiet");
    assert.deepEqual(shown(p), ["doorRestore"]);
    assert.equal(p.$("#quiet").textContent, "Back");
    assert.equal(p.$("#secret").placeholder, "twelve words, or a key");
    p.click("#quiet");
    assert.deepEqual(shown(p), doors);
    p.close();
  }
});

test("login: statuses that are logged in, or locked with a key and passcode, go in to the return page", async () => {
  const cases = [
    ["login.html", { logged_in: true, has_key: true, has_pin: true }, "wallet"],
    ["login.html?next=pay", { logged_in: false, has_key: true, has_pin: true }, "pay"],
    ["login.html?next=signup", { logged_in: true }, "wallet"],
    ["login.html?next=login", { logged_in: true }, "wallet"],
    ["login.html?next=qusd", { logged_in: true }, "qusd"]
  ];
  for (const [page, s, id] of cases) {
    const p = await openPage(page);
    p.take();
    p.window.__setWallet(s);
    assert.deepEqual(p.take(), [{ cmd: "pane", id }], page);
    p.close();
  }
});

test("login: objects that are not login statuses leave the page as it is", async () => {
  const p = await openPage("login.html");
  p.take();
  p.window.__setLogin({ logged_in: false, has_key: true, address: ADDR });
  for (const bad of [undefined, null, "x", { assets: [], address: "0xffff", seed: "a b c" }, { has_key: "yes", logged_in: 1 }]) {
    p.window.__setWallet(bad);
  }
  assert.deepEqual(shown(p), ["doorContinue", "doorCreate"]);
  assert.equal(p.$("#addr").textContent, "0x1234\u20265678");
  assert.deepEqual(p.take(), []);
});

test("login: continue and create send once and show their busy labels", async () => {
  const p = await openPage("login.html");
  p.take();
  p.window.__setLogin({ logged_in: false, has_key: true, has_pin: false, address: ADDR });
  p.click("#btnContinue");
  assert.equal(p.$("#btnContinue").textContent, "Signing in\u2026");
  p.click("#btnCreate");
  p.click("#btnContinue");
  assert.deepEqual(p.take(), [{ cmd: "login-continue" }], "buttons do nothing while busy");
  p.window.__walletErr("vault unreadable");
  assert.equal(p.$("#btnContinue").textContent, "Continue");
  assert.deepEqual(shown(p), ["doorRestore"], "an error opens the restore door");
  assert.equal(p.$("#restoreErr").textContent, "vault unreadable");
  p.click("#quiet");
  p.click("#btnCreate");
  assert.equal(p.$("#btnCreate").textContent, "Creating\u2026");
  assert.deepEqual(p.take(), [{ cmd: "login-create" }]);
  p.window.__walletErr();
  assert.equal(p.$("#restoreErr").textContent, "could not sign in");
  assert.equal(p.$("#btnCreate").textContent, "Create wallet");
});

test("login: sign in sends the field's text; a blank field sends nothing; Enter presses Sign in", async () => {
  const p = await openPage("login.html");
  p.take();
  p.window.__setLogin({ logged_in: false, has_key: false });
  p.click("#quiet");
  p.$("#secret").value = "   ";
  p.click("#btnRestore");
  assert.equal(p.$("#restoreErr").textContent, "enter your seed or key");
  assert.deepEqual(p.take(), []);
  const seed = "abandon ability able about above absent absorb abstract absurd abuse access accident";
  p.$("#secret").value = seed;
  p.key("Enter", {}, p.$("#secret"));
  assert.deepEqual(p.take(), [{ cmd: "login-restore", secret: seed }]);
  assert.equal(p.$("#btnRestore").textContent, "Signing in\u2026");
  assert.equal(p.$("#restoreErr").textContent, "");
});

test("login: a new wallet's words are shown once, then Continue forgets them and goes in", async () => {
  const p = await openPage("login.html?next=wallet");
  p.take();
  p.click("#btnCreate");
  p.take();
  const seed = "one two three four five six seven eight nine ten <b>eleven</b> twelve";
  p.window.__setWallet({ logged_in: true, has_key: true, has_pin: false, address: ADDR, seed });
  assert.deepEqual(p.take(), [], "logged in, but the words are still to be seen");
  assert.deepEqual(shown(p), ["doorSeed"]);
  assert.equal(p.$("#lede").textContent, "This is the wallet.");
  assert.deepEqual(p.$$("#words li").map((li) => li.textContent), seed.split(" "));
  assert.equal(p.$("#words b"), null, "words are text");
  // Beside the words, the first-time user is told to write them down and keep them offline.
  const warn = p.$("#doorSeed #seedWarn");
  assert.ok(warn && !warn.hidden);
  assert.match(warn.textContent.replace(/\s+/g, " "), /Write these words down, in order, and keep them offline/);
  p.window.__setWallet({ logged_in: true, has_key: true, has_pin: false });
  assert.deepEqual(p.take(), [], "a later status keeps the words on screen");
  p.click("#btnSeed");
  assert.deepEqual(p.take(), [{ cmd: "pane", id: "wallet" }]);
  assert.equal(p.$$("#words li").length, 0);
  assert.ok(p.$("#doorSeed").hidden);
});
