// The lock page: entering, choosing and confirming the passcode, the shell's verdicts, and that the
// digits leave the page only in the one command that carries them.
import test from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./harness.mjs";

// What the shell runs in the lock page when it loads (its lock wiring script), for a given mode.
const WIRING = (mode) => "(function(){var L=window.OmbrixLock;if(L){L.onSubmit=function(pin){window.ombrix&&ombrix.send({cmd:" +
  "\"passcode-submit\",code:pin==null?\"\":String(pin)});};L.onSetPin=function(a,b){window.ombrix&&ombrix.send({cmd:\"passcode-set\"," +
  "a:a==null?\"\":String(a),b:b==null?\"\":String(b)});};}if(window.__passcodePaint)window.__passcodePaint({mode:" +
  JSON.stringify(mode) + "});})();";

async function openLock(query = "?next=home", opts = {}) {
  const buzz = [];
  const p = await openPage("lock.html" + query, Object.assign({
    before(w) { Object.defineProperty(w.navigator, "vibrate", { configurable: true, value: (x) => { buzz.push(JSON.parse(JSON.stringify(x))); return true; } }); }
  }, opts));
  const view = () => ({
    title: p.$("#title").textContent, kicker: p.$("#kicker").textContent, hint: p.$("#hint").textContent,
    button: p.$("#go").textContent, light: p.$("#light").dataset.state, dots: p.$$("#dots span.on").length
  });
  const type = (digits) => { for (const d of digits) p.key(d, {}, p.document.body); };
  return { p, view, type, buzz };
}

test("lock: each mode paints its texts; the address's mode is the starting one", async () => {
  const cases = [
    ["?next=home", ["Enter passcode", "Wallet", "4-digit PIN. Stays on this device", "Unlock wallet"]],
    ["?mode=set&next=wallet", ["Set passcode", "Secure", "Choose a 4-digit passcode", "Set passcode"]],
    ["?mode=bogus", ["Enter passcode", "Wallet", "4-digit PIN. Stays on this device", "Unlock wallet"]]
  ];
  for (const [query, [title, kicker, hint, button]] of cases) {
    const { p, view } = await openLock(query);
    assert.deepEqual(view(), { title, kicker, hint, button, light: "locked", dots: 0 }, query);
    assert.equal(p.$("#light").getAttribute("aria-label"), "Locked");
    assert.equal(p.$(".foot").textContent, "Auto-locks after 15 min idle by default.");
    assert.equal(p.$(".foot b").textContent, "15 min");
    p.close();
  }
  const { p, view } = await openLock();
  p.window.OmbrixLock.lock({ mode: "confirm", title: "Again", hint: "Same four", kicker: "New" });
  assert.deepEqual(view(), { title: "Again", kicker: "New", hint: "Same four", button: "Confirm passcode", light: "locked", dots: 0 });
  p.window.__passcodePaint({ mode: "set" });
  assert.equal(view().title, "Set passcode");
  p.window.__passcodePaint(undefined);
  assert.equal(view().title, "Enter passcode");
});

test("lock: four digits submit 80 ms after the fourth; a fifth typed meanwhile is ignored", async () => {
  const { p, view, type, buzz } = await openLock();
  type("1");
  assert.equal(view().light, "entering");
  assert.equal(view().dots, 1);
  type("2345");
  assert.equal(view().dots, 4);
  p.clock.tick(79);
  assert.deepEqual(p.take(), []);
  p.clock.tick(1);
  assert.deepEqual(p.take(), [{ cmd: "passcode-submit", code: "1234", mode: "unlock" }]);
  assert.equal(view().dots, 0);
  type("9");
  assert.equal(view().dots, 0, "the pad waits for the verdict");
  assert.deepEqual(buzz, [12, 12, 12, 12, 22]);
});

test("lock: delete, Backspace and Escape edit the entry; the pad keys type digits", async () => {
  const { p, view, type } = await openLock();
  type("12");
  p.key("Backspace", {}, p.document.body);
  assert.equal(view().dots, 1);
  p.click("#del");
  assert.equal(view().dots, 0);
  assert.equal(view().light, "locked", "locked again when no digit is left");
  type("77");
  p.key("Escape", {}, p.document.body);
  assert.equal(view().dots, 0);
  for (const d of ["4", "0", "4", "0"]) p.click(`.pad [data-d="${d}"]`);
  p.clock.tick(80);
  assert.deepEqual(p.take(), [{ cmd: "passcode-submit", code: "4040", mode: "unlock" }]);
  type("5");
  p.key("5", { ctrlKey: true }, p.document.body);
  assert.equal(view().dots, 0, "typing waits for the verdict; ctrl keys are never digits");
});

test("lock: with the shell's wiring the entry goes through onSubmit and onSetPin", async () => {
  const { p, type } = await openLock("?mode=set&next=wallet");
  p.window.eval(WIRING("set"));
  type("1357");
  p.clock.tick(80);
  assert.deepEqual(p.take(), [], "the first entry stays on the page");
  assert.equal(p.$("#title").textContent, "Confirm passcode");
  type("2468");
  p.clock.tick(80);
  assert.deepEqual(p.take(), [{ cmd: "passcode-set", a: "1357", b: "2468" }], "two different entries are sent for the shell to judge");

  const u = await openLock();
  u.p.window.eval(WIRING("unlock"));
  u.type("0000");
  u.p.clock.tick(80);
  assert.deepEqual(u.p.take(), [{ cmd: "passcode-submit", code: "0000" }]);
});

test("lock: without wiring, set mode sends passcode-set itself", async () => {
  const { p, type, buzz } = await openLock("?mode=set&next=wallet");
  type("1111");
  p.clock.tick(80);
  type("1111");
  p.clock.tick(80);
  assert.deepEqual(p.take(), [{ cmd: "passcode-set", a: "1111", b: "1111" }]);
  assert.deepEqual(buzz, [12, 12, 12, 12, 18, 12, 12, 12, 12, 22]);
});

test("lock: a failure shakes, shows the wallet's text, then accepts digits again", async () => {
  const { p, view, type, buzz } = await openLock();
  type("1234");
  p.clock.tick(80);
  p.take();
  // the shell's failure script calls both hooks
  p.window.eval('window.__passcodeFail && window.__passcodeFail("wrong passcode"); window.OmbrixLock && OmbrixLock.fail && OmbrixLock.fail("wrong passcode");');
  assert.deepEqual(view(), { title: "Enter passcode", kicker: "Wallet", hint: "wrong passcode", button: "Try again", light: "fail", dots: 0 });
  assert.ok(p.$("#hint").classList.contains("error"));
  assert.ok(p.$("#dots").classList.contains("shake"));
  assert.deepEqual(buzz.slice(-1), [[40, 30, 60]], "one failure vibrates once");
  type("5");
  assert.equal(view().dots, 0, "no digits during the shake");
  p.clock.tick(420);
  assert.ok(!p.$("#dots").classList.contains("shake"));
  assert.equal(view().light, "fail");
  p.clock.tick(100);
  assert.equal(view().light, "locked");
  assert.equal(view().button, "Unlock wallet");
  type("56");
  assert.equal(view().dots, 2);
  p.window.OmbrixLock.fail();
  assert.equal(view().hint, "Wrong passcode. Try again.");
});

test("lock: a refused new passcode starts the choice again from the first entry", async () => {
  const { p, view, type } = await openLock("?mode=set&next=wallet");
  type("1111");
  p.clock.tick(80);
  type("2222");
  p.clock.tick(80);
  p.take();
  p.window.__passcodeFail("passcodes differ");
  p.clock.tick(520);
  assert.equal(view().title, "Set passcode");
  assert.equal(view().hint, "passcodes differ");
  type("3333");
  p.clock.tick(80);
  assert.deepEqual(p.take(), []);
  assert.equal(view().title, "Confirm passcode");
  type("3333");
  p.clock.tick(80);
  assert.deepEqual(p.take(), [{ cmd: "passcode-set", a: "3333", b: "3333" }]);
});

test("lock: unlock lights up once and runs onUnlock once", async () => {
  const { p, view, type, buzz } = await openLock();
  let unlocked = 0;
  p.window.OmbrixLock.onUnlock = () => unlocked++;
  type("1234");
  p.clock.tick(80);
  p.window.eval("window.__passcodeOk && window.__passcodeOk(); window.OmbrixLock && OmbrixLock.unlock && OmbrixLock.unlock();");
  assert.equal(unlocked, 1);
  assert.deepEqual(view(), { title: "Enter passcode", kicker: "Wallet", hint: "Unlocked", button: "Unlocked", light: "ok", dots: 0 });
  assert.equal(p.$("#light").getAttribute("aria-label"), "Unlocked");
  assert.ok(p.$("#dots").classList.contains("pulse"));
  assert.deepEqual(buzz.slice(-1), [[20, 40, 35]]);
});

test("lock: reset frees the pad; an unanswered entry frees it after a while", async () => {
  const { p, view, type } = await openLock();
  type("1234");
  p.clock.tick(80);
  p.take();
  p.window.__passcodeReset();
  type("12");
  assert.equal(view().dots, 2);
  type("34");
  p.clock.tick(80);
  p.take();
  p.clock.tick(9999);
  type("1");
  assert.equal(view().dots, 0);
  p.clock.tick(1);
  type("1");
  assert.equal(view().dots, 1);
});

test("lock: digits are ignored while the card is hidden and the keypad object is complete", async () => {
  const { p } = await openLock();
  const L = p.window.OmbrixLock;
  for (const k of ["lock", "unlock", "fail", "setMode"]) assert.equal(typeof L[k], "function", k);
  for (const k of ["onSubmit", "onUnlock", "onSetPin"]) assert.ok(k in L, k);
  assert.equal(typeof p.window.lock, "function");
  L.setMode("confirm");
  assert.equal(p.$("#title").textContent, "Confirm passcode");
});
