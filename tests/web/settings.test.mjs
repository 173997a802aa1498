// The settings page: what every control sends, how the desk, zoom, Boost, theme and update-channel
// pushes paint it, and the channel request at load.
import test from "node:test";
import assert from "node:assert/strict";
import { openPage, settle } from "./harness.mjs";

const respond = (body, status = 200) => () => Promise.resolve({ ok: status < 400, status, json: () => Promise.resolve(body) });

async function openSettings(opts = {}) {
  const fetched = [];
  const reply = opts.reply || respond({ ok: true, running: { version: "0.2.0", short: "abc1234" }, has_channel: true });
  const p = await openPage("settings.html", Object.assign({}, opts, {
    fetch: (url, init) => { fetched.push(url); return reply(url, init); }
  }));
  await settle();
  return { p, fetched };
}

const on = (p, id) => p.$("#" + id).classList.contains("on");

const DESK = {
  opt_in: true,
  zoom: 1.25,
  zoom_pct: 125,
  downloads: "/home/u/Downloads",
  prefs: { theme: "light", show_zoom_chip: false, ctrl_scroll_zoom: true, restore_last: true, boost: true,
    lock_timeout_secs: 1800, homepage: "ombrix://scan" },
  shield: { enabled: true, privacy: false, annoyances: true, cosmetic: true, blocked: 42, ready: true, last: "ads.example" }
};

test("settings: asks for the desk and the channel state at load", async () => {
  const { p, fetched } = await openSettings();
  assert.deepEqual(p.take(), [{ cmd: "desk" }]);
  assert.deepEqual(fetched, ["/patch/api/status"]);
  assert.equal(p.$("h1").textContent, "Browser.");
  assert.equal(p.$(".lede").textContent, "Page zoom, startup, privacy, downloads. Stored on this device.");
  assert.equal(p.$$("#keys tr").length, 12);
  assert.deepEqual(p.$$("section.panel h2").map((h) => h.textContent), ["Appearance", "On startup", "Search engine",
    "Wallet lock", "Boost", "Shield", "Privacy", "Cookies", "Downloads", "Shortcuts", "About"]);
});

test("settings: the desk paints every control", async () => {
  const { p } = await openSettings();
  p.window.__setDesk(DESK);
  assert.equal(p.$("#zoomPct").textContent, "125%");
  assert.equal(p.$("#zoomSlider").value, "125");
  assert.deepEqual(p.$$("#zoomChips .chip.on").map((c) => c.textContent), ["125%"]);
  assert.deepEqual(["swTheme", "swZoomChip", "swCtrlScroll", "swRestore", "swBoost", "swEarn"].map((id) => on(p, id)),
    [true, false, true, true, true, true]);
  assert.deepEqual(["swAdblock", "swPrivacy", "swAnnoyances", "swCosmetic"].map((id) => on(p, id)), [true, false, true, true]);
  assert.equal(p.$("#shieldStatus").textContent, "42 blocked this session. EasyList + EasyPrivacy + uBlock loaded. Last: ads.example.");
  assert.equal(p.$("#autolock").value, "1800");
  assert.equal(p.$("#homepage").value, "ombrix://scan", "a stored Scan home page selects Scan");
  assert.ok(p.$("#customUrl").hidden);
  assert.equal(p.$("#downloads").textContent, "/home/u/Downloads");
  assert.equal(p.$("#swTheme").getAttribute("aria-checked"), "true");
});

test("settings: the Shield line says which filter lists failed and what still blocks", async () => {
  const { p } = await openSettings();
  const AFTER = ". Ads are still blocked by the core list. Check the connection; the lists are fetched again on the next start.";
  const cases = [
    // shield status, the line after the count
    [{ ready: false }, "Core list on. Full EasyList loading\u2026"],
    [{ ready: false, tried: false, failed: [] }, "Core list on. Full EasyList loading\u2026"],
    [{ ready: false, tried: true, failed: [{ list: "EasyList", why: "could not be reached" }, { list: "EasyPrivacy", why: "answered with status 404" }] },
     "Core list on; the full lists could not be loaded: EasyList (could not be reached); EasyPrivacy (answered with status 404)" + AFTER],
    [{ ready: false, tried: true, failed: [null, { why: "" }] }, "Core list on; the full lists could not be loaded: a list" + AFTER],
    [{ ready: false, tried: true }, "Core list on; the full lists could not be loaded" + AFTER],
    [{ ready: true, tried: true, failed: [{ list: "uBlock", why: "timed out" }] },
     "EasyList + EasyPrivacy + uBlock loaded. Not refreshed: uBlock (timed out)."]
  ];
  for (const [shield, want] of cases) {
    p.window.__setDesk({ shield: { blocked: 3, ...shield } });
    assert.equal(p.$("#shieldStatus").textContent, "3 blocked this session. " + want, JSON.stringify(shield));
  }
  const evil = '<img src=x onerror="window.__pwned=1">';
  p.window.__setDesk({ shield: { tried: true, failed: [{ list: evil, why: evil }] } });
  assert.equal(p.$$("#shieldStatus img").length, 0);
  assert.ok(p.$("#shieldStatus").textContent.includes(evil));
});

test("settings: missing members take their defaults", async () => {
  const { p } = await openSettings({ storage: { "ombrix.theme": "light" } });
  p.window.__setDesk({ zoom: 0.9 });
  assert.equal(p.$("#zoomPct").textContent, "90%");
  assert.deepEqual(p.$$("#zoomChips .chip.on").map((c) => c.textContent), ["90%"]);
  assert.equal(on(p, "swTheme"), true, "the page library's theme when the desk names none");
  assert.deepEqual(["swZoomChip", "swCtrlScroll", "swRestore", "swBoost", "swEarn"].map((id) => on(p, id)), [true, true, false, false, false]);
  assert.deepEqual(["swAdblock", "swPrivacy", "swAnnoyances", "swCosmetic"].map((id) => on(p, id)), [true, true, true, true]);
  assert.equal(p.$("#shieldStatus").textContent, "0 blocked this session. Core list on. Full EasyList loading\u2026");
  assert.equal(p.$("#autolock").value, "900");
  assert.equal(p.$("#homepage").value, "ombrix://home");
  assert.equal(p.$("#downloads").textContent, "Downloads");
  p.window.__setDesk({});
  assert.equal(p.$("#zoomPct").textContent, "100%");
  p.window.__setDesk({ zoom_pct: 133 });
  assert.deepEqual(p.$$("#zoomChips .chip.on"), [], "chips highlight an exact match only");
  for (const bad of [undefined, null, "x", [1]]) p.window.__setDesk(bad);
  assert.equal(p.$("#zoomPct").textContent, "133%", "a bad desk changes nothing");
});

test("settings: home page choice from the stored value", async () => {
  const { p } = await openSettings();
  const s = p.window.ombrix.sites;
  const cases = [
    ["", "ombrix://home"], ["ombrix://home", "ombrix://home"], ["ombrix://scan", "ombrix://scan"],
    [s.partner, s.partner], [s.searchHome, s.searchHome], [s.searchHome.replace(/\/$/, ""), s.searchHome],
    ["https://news.example/", "custom"], ["ombrix://wallet", "custom"]
  ];
  for (const [stored, choice] of cases) {
    p.window.__setDesk({ prefs: { homepage: stored } });
    assert.equal(p.$("#homepage").value, choice, stored);
    assert.equal(p.$("#customUrl").hidden, choice !== "custom");
    if (choice === "custom") assert.equal(p.$("#customUrl").value, stored);
  }
});

test("settings: auto-lock stored as 0 selects Never; an unlisted number is shown as it is", async () => {
  const { p } = await openSettings();
  p.window.__setDesk({ prefs: { lock_timeout_secs: 0 } });
  assert.equal(p.$("#autolock").selectedOptions[0].textContent, "Never");
  p.window.__setDesk({ prefs: { lock_timeout_secs: 120 } });
  assert.equal(p.$("#autolock").selectedOptions[0].textContent, "120 seconds");
  p.window.__setDesk({ prefs: { lock_timeout_secs: "60" } });
  assert.equal(p.$("#autolock").selectedOptions[0].textContent, "15 minutes");
});

test("settings: controls send their commands", async () => {
  const { p } = await openSettings({ storage: { "ombrix.theme": "light" } });
  p.take();
  p.window.__setDesk(DESK);
  const change = (el, value) => { el.value = value; el.dispatchEvent(new p.window.Event("change", { bubbles: true })); };

  const slider = p.$("#zoomSlider");
  slider.value = "137";
  slider.dispatchEvent(new p.window.Event("input", { bubbles: true }));
  p.click(p.$$("#zoomChips .chip").find((c) => c.textContent === "67%"));
  for (const id of ["swZoomChip", "swCtrlScroll", "swRestore", "swAdblock", "swPrivacy", "swAnnoyances", "swCosmetic"]) p.click("#" + id);
  p.click("#swTheme");
  p.click("#swBoost");
  p.click("#swEarn");
  change(p.$("#autolock"), "0");
  p.click("#lockNow");
  p.click("#openJar");
  assert.deepEqual(p.take(), [
    { cmd: "zoomset", factor: 1.37 }, { cmd: "zoomset", factor: 0.67 },
    { cmd: "pref", key: "show_zoom_chip", value: true }, { cmd: "pref", key: "ctrl_scroll_zoom", value: false },
    { cmd: "pref", key: "restore_last", value: false }, { cmd: "pref", key: "adblock", value: false },
    { cmd: "pref", key: "adblock_privacy", value: true }, { cmd: "pref", key: "adblock_annoyances", value: false },
    { cmd: "pref", key: "adblock_cosmetic", value: false },
    { cmd: "pref", key: "theme", value: "dark" }, { cmd: "boost" }, { cmd: "earn-toggle" },
    { cmd: "pref", key: "lock_timeout_secs", value: 0 }, { cmd: "lock-session" }, { cmd: "pane", id: "cookies" }
  ]);
  assert.equal(on(p, "swTheme"), false, "the theme switch follows the theme");

  const s = p.window.ombrix.sites;
  change(p.$("#homepage"), s.partner);
  change(p.$("#homepage"), "custom");
  assert.ok(!p.$("#customUrl").hidden);
  p.window.__setDesk(DESK);
  assert.equal(p.$("#homepage").value, "custom", "a desk push keeps a custom choice that is still being typed");
  change(p.$("#customUrl"), "  https://my.start/  ");
  change(p.$("#customUrl"), "   ");
  change(p.$("#homepage"), "ombrix://home");
  assert.deepEqual(p.take(), [
    { cmd: "pref", key: "homepage", value: s.partner },
    { cmd: "pref", key: "homepage", value: "https://my.start/" },
    { cmd: "pref", key: "homepage", value: "ombrix://home" }
  ]);
});

test("settings: clearing asks first and sends only when confirmed", async () => {
  const yes = await openSettings();
  const asked = [];
  yes.p.window.confirm = (q) => { asked.push(q); return true; };
  yes.p.take();
  for (const b of yes.p.$$("[data-clear]")) yes.p.click(b);
  assert.deepEqual(asked, ["Clear history on this device?", "Clear bookmarks on this device?",
    "Clear earn visits on this device?", "Clear cookies on this device?"]);
  assert.deepEqual(yes.p.take(), ["history", "bookmarks", "visits", "cookies"].map((what) => ({ cmd: "clear", what })));
  const no = await openSettings({ confirm: false });
  no.p.take();
  for (const b of no.p.$$("[data-clear]")) no.p.click(b);
  assert.deepEqual(no.p.take(), []);
});

test("settings: zoom, Boost and theme pushes", async () => {
  const { p } = await openSettings();
  p.window.__setZoom(250, true);
  assert.equal(p.$("#zoomPct").textContent, "250%");
  assert.deepEqual(p.$$("#zoomChips .chip.on").map((c) => c.textContent), ["250%"]);
  p.window.__setZoom();
  assert.equal(p.$("#zoomSlider").value, "100");
  p.window.__setBoost(true);
  assert.ok(on(p, "swBoost"));
  p.window.__onBoost({ on: false, warm: 0 });
  assert.ok(!on(p, "swBoost"));
  p.window.__onBoost({ on: true });
  assert.ok(on(p, "swBoost"));
  p.window.__onTheme("light");
  assert.ok(on(p, "swTheme"));
});

test("settings: the channel state", async () => {
  const cases = [
    [{ ok: true, running: { version: "0.2.0", short: "abc1234" }, has_channel: true }, "0.2.0", "abc1234",
      "This build matches the channel.", "Current", true],
    [{ ok: true, running: {}, update: { source: "usb", rev: "r77" } }, "0.1.0", "\u2014",
      "Ready \u00b7 usb \u00b7 r77. Apply swaps this exe and relaunches.", "Apply", false],
    [{ ok: true, update: { short: "f00" } }, "0.1.0", "\u2014", "Ready \u00b7 channel \u00b7 f00. Apply swaps this exe and relaunches.", "Apply", false],
    [{ ok: true, update: {} }, "0.1.0", "\u2014", "Ready \u00b7 channel. Apply swaps this exe and relaunches.", "Apply", false],
    [{ ok: true, has_channel: true, reason: "The channel build is not signed by the release key." }, "0.1.0", "\u2014",
      "The channel build is not signed by the release key.", "Current", true],
    [{ ok: true, has_channel: true, reason: "<b>older</b>" }, "0.1.0", "\u2014", "<b>older</b>", "Current", true],
    [{ ok: true }, "0.1.0", "\u2014", "No update channel yet: no newer build has been published to this computer.", "Current", true],
    [{ ok: false, error: "manifest unreadable", running: { version: "0.3.0" } }, "0.3.0", "\u2014", "manifest unreadable", "Current", true],
    [{ ok: false }, "0.1.0", "\u2014", "The update status could not be read.", "Current", true]
  ];
  for (const [body, version, build, hint, label, disabled] of cases) {
    const { p } = await openSettings({ reply: respond(body, body.ok ? 200 : 500) });
    assert.deepEqual([p.$("#version").textContent, p.$("#build").textContent, p.$("#patchHint").textContent,
      p.$("#apply").textContent, p.$("#apply").disabled], [version, build, hint, label, disabled], JSON.stringify(body));
    p.close();
  }
  const { p } = await openSettings({ reply: () => Promise.reject(new TypeError("network")) });
  assert.equal(p.$("#patchHint").textContent, "The update status could not be read.");
  // How to remove the browser is named whatever the channel says.
  assert.match(p.$("#removeHow").textContent.replace(/\s+/g, " "),
    /Choose "Remove ombrix" on the ombrix entry of your applications menu, or run ombrix --uninstall\./);
  const bad = await openSettings({ reply: () => Promise.resolve({ ok: true, json: () => Promise.reject(new SyntaxError("x")) }) });
  assert.equal(bad.p.$("#patchHint").textContent, "The update status could not be read.");
});

test("settings: Apply stages the swap; a failed apply can be retried", async () => {
  const { p } = await openSettings({ reply: respond({ ok: true, running: { version: "0.1.0" }, update: { rev: "r2" } }) });
  p.take();
  p.click("#apply");
  assert.deepEqual(p.take(), [{ cmd: "patch-apply" }]);
  assert.equal(p.$("#apply").textContent, "Swapping\u2026");
  assert.ok(p.$("#apply").disabled);
  assert.equal(p.$("#patchHint").textContent, "Staging the new exe. ombrix will reopen.");
  p.click("#apply");
  assert.deepEqual(p.take(), [], "nothing more while swapping");
  p.window.__onPatch({ ok: false, error: "disk full" });
  assert.equal(p.$("#patchHint").textContent, "disk full");
  assert.equal(p.$("#apply").disabled, false);
  p.window.__onPatch({ ok: false });
  assert.equal(p.$("#patchHint").textContent, "apply failed");
  p.window.__onPatch({ ok: true, running: { version: "0.1.1", short: "r2" }, has_channel: true });
  assert.equal(p.$("#patchHint").textContent, "This build matches the channel.");
  assert.equal(p.$("#version").textContent, "0.1.1");
});

test("settings: outside texts arrive as text", async () => {
  const { p } = await openSettings({ reply: respond({ ok: false, error: "<img src=x onerror=alert(1)>" }) });
  p.window.__setDesk({ downloads: "<b>d</b>", shield: { last: "<i>h</i>" }, prefs: { homepage: "<svg onload=alert(1)>" } });
  assert.equal(p.$("#patchHint").textContent, "<img src=x onerror=alert(1)>");
  assert.equal(p.$("#downloads").textContent, "<b>d</b>");
  assert.equal(p.$$("img, b#x, svg[onload], i:not([data-ico])").filter((e) => !e.closest("h2")).length, 0);
});
