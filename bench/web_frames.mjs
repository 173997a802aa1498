// Frame rates of the animated backgrounds in Debian's chromium with software rendering (no GPU), at
// the page view's size of a 1280 by 800 window: the home page (its background and its glass tiles)
// and each 3D scene of globe.js. Prints one line per page: frames a second over 60 frames, taken
// after 2 s of warm-up (the home background lowers its resolution while frames come slowly).
import { startServer, launch } from "../tests/web/browser.mjs";

const STARTERS = ["startBridge", "startSwap", "startDedevorar", "startQns", "startLogin"];
const fixture = (starter) => `<!doctype html><html><head><link rel="stylesheet" href="/tokens.css">
<script type="importmap">{"imports":{"three":"/vendor/three.webgpu.js","three/tsl":"/vendor/three.tsl.js"}}</script>
<style>html,body{height:100%}canvas{position:fixed;inset:0;width:100%;height:100%}</style></head>
<body><canvas id="c"></canvas><script type="module">import { ${starter} } from "/globe.js";
${starter}(document.getElementById("c"));</script></body></html>`;

const pages = Object.fromEntries(STARTERS.map((s) => ["/" + s + ".html", fixture(s)]));
const server = await startServer({}, pages);
const browser = await launch();
const rate = (tab) => tab.evaluate(() => new Promise((resolve) => {
  let n = 0;
  const t0 = performance.now();
  const f = () => { if (++n === 60) resolve(60000 / (performance.now() - t0)); else requestAnimationFrame(f); };
  requestAnimationFrame(f);
}));
try {
  for (const path of ["/home.html?v=wordmark", ...STARTERS.map((s) => "/" + s + ".html")]) {
    const tab = await browser.ctx.newPage();
    await tab.setViewportSize({ width: 1216, height: 638 });
    await tab.goto(server.origin + path);
    await tab.waitForTimeout(2000);
    console.log(`${path.padEnd(24)} ${(await rate(tab)).toFixed(1)} frames/s`);
    await tab.close();
  }
} finally {
  await browser.close();
  await server.close();
}
