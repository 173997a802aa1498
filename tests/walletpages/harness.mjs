// Loads a built-in page of web/ into jsdom the way the shell serves it, with the page bridge's
// message channel captured, a settable clock, a canvas that records what is drawn, a scripted
// fetch and a clipboard. Every request the page makes is logged, so tests can check that nothing
// outside the local origin is loaded.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { execFileSync } from "node:child_process";
import { JSDOM, ResourceLoader, VirtualConsole } from "jsdom";
import { runModules } from "../web/modules.mjs";
import { webFile } from "../web/harness.mjs";

// The folder served as the local origin: the tree's web/ unless OMBRIX_WEB_DIR names another.
export const WEB = path.resolve(process.env.OMBRIX_WEB_DIR || path.join(path.dirname(fileURLToPath(import.meta.url)), "../../web"));
// The file served for a path: from the tree, the build's version where it writes one (ipc.js,
// as the shell embeds it); from another folder, that folder's.
function served(rel) {
  if (!process.env.OMBRIX_WEB_DIR) return webFile(rel);
  const file = path.join(WEB, rel);
  return file.startsWith(WEB + path.sep) ? file : null;
}
export const ORIGIN = "http://ombrix.localhost";

class WebLoader extends ResourceLoader {
  constructor(log) {
    super();
    this.log = log;
  }
  fetch(url) {
    this.log.push(url);
    const u = new URL(url);
    if (u.origin !== ORIGIN) return null;
    const file = served(decodeURIComponent(u.pathname));
    if (!file || !fs.existsSync(file)) return Promise.reject(new Error("not found: " + url));
    return Promise.resolve(fs.readFileSync(file));
  }
}

function installClock(window, start) {
  let now = start;
  let seq = 1;
  const timers = new Map();
  window.setTimeout = (fn, ms = 0, ...args) => {
    const id = seq++;
    timers.set(id, { at: now + Math.max(0, Number(ms) || 0), fn, args, every: 0 });
    return id;
  };
  window.setInterval = (fn, ms = 0, ...args) => {
    const id = seq++;
    const every = Math.max(1, Number(ms) || 0);
    timers.set(id, { at: now + every, fn, args, every });
    return id;
  };
  window.clearTimeout = window.clearInterval = (id) => { timers.delete(id); };
  const RealDate = window.Date;
  class FakeDate extends RealDate {
    constructor(...a) {
      if (a.length === 0) super(now); else super(...a);
    }
    static now() { return now; }
  }
  window.Date = FakeDate;
  return {
    get now() { return now; },
    // Runs every timer due up to now + ms, in time order.
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let best = null;
        for (const [id, t] of timers) {
          if (t.at <= end && (!best || t.at < best[1].at || (t.at === best[1].at && id < best[0]))) best = [id, t];
        }
        if (!best) break;
        const [id, t] = best;
        now = t.at;
        if (t.every) t.at += t.every; else timers.delete(id);
        t.fn(...t.args);
      }
      now = end;
    }
  };
}

// A 2D context that keeps the rectangles drawn since the canvas was last cleared.
function installCanvas(window) {
  window.HTMLCanvasElement.prototype.getContext = function () {
    const canvas = this;
    if (canvas.__ctx) return canvas.__ctx;
    canvas.__ops = [];
    canvas.__ctx = {
      fillStyle: "#000",
      setTransform(a, b, c, d) { canvas.__scale = a; },
      clearRect() { canvas.__ops = []; },
      fillRect(x, y, w, h) {
        if (x <= 0 && y <= 0 && w >= canvas.width && h >= canvas.height) canvas.__ops = [];
        canvas.__ops.push({ x, y, w, h, style: this.fillStyle });
      }
    };
    return canvas.__ctx;
  };
}

export async function openPage(file, opts = {}) {
  const log = [];
  const sent = [];
  const copied = [];
  const fetches = [];
  const errors = [];
  const vc = new VirtualConsole();
  vc.on("jsdomError", (e) => errors.push(e));
  let clock = null;
  const dom = new JSDOM(opts.html ?? fs.readFileSync(path.join(WEB, file), "utf8"), {
    url: ORIGIN + "/" + file + (opts.query || ""),
    runScripts: "dangerously",
    resources: new WebLoader(log),
    pretendToBeVisual: false,
    virtualConsole: vc,
    beforeParse(window) {
      clock = installClock(window, opts.now ?? Date.UTC(2025, 5, 15, 12, 0, 0));
      installCanvas(window);
      window.matchMedia = (q) => ({
        matches: !!opts.reducedMotion && /reduce/.test(q), media: q,
        addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {}
      });
      Object.defineProperty(window, "__ombrixDocument", { value: "0123456789abcdef0123456789abcdef0123" });
      window.ipc = { postMessage: (t) => sent.push(JSON.parse(t)) };
      Object.defineProperty(window.navigator, "clipboard", {
        value: { writeText: (t) => { copied.push(t); return Promise.resolve(); } }
      });
      window.fetch = (url, init) => {
        fetches.push({ url: String(url), init });
        const answer = opts.fetch ? opts.fetch(String(url), init) : undefined;
        if (answer === undefined) return Promise.reject(new TypeError("no route"));
        return Promise.resolve(answer).then((body) => ({ ok: true, json: () => Promise.resolve(body) }));
      };
      for (const [k, v] of Object.entries(opts.storage || {})) window.localStorage.setItem(k, v);
      if (opts.theme) window.localStorage.setItem("ombrix.theme", opts.theme);
    }
  });
  const window = dom.window;
  await new Promise((resolve) => {
    if (window.document.readyState === "complete") resolve();
    else window.addEventListener("load", resolve);
  });
  await runModules(dom, ORIGIN, (rel) => {
    log.push(ORIGIN + rel);
    const file = served(rel);
    return file && fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;
  }, errors);
  await flush();
  const page = {
    dom, window, document: window.document, clock, sent, copied, fetches, errors, log,
    $: (sel) => window.document.querySelector(sel),
    $$: (sel) => Array.from(window.document.querySelectorAll(sel)),
    text: (sel) => {
      const e = window.document.querySelector(sel);
      return e ? e.textContent : null;
    },
    // The wallet answers exactly as the shell delivers them.
    push(obj) {
      window.eval("window.__setWallet && window.__setWallet(" + JSON.stringify(obj) + ")");
    },
    walletErr(msg) {
      const lit = JSON.stringify(msg);
      window.eval("if (window.__walletErr) window.__walletErr(" + lit + "); if (window.ombrix && ombrix.finishTx) ombrix.finishTx(false, {error:" + lit + "});");
    },
    commands(cmd) { return sent.filter((m) => !cmd || m.cmd === cmd); },
    clearSent() { sent.length = 0; },
    click(sel) {
      const e = typeof sel === "string" ? window.document.querySelector(sel) : sel;
      if (!e) throw new Error("no element " + sel);
      e.dispatchEvent(new window.MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    },
    type(sel, value) {
      const e = window.document.querySelector(sel);
      e.value = value;
      e.dispatchEvent(new window.Event("input", { bubbles: true }));
    },
    key(key, target) {
      const t = target || window.document.body;
      t.dispatchEvent(new window.KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    },
    async advance(ms) {
      // Timers and promise chains interleave: step in small slices and let promises settle.
      const step = 16;
      for (let left = ms; left > 0; left -= step) {
        clock.advance(Math.min(step, left));
        await flush();
      }
      await flush();
    },
    close() { window.close(); }
  };
  return page;
}

export async function flush() {
  for (let i = 0; i < 8; i++) await new Promise((r) => setImmediate(r));
}

// The transaction sheet as the user sees it.
export function sheet(page) {
  const root = page.$(".ombrix-signsheet");
  if (!root) return { visible: false };
  const q = (c) => root.querySelector(c);
  return {
    visible: !root.hidden,
    kicker: q(".ombrix-signsheet-kicker").textContent,
    title: q(".ombrix-signsheet-title").textContent,
    lede: q(".ombrix-signsheet-lede").textContent,
    error: q(".ombrix-signsheet-err").hidden ? "" : q(".ombrix-signsheet-err").textContent,
    waiting: !q(".ombrix-signsheet-anim").hidden,
    rows: Array.from(root.querySelectorAll(".ombrix-signsheet-row")).map((r) => [r.querySelector(".k").textContent, r.querySelector(".v").textContent]),
    confirm: q(".ombrix-signsheet-confirm"),
    confirmLabel: q(".ombrix-signsheet-confirm .sh-label").textContent,
    second: q(".ombrix-signsheet-second"),
    backdrop: q(".ombrix-signsheet-backdrop")
  };
}

// Presses the confirm control and holds it until it fires.
export async function holdConfirm(page, button) {
  const b = button || sheet(page).confirm;
  b.dispatchEvent(new page.window.MouseEvent("pointerdown", { bubbles: true, button: 0, clientX: 10 }));
  await page.advance(800);
  b.dispatchEvent(new page.window.MouseEvent("pointerup", { bubbles: true, button: 0, clientX: 10 }));
  await page.advance(240);
}

// Reads the modules back from the rectangles a QR drawing left on a canvas and decodes them with
// zbarimg; gives the decoded text, or null when nothing decodes.
export function decodeCanvas(canvas, scale = 4) {
  const ops = canvas.__ops || [];
  const W = canvas.width * scale;
  const bg = ops[0];
  const px = Buffer.alloc(W * W, 255);
  for (const o of ops.slice(1)) {
    if (o.style === bg.style) continue;
    const x0 = Math.round(o.x * scale), y0 = Math.round(o.y * scale);
    const x1 = Math.round((o.x + o.w - 0.4) * scale), y1 = Math.round((o.y + o.h - 0.4) * scale);
    for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) px[y * W + x] = 0;
  }
  const tmp = fs.mkdtempSync(path.join(process.env.TMPDIR || "/tmp", "ombrix-qr-"));
  const file = path.join(tmp, "qr.pgm");
  fs.writeFileSync(file, Buffer.concat([Buffer.from(`P5 ${W} ${W} 255\n`), px]));
  try {
    return execFileSync("zbarimg", ["-q", "--raw", "--nodbus", file], { stdio: ["ignore", "pipe", "ignore"] })
      .toString().replace(/\n$/, "");
  } catch (e) {
    return null;
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

export const ADDR = "0x8ba1f109551bD432803012645Ac136ddd64DBA72";
export const OTHER = "0x1234567890AbcdEF1234567890aBcdef12345678";

// A full testnet wallet view as the wallet worker builds it.
export function snapshot(over = {}) {
  return Object.assign({
    ok: true, live: true, logged_in: true, has_key: true, has_pin: true, needs_pin: false, error: "",
    address: ADDR, chain_id: 46630, net: "testnet", rpc: "https://rpc.testnet.example", explorer: "https://explorer.testnet.example/",
    faucet: "https://faucet.testnet.example", addr_url: "https://explorer.testnet.example//address/" + ADDR,
    eth: "1.234567890123456789", eth_wei: "1234567890123456789", usdg: "25.5", usdg_raw: "25500000",
    qusd: "1234.5678", qusd_raw: "1234567800000000000000", qusd_token: "0x00000000000000000000000000000000000000a1",
    qusd_supplied: "0", qusd_debt: "0", loop: "", ombrix: "0.5", ombrix_raw: "500000000000000000",
    weth: "0", weth_raw: "0", nonce: 7, need_eth: false, tx: "", tx_url: "",
    assets: [
      { id: "qusd", symbol: "QUSD", hint: "The dollar. Brisa 9%", amount: "1234.5678", raw: "1234567800000000000000", zero: false, dollar: true,
        token: "0x00000000000000000000000000000000000000a1", decimals: 18, locked: false, spendable: true },
      { id: "usdg", symbol: "USDG", hint: "Robinhood dollar (test)", amount: "25.5", raw: "25500000", zero: false, dollar: true,
        token: "0x00000000000000000000000000000000000000b2", decimals: 6, locked: false, spendable: true },
      { id: "ombrix", symbol: "OMBRIX", hint: "Equity. Book burns it to mint $QUSD", amount: "0.5", raw: "500000000000000000", zero: false,
        dollar: false, token: "0x00000000000000000000000000000000000000c3", decimals: 18, locked: false, spendable: true },
      { id: "eth", symbol: "ETH", hint: "Gas", amount: "1.234567890123456789", raw: "1234567890123456789", zero: false, dollar: false,
        token: "", decimals: 18, locked: false, spendable: true }
    ],
    activity: [],
    total_usd: "1260.07", signer: "device", has_seed: true, tx_status: "none"
  }, over);
}
