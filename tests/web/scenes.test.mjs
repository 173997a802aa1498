// The animated backgrounds in chromium with software rendering: every 3D scene starts and draws,
// reduced motion gives still pictures, the home page works without WebGL 2, the theme travels
// between views, and nothing is fetched from outside. (Frame rates: bench/web_frames.sh.)
import test from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { startServer, launch, outDir } from "./browser.mjs";

export const SCENES = ["bridge", "swap", "dedevorar", "qns", "login"];
const STARTERS = { bridge: "startBridge", swap: "startSwap", dedevorar: "startDedevorar", qns: "startQns", login: "startLogin" };
const VERSIONS = { bridge: "span", swap: "gyre", dedevorar: "apex2", qns: "halo", login: "door" };

const fixture = (scene) => `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/tokens.css"><link rel="stylesheet" href="/chrome.css">
<style>html,body{height:100%}canvas{position:fixed;inset:0;width:100%;height:100%}</style></head>
<body><canvas id="c"></canvas><script src="/ipc.js"></script>
<script type="module">import { ${STARTERS[scene]} } from "/globe.js?v=${VERSIONS[scene]}";
window.__stop = ${STARTERS[scene]}(document.getElementById("c"));</script></body></html>`;

const pages = Object.fromEntries(SCENES.map((s) => ["/scene-" + s + ".html", fixture(s)]));
const server = await startServer({ "/patch/api/status": [200, { ok: false }],
                                   "/qoxmail/api/qns": [200, { ok: true, live: true, tld_locked: true, primary: "" }] }, pages);
const out = outDir("web");
test.after(() => server.close());

// Share of pixels of a screenshot whose green clearly dominates (the accent colours), and a digest.
async function measure(tab, png) {
  return tab.evaluate(async (b64) => {
    const img = new Image();
    img.src = "data:image/png;base64," + b64;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width; c.height = img.height;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    let lit = 0, tinted = 0, sum = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i + 1] > 60 && d[i + 1] > d[i + 2] + 40) lit++;
      if (d[i + 1] > d[i + 2] + 8) tinted++;
      sum = (sum * 31 + d[i] + d[i + 1] * 7 + d[i + 2] * 13) >>> 0;
    }
    return { lit: lit / (d.length / 4), tinted: tinted / (d.length / 4), sum };
  }, png.toString("base64"));
}

async function settleFrames(tab, n = 3) {
  await tab.evaluate((k) => new Promise((r) => { let i = 0; const f = () => (++i >= k ? r() : requestAnimationFrame(f)); requestAnimationFrame(f); }), n);
}

test("every 3D scene starts on software WebGL 2, draws points in both themes and stops cleanly", async () => {
  const browser = await launch();
  try {
    for (const scene of SCENES) {
      const tab = await browser.ctx.newPage();
      const errors = [];
      tab.on("pageerror", (e) => errors.push(String(e)));
      tab.on("console", (m) => { if (m.type() === "error" && !/status of 404/.test(m.text())) errors.push(m.text()); });
      tab.on("response", (r) => { if (r.status() >= 400 && !r.url().endsWith("/favicon.ico")) errors.push(r.status() + " " + r.url()); });
      await tab.setViewportSize({ width: 1216, height: 638 });
      await tab.goto(server.origin + "/scene-" + scene + ".html");
      await tab.waitForFunction(() => document.getElementById("c").dataset.gpu, null, { timeout: 30000 });
      assert.equal(await tab.evaluate(() => document.getElementById("c").dataset.gpu), "webgl2", scene);
      for (const theme of ["dark", "light"]) {
        await tab.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
        await settleFrames(tab, 4);
        const png = await tab.screenshot({ path: path.join(out, `scene-${scene}-${theme}.png`) });
        const { lit } = await measure(tab, png);
        assert.ok(lit > 0.002, `${scene} (${theme}) drew almost nothing: ${lit}`);
      }
      await tab.evaluate(() => window.__stop());
      assert.deepEqual(errors, [], scene);
      await tab.close();
    }
  } finally {
    await browser.close();
  }
});

test("the name page draws its globe behind its content", async () => {
  const browser = await launch();
  try {
    const tab = await browser.ctx.newPage();
    const errors = [];
    tab.on("pageerror", (e) => errors.push(String(e)));
    await tab.setViewportSize({ width: 1216, height: 638 });
    await tab.goto(server.origin + "/qns.html");
    await tab.waitForFunction(() => document.getElementById("bg").dataset.gpu, null, { timeout: 30000 });
    await tab.waitForFunction(() => document.getElementById("badge").textContent === "locked");
    await settleFrames(tab, 4);
    const png = await tab.screenshot({ path: path.join(out, "qns-page.png") });
    assert.ok((await measure(tab, png)).lit > 0.002, "the globe drew almost nothing");
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});

test("with reduced motion the home background and the scenes are still pictures", async () => {
  const browser = await launch({ reducedMotion: true });
  try {
    const tab = await browser.ctx.newPage();
    await tab.setViewportSize({ width: 1216, height: 638 });
    await tab.goto(server.origin + "/home.html?v=wordmark");
    // only the background is compared: the page's content is hidden
    await tab.addStyleTag({ content: ".home { visibility: hidden; }" });
    // The field starts after the page's load and may take a while on a software renderer, and the
    // hidden content can take a few frames to go: wait until the picture is tinted and the same
    // twice in a row. A field that kept moving would never settle and fail below.
    let a, prev;
    for (let i = 0; i < 100; i++) {
      await settleFrames(tab);
      a = await measure(tab, await tab.screenshot({ path: path.join(out, "home-still-1.png") }));
      if (a.tinted > 0.2 && prev && prev.sum === a.sum) break;
      prev = a;
    }
    await settleFrames(tab, 20);
    const b = await measure(tab, await tab.screenshot({ path: path.join(out, "home-still-2.png") }));
    assert.equal(a.sum, b.sum, "the home background does not move");
    assert.ok(a.tinted > 0.2, "but it is drawn");
    await tab.evaluate(() => document.documentElement.setAttribute("data-theme", "light"));
    await settleFrames(tab);
    const c = await measure(tab, await tab.screenshot());
    assert.notEqual(c.sum, a.sum, "a theme change redraws the still picture");

    await tab.goto(server.origin + "/scene-qns.html");
    await tab.waitForFunction(() => document.getElementById("c").dataset.gpu, null, { timeout: 30000 });
    await settleFrames(tab);
    const s1 = await measure(tab, await tab.screenshot());
    await settleFrames(tab, 20);
    const s2 = await measure(tab, await tab.screenshot());
    assert.equal(s1.sum, s2.sum, "the scene does not move");
    assert.ok(s1.lit > 0.002);
  } finally {
    await browser.close();
  }
});

test("without WebGL 2 the home page shows its plain background and works", async () => {
  const browser = await launch();
  try {
    await browser.ctx.addInitScript(() => {
      const get = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, opts) { return kind === "webgl2" ? null : get.call(this, kind, opts); };
    });
    const tab = await browser.ctx.newPage();
    const errors = [];
    tab.on("pageerror", (e) => errors.push(String(e)));
    await tab.setViewportSize({ width: 1216, height: 638 });
    await tab.goto(server.origin + "/home.html?v=wordmark");
    await tab.fill("#q", "swap");
    await tab.press("#q", "Enter");
    const sent = await tab.evaluate(() => window.__sent.map((m) => m.cmd + ":" + (m.url || "")));
    assert.deepEqual(sent, ["desk:", "outbid:", "go:ombrix://swap"]);
    await tab.evaluate(() => document.activeElement.blur());
    const png = await tab.screenshot({ path: path.join(out, "home-nowebgl-dark.png") });
    const corner = await tab.evaluate(async (b64) => {
      const img = new Image(); img.src = "data:image/png;base64," + b64; await img.decode();
      const c = document.createElement("canvas"); c.width = img.width; c.height = img.height;
      const g = c.getContext("2d"); g.drawImage(img, 0, 0);
      return Array.from(g.getImageData(5, 300, 1, 1).data.slice(0, 3));
    }, png.toString("base64"));
    assert.deepEqual(corner, [14, 14, 14], "the void colour shows through");
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});

test("a theme chosen on the rail reaches the other views at once", async () => {
  const browser = await launch();
  try {
    const rail = await browser.ctx.newPage();
    const bar = await browser.ctx.newPage();
    await rail.goto(server.origin + "/sidebar.html");
    await bar.goto(server.origin + "/toolbar.html");
    await rail.click("#theme");
    await bar.waitForFunction(() => document.documentElement.getAttribute("data-theme") === "light", null, { timeout: 5000 });
    const bg = await bar.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(bg, "rgb(243, 245, 240)", "the light tokens apply without a reload");
    assert.deepEqual(await bar.evaluate(() => window.__sent), [], "only the rail posts the preference");
    const posted = await rail.evaluate(() => window.__sent.map((m) => [m.cmd, m.key, m.value]));
    assert.deepEqual(posted, [["pref", "theme", "light"]]);
    const outside = browser.requests.filter((u) => !u.startsWith(server.origin) && !/^(data|blob|about):/.test(u));
    assert.deepEqual(outside, []);
  } finally {
    await browser.close();
  }
});
