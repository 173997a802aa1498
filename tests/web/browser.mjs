// Chromium side of the page tests: a loopback server for web/ (with the few local API answers the
// pages ask for) and a fresh chromium whose pages get a stubbed message channel and a document token.
// Every request a page makes is recorded, so a test can assert that none leaves the server.
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { WEB, DOC_TOKEN, webFile, pageSites } from "./harness.mjs";

const TYPES = [
  [".css", "text/css; charset=utf-8"], [".js", "application/javascript; charset=utf-8"], [".mjs", "application/javascript; charset=utf-8"], [".svg", "image/svg+xml"],
  [".ttf", "font/ttf"], [".json", "application/json; charset=utf-8"], [".png", "image/png"], [".wav", "audio/wav"]
];

// Serves web/ on 127.0.0.1 (port 0). `api` maps a path to [status, JSON body] for local API answers,
// `pages` a path to the HTML text of a test fixture page.
export async function startServer(api = {}, pages = {}) {
  const served = [];
  const missing = [];  // the paths answered 404
  const server = http.createServer((req, res) => {
    const u = new URL(req.url, "http://x");
    served.push(u.pathname + u.search);
    if (api[u.pathname]) {
      const [status, body] = api[u.pathname];
      res.writeHead(status, { "Content-Type": "application/json", "Cache-Control": "no-store" });
      res.end(JSON.stringify(body));
      return;
    }
    if (pages[u.pathname]) {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
      res.end(pages[u.pathname]);
      return;
    }
    // Chromium asks every page for /favicon.ico by itself; the browser's web view does not.
    if (u.pathname === "/favicon.ico") { res.writeHead(204); res.end(); return; }
    const rel = decodeURIComponent(u.pathname).replace(/^\/+/, "") || "home.html";
    const file = webFile(rel);
    if (!file || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      missing.push(u.pathname);
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("not found");
      return;
    }
    const type = (TYPES.find(([s]) => rel.endsWith(s)) || [null, "text/html; charset=utf-8"])[1];
    res.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" });
    res.end(fs.readFileSync(file));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, served, missing, close: () => new Promise((r) => server.close(r)) };
}

// Nothing leaves the machine: every request but one for a loopback address (which chromium never
// sends through a proxy) goes to a proxy on a closed loopback port and fails there.
export const CHROMIUM_ARGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync", "--proxy-server=http://127.0.0.1:9"];

// A chromium with its own profile folder. Options: reducedMotion, colorScheme.
export async function launch(opts = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "ombrix-chromium-"));
  const ctx = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
    reducedMotion: opts.reducedMotion ? "reduce" : "no-preference",
    viewport: { width: 800, height: 600 }
  });
  // A page that works answers in well under a second; two cores shared with a dozen other
  // browsers have taken over 30 s (the default) to give a screenshot its frame.
  ctx.setDefaultTimeout(120000);
  const requests = [];
  ctx.on("request", (r) => requests.push(r.url()));
  await ctx.addInitScript(({ token, sites }) => {
    Object.defineProperty(window, "__ombrixDocument", { value: token });
    Object.defineProperty(window, "__ombrixSites", { value: Object.freeze(sites) });
    window.__sent = [];
    window.ipc = Object.freeze({ postMessage: (text) => { window.__sent.push(JSON.parse(text)); } });
  }, { token: DOC_TOKEN, sites: pageSites() });
  return {
    ctx, requests,
    async close() {
      await ctx.close();
      fs.rmSync(profile, { recursive: true, force: true });
    }
  };
}

export function outDir(name) {
  const base = process.env.OMBRIX_BUILD_DIR || path.join(WEB, "..", "build");
  const dir = path.join(base, "screenshots", name);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// Holds the slide-or-hold control `selector` down with the real pointer until it is ready to fire
// (or has fired), then lets go. The hold is timed in the page: a fixed wait in the test could let
// go early on a loaded machine, whose page had not yet counted the time.
export async function holdUntilReady(page, selector) {
  const box = await (await page.$(selector)).boundingBox();
  await page.mouse.move(box.x + 20, box.y + box.height / 2);
  await page.mouse.down();
  try {
    await page.waitForFunction((sel) => {
      const b = document.querySelector(sel);
      return b.classList.contains("sh-ready") || b.classList.contains("sh-done");
    }, selector, { timeout: 30000 });
  } finally {
    await page.mouse.up();
  }
}

// Waits until the page has sent `count` messages of the command `cmd` (window.__sent), and gives
// them.
export async function sentCommands(page, cmd, count = 1) {
  await page.waitForFunction(([c, n]) => (window.__sent || []).filter((m) => m.cmd === c).length >= n, [cmd, count],
                             { timeout: 30000 });
  return (await page.evaluate(() => window.__sent)).filter((m) => m.cmd === cmd);
}
