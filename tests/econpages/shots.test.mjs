// The finance pages in Debian chromium: each page and desk in both themes at the page view sizes of
// a 1280 x 800 window (radio docked and floating) and at 960, 900, 620 and 520 pixels, saved as
// full-page screenshots under the build folder (screenshots/econpages/). Each picture's page must
// fit its width, load its fonts, raise no script error and ask nothing outside the local server.
import test from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { startServer, launch, outDir } from "../web/browser.mjs";
import { readyStatus, liveStatus, houseLive } from "./fixtures.mjs";

const SIZES = [[1216, 638], [1216, 716], [960, 720], [900, 720], [620, 720], [520, 720]];
const econ = (s) => `window.__setEcon(${JSON.stringify(s)})`;
const book = { bonds: "0x" + "b1".repeat(20), sink: "0x" + "c2".repeat(20), savings: "0x" + "d3".repeat(20), savings_enabled: false,
               squsd_cd: "0x" + "e4".repeat(20) };
// page with query, pushes after load, name
const VIEWS = [
  ["qusd.html", [econ(readyStatus())], "qusd-setup"],
  ["qusd.html", [econ(liveStatus())], "qusd-brisa"],
  ["qusd.html#corvex", [econ(liveStatus({}, { boot_kink: "80.00", error: "snap: vault rpc timeout" }))], "qusd-corvex"],
  ["qusd.html#house", [econ(liveStatus({}, {}, houseLive({ stocks: [{ symbol: "TSLA", bal: "1.5" }, { symbol: "AMZN", bal: "0.25" }] })))], "qusd-house"],
  ["bonds.html", [econ({ book }), "document.getElementById('cd-amt').value='5'", "document.getElementById('cd-go').click()"], "bonds"],
  ["defi.html", ["document.querySelector('[data-flow=\"2\"]').click()"], "defi"]
];
const THEME = (t) => `document.documentElement.setAttribute('data-theme',${JSON.stringify(t)});` +
  `try{localStorage.setItem('ombrix.theme',${JSON.stringify(t)});}catch(e){}`;

test("finance pages render at every width in both themes", async () => {
  const server = await startServer();
  const browser = await launch();
  const out = outDir("econpages");
  try {
    for (const [page, pushes, name] of VIEWS) {
      for (const [w, h] of SIZES) {
        const tab = await browser.ctx.newPage();
        const errors = [];
        tab.on("pageerror", (e) => errors.push(String(e)));
        await tab.setViewportSize({ width: w, height: h });
        await tab.goto(server.origin + "/" + page, { waitUntil: "load" });
        for (const s of pushes) await tab.evaluate(s);
        await tab.evaluate(() => new Promise((r) => setTimeout(r, 120)));
        for (const theme of ["dark", "light"]) {
          await tab.evaluate(THEME(theme));
          await tab.evaluate(() => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));
          const shot = `${name}-${w}x${h}-${theme}.png`;
          await tab.screenshot({ path: path.join(out, shot), fullPage: true });
          const facts = await tab.evaluate(() => ({
            scrollW: document.documentElement.scrollWidth,
            fonts: document.fonts.check("600 14px Sora") && document.fonts.check("400 14px Sora"),
            // Visible elements whose box runs past the right edge of the view.
            past: Array.from(document.querySelectorAll("main *, nav *")).filter((e) => {
              const r = e.getBoundingClientRect();
              return r.width > 0 && r.right > window.innerWidth + 0.5 && !e.closest(".fnav-links,.tabs,.flow-tabs");
            }).slice(0, 3).map((e) => e.tagName + "#" + e.id + "." + e.className)
          }));
          assert.deepEqual(errors, [], shot + ": script errors");
          assert.ok(facts.scrollW <= w, `${shot}: content ${facts.scrollW} wider than the view ${w}`);
          assert.deepEqual(facts.past, [], shot + ": elements past the right edge");
          assert.ok(facts.fonts, shot + ": Sora not loaded");
        }
        await tab.close();
      }
    }
    const outside = browser.requests.filter((u) => !u.startsWith(server.origin) && !/^(data|blob|about):/.test(u));
    assert.deepEqual(outside, [], "requests that left the local server");
  } finally {
    await browser.close();
    await server.close();
  }
});
