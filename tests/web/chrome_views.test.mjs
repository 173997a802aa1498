// The rail and the toolbar: what each control posts, and what each push does with good, missing and
// bad arguments. Outside texts (tab titles, addresses) must arrive as text, never as markup.
import test from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./harness.mjs";

const active = (p) => p.$$("nav button.item.active").map((b) => b.dataset.id);

test("rail: each button posts its command and marks itself", async () => {
  const p = await openPage("sidebar.html");
  assert.deepEqual(active(p), ["home"], "Home starts marked");
  const partner = p.window.ombrix.sites.partner;
  const cases = [
    ["wallet", { cmd: "pane", id: "wallet" }, "wallet"],
    ["defi", { cmd: "pane", id: "defi" }, "defi"],
    ["dwex", { cmd: "go", url: partner }, "dwex"],
    ["scan", { cmd: "pane", id: "scan" }, "scan"],
    ["history", { cmd: "pane", id: "history" }, "history"],
    ["bookmarks", { cmd: "pane", id: "bookmarks" }, "bookmarks"],
    ["earn", { cmd: "pane", id: "earn" }, "earn"],
    ["qxmail", { cmd: "pane", id: "qxmail" }, "qxmail"],
    ["home", { cmd: "home" }, "home"]
  ];
  for (const [id, msg, marked] of cases) {
    p.click(`button[data-id="${id}"]`);
    assert.deepEqual(p.take(), [msg], id);
    assert.deepEqual(active(p), [marked], id);
  }
  p.click("button[data-id=wallet]");
  p.take();
  p.click("#logo");
  assert.deepEqual(p.take(), [{ cmd: "home" }]);
  assert.deepEqual(active(p), ["wallet"], "the logo goes home without marking");
});

test("rail: Settings and Adblock toggle their pane and mark Home when they close it", async () => {
  const p = await openPage("sidebar.html");
  const store = p.window.localStorage;
  store.setItem("ombrix.pane", "home");
  p.click("button[data-id=settings]");
  assert.deepEqual(p.take(), [{ cmd: "settings" }]);
  assert.deepEqual(active(p), ["settings"]);

  store.setItem("ombrix.pane", "settings");
  p.click("button[data-id=settings]");
  assert.deepEqual(p.take(), [{ cmd: "home" }], "pressing Settings while it shows returns home");
  assert.deepEqual(active(p), ["home"]);

  p.click("button[data-id=shield]");
  assert.deepEqual(p.take(), [{ cmd: "pane", id: "shield" }]);
  assert.deepEqual(active(p), ["shield"]);
  store.setItem("ombrix.pane", "shield");
  p.click("button[data-id=shield]");
  assert.deepEqual(p.take(), [{ cmd: "home" }]);
  assert.deepEqual(active(p), ["home"]);
});

test("rail: with unreadable storage the pressed toggle is marked", async () => {
  const p = await openPage("sidebar.html", { storageThrows: true });
  p.click("button[data-id=settings]");
  assert.deepEqual(p.take(), [{ cmd: "settings" }]);
  assert.deepEqual(active(p), ["settings"]);
});

test("rail: the theme button names the other theme and switches to it", async () => {
  const p = await openPage("sidebar.html", { storage: { "ombrix.theme": "light" } });
  const btn = p.$("#theme");
  assert.equal(btn.title, "Dark mode");
  assert.equal(btn.getAttribute("aria-label"), "Dark mode");
  p.click(btn);
  assert.deepEqual(p.take(), [{ cmd: "pref", key: "theme", value: "dark" }]);
  assert.equal(btn.title, "Light mode");
  p.window.__onTheme("light");
  assert.equal(btn.title, "Dark mode");
  p.window.__onTheme("anything");
  assert.equal(btn.getAttribute("aria-label"), "Light mode");
});

const tabState = {
  active: 7,
  tabs: [
    { chrome: true, id: 1, title: "Home", url: "ombrix://ombrix.localhost/home.html" },
    { chrome: false, id: 7, title: '<img src=x onerror="window.__pwned=1">', url: "https://x.test/" },
    { chrome: false, id: 9, title: "", url: "" },
    { id: "3", title: "bad id" },
    null,
    { id: 2.5, title: "fraction" }
  ]
};

test("toolbar: the tab strip is rebuilt from the tab list, titles as text", async () => {
  const p = await openPage("toolbar.html");
  p.window.__setTabs(tabState);
  const tabs = p.$$("#tabs .tab");
  assert.equal(tabs.length, 3, "entries without a whole-number id are skipped");
  assert.deepEqual(tabs.map((t) => t.className), ["tab chrome", "tab active", "tab"]);
  assert.deepEqual(tabs.map((t) => t.getAttribute("aria-selected")), ["false", "true", "false"]);
  assert.deepEqual(tabs.map((t) => t.getAttribute("role")), ["tab", "tab", "tab"]);
  assert.equal(tabs[1].querySelector(".label").textContent, tabState.tabs[1].title);
  assert.equal(tabs[1].title, tabState.tabs[1].title);
  assert.equal(p.$("#tabs img"), null, "a title never becomes markup");
  assert.equal(tabs[2].querySelector(".label").textContent, "Tab");
  assert.equal(tabs[0].querySelector(".x").getAttribute("aria-label"), "Close");
  assert.equal(tabs[0].querySelector(".x").textContent, "\u00d7");
  assert.equal(p.window.__scrolled, tabs[1], "the active tab is scrolled into view");

  p.click(tabs[0].querySelector(".label"));
  p.click(tabs[1].querySelector(".x"));
  tabs[2].dispatchEvent(new p.window.MouseEvent("auxclick", { bubbles: true, cancelable: true, button: 1 }));
  assert.deepEqual(p.take(), [{ cmd: "selecttab", id: 1 }, { cmd: "closetab", id: 7 }, { cmd: "closetab", id: 9 }]);

  for (const bad of [undefined, null, 5, "x", { tabs: "no" }, {}]) p.window.__setTabs(bad);
  assert.equal(p.$$("#tabs .tab").length, 3, "a bad tab list leaves the strip as it is");
  p.window.__setTabs({ active: 1, tabs: [] });
  assert.equal(p.$$("#tabs .tab").length, 0);
});

test("toolbar: the address field shows outside addresses only and submits through go", async () => {
  const p = await openPage("toolbar.html");
  const url = p.$("#url");
  assert.equal(url.placeholder, "Search the chain or type a command");
  assert.equal(url.getAttribute("spellcheck"), "false");
  const cases = [
    ["https://example.org/a", "https://example.org/a"],
    ["", ""],
    ["http://ombrix.localhost/home.html", ""],
    ["ombrix://scan", ""],
    [undefined, ""],
    [42, ""]
  ];
  for (const [pushed, value] of cases) {
    url.value = "junk";
    p.window.__setUrl(pushed);
    assert.equal(url.value, value, String(pushed));
  }
  url.value = "  swap ";
  p.$("#nav").dispatchEvent(new p.window.Event("submit", { cancelable: true, bubbles: true }));
  assert.deepEqual(p.take(), [{ cmd: "go", url: "ombrix://swap" }]);

  p.window.__focusUrl();
  assert.equal(p.document.activeElement, url);
});

test("toolbar: a push while the user is typing keeps the typed text until the field is left", async () => {
  const p = await openPage("toolbar.html");
  const url = p.$("#url");
  p.window.__setUrl("https://one.test/");
  url.focus();
  url.value = "two.te";
  url.dispatchEvent(new p.window.Event("input", { bubbles: true }));
  p.window.__setUrl("https://three.test/");
  assert.equal(url.value, "two.te");
  url.blur();
  assert.equal(url.value, "https://three.test/");
  url.focus();
  url.value = "typed";
  url.dispatchEvent(new p.window.Event("input", { bubbles: true }));
  p.key("Escape", {}, url);
  assert.equal(url.value, "https://three.test/", "Escape returns to the shown address");
});

test("toolbar: a click that brings the keyboard to the address field selects the whole address", async () => {
  const p = await openPage("toolbar.html");
  const url = p.$("#url");
  const address = "https://bank.example/account";
  p.window.__setUrl(address);
  const click = () => {
    url.dispatchEvent(new p.window.MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    url.focus();
    url.setSelectionRange(5, 5); // where the pointer put the caret
    url.dispatchEvent(new p.window.MouseEvent("mouseup", { bubbles: true, cancelable: true }));
    return [url.selectionStart, url.selectionEnd];
  };
  p.$("#find").focus();
  assert.deepEqual(click(), [0, address.length], "the first click selects it all");
  assert.deepEqual(click(), [5, 5], "a click in the field that has the keyboard places the caret");
});

test("toolbar: find bar posts its query, Escape hides it and returns to the address field", async () => {
  const p = await openPage("toolbar.html");
  const wrap = p.$("#findwrap"), find = p.$("#find");
  assert.equal(find.placeholder, "Find in page");
  p.window.__showFind();
  assert.ok(wrap.classList.contains("on"));
  assert.equal(p.document.activeElement, find);
  find.value = "needle <b>";
  p.key("Enter", {}, find);
  assert.deepEqual(p.take(), [{ cmd: "find", q: "needle <b>" }]);
  p.key("Escape", {}, find);
  assert.ok(!wrap.classList.contains("on"));
  assert.equal(p.document.activeElement, p.$("#url"));
});

test("toolbar: buttons post their commands; zoom chip and settings toggle the settings pane", async () => {
  const p = await openPage("toolbar.html");
  p.window.localStorage.setItem("ombrix.pane", "home");
  for (const id of ["newtab", "back", "fwd", "reload", "star", "gas", "zoom", "settings"]) p.click("#" + id);
  assert.deepEqual(p.take(), [
    { cmd: "newtab" }, { cmd: "back" }, { cmd: "forward" }, { cmd: "reload" }, { cmd: "star" },
    { cmd: "pane", id: "gas" }, { cmd: "settings" }, { cmd: "settings" }
  ]);
  p.window.localStorage.setItem("ombrix.pane", "settings");
  p.click("#zoom");
  assert.deepEqual(p.take(), [{ cmd: "home" }]);
});

test("toolbar: star, zoom and Boost pushes", async () => {
  const p = await openPage("toolbar.html");
  const star = p.$("#star"), zoom = p.$("#zoom"), boost = p.$("#boost");
  p.window.__setStar(true);
  assert.ok(star.classList.contains("on"));
  assert.equal(star.title, "Bookmarked");
  p.window.__setStar("yes");
  assert.ok(!star.classList.contains("on"));
  assert.equal(star.title, "Bookmark");

  const zooms = [[[125, true], "125%", true], [[80, false], "80%", false], [[undefined], "100%", true], [["x", null], "100%", true]];
  for (const [args, text, on] of zooms) {
    p.window.__setZoom(...args);
    assert.equal(zoom.textContent, text);
    assert.equal(zoom.classList.contains("on"), on, JSON.stringify(args));
  }

  p.window.__setBoost(true);
  assert.equal(boost.getAttribute("aria-pressed"), "true");
  assert.equal(boost.title, "Boost on");
  p.window.__onBoost({ on: false, hosts: [], warm: 0 });
  assert.ok(!boost.classList.contains("on"));
  assert.ok(boost.classList.contains("pop"));
  p.window.__onBoost(undefined);
  assert.equal(boost.title, "Boost");
  p.click(boost);
  assert.ok(boost.classList.contains("on"), "a click flips the button at once");
  assert.deepEqual(p.take(), [{ cmd: "boost" }]);
});

test("toolbar: chain chip and gas button follow the chain status", async () => {
  const p = await openPage("toolbar.html");
  const chain = p.$("#chain"), gas = p.$("#gas");
  const label = (el) => el.querySelector(".label").textContent;
  assert.equal(chain.title, "Robinhood Chain");
  const cases = [
    [{ ok: true, block: 1234, gwei: "0.01 gwei" }, "RHC 1234", true, "0.01 gwei", true, "Gas 0.01 gwei \u2014 open meter"],
    [{ ok: true, block: 0, gwei: "0.02 GWEI" }, "RHC", false, "0.02 gwei", true, "Gas 0.02 GWEI \u2014 open meter"],
    [{ ok: false, block: 9, gwei: "\u2014" }, "RHC", false, "\u2014 gwei", false, "Gas \u2014 \u2014 open meter"],
    [{ ok: true, block: 5, gwei: "  gwei " }, "RHC 5", true, "gas", true, "Gas meter"],
    [{ ok: true, block: 5 }, "RHC 5", true, "gas", true, "Gas meter"],
    // The head of the wallet's network: the testnet says so.
    [{ ok: true, chain_id: 46630, block: 218, gwei: "0.01 gwei" }, "RHC Testnet 218", true, "0.01 gwei", true, "Gas 0.01 gwei \u2014 open meter"],
    [{ ok: true, chain_id: 4663, block: 1206 }, "RHC 1206", true, "gas", true, "Gas meter"]
  ];
  for (const [snap, chainText, chainOn, gasText, gasOn, gasTitle] of cases) {
    p.window.__setChain(snap);
    assert.equal(label(chain), chainText, JSON.stringify(snap));
    assert.equal(chain.classList.contains("on"), chainOn);
    assert.equal(label(gas), gasText);
    assert.equal(gas.classList.contains("on"), gasOn);
    assert.equal(gas.title, gasTitle);
  }
  p.window.__setChain(undefined);
  p.window.__setChain("bad");
  assert.equal(label(chain), "RHC 1206", "a missing status changes nothing");
  assert.equal(chain.title, "Robinhood Chain, block 1206");
});

test("rail: the item of the page shown is lit, and clicking it stays on the page", async () => {
  const p = await openPage("sidebar.html");
  const L = p.window.location.origin + "/";
  const partner = p.window.ombrix.sites.partner;
  const cases = [
    [L + "explorer.html?q=0xab#/tx/0xab", "scan"],
    [L + "wallet.html?v=in", "wallet"],
    [L + "qoxmail.html#/new", "qxmail"],
    [L + "qxmail.html", "qxmail"],
    [L, "home"],
    [L + "home.html?v=wordmark", "home"],
    [partner + "/live", "dwex"],
    [L + "swap.html", null],
    ["https://example.com/explorer.html", null],
    ["not an address", null],
  ];
  for (const [address, lit] of cases) {
    p.window.__setPage(address);
    assert.deepEqual(active(p), lit ? [lit] : [], address);
  }
  // On Scan, the Scan item sends nothing (the shell would take a second "pane" as going home);
  // another item still goes to its page.
  p.window.__setPage(L + "explorer.html");
  p.click("button[data-id=scan]");
  assert.deepEqual(p.take(), []);
  assert.deepEqual(active(p), ["scan"]);
  p.window.__setPage(L + "home.html?v=wordmark");
  p.click("button[data-id=home]");
  assert.deepEqual(p.take(), []);
  p.click("button[data-id=history]");
  p.click("button[data-id=history]");
  assert.deepEqual(p.take(), [{ cmd: "pane", id: "history" }], "a second click before the page loads stays too");
  // The toggles keep closing their pane while it shows.
  p.window.__setPage(L + "settings.html");
  p.window.localStorage.setItem("ombrix.pane", "settings");
  p.click("button[data-id=settings]");
  assert.deepEqual(p.take(), [{ cmd: "home" }]);
});
