// Loads a built-in page from web/ into jsdom with the shell's side stubbed: a message channel that
// records every posted command, the document token, browser storage, a controllable clock and the
// few browser services jsdom lacks. Page scripts run as they would in the browser.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { spawnSync } from "node:child_process";
import { JSDOM, ResourceLoader, VirtualConsole } from "jsdom";
import { runModules } from "./modules.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const WEB = path.resolve(process.env.OMBRIX_SOURCE_DIR || path.join(here, "..", ".."), "web");
// The files the build writes in place of their web/ source (web/CMakeLists.txt), as embedded.
export const WEB_GENERATED = path.resolve(process.env.OMBRIX_BUILD_DIR || path.join(WEB, "..", "build"), "web", "generated");

// The file served for a path below the local origin ("ipc.js"): the build's version when it
// writes one, else the web/ file; nothing outside web/.
export function webFile(rel) {
  const generated = path.join(WEB_GENERATED, rel);
  if (generated.startsWith(WEB_GENERATED + path.sep) && fs.existsSync(generated)) return generated;
  const file = path.join(WEB, rel);
  return file.startsWith(WEB + path.sep) ? file : null;
}
export const ORIGIN = "http://ombrix.localhost";

// The outside addresses the shell hands every built-in document (window.__ombrixSites, set by the
// token script), as the shell makes them from its endpoints table with OMBRIX_ENDPOINTS applied.
let shellSites = null;
export function pageSites() {
  if (!shellSites) {
    const dev = process.env.OMBRIX_DEV || path.join(WEB_GENERATED, "..", "..", "tools", "ombrix-dev", "ombrix-dev");
    const r = spawnSync(dev, ["page-sites"], { env: process.env });
    if (r.status !== 0) throw new Error("ombrix-dev page-sites failed: " + String(r.stderr || r.error));
    shellSites = JSON.parse(r.stdout.toString());
  }
  return shellSites;
}
export const DOC_TOKEN = "0b6f2c1e-8d7a-4c39-9e51-3f2a6b7c8d90";

class WebLoader extends ResourceLoader {
  constructor(requests) { super(); this.requests = requests; }
  fetch(url) {
    this.requests.push(url);
    const u = new URL(url);
    if (u.origin !== ORIGIN) return Promise.reject(new Error("outside address " + url));
    const file = webFile(decodeURIComponent(u.pathname));
    if (!file || !fs.existsSync(file)) return Promise.reject(new Error("404 " + url));
    return Promise.resolve(fs.readFileSync(file));
  }
}

// A clock that runs timers and animation frames only when told to.
export class Clock {
  constructor() { this.now = 0; this.queue = []; this.next = 1; }
  add(fn, ms, repeat) {
    const id = this.next++;
    this.queue.push({ id, at: this.now + Math.max(0, ms | 0), fn, repeat: repeat ? Math.max(1, ms | 0) : 0 });
    return id;
  }
  clear(id) { this.queue = this.queue.filter((t) => t.id !== id); }
  tick(ms) {
    const end = this.now + ms;
    for (;;) {
      this.queue.sort((a, b) => a.at - b.at || a.id - b.id);
      const t = this.queue[0];
      if (!t || t.at > end) break;
      this.now = t.at;
      if (t.repeat) t.at += t.repeat; else this.queue.shift();
      t.fn(this.now);
    }
    this.now = end;
  }
  install(window) {
    window.setTimeout = (fn, ms) => this.add(() => fn(), ms, false);
    window.clearTimeout = (id) => this.clear(id);
    window.setInterval = (fn, ms) => this.add(() => fn(), ms, true);
    window.clearInterval = (id) => this.clear(id);
    window.requestAnimationFrame = (fn) => this.add((t) => fn(t), 16, false);
    window.cancelAnimationFrame = (id) => this.clear(id);
    const clock = this;
    Object.defineProperty(window.performance, "now", { configurable: true, value: () => clock.now });
  }
}

// Opens web/<page> (with an optional query) and resolves once the load event has fired.
// Options: storage (entries put into localStorage first), storageThrows, reducedMotion, token
// (false for a document without a token or the shell's sites), sites (the sites the shell hands
// in, instead of pageSites()), fetch (a stub for window.fetch), confirm (answer of
// window.confirm), before (called with the window before any page script runs), html (the
// document's text instead of the file's, for a fixture page at that address). The page's module
// scripts run too (see runModules); the answer's `modules` holds their exports by path.
export async function openPage(page, opts = {}) {
  const sent = [];
  const requests = [];
  const errors = [];
  const clock = new Clock();
  const vc = new VirtualConsole();
  vc.on("jsdomError", (e) => errors.push(e));
  vc.on("error", (...a) => errors.push(new Error(a.join(" "))));
  const html = opts.html ?? fs.readFileSync(path.join(WEB, page.split("?")[0]), "utf8");
  const dom = new JSDOM(html, {
    url: ORIGIN + "/" + page,
    runScripts: "dangerously",
    resources: new WebLoader(requests),
    pretendToBeVisual: true,
    virtualConsole: vc,
    beforeParse(window) {
      clock.install(window);
      if (opts.token !== false) {
        Object.defineProperty(window, "__ombrixDocument", { value: DOC_TOKEN });
        Object.defineProperty(window, "__ombrixSites", { value: Object.freeze(Object.assign({}, opts.sites || pageSites())) });
      }
      window.ipc = { postMessage: (text) => sent.push(JSON.parse(text)) };
      for (const [k, v] of Object.entries(opts.storage || {})) window.localStorage.setItem(k, v);
      if (opts.storageThrows) {
        Object.defineProperty(window, "localStorage", { configurable: true, get() { throw new window.DOMException("denied", "SecurityError"); } });
      }
      const reduced = !!opts.reducedMotion;
      window.matchMedia = (q) => ({
        matches: /prefers-reduced-motion:\s*reduce/.test(q) ? reduced : false,
        media: q, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}
      });
      window.confirm = () => (opts.confirm === undefined ? true : opts.confirm);
      window.fetch = opts.fetch || (() => Promise.reject(new TypeError("no network")));
      window.HTMLCanvasElement.prototype.getContext = () => null;
      window.HTMLElement.prototype.scrollIntoView = function () { window.__scrolled = this; };
      if (opts.before) opts.before(window);
    }
  });
  const window = dom.window;
  await new Promise((resolve) => {
    if (window.document.readyState === "complete") resolve();
    else window.addEventListener("load", () => resolve());
  });
  const modules = await runModules(dom, ORIGIN, (rel) => {
    requests.push(ORIGIN + rel);
    const file = webFile(rel.slice(1));
    return file && fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;
  }, errors);
  await settle();
  return {
    dom, window, document: window.document, sent, requests, errors, clock, modules,
    $: (sel) => window.document.querySelector(sel),
    $$: (sel) => Array.from(window.document.querySelectorAll(sel)),
    take() { return sent.splice(0, sent.length).map(strip); },
    click(sel, init) {
      const el = typeof sel === "string" ? window.document.querySelector(sel) : sel;
      if (!el) throw new Error("no element " + sel);
      el.dispatchEvent(new window.MouseEvent("click", Object.assign({ bubbles: true, cancelable: true, button: 0 }, init)));
    },
    key(keyName, init = {}, target) {
      const el = target || window.document.activeElement || window.document.body;
      const ev = new window.KeyboardEvent("keydown", Object.assign({ key: keyName, bubbles: true, cancelable: true }, init));
      el.dispatchEvent(ev);
      return ev;
    },
    close() { window.close(); }
  };
}


// A posted command without the document token (tests compare commands; the token is checked once).
export function strip(msg) {
  const { document: _d, ...rest } = msg;
  return rest;
}

export function settle() { return new Promise((r) => setImmediate(r)); }

// The signing sheet of sign.js as the user sees it (title, rows, button label...).
import { sheet } from "../walletpages/harness.mjs";
export { sheet };

// Watches the page's real signing sheet: every review it opens is recorded in `begun` (title,
// kicker, lede, rows, button label) and answered through the sheet's own controls, confirmed by
// sliding while `rec.answer` is true, else rejected; every outcome view is recorded in `finished`
// (title, error, the Tx row, the button label). A second review on the same page is confirmed
// only after the control's own reset (p.clock.tick(300)).
export function watchSheets(p, answer = true) {
  const rec = { begun: [], finished: [], answer };
  let last = "";
  const look = () => {
    const s = sheet(p);
    if (!s.visible) { last = ""; return; }
    const done = s.confirm.classList.contains("sh-tap");
    const mode = done ? "done" : s.waiting ? "wait" : "review";
    const key = JSON.stringify([mode, s.title, s.rows, s.error, s.confirmLabel]);
    if (key === last) return;
    last = key;
    if (mode === "review") {
      rec.begun.push({ title: s.title, kicker: s.kicker, lede: s.lede, rows: s.rows, confirmLabel: s.confirmLabel });
      const ev = (type, x) => new p.window.MouseEvent(type, { bubbles: true, button: 0, clientX: x });
      if (rec.answer) {
        s.confirm.dispatchEvent(ev("pointerdown", 10));
        s.confirm.dispatchEvent(ev("pointermove", 400));
        s.confirm.dispatchEvent(ev("pointerup", 400));
      } else {
        s.second.dispatchEvent(new p.window.MouseEvent("click", { bubbles: true }));
      }
    } else if (mode === "done") {
      const tx = s.rows.find((r) => r[0] === "Tx");
      const out = { title: s.title, error: s.error, button: s.confirmLabel };
      if (tx) out.tx = tx[1];
      rec.finished.push(out);
    }
  };
  new p.window.MutationObserver(look).observe(p.document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["hidden", "class"] });
  return rec;
}

// Confirms the signing sheet through its real control: presses the slide-or-hold button and slides
// it to the end, then lets the page's promises run.
export async function slideConfirm(p) {
  const b = p.$(".ombrix-signsheet-confirm");
  if (!b || p.$(".ombrix-signsheet").hidden) throw new Error("no signing sheet open");
  const ev = (type, x) => new p.window.MouseEvent(type, { bubbles: true, button: 0, clientX: x });
  b.dispatchEvent(ev("pointerdown", 10));
  b.dispatchEvent(ev("pointermove", 400));
  b.dispatchEvent(ev("pointerup", 400));
  for (let i = 0; i < 10; i++) await settle();
  p.clock.tick(300);   // the control's own reset after it fired
  await settle();
}

// Rejects the open signing sheet with its second button.
export async function rejectSheet(p) {
  p.$(".ombrix-signsheet-second").dispatchEvent(new p.window.MouseEvent("click", { bubbles: true }));
  for (let i = 0; i < 4; i++) await settle();
}
