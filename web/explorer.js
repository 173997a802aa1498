// The Scan page: the chain explorer over the local JSON API under /scan/api/. Hash routes pick the
// view, one poll handle serves the view shown, and every text that comes from the chain, the index
// or the name service goes into the page as text nodes or attribute values, never as markup.
(() => {
  "use strict";
  const $ = (id) => document.getElementById(id);
  const DASH = "\u2014";
  const DOT = "  \u00b7  ";
  const WARM = "History is catching up. Live head is on Overview.";
  const QUIET = "RPC quiet. Retry.";
  const QUIET_STAYS = "RPC quiet. Retry stays in ombrix.";
  const USDG = "0x5fc5360d0400a0fd4f2af552add042d716f1d168";
  const WETH = "0x0bd7d308f8e1639fab988df18a8011f41eacad73";
  const SVG_NS = "http://www.w3.org/2000/svg";

  const KNOWN = {
    [USDG]: "USDG",
    [WETH]: "WETH",
    "0x5d3a1ff2b6bab83b63cd9ad0787074081a52ef34": "USDe",
    "0x1f7d7550b1b028f7571e69a784071f0205fd2efa": "Uniswap V3 Factory",
    "0x8bceaa40b9acdfaedf85adf4ff01f5ad6517937f": "Uniswap V2 Factory",
    "0xe51960f1b45f1c9fb6d166e6a884f866fc70433b": "Sushi V3 Factory",
    "0x8366a39cc670b4001a1121b8f6a443a643e40951": "Uniswap v4 PoolManager",
    "0x58daec3116aae6d93017baaea7749052e8a04fa7": "Uniswap v4 PositionManager",
    "0x000000000022d473030f116ddee9f6b43ac78ba3": "Permit2",
    "0x0000000071727de22e5e9d8baf0edac6f37da032": "EntryPoint v0.7",
    "0x4337084d9e255ff0702461cf8895ce9e3b5ff108": "EntryPoint v0.8",
    "0x0000000000000000000000000000000000000000": "native"
  };
  const METHODS = {};
  ("0xa9059cbb transfer 0x23b872dd transferFrom 0x095ea7b3 approve 0x70a08231 balanceOf 0x18160ddd totalSupply " +
   "0x313ce567 decimals 0x06fdde03 name 0x95d89b41 symbol 0x2e1a7d4d withdraw 0xd0e30db0 deposit 0x3593564c execute " +
   "0xb61d27f6 execute 0x24856bc3 execute 0x40c10f19 mint 0x6a627842 mint 0xa0712d68 mint 0x1249c58b mint 0x42966c68 burn " +
   "0xa22cb465 setApprovalForAll 0x42842e0e safeTransferFrom 0xb88d4fde safeTransferFrom 0xf242432a safeTransferFrom " +
   "0x2eb2c2d6 safeBatchTransferFrom 0x38ed1739 swapExactTokensForTokens 0x7ff36ab5 swapExactETHForTokens " +
   "0x18cbafe5 swapExactTokensForETH 0x5c11d795 swapExactTokensForTokensSupportingFeeOnTransferTokens " +
   "0xfb3bdb41 swapETHForExactTokens 0x4a25d94a swapTokensForExactETH 0x8803dbee swapTokensForExactTokens 0x022c0d9f swap " +
   "0x128acb08 swap 0x414bf389 exactInputSingle 0x04e45aaf exactInputSingle 0xc04b8d59 exactInput 0xdb3e2198 exactOutputSingle " +
   "0xf28c0498 exactOutput 0xac9650d8 multicall 0x5ae401dc multicall 0x12aa3caf swap 0x7c025200 swap 0x5f575529 swap " +
   "0xd9627aa4 sellToUniswap 0x83bd37f9 unxswapTo 0x0502b1c5 unoswap 0x4e71d92d claim 0x379607f5 claim 0x3d18b912 getReward")
    .split(" ").forEach((w, i, a) => { if (i % 2 === 0) METHODS[w] = a[i + 1]; });

  // Name-service reverse map: lower-case address -> .hood name.
  const reverse = Object.create(null);

  // ---- values ----------------------------------------------------------------------------------

  const obj = (v) => (v && typeof v === "object" && !Array.isArray(v) ? v : {});
  const list = (v) => (Array.isArray(v) ? v : []);
  const has = (v) => v !== undefined && v !== null && v !== "";
  const txt = (v) => (has(v) ? String(v) : "");
  const first = (...vs) => { for (const v of vs) if (has(v)) return v; return ""; };
  const num = (v) => { const n = typeof v === "number" ? v : Number(v); return Number.isFinite(n) ? n : NaN; };
  const lower = (v) => txt(v).toLowerCase();
  const isAddress = (v) => /^0x[0-9a-fA-F]{40}$/.test(txt(v));
  const isUsdg = (r) => r.usdg === true || lower(r.address) === USDG || lower(r.token) === USDG;

  function comma(v) {
    const s = txt(v);
    return /^\d+$/.test(s) ? s.replace(/\B(?=(\d{3})+(?!\d))/g, ",") : s;
  }
  function short(h, n = 6) {
    const s = txt(h);
    return s.length <= 2 * n + 2 ? s : s.slice(0, n + 2) + "\u2026" + s.slice(-n);
  }
  // Unix seconds from a number (seconds or milliseconds) or a date text; 0 when unknown.
  function seconds(v) {
    if (!has(v)) return 0;
    let n = num(v);
    if (Number.isNaN(n)) { const p = Date.parse(txt(v)); return Number.isNaN(p) ? 0 : Math.floor(p / 1000); }
    if (n > 1e12) n = n / 1000;
    return n > 0 ? Math.floor(n) : 0;
  }
  function ago(v) {
    const ts = seconds(v);
    if (!ts) return DASH;
    const d = Math.max(0, Math.floor(Date.now() / 1000) - ts);
    if (d < 60) return d + "s ago";
    if (d < 3600) return Math.floor(d / 60) + "m ago";
    if (d < 86400) return Math.floor(d / 3600) + "h ago";
    return Math.floor(d / 86400) + "d ago";
  }
  function iso(v) { const ts = seconds(v); return ts ? new Date(ts * 1000).toISOString() : ""; }
  function when(v) {
    const s = iso(v);
    return s ? s.replace("T", " ").replace(/(\.\d+)?Z$/, " UTC") : DASH;
  }
  function msLabel(v) {
    const n = num(v);
    if (!n) return DASH;
    return n >= 1000 ? (n / 1000).toFixed(2) + "s" : Math.round(n) + " ms";
  }
  function gweiLabel(v) {
    const n = num(v);
    if (!(n > 0)) return DASH;
    return (n < 10 ? n.toFixed(2) : n.toFixed(1)) + " GWEI";
  }
  function usd(v) {
    const n = num(v);
    if (!(n > 0)) return DASH;
    if (n >= 1e9) return "$" + (n / 1e9).toFixed(2) + "B";
    if (n >= 1e6) return "$" + (n / 1e6).toFixed(2) + "M";
    if (n >= 1e3) return "$" + (n / 1e3).toFixed(1) + "K";
    return "$" + Math.round(n);
  }
  function px(v) {
    const n = num(v);
    if (!(n > 0)) return DASH;
    if (n >= 1000) return usd(n);
    if (n >= 1) return "$" + n.toFixed(2);
    if (n >= 0.01) return "$" + n.toFixed(4);
    const digits = Math.min(20, 2 - Math.floor(Math.log10(n)));
    return "$" + n.toFixed(digits);
  }
  function pct(v) {
    const n = num(v);
    if (!n) return DASH;
    return (n > 0 ? "+" : "") + n.toFixed(Math.abs(n) >= 10 ? 1 : 2) + "%";
  }
  function typeName(v) {
    if (!has(v)) return DASH;
    return { 2: "EIP-1559", 1: "EIP-2930", 3: "EIP-4844", 0: "legacy" }[String(v)] || txt(v);
  }
  function methodLabel(v) {
    const s = txt(v).trim();
    if (!s) return "call";
    return METHODS[s.toLowerCase()] || s;
  }
  // A native value: a non-empty text that is not a zero amount ("0", "0.000", "0 ETH").
  function isNative(v) {
    const s = txt(v).replace(/\s+/g, " ").trim();
    return s !== "" && !/^0+(\.0+)?( eth)?$/i.test(s);
  }
  function holderCount(r) {
    const h = r.holders;
    if (Array.isArray(h) || !has(h)) return null;
    const n = num(h);
    if (Number.isNaN(n) || n < 0) return null;
    if (r.source === "rhc-liq" && num(r.degree) === n) return null;
    return n;
  }

  // ---- requests --------------------------------------------------------------------------------

  function cursorParam(v) {
    if (v === null || v === undefined || v === "" || v === false) return "";
    return typeof v === "string" ? v : JSON.stringify(v);
  }
  // The chain the views read: the mainnet, or the testnet for a transaction, block, address or
  // search asked about there (a link with "chain=46630"); every other view is the mainnet's.
  const MAINNET = 4663, TESTNET = 46630;
  const ON_NODE = { tx: true, block: true, addr: true, search: true };
  let chain = MAINNET;
  const chainFrom = (v) => (txt(v) === String(TESTNET) ? TESTNET : MAINNET);
  function showChain() {
    const k = document.querySelector("header .kicker");
    if (k) k.textContent = chain === TESTNET ? "SCAN \u00b7 ROBINHOOD CHAIN TESTNET \u00b7 46630" : "SCAN \u00b7 ROBINHOOD CHAIN \u00b7 4663";
  }
  function scanApi(kind, id, extras) {
    let p = kind;
    if (has(id)) p += "/" + encodeURIComponent(String(id));
    for (const [k, v] of extras || []) {
      const val = typeof v === "string" ? v : cursorParam(v);
      if (!has(val)) continue;
      p += "/" + encodeURIComponent(k) + "/" + encodeURIComponent(val);
    }
    if (chain === TESTNET && ON_NODE[kind]) p += "/chain/" + TESTNET;
    return p;
  }
  async function getJson(url) {
    const r = await fetch(url, { cache: "no-store", credentials: "same-origin" });
    const body = await r.text();
    if (!body.trim()) return { ok: false, error: "empty" };
    try {
      const v = JSON.parse(body);
      return v && typeof v === "object" && !Array.isArray(v) ? v : { ok: false, error: "bad json" };
    } catch (_) {
      return { ok: false, error: "bad json" };
    }
  }
  const api = (path) => getJson("/scan/api/" + path);

  // ---- page state, hash and tabs ---------------------------------------------------------------

  let S = { page: "" };
  let poll = 0;
  let live = false;

  function stop() {
    if (poll) clearTimeout(poll);
    poll = 0;
  }
  function later(fn, ms) {
    if (poll) clearTimeout(poll);
    poll = setTimeout(() => { poll = 0; fn(); }, ms);
  }
  // True while the view that made a request is still the one shown.
  const current = (st) => S === st;

  function qsCursor(pairs) {
    const out = [];
    for (const [k, v] of pairs) {
      const s = cursorParam(v);
      if (s !== "") out.push(encodeURIComponent(k) + "=" + encodeURIComponent(s));
    }
    return out.length ? "?" + out.join("&") : "";
  }
  // Writes the page's own hash without a second routing (pushState fires no hashchange) and takes
  // the URL query away.
  // A search that resolves to a view replaces its own entry, so Back does not land on the search
  // again (which would open the same view once more).
  let replaceNext = false;
  function setHash(h) {
    const url = location.pathname + h;
    if (location.search || replaceNext) history.replaceState(null, "", url);
    else if (location.hash !== h) history.pushState(null, "", url);
    replaceNext = false;
  }
  const TOP = { head: "head", block: "blocks", blocks: "blocks", tx: "txs", txs: "txs", token: "tokens", tokens: "tokens", gas: "gas", liq: "liq" };
  function selectTab(page) {
    const on = TOP[page] || "";
    for (const b of $("tabs").querySelectorAll("button[data-tab]")) {
      const sel = b.dataset.tab === on;
      b.setAttribute("aria-selected", sel ? "true" : "false");
      b.tabIndex = sel || (!on && b.dataset.tab === "head") ? 0 : -1;
    }
  }
  // Every navigation: stop the old poll, replace the state, write the hash, select the top tab.
  function nav(state, hash) {
    stop();
    if (!ON_NODE[state.page]) chain = MAINNET;
    if (chain === TESTNET) hash += (hash.includes("?") ? "&" : "?") + "chain=" + TESTNET;
    showChain();
    S = Object.assign({ stack: [], xferStack: [], holderStack: [], head: S.head }, state);
    setHash(hash);
    selectTab(S.page);
    return S;
  }

  // ---- elements --------------------------------------------------------------------------------

  function el(tag, attrs, ...kids) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v === undefined || v === null || v === false) continue;
      if (k === "class") e.className = v;
      else if (k === "on") for (const [ev, fn] of Object.entries(v)) e.addEventListener(ev, fn);
      else e.setAttribute(k, v === true ? "" : String(v));
    }
    add(e, kids);
    return e;
  }
  function add(e, kids) {
    for (const k of kids) {
      if (k === undefined || k === null || k === false) continue;
      if (Array.isArray(k)) add(e, k);
      else e.appendChild(typeof k === "object" ? k : document.createTextNode(String(k)));
    }
    return e;
  }
  function svg(tag, attrs, ...kids) {
    const e = document.createElementNS(SVG_NS, tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v === undefined || v === null) continue;
      if (k === "on") for (const [ev, fn] of Object.entries(v)) e.addEventListener(ev, fn);
      else e.setAttribute(k, String(v));
    }
    for (const k of kids) if (k !== null && k !== undefined) e.appendChild(typeof k === "object" ? k : document.createTextNode(String(k)));
    return e;
  }
  const btn = (label, fn, attrs) => el("button", Object.assign({ type: "button", on: { click: (e) => { e.stopPropagation(); fn(e); } } }, attrs || {}), label);
  const pill = (label, cls) => el("span", { class: "pill" + (cls ? " " + cls : "") }, label);
  const title = (...kids) => el("h2", { class: "title" }, ...kids);
  const warmNote = () => el("div", { class: "note warm" }, WARM);

  function view() {
    const v = $("view");
    v.textContent = "";
    v.removeAttribute("aria-busy");
    return v;
  }
  function skel(label) {
    const v = view();
    v.setAttribute("aria-busy", "true");
    if (label) v.appendChild(el("div", { class: "caption" }, label));
    const tiles = el("div", { class: "stiles" });
    for (let i = 0; i < 6; i++) tiles.appendChild(el("div", { class: "skel" }));
    const cols = el("div", { class: "cols" });
    for (let c = 0; c < 2; c++) {
      const col = el("div", { class: "box" });
      for (let i = 0; i < 6; i++) col.appendChild(el("div", { class: "skline" }));
      cols.appendChild(col);
    }
    v.append(tiles, cols);
  }

  let toastTimer = 0;
  function toast(msg) {
    $("toast").textContent = msg;
    if (toastTimer) clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { $("toast").textContent = ""; toastTimer = 0; }, 1100);
  }

  function setLive(ok, text, ts) {
    live = !!ok;
    $("livepip").className = "pip" + (ok ? " live" : "");
    const line = $("live");
    line.textContent = "";
    line.appendChild(document.createTextNode(text || (ok ? "live" : "waiting")));
    if (ts) line.append(DOT, ageEl(ts));
  }

  function errText(msg) {
    const m = txt(msg);
    if (m === "index wait" || m === "index offline") return WARM;
    if (m.startsWith("rpc wait")) return QUIET_STAYS;
    if (m === "") return QUIET;
    return m;
  }
  function err(msg) {
    const v = view();
    if (S.page === "head") setLive(false, "waiting");
    v.appendChild(el("div", { class: "errp", role: "alert" }, el("p", {}, errText(msg)), btn("Retry", () => route())));
  }
  function uiError(a) {
    const e = txt(obj(a).error);
    const l = e.toLowerCase();
    if (l.includes("blockscout") || /[a-z][a-z0-9+.-]*:\/\//.test(l)) return WARM;
    if (e === "index wait" || e === "index offline") return WARM;
    if (e === "" || e === "rpc wait" || e === "transport" || e === "decode") return QUIET;
    return e;
  }
  function emptyMsg(kind, source) {
    if (has(source) && source !== "index") return WARM;
    switch (kind) {
      case "token": return "Tokens show up as history fills in.";
      case "block": return "No blocks yet.";
      case "xfer": case "transfer": return "No transfers yet.";
      case "event": return "No events in this window.";
      case "internal": return "No internal calls.";
      default: return "No transactions in this window.";
    }
  }

  // Age elements carry their timestamp; the 1000 ms clock refreshes them.
  function ageEl(ts) {
    return el("span", { class: "age", "data-ts": seconds(ts) || null, title: iso(ts) || null }, ago(ts));
  }
  function tickAges() {
    for (const e of document.querySelectorAll("[data-ts]")) e.textContent = ago(Number(e.dataset.ts));
    for (const e of document.querySelectorAll("[data-liqts]")) e.textContent = liqAge(Number(e.dataset.liqts));
  }

  // ---- address chips, hash buttons, breadcrumbs, tables, pagers -------------------------------

  function open(kind, id) {
    if (kind === "tx") goTx(id);
    else if (kind === "block") goBlock(id, 1);
    else if (kind === "token") goToken(id);
    else goAddr(id);
  }
  async function copyText(text) {
    let done = false;
    try {
      if (navigator.clipboard && navigator.clipboard.writeText) { await navigator.clipboard.writeText(text); done = true; }
    } catch (_) { done = false; }
    if (!done) {
      try {
        const t = el("textarea", { style: "position:fixed;left:-9999px;top:0", "aria-hidden": "true" });
        t.value = text;
        document.body.appendChild(t);
        t.select();
        done = document.execCommand("copy");
        t.remove();
      } catch (_) { done = false; }
    }
    toast(done ? "copied" : "copy failed");
  }
  function hashBtn(text, kind, whole) {
    const s = txt(text);
    return el("span", { class: "chipa" },
      btn(whole ? s : short(s), () => open(kind, s), { class: "hash", title: s }),
      btn("copy", () => copyText(s), { class: "copy", title: "Copy " + s }));
  }
  function identicon(addr) {
    const hex = (lower(addr).replace(/^0x/, "") + "0".repeat(25));
    const box = el("span", { class: "idn", "aria-hidden": "true" });
    for (let i = 0; i < 25; i++) {
      const d = parseInt(hex[i % hex.length], 16);
      box.appendChild(el("i", { class: d > 7 ? "on" : null }));
    }
    return box;
  }
  function nameOf(addr) {
    const a = lower(addr);
    return reverse[a] || KNOWN[a] || "";
  }
  function chip(addr, name, kind = "addr", whole) {
    if (!has(addr)) return DASH;
    const tag = first(name, nameOf(addr));
    return el("span", { class: "chipa" }, identicon(addr), tag ? el("span", { class: "tag", title: tag }, tag) : null,
      hashBtn(addr, kind, whole));
  }
  function crumb(...parts) {
    const c = el("div", { class: "crumb" }, btn("Overview", () => goHead()));
    for (const p of parts) c.append(el("span", {}, "/  ", p));
    c.append(btn("copy link", () => copyText(location.href), { title: "Copy this page URL" }));
    return c;
  }
  // A table; each row is [cells, open] where open (optional) makes the row a focusable link.
  function table(cols, rows) {
    const t = el("table", { class: "t" });
    t.appendChild(el("thead", {}, el("tr", {}, cols.map((c) => el("th", {}, c)))));
    const body = el("tbody");
    for (const [cells, go] of rows) {
      const tr = el("tr", go ? { class: "go", tabindex: "0" } : {});
      for (const c of cells) tr.appendChild(el("td", {}, c));
      if (go) {
        tr.addEventListener("click", (e) => { if (!e.target.closest("button")) go(); });
        tr.addEventListener("keydown", (e) => {
          if ((e.key === "Enter" || e.key === " ") && !e.target.closest("button")) { e.preventDefault(); e.stopPropagation(); go(); }
        });
      }
      body.appendChild(tr);
    }
    t.appendChild(body);
    return t;
  }
  function box(heading, ...kids) { return el("section", { class: "box" }, heading ? el("h3", {}, heading) : null, ...kids); }
  // A wide list of [label, value] rows; a row of one text is a section heading.
  function wide(rows) {
    const dl = el("dl", { class: "wide" });
    for (const r of rows) {
      if (!r) continue;
      if (r.length === 1) { dl.appendChild(el("div", { class: "sect" }, r[0])); continue; }
      const v = r[1];
      const empty = v === undefined || v === null || v === "" || (Array.isArray(v) && !v.length);
      dl.append(el("dt", {}, r[0]), el("dd", {}, empty ? DASH : v));
    }
    return dl;
  }
  function tile(label, value, go) {
    return el("div", Object.assign({ class: "stile" + (go ? " go" : ""), "data-k": label }, go ? { title: "Liquidity", tabindex: "0", on: { click: go } } : {}),
      el("span", { class: "k" }, label), el("span", { class: "v" }, value));
  }
  function tiles(items) { return el("div", { class: "stiles" }, items.map(([k, v, go]) => tile(k, v, go))); }
  // A pager: Prev when the stack has entries, More when there is a next cursor.
  function pager(stack, cur, next, go) {
    const p = el("div", { class: "pager" });
    if (stack.length) p.appendChild(btn("Prev", () => { const s = stack.slice(); const c = s.pop(); go(c || "", s); }, { "data-prev": "" }));
    const n = cursorParam(next);
    if (n) p.appendChild(btn("More", () => go(n, stack.concat([cursorParam(cur)])), { "data-more": "" }));
    return p;
  }

  // ---- live indicator --------------------------------------------------------------------------

  async function ensureLive() {
    if (S.page === "head") return;
    let a;
    try { a = await api("head"); } catch (_) { setLive(false, "RPC quiet"); return; }
    if (S.page === "head") return;
    if (!a || a.loading) { if (!live) setLive(false, "RPC quiet"); }
    else if (a.ok && !a.stale) setLive(true, "live  \u00b7  blk " + comma(a.block), a.ts);
    else if (has(a.block)) setLive(false, "stale  \u00b7  blk " + comma(a.block), a.ts);
    else setLive(false, a.error === "rpc wait" ? "waiting" : txt(a.error) || "waiting");
    if (a && S.page === "gas" && !a.loading) paintGas(obj(a.gas), true);
  }

  // ---- search and suggestions ------------------------------------------------------------------

  async function search(q) {
    stop();
    q = txt(q).trim();
    if (!q) return goHead();
    const bare = q.replace(/^@/, "");
    const st = nav({ page: "search", q }, "#/search/" + encodeURIComponent(q));
    $("q").value = q;
    skel();
    if (/\.hood$/i.test(bare)) {
      let addr = "";
      try {
        const r = await getJson("/qoxmail/api/qns/resolve/" + encodeURIComponent(bare));
        const rec = obj(has(r.lookup) ? r.lookup : r.record);
        addr = txt(first(rec.addr, rec.owner));
      } catch (_) {
        if (current(st)) err("QNS quiet. Retry.");
        return;
      }
      if (!current(st)) return;
      replaceNext = !!addr;
      return addr ? goAddr(addr) : err("unknown QNS name");
    }
    let a;
    try { a = await api(scanApi("search", q)); } catch (_) { if (current(st)) err(QUIET); return; }
    if (!current(st)) return;
    if (!a.ok) return err(has(a.error) ? uiError(a) : "not found");
    const id = txt(a.id);
    replaceNext = ["block", "tx", "addr", "token"].includes(a.kind);
    switch (a.kind) {
      case "block": return goBlock(id, 1);
      case "tx": return goTx(id);
      case "addr": return goAddr(id);
      case "token": return goToken(id);
      case "search": return paintSearch(list(a.items), q);
      default: return goHead();
    }
  }

  const sug = { timer: 0, items: [], hi: -1, hide: 0 };
  function hideSuggest() {
    const b = $("suggest");
    b.hidden = true;
    b.textContent = "";
    sug.items = [];
    sug.hi = -1;
  }
  function suggestLabel(it) { return txt(first(it.label, it.symbol, it.name, it.address, it.tx, it.id)); }
  function pickSuggestion(it) {
    hideSuggest();
    const kind = txt(it.kind);
    if (kind === "block") return goBlock(txt(first(it.id, it.block)), 1);
    if (kind === "addr" || kind === "address") return goAddr(txt(first(it.id, it.address)));
    if (kind === "hash" || kind === "tx") return search(txt(first(it.id, it.tx, suggestLabel(it))));
    if (kind.includes("token") && has(first(it.address, it.id))) return goToken(txt(first(it.address, it.id)));
    return search(suggestLabel(it));
  }
  function markSuggest() {
    Array.from($("suggest").children).forEach((b, i) => b.classList.toggle("on", i === sug.hi));
  }
  async function suggest(text) {
    let a;
    try { a = await api(scanApi("suggest", text)); } catch (_) { return; }
    if ($("q").value.trim() !== text) return;
    const items = list(a.items).slice(0, 6).map(obj);
    const b = $("suggest");
    b.textContent = "";
    sug.items = items;
    sug.hi = -1;
    for (const it of items) {
      const label = has(it.kind) ? txt(it.kind) + DOT + suggestLabel(it) : suggestLabel(it);
      b.appendChild(el("button", { type: "button", on: { mousedown: (e) => e.preventDefault(), click: () => pickSuggestion(it) } }, label));
    }
    b.hidden = items.length === 0;
  }
  function onInput() {
    const t = $("q").value.trim();
    if (sug.timer) clearTimeout(sug.timer);
    sug.timer = 0;
    if (t.length < 2) return hideSuggest();
    sug.timer = setTimeout(() => { sug.timer = 0; suggest(t); }, 160);
  }

  // ---- keyboard --------------------------------------------------------------------------------

  const typing = (t) => t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.isContentEditable);
  function pressView(sel) {
    const b = $("view").querySelector(sel);
    if (b) b.click();
  }
  function onKey(e) {
    const t = e.target;
    if (e.key === "Escape") {
      hideSuggest();
      const f = document.activeElement;
      if (f && typing(f)) { f.blur(); return; }
      if (S.page !== "head") goHead();
      return;
    }
    if (typing(t)) return;
    if (t && t.closest && t.closest("#tabs") && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
      const bs = Array.from($("tabs").querySelectorAll("button[data-tab]"));
      const i = bs.indexOf(t.closest("button"));
      const n = bs[(i + (e.key === "ArrowRight" ? 1 : bs.length - 1)) % bs.length];
      n.focus();
      openTab(n.dataset.tab);
      e.preventDefault();
      return;
    }
    if (e.key === "/" && !e.ctrlKey && !e.metaKey) { e.preventDefault(); $("q").focus(); $("q").select(); return; }
    if (e.key === "?") return toast("/ search   m more   [ prev   esc overview");
    if (e.key === "m" || e.key === "]") return pressView("[data-more]");
    if (e.key === "[") return pressView("[data-prev]");
    if (S.page === "block" && !(t && t.closest && t.closest("#tabs"))) {
      const n = num(S.id);
      if (e.key === "n" || e.key === "ArrowRight") {
        if (S.atHead) toast("at head");
        else if (!Number.isNaN(n)) goBlock(String(n + 1), 1, true);
      } else if ((e.key === "p" || e.key === "ArrowLeft") && n > 0) {
        goBlock(String(n - 1), 1, true);
      }
    }
  }
  function openTab(tab) {
    switch (tab) {
      case "blocks": case "txs": case "tokens": return goList(tab);
      case "gas": return goGas();
      case "liq": return goLiq();
      default: return goHead();
    }
  }

  // ---- routing ---------------------------------------------------------------------------------

  const dec = (s) => { try { return decodeURIComponent(s); } catch (_) { return s; } };
  function route() {
    const raw = location.hash.replace(/^#/, "").replace(/^\/+/, "");
    const qi = raw.indexOf("?");
    const path = qi < 0 ? raw : raw.slice(0, qi);
    const qs = new URLSearchParams(qi < 0 ? "" : raw.slice(qi + 1));
    const seg = path.split("/");
    const kind = dec(seg[0]);
    const id = seg.slice(1).map(dec).join("/");
    const q = (k) => qs.get(k) || "";
    chain = chainFrom(q("chain"));
    if (kind === "block" && id) return goBlock(id, Math.max(1, parseInt(q("page"), 10) || 1));
    if (kind === "tx" && id) return goTx(id);
    if (kind === "addr" && id) return goAddr(id, q("tab"), q("cursor"));
    if (kind === "token" && id) return goToken(id, q("cursor"), q("holders"), q("tab"));
    if (kind === "blocks" || kind === "txs" || kind === "tokens") return goList(kind, q("cursor"));
    if (kind === "gas") return goGas();
    if (/^(liq|liquidity)$/i.test(kind) || /^liq-/i.test(kind)) {
      if (S.page === "liq" && /^liq-/i.test(kind) && $("view").querySelector(".liqv")) return;
      return goLiq();
    }
    if (kind === "search" && (id || q("q"))) return search(id || q("q"));
    return goHead();
  }
  function start() {
    const params = new URLSearchParams(location.search);
    chain = chainFrom(params.get("chain"));
    if (!location.hash && params.get("q")) return search(params.get("q"));
    if (!location.hash && params.has("tab")) {
      const t = lower(params.get("tab"));
      const map = { gas: "gas", gwei: "gas", blocks: "blocks", txs: "txs", transactions: "txs", tokens: "tokens", liq: "liq", liquidity: "liq" };
      return openTab(map[t] || "head");
    }
    route();
  }

  // ---- name service ----------------------------------------------------------------------------

  async function loadReverse() {
    try {
      const a = await getJson("/qoxmail/api/hood");
      const reg = obj(has(a.qns_reg) ? a.qns_reg : has(a.qns) ? a.qns : a.hood);
      for (const [addr, name] of Object.entries(obj(reg.reverse))) if (has(name)) reverse[addr.toLowerCase()] = txt(name);
      const primary = obj(a.hood).primary, me = obj(a.me).address;
      if (has(primary) && has(me)) reverse[lower(me)] = txt(primary);
    } catch (_) { /* the map stays as it is */ }
  }

  // ---- Overview and Gas ------------------------------------------------------------------------

  function gasMeter(gas, spark, note) {
    const g = obj(gas);
    let f = num(g.relative);
    if (Number.isNaN(f)) f = num(list(spark)[0]);
    if (Number.isNaN(f)) f = 0;
    f = Math.min(1, Math.max(0, f));
    const cx = 60, cy = 60, r = 48;
    const pt = (deg) => [cx + r * Math.cos((deg * Math.PI) / 180), cy + r * Math.sin((deg * Math.PI) / 180)];
    const arc = (from, to) => {
      const [x1, y1] = pt(from), [x2, y2] = pt(to);
      return `M ${x1.toFixed(2)} ${y1.toFixed(2)} A ${r} ${r} 0 ${to - from > 180 ? 1 : 0} 1 ${x2.toFixed(2)} ${y2.toFixed(2)}`;
    };
    const heat = txt(g.heat);
    const s = svg("svg", { class: "arc", viewBox: "0 0 120 112", width: 120, height: 112, role: "img", "aria-label": "gas meter" },
      svg("path", { class: "track", d: arc(135, 405), fill: "none", "stroke-width": 10, "stroke-linecap": "round" }),
      f > 0.002 ? svg("path", { class: "fill", d: arc(135, 135 + 270 * f), fill: "none", "stroke-width": 10, "stroke-linecap": "round" }) : null,
      svg("text", { x: 60, y: 64 }, Math.round(f * 100) + "%"),
      svg("text", { class: "heat", x: 60, y: 82 }, heat || "gas"));
    const lanes = el("div", { class: "lanes" },
      [["slow", g.slow], ["avg", g.avg], ["fast", g.fast]].map(([k, v]) =>
        el("div", { class: "lane" + (k === "avg" ? " on" : "") }, el("span", { class: "k" }, k), gweiLabel(v))));
    return el("div", { class: "meter" }, s, el("div", {}, lanes, el("p", { class: "note" }, note || "Relative to recent blocks" + DOT + (heat || "cool") + DOT + "Robinhood Chain 4663")));
  }
  function sparkBars(values) {
    const vs = list(values).map((v) => Math.min(1, Math.max(0, num(v) || 0)));
    if (!vs.length) return null;
    const s = el("div", { class: "spark", title: "Gas used, last blocks" });
    for (const v of vs.slice().reverse()) s.appendChild(el("i", { class: v > 0.55 ? "hot" : null, style: `height:${Math.max(8, Math.round(v * 44))}px` }));
    return s;
  }
  function volLabel(w, prefix, whole, fallback) {
    const n = num(w) || 0;
    if (n >= 20 * 3600) return whole;
    if (n >= 5 * 3600) return prefix + Math.round(n / 3600) + "h" + (prefix === "" ? " vol" : "");
    if (n >= 60) return prefix + Math.round(n / 60) + "m" + (prefix === "" ? " vol" : "");
    return fallback;
  }
  function headTiles(a) {
    const idx = obj(a.index), liq = obj(a.liq);
    const t = [["block", comma(txt(a.block)) || DASH], ["base fee", txt(a.base_fee) || DASH], ["gas price", txt(a.gwei) || DASH],
               ["gas used", comma(has(a.gas_used) ? a.gas_used : 0)], ["block txs", comma(has(a.txs) ? a.txs : 0)],
               ["chain txs", has(idx.total_txs) ? comma(idx.total_txs) : DASH], ["l1", has(a.l1) ? comma(a.l1) : DASH]];
    if (has(idx.total_addresses)) t.push(["addresses", comma(idx.total_addresses)]);
    if (has(idx.txs_today)) t.push(["txs today", comma(idx.txs_today)]);
    if (has(idx.avg_ms)) t.push(["block time", msLabel(idx.avg_ms)]);
    if (has(a.eth_usd)) t.push(["ETH", px(a.eth_usd)]);
    t.push(["liq tvl", usd(liq.tvl_usd), goLiq]);
    t.push([volLabel(liq.vol_window_sec, "liq ", "liq 24h", "liq vol"), usd(liq.vol24_usd), goLiq]);
    return t;
  }
  function headTables(a) {
    const bs = list(a.blocks).map(obj), ts = list(a.transactions).map(obj);
    const bsrc = first(a.block_source, a.source), tsrc = first(a.tx_source, a.source);
    return el("div", { "data-part": "tables" },
      box("Latest blocks" + (bsrc === "index" ? DOT + "history" : ""), bs.length ? blockTable(bs) : el("p", { class: "note" }, emptyMsg("block", bsrc))),
      box("Latest transactions" + (tsrc === "index" ? DOT + "history" : ""), ts.length ? txTable(ts) : el("p", { class: "note" }, emptyMsg("tx", tsrc))));
  }
  const headKey = (a) => JSON.stringify([a.block, list(a.transactions).map((t) => obj(t).hash || obj(t).tx), list(a.blocks).map((b) => obj(b).number)]);
  function paintHead(a, st) {
    const isLive = a.ok && !a.stale;
    if (!isLive && !has(a.block) && !a.stale) { err(a.error); return false; }
    setLive(isLive, (isLive ? "live  \u00b7  blk " : "stale  \u00b7  blk ") + comma(a.block), a.ts);
    const v = $("view");
    const built = st.built && v.querySelector("[data-part=tiles]");
    if (!built) {
      view();
      v.append(el("div", { "data-part": "tiles" }, tiles(headTiles(a))),
        box("Gas", el("div", { "data-part": "meter" }, gasMeter(a.gas, a.spark)), el("div", { "data-part": "spark" }, sparkBars(a.spark))),
        headTables(a));
      st.built = true;
      st.key = headKey(a);
      return true;
    }
    const tbox = v.querySelector("[data-part=tiles]");
    const next = headTiles(a);
    const old = Array.from(tbox.querySelectorAll(".stile"));
    if (old.length !== next.length || old.some((o, i) => o.dataset.k !== next[i][0])) {
      tbox.textContent = "";
      tbox.appendChild(tiles(next));
    } else {
      next.forEach(([, val], i) => {
        const vEl = old[i].querySelector(".v");
        if (vEl.textContent !== val) { vEl.textContent = val; old[i].classList.add("flash"); setTimeout(() => old[i].classList.remove("flash"), 600); }
      });
    }
    const m = v.querySelector("[data-part=meter]");
    m.textContent = "";
    m.appendChild(gasMeter(a.gas, a.spark));
    const sp = v.querySelector("[data-part=spark]");
    const bars = sp.querySelector(".spark");
    const vals = list(a.spark);
    if (bars && bars.children.length === vals.length) {
      vals.slice().reverse().forEach((x, i) => {
        const f = Math.min(1, Math.max(0, num(x) || 0));
        bars.children[i].style.height = Math.max(8, Math.round(f * 44)) + "px";
        bars.children[i].className = f > 0.55 ? "hot" : "";
      });
    } else {
      sp.textContent = "";
      const nb = sparkBars(vals);
      if (nb) sp.appendChild(nb);
    }
    const key = headKey(a);
    if (key !== st.key) {
      st.key = key;
      v.querySelector("[data-part=tables]").replaceWith(headTables(a));
    }
    return true;
  }
  function goHead() {
    const st = nav({ page: "head" }, "#/");
    skel();
    const load = async (firstTry) => {
      let a = null;
      try { a = await api("head"); } catch (_) { a = null; }
      if (!current(st)) return;
      if (!a || a.loading) {
        if (firstTry) { skel(); later(() => load(false), 200); return; }
        return err(a ? first(a.error, "rpc wait") : "rpc wait");
      }
      if (!paintHead(a, st)) return;
      later(tick, 4000);
    };
    const tick = async () => {
      let a = null;
      try { a = await api("head"); } catch (_) { a = null; }
      if (!current(st)) return;
      if (a && !a.loading) paintHead(a, st);
      if (current(st) && $("view").querySelector("[data-part=tiles]")) later(tick, 4000);
    };
    load(true);
  }

  function gasTiles(g) {
    return [["block", comma(txt(g.block)) || DASH], ["base", txt(g.base_fee) || DASH], ["price", txt(g.gwei) || DASH],
            ["gas used", comma(has(g.gas_used) ? g.gas_used : 0)], ["heat", txt(g.heat) || DASH]];
  }
  const GAS_NOTE = "Suggested lanes from base fee and eth_gasPrice. Meter is this block vs the last 12.";
  function paintGas(g, patch) {
    const v = $("view");
    if (g.ok !== true) return err(has(g.error) ? g.error : QUIET);
    const tb = patch && v.querySelector("[data-part=gastiles]");
    if (tb) {
      const old = Array.from(tb.querySelectorAll(".stile"));
      gasTiles(g).forEach(([, val], i) => { if (old[i]) old[i].querySelector(".v").textContent = val; });
      const m = v.querySelector("[data-part=meter]");
      m.textContent = "";
      m.appendChild(gasMeter(g, g.spark, GAS_NOTE));
      const sp = v.querySelector("[data-part=spark]");
      sp.textContent = "";
      const nb = sparkBars(g.spark);
      if (nb) sp.appendChild(nb);
      return;
    }
    view();
    v.append(title("Gas"), el("div", { "data-part": "gastiles" }, tiles(gasTiles(g))),
      box(null, el("div", { "data-part": "meter" }, gasMeter(g, g.spark, GAS_NOTE)), el("div", { "data-part": "spark" }, sparkBars(g.spark))));
  }
  async function goGas() {
    const st = nav({ page: "gas" }, "#/gas");
    skel();
    let a;
    try { a = await api("gas"); } catch (_) { if (current(st)) err(QUIET); return; }
    if (current(st)) paintGas(a, false);
  }

  // ---- tables of blocks and transactions -------------------------------------------------------

  function blockLink(n) {
    if (!has(n) || n === 0 || n === "0x0") return DASH;
    return btn(comma(n), () => goBlock(txt(n), 1), { class: "hash", title: "block " + txt(n) });
  }
  function blockTable(rows) {
    return table(["Block", "Age", "Txn", "Sequencer", "Gas used", "Base fee", "L1"], rows.map((r) => {
      const bf = has(r.base_fee) ? txt(r.base_fee) : has(r.base_fee_n) && !Number.isNaN(num(r.base_fee_n)) ? num(r.base_fee_n).toFixed(2) + " GWEI" : DASH;
      return [[blockLink(r.number), ageEl(r.ts), comma(has(r.txs) ? r.txs : 0), has(r.miner) ? chip(r.miner, "Sequencer") : DASH,
               has(r.gas_used) ? comma(r.gas_used) : DASH, bf, has(r.l1) ? comma(r.l1) : DASH], () => goBlock(txt(r.number), 1)];
    }));
  }
  function rowValue(r) {
    let v = txt(first(r.headline, r.value, r.amount));
    if (!isNative(v) && has(r.amount)) v = txt(r.amount);
    return v || "0 ETH";
  }
  function txTable(rows) {
    return table(["Txn", "Method", "Block", "From", "To", "Value", "Gas price", "Age"], rows.map((r) => {
      const hash = txt(first(r.hash, r.tx));
      const to = has(r.to) ? chip(r.to, first(r.to_qns, r.to_label)) : has(r.contract) ? el("span", { class: "chipa" }, pill("create"), chip(r.contract)) : DASH;
      const go = hash ? () => goTx(hash, r) : null;
      return [[hash ? btn(short(hash), () => goTx(hash, r), { class: "hash", title: hash }) : DASH,
               pill(methodLabel(first(r.method, r.event, r.symbol, "call")), r.status === 0 || r.status === "0" ? "bad" : ""),
               blockLink(r.block), chip(r.from, first(r.from_qns, r.from_label)), to, rowValue(r),
               txt(first(r.gas_price, r.fee)) || DASH, ageEl(r.ts)], go];
    }));
  }

  // ---- lists -----------------------------------------------------------------------------------

  const LIST = { blocks: ["Blocks", "blocks"], txs: ["Transactions", "transactions"], tokens: ["Tokens", "tokens"] };
  async function goList(kind, cursor, stack) {
    const c = cursorParam(cursor);
    const st = nav({ page: kind, cursor: c, stack: stack || [] }, "#/" + kind + qsCursor([["cursor", c]]));
    if (!stack) skel();
    let a;
    try { a = await api(scanApi(kind, "", [["cursor", c]])); } catch (_) { if (current(st)) err("index wait"); return; }
    if (!current(st)) return;
    paintList(kind, a, st);
  }
  function tokenTable(rows) {
    const anyPrice = rows.some((r) => has(r.price_usd) || has(r.tvl_usd));
    const anyHolders = rows.some((r) => holderCount(r) !== null);
    const cols = ["Token"];
    if (anyPrice) cols.push("Price", "TVL");
    if (anyHolders) cols.push("Holders");
    if (!anyPrice) cols.push("Supply");
    return table(cols, rows.map((r) => {
      const cells = [tokenCell(r)];
      if (anyPrice) cells.push(px(r.price_usd), usd(r.tvl_usd));
      if (anyHolders) { const h = holderCount(r); cells.push(h === null ? DASH : comma(String(h))); }
      if (!anyPrice) cells.push(txt(r.supply) || DASH);
      return [cells, has(r.address) ? () => goToken(txt(r.address)) : null];
    }));
  }
  function tokenCell(r) {
    const label = txt(first(r.symbol, r.name, "token"));
    return el("span", { class: "chipa" }, el("b", {}, label), isUsdg(r) ? pill("unit") : null, has(r.address) ? hashBtn(r.address, "token") : null);
  }
  function paintList(kind, a, st) {
    const [name, key] = LIST[kind];
    const rows = list(a[key]).map(obj);
    const src = txt(a.source);
    const degraded = src !== "index" || a.index === false;
    const v = view();
    v.append(title(name));
    if (kind === "tokens") {
      const sorted = rows.filter(isUsdg).concat(rows.filter((r) => !isUsdg(r))).slice(0, 48);
      const thin = !sorted.length || (sorted.length === 1 && isUsdg(sorted[0]));
      if ((src === "rpc" || a.error === "index wait" || a.index === false) && thin) v.append(el("p", { class: "note warm" }, WARM));
      else if (!sorted.length) v.append(el("p", { class: "note" }, emptyMsg("token", src)));
      else v.append(box(null, tokenTable(sorted)));
    } else if (!rows.length) {
      v.append(el("p", { class: "note" }, emptyMsg(kind === "blocks" ? "block" : "tx", src)));
    } else {
      if (degraded) v.append(warmNote());
      v.append(box(null, kind === "blocks" ? blockTable(rows) : txTable(rows)));
    }
    v.append(pager(st.stack, st.cursor, a.next, (c, s) => goList(kind, c, s)));
  }

  // ---- block view ------------------------------------------------------------------------------

  async function goBlock(id, page, step) {
    id = txt(id).trim();
    page = Math.max(1, parseInt(page, 10) || 1);
    const prev = S, prevHash = location.hash;
    const st = nav({ page: "block", id, txpage: page }, "#/block/" + encodeURIComponent(id) + (page > 1 ? "?page=" + page : ""));
    if (!step) skel("block  " + id);
    const restore = (msg) => {
      S = prev;
      if (prev.page === "block") history.replaceState(null, "", location.pathname + prevHash);
      selectTab(prev.page);
      toast(msg);
    };
    let a;
    try { a = await api(scanApi("block", id, [["page", page > 1 ? String(page) : ""]])); } catch (_) {
      if (!current(st)) return;
      return step ? restore("waiting") : err("rpc wait");
    }
    if (!current(st)) return;
    if (!a.ok) {
      if (step) return restore(a.error === "block not found" ? "at head" : txt(a.error) || "block not found");
      return err(has(a.error) ? uiError(a) : "block failed");
    }
    paintBlock(a, st);
  }
  function paintBlock(a, st) {
    const n = num(a.number);
    if (has(a.head)) st.head = num(a.head);
    st.id = txt(a.number) || st.id;
    const atHead = a.latest === true || (Number.isFinite(st.head) && n >= st.head);
    st.atHead = atHead;
    const v = view();
    const nav2 = el("div", { class: "pager" });
    if (n > 0) nav2.appendChild(btn("\u2190  " + (n - 1), () => goBlock(String(n - 1), 1, true), { "data-prev": "" }));
    if (!atHead) nav2.appendChild(btn((n + 1) + "  \u2192", () => goBlock(String(n + 1), 1, true), { "data-more": "" }));
    v.append(crumb("block " + comma(txt(a.number))), nav2,
      title("Block " + txt(a.number), pill(comma(has(a.tx_count) ? a.tx_count : 0) + " txs"), a.latest === true ? pill("head", "good") : null));
    const used = has(a.gas_used) ? comma(a.gas_used) + (has(a.gas_limit) && num(a.gas_limit) ? " / " + comma(a.gas_limit) : "") : "";
    v.append(box("Block Details", wide([
      ["Block Height", txt(a.number)],
      ["Timestamp", has(a.ts) ? [ageEl(a.ts), DOT + when(a.ts)] : ""],
      ["Transactions", comma(has(a.tx_count) ? a.tx_count : "")],
      ["Hash", has(a.hash) ? hashBtn(a.hash, "block", true) : ""],
      ["Parent Hash", has(a.parent) ? hashBtn(a.parent, "block", true) : ""],
      ["Sequencer", has(a.miner) ? chip(a.miner, "Sequencer") : ""],
      ["Gas Used", used], ["Base Fee Per Gas", txt(a.base_fee)], ["Size", has(a.size) ? comma(a.size) + " bytes" : ""],
      ["L1 Block Number", has(a.l1) ? comma(a.l1) : ""],
      ["More Details"],
      ["State Root", txt(a.state_root)], ["Transactions Root", txt(a.tx_root)], ["Receipts Root", txt(a.receipts_root)],
      ["Extra Data", txt(a.extra)]])));
    const rows = list(a.txs).map(obj);
    const page = num(a.page) || st.txpage || 1, pages = num(a.pages) || 1;
    v.append(box("Transactions", rows.length ? txTable(rows) : el("p", { class: "note" }, emptyMsg("tx"))));
    if (pages > 1) {
      v.append(el("div", { class: "pager" },
        page > 1 ? btn("\u2190  txs", () => goBlock(st.id, page - 1, true)) : null,
        el("span", {}, "page " + page + " / " + pages),
        page < pages ? btn("txs  \u2192", () => goBlock(st.id, page + 1, true)) : null));
    }
  }

  // ---- search results --------------------------------------------------------------------------

  function paintSearch(items, q) {
    const v = view();
    v.append(title("Search"), el("p", { class: "sub" }, q));
    if (!items.length) return v.append(el("p", { class: "note" }, "Nothing matched. Try a 0x hash, address, or block height."));
    v.append(box(null, table(["Hit", "Name", "Kind"], items.map(obj).map((it) => {
      const bid = has(it.block) ? it.block : it.block_number;
      let kind = "", id = "";
      if (txt(it.kind).includes("token") && has(it.address)) { kind = "token"; id = txt(it.address); }
      else if (has(it.address)) { kind = "addr"; id = txt(it.address); }
      else if (has(it.tx)) { kind = "tx"; id = txt(it.tx); }
      else if (has(bid)) { kind = "block"; id = txt(bid); }
      const label = txt(first(it.symbol, short(first(it.address, it.tx, bid))));
      const hit = kind ? btn(kind === "block" ? comma(id) : txt(first(it.symbol, short(id))), () => open(kind, id), { class: "hash", title: id }) : label;
      return [[hit, txt(first(it.name, it.symbol)), txt(it.kind)], kind ? () => open(kind, id) : null];
    }))));
  }

  // ---- transaction view ------------------------------------------------------------------------

  function goTx(hash, preview) {
    let h = txt(hash).trim().toLowerCase();
    if (!h.startsWith("0x")) h = "0x" + h;
    const st = nav({ page: "tx", id: h }, "#/tx/" + h);
    if (!/^0x[0-9a-f]{64}$/.test(h)) return err("bad tx hash");
    const pv = obj(preview);
    const shown = has(pv.hash) || has(pv.tx) || has(pv.from) || has(pv.to) || has(pv.value);
    if (shown) {
      paintTxSafe(Object.assign({ chain: "Robinhood Chain", chain_id: 4663 }, pv, { hash: h, partial: true, status: has(pv.status) ? pv.status : 2 }), h);
    } else {
      skel("tx  " + short(h, 10));
    }
    let tries = 0;
    const load = async () => {
      let a;
      try { a = await api(scanApi("tx", h)); } catch (_) {
        if (current(st) && !shown) err(QUIET);
        return;
      }
      if (!current(st)) return;
      if (a && obj(a.tx).hash && (a.kind === "tx" || !has(a.hash))) {
        const inner = obj(a.tx);
        a = Object.assign({ ok: a.ok, loading: a.loading, index_loading: a.index_loading, error: a.error }, inner);
      }
      if (!a.ok) {
        if (shown) return toast(has(a.error) ? uiError(a) : "waiting");
        return err((has(a.error) ? uiError(a) : "tx failed") + DOT + short(h, 8));
      }
      paintTxSafe(a, h);
      if ((a.loading || a.index_loading) && tries < 8) { tries++; later(load, 400); }
    };
    load();
  }
  function paintTxSafe(a, h) {
    try { paintTx(a, h); } catch (e) { err(txt(e && e.message) || "tx paint failed"); }
  }
  function statusOf(a) {
    const s = txt(a.status);
    if (s === "1") return ["success", "good"];
    if (s === "0") return ["reverted", "bad"];
    return [a.partial ? "head" : "pending", ""];
  }
  function symbolOf(r) { return isUsdg(r) ? "USDG" : txt(r.symbol); }
  function transferAmount(r) {
    let amt = txt(first(r.amount, r.value));
    if (!amt) return "";
    const sym = symbolOf(r);
    return sym && !amt.includes(sym) ? amt + " " + sym : amt;
  }
  const isNft = (r) => r.nft === true || /721|1155/.test(txt(r.kind).toUpperCase()) || txt(r.amount).startsWith("#");
  function decodedRows(d) {
    const args = list(has(d.params) ? d.params : d.args).map(obj);
    return args.map((p) => {
      const label = txt(first(p.name, p.kind, "arg"));
      const isAddr = p.type === "address" || p.kind === "address";
      return [label, isAddr && has(p.value) ? chip(txt(p.value)) : typeof p.value === "object" && p.value !== null ? JSON.stringify(p.value) : txt(p.value)];
    });
  }
  function logList(logs) {
    const out = el("div", { class: "logs" });
    for (const raw of logs) {
      const l = obj(raw);
      const d = obj(l.decoded);
      const head = txt(first(d.name, l.event !== "log" ? l.event : "", "log")) + (has(l.index) ? DOT.trimEnd() + " #" + txt(l.index) : "");
      const rows = [["emitter", has(first(l.address, l.token)) ? chip(txt(first(l.address, l.token))) : ""], ["index", txt(l.index)]];
      const dr = decodedRows(d);
      if (dr.length) rows.push(...dr);
      else {
        if (has(l.from)) rows.push(["from", chip(l.from)]);
        if (has(l.to)) rows.push(["to", chip(l.to)]);
        if (has(l.spender)) rows.push(["spender", chip(l.spender)]);
        if (has(l.amount)) rows.push(["amount", txt(l.amount)]);
      }
      const item = el("div", { class: "log" }, el("h4", {}, head), wide(rows));
      const topics = list(l.topics);
      if (topics.length) item.appendChild(toggle("Raw topics", "Hide topics", topics.map((t, i) => "[" + i + "] " + txt(t)).join("\n")));
      if (has(l.data) && l.data !== "0x" && l.data !== "0x0") item.appendChild(toggle("Raw data", "Hide data", txt(l.data)));
      if (has(l.tx)) { item.classList.add("go"); item.addEventListener("click", (e) => { if (!e.target.closest("button")) goTx(txt(l.tx)); }); }
      out.appendChild(item);
    }
    return out;
  }
  function toggle(showLabel, hideLabel, text) {
    const pre = el("pre", { class: "raw", hidden: true }, text);
    const b = btn(showLabel, () => { pre.hidden = !pre.hidden; b.textContent = pre.hidden ? showLabel : hideLabel; });
    return el("div", {}, b, pre);
  }
  function utf8Of(hex) {
    const h = txt(hex).replace(/^0x/i, "");
    let s = "";
    for (let i = 0; i + 1 < h.length; i += 2) {
      const b = parseInt(h.slice(i, i + 2), 16);
      if (Number.isNaN(b) || b === 0) continue;
      s += b < 32 || b > 126 ? "." : String.fromCharCode(b);
    }
    s = s.replace(/[.\s]+$/, "").trim();
    return s || "(no utf-8)";
  }
  function paintTx(a, h) {
    const hash = txt(first(a.hash, h));
    const [status, scls] = statusOf(a);
    const method = methodLabel(first(a.method, a.action, "call"));
    const type = has(a.type_name) ? txt(a.type_name) : typeName(a.type);
    const conf = has(a.confirmations) ? comma(a.confirmations) : "";
    const pending = status === "pending";
    const toAddr = first(a.to, a.contract);
    const fromChip = chip(a.from, first(a.from_qns, a.from_label));
    const toChip = () => chip(toAddr, first(a.to_qns, a.to_label));
    const v = view();
    v.append(crumb("transaction"), title("Transaction Details", pill(status, scls), pill(method), pill(type), conf ? pill(conf + " Block Confirmations") : null),
      el("p", { class: "sub" }, txt(first(a.chain, "Robinhood Chain")) + " \u00b7 " + txt(first(a.chain_id, 4663))));
    // Transaction Action lines.
    const actions = [];
    if (isNative(a.value)) actions.push(el("div", { class: "line" }, "Transfer " + txt(a.value) + " from ", chip(a.from), " to ", toChip()));
    for (const r of list(a.transfers).map(obj)) {
      actions.push(el("div", { class: "line" }, "Transfer " + transferAmount(r) + " from ", chip(r.from), " to ", chip(r.to)));
    }
    if (!actions.length && has(toAddr)) actions.push(el("div", { class: "line" }, "Interacted with ", chip(toAddr), pill(method)));
    let value;
    if (isNative(a.value)) value = txt(a.value) + (has(a.value_usd) ? DOT + txt(a.value_usd) : "");
    else if (has(a.headline) && txt(a.headline) !== txt(a.value)) value = txt(a.headline);
    else value = txt(a.value) || "0 ETH";
    const gp = txt(first(a.effective_gas_price, a.gas_price));
    let fee = txt(a.fee) || DASH;
    if (gp && gp !== DASH) fee = (has(a.fee) && a.fee !== DASH ? txt(a.fee) + DOT : "") + gp;
    if (has(a.fee_usd)) fee += DOT + txt(a.fee_usd);
    let gas = DASH;
    if (has(a.gas_used)) gas = comma(a.gas_used) + " / " + comma(has(a.gas) ? a.gas : 0) + (has(a.gas_pct) && !Number.isNaN(num(a.gas_pct)) ? " (" + num(a.gas_pct).toFixed(2) + "%)" : "");
    else if (has(a.gas)) gas = comma(a.gas) + " limit";
    const inputBytes = has(a.input_bytes) ? a.input_bytes : txt(a.input).length > 2 ? (txt(a.input).length - 2) / 2 : "";
    const logs = list(a.logs);
    const logCount = has(a.log_count) ? a.log_count : logs.length;
    const internal = list(a.internal).map(obj);
    const blk = has(a.block) && num(a.block) !== 0 ? [blockLink(a.block), conf ? DOT + conf + " Block Confirmations" : ""] : pending ? "Pending" : "";
    v.append(box("Transaction Details", wide([
      ["Transaction Hash", hashBtn(hash, "tx", true)],
      ["Status", [pill(status, scls), has(a.revert) ? DOT + txt(a.revert) : ""]],
      ["Block", blk],
      ["Timestamp", has(a.ts) ? [ageEl(a.ts), DOT + when(a.ts)] : ""],
      ["From", has(a.from) ? fromChip : ""],
      ["To", has(toAddr) ? toChip() : ""],
      ["Transaction Action", actions],
      ["Value", value], ["Transaction Fee", fee], ["Burnt Fees", txt(a.burnt)], ["Txn Savings", txt(a.savings)],
      ["More Details"],
      ["Gas Limit & Usage by Txn", gas], ["Gas Price", txt(a.gas_price)], ["Max Fee Per Gas", txt(a.max_fee)], ["Max Priority Fee", txt(a.priority)],
      ["Nonce", has(a.nonce) ? txt(a.nonce) : ""], ["Position in Block", has(a.index) ? txt(a.index) : ""], ["Transaction Type", type],
      ["L1 Block Number", has(a.l1) ? comma(a.l1) : ""], ["L1 Gas Used", has(a.l1_gas) ? comma(a.l1_gas) : ""],
      ["L1 Fees Paid", txt(a.l1_fee)], ["L1 Gas Price", txt(a.l1_gas_price)],
      ["Input Data", has(inputBytes) ? comma(String(inputBytes)) + " bytes" : ""],
      ["Logs", txt(logCount)],
      ["Internal Txns", a.index_loading && !internal.length ? "" : String(internal.length)],
      ["Block Hash", has(a.block_hash) ? hashBtn(a.block_hash, "block", true) : ""]])));
    // Decoded input.
    const d = obj(a.decoded);
    const words = list(d.words);
    if (has(d.args) || has(d.params) || words.length) {
      const rows = [["Method", methodLabel(first(d.name, d.method))], ["Selector", txt(d.selector)]];
      const args = decodedRows(d);
      if (args.length) rows.push(...args);
      else rows.push(["words", el("pre", { class: "raw" }, words.map(txt).join("\n") + (has(d.leftover) ? "\n" + txt(d.leftover) : ""))]);
      v.append(box("Input Data", wide(rows)));
    }
    // Transfers.
    const transfers = list(a.transfers).map(obj);
    const nfts = transfers.filter(isNft), fts = transfers.filter((r) => !isNft(r));
    const tokenCellOf = (r, nft) => el("span", { class: "chipa" }, el("b", {}, txt(first(isUsdg(r) ? "USDG" : "", r.symbol, r.event, nft ? "NFT" : "Token"))),
      has(first(r.token, r.address)) ? hashBtn(txt(first(r.token, r.address)), "token") : null);
    const xferRows = (rs, nft) => rs.map((r) => [[tokenCellOf(r, nft), chip(r.from), chip(r.to),
      nft ? txt(first(r.token_id, r.amount)) || DASH : transferAmount(r) || txt(first(r.amount, r.value)) || DASH], has(r.tx) ? () => goTx(txt(r.tx)) : null]);
    if (fts.length) v.append(box("ERC-20 Token Transfers (" + fts.length + ")", table(["Token", "From", "To", "Amount"], xferRows(fts, false))));
    if (nfts.length) v.append(box("NFT Transfers (" + nfts.length + ")", table(["NFT", "From", "To", "Token ID"], xferRows(nfts, true))));
    if (internal.length) v.append(box("Internal Transactions (" + internal.length + ")", txTable(internal.map(asTxRow))));
    if (logs.length) v.append(box("Logs", logList(logs)));
    else if (num(logCount) > 0 || a.index_loading) v.append(box("Logs", warmNote()));
    if (txt(a.input).length > 4) {
      const pre = el("pre", { class: "raw" }, txt(a.input));
      v.append(box("Input Data \u00b7 raw", el("div", { class: "line" },
        btn("Original", () => { pre.textContent = txt(a.input); }), btn("UTF-8", () => { pre.textContent = utf8Of(a.input); })), pre));
    }
  }
  function asTxRow(r) {
    return { hash: first(r.hash, r.tx), tx: first(r.tx, r.hash), from: r.from, from_label: r.from_label, to: r.to, to_label: r.to_label,
             value: first(r.headline, r.value, r.amount), headline: r.headline, amount: r.amount,
             method: first(r.method, r.symbol, r.type, r.event), event: r.event, symbol: r.symbol, ts: r.ts, status: r.status,
             block: r.block, gas_price: r.gas_price, fee: r.fee };
  }

  // ---- address view ----------------------------------------------------------------------------

  function goAddr(address, tab, cursor, stack) {
    const addr = txt(address).trim();
    const c = cursorParam(cursor);
    const st = nav({ page: "addr", id: addr, tab: txt(tab), cursor: c, stack: stack || [] },
      "#/addr/" + encodeURIComponent(addr) + qsCursor([["cursor", c], ["tab", txt(tab)]]));
    if (!stack) skel("addr  " + short(addr, 8));
    reload(st, scanApi("addr", addr, [["tab", txt(tab)], ["cursor", c]]), QUIET, "address failed", paintAddr, 400);
  }
  // Requests a detail answer and paints it, again every `period` ms while it says `loading`, at
  // most 8 more times.
  function reload(st, path, failed, notOk, paint, period) {
    let tries = 0;
    const load = async () => {
      let a;
      try { a = await api(path); } catch (_) { if (current(st)) err(failed); return; }
      if (!current(st)) return;
      if (!a.ok) return err(has(a.error) ? uiError(a) : notOk);
      paint(a, st);
      if (a.loading && tries < 8) { tries++; later(load, period); }
    };
    load();
  }
  function paintAddr(a, st) {
    const isContract = a.contract === true || (has(a.contract) && a.contract !== false && a.contract !== 0);
    const v = view();
    const name = txt(first(a.qns, a.name, KNOWN[lower(a.address)]));
    v.append(crumb("address"), title(chip(txt(first(a.address, st.id)), name, "addr", true),
      pill(isContract ? "contract" : "account", isContract || a.verified ? "mark" : ""), a.verified ? pill("verified", "good") : null,
      has(a.qns) ? pill(txt(a.qns)) : null, has(a.name) && a.name !== a.qns ? pill(txt(a.name)) : null));
    v.append(tiles([["ETH", txt(a.eth) || "0 ETH"], ["USDG", txt(a.usdg) || "0 USDG"], ["nonce", has(a.nonce) ? comma(a.nonce) : DASH],
                    ["code", isContract ? comma(has(a.code_bytes) ? a.code_bytes : 0) + " B" : "EOA"],
                    ["history", a.indexed && !list(a.index_failed).length ? "full" : "last " + txt(a.span)]]));
    v.append(box("Account", wide([
      ["address", chip(txt(first(a.address, st.id)), name, "addr", true)], ["QNS", txt(a.qns)],
      has(a.name) && a.name !== a.qns ? ["name", txt(a.name)] : null,
      ["creator", has(a.creator) ? chip(a.creator) : ""], ["creation tx", has(a.creation_tx) ? hashBtn(a.creation_tx, "tx") : ""]])));
    const xfers = list(a.token_transfers).length ? list(a.token_transfers) : list(a.transfers);
    const events = list(a.events).length ? list(a.events) : list(a.logs);
    const tokens = list(a.tokens).map(obj);
    const tabs = [["txs", "Transactions", list(a.txs), a.txs_next], ["tokens", "Tokens", tokens, a.tokens_next],
                  ["xfers", "Transfers", xfers, a.xfers_next], ["internal", "Internal", list(a.internal), a.internal_next]];
    if (isContract) tabs.push(["events", "Events", events, a.events_next], ["contract", "Contract", null, null]);
    let open = st.tab;
    if (open && !tabs.some((t) => t[0] === open)) open = "txs";
    if (!open) open = list(a.txs).length ? "txs" : xfers.length ? "xfers" : "txs";
    const strip = el("div", { class: "subtabs", role: "tablist" });
    for (const [id, label, rows, next] of tabs) {
      const text = rows ? label + " \u00b7 " + rows.length + (cursorParam(next) ? "+" : "") : label;
      strip.appendChild(btn(text, () => goAddr(st.id, id), { role: "tab", "data-sub": id, "aria-selected": id === open ? "true" : "false" }));
    }
    v.append(strip);
    const [, label, rows, next] = tabs.find((t) => t[0] === open);
    const src = a.source;
    const pg = () => pager(st.stack, st.cursor, next, (c, s) => goAddr(st.id, open, c, s));
    // A tab whose read failed says what is down instead of claiming an empty history.
    const down = has(a.index_error) && list(a.index_failed).includes(open) && !(rows && rows.length);
    if (down) {
      v.append(box(label, el("p", { class: "note", role: "alert" }, txt(a.index_error))));
    } else if (open === "txs" || open === "xfers" || open === "internal") {
      const conv = rows.map(obj).map(asTxRow);
      if (conv.length && (src !== "index" || a.indexed === false)) v.append(warmNote());
      v.append(box(label, conv.length ? txTable(conv) : el("p", { class: "note" }, emptyMsg({ txs: "tx", xfers: "xfer", internal: "internal" }[open], src))), pg());
    } else if (open === "tokens") {
      const sorted = tokens.filter(isUsdg).concat(tokens.filter((r) => !isUsdg(r)));
      if (!sorted.length) v.append(box(label, el("p", { class: "note" }, a.indexed ? "No token balances." : WARM)));
      else v.append(box(label, table(["Token", "Contract", "Amount", "USD"], sorted.map((r) => {
        const ta = txt(first(r.token, r.address));
        return [[el("span", { class: "chipa" }, txt(first(r.symbol, r.name, short(ta))), isUsdg(r) ? pill("unit") : null),
                 ta ? hashBtn(ta, "token") : DASH, txt(r.amount), txt(r.usd) || DASH], ta ? () => goToken(ta) : null];
      }))));
      v.append(pg());
    } else if (open === "events") {
      const s = has(src) ? src : a.indexed === false ? "rpc" : "index";
      if (!events.length) v.append(box(label, el("p", { class: "note" }, emptyMsg("event", s))));
      else {
        const logs = events.map(obj).map((r) => ({ tx: first(r.hash, r.tx), from: r.from, to: r.to, amount: first(r.value, r.amount),
          event: first(r.event, r.symbol, "log"), address: first(r.token, r.address), usdg: r.usdg, topics: r.topics, data: r.data,
          index: r.index, decoded: r.decoded }));
        v.append(box(label, src !== "index" || a.indexed === false ? warmNote() : null, logList(logs)));
      }
      v.append(pg());
    } else {
      paintContract(v, a, isContract);
    }
  }
  function paintContract(v, a, isContract) {
    if (!isContract) return v.append(box("Contract", el("p", { class: "note" }, "Not a contract.")));
    const opt = a.optimization ? "yes" + (num(a.optimization_runs) ? " \u00b7 " + comma(a.optimization_runs) : "") : "";
    v.append(box("Contract", wide([
      ["creator", has(a.creator) ? chip(a.creator) : ""], ["creation tx", has(a.creation_tx) ? hashBtn(a.creation_tx, "tx") : ""],
      ["compiler", txt(a.compiler)], ["optimization", opt], ["license", txt(a.license)], ["proxy", has(a.proxy) ? txt(a.proxy) : ""],
      ["implementation", has(a.implementation) ? chip(a.implementation) : ""], ["bytecode", has(a.code_bytes) ? comma(a.code_bytes) + " bytes" : ""]])));
    const source = txt(a.source_code);
    if (source) v.append(box("Source", el("pre", { class: "raw" }, source)));
    else if (a.verified) v.append(box("Source", el("p", { class: "note" }, a.loading ? WARM : "Verified, source not in this window.")));
    else if (a.loading) v.append(box("Source", el("p", { class: "note" }, WARM)));
    if (has(a.abi)) v.append(box("ABI", el("pre", { class: "raw" }, typeof a.abi === "string" ? a.abi : JSON.stringify(a.abi, null, 2))));
    if (has(a.code)) v.append(box("Bytecode", el("pre", { class: "raw" }, txt(a.code))));
  }

  // ---- token view ------------------------------------------------------------------------------

  function goToken(address, cursor, holders, tab, stacks) {
    const addr = txt(address).trim();
    const c = cursorParam(cursor), hc = cursorParam(holders);
    const st = nav({ page: "token", id: addr, cursor: c, holders: hc, tab: txt(tab),
                     xferStack: stacks ? stacks.xfer : [], holderStack: stacks ? stacks.holder : [] },
      "#/token/" + encodeURIComponent(addr) + qsCursor([["cursor", c], ["holders", hc], ["tab", txt(tab)]]));
    if (!stacks) skel();
    reload(st, scanApi("token", addr, [["cursor", c], ["holders", hc]]), "index wait", "index wait", paintToken, 350);
  }
  function paintToken(a, st) {
    const usdgTok = isUsdg(a);
    const v = view();
    const sym = txt(a.symbol);
    const hcount = holderCount(a);
    v.append(crumb("token", sym || null), title(sym || "Token", pill(txt(a.type) || "ERC-20", usdgTok || a.verified ? "mark" : ""),
      usdgTok ? pill("unit of account", "good") : null, a.verified ? pill("verified", "good") : null));
    if (has(a.name)) v.append(el("p", { class: "sub" }, txt(a.name)));
    const t = [["holders", hcount === null ? DASH : comma(String(hcount))], ["supply", txt(a.supply) || DASH], ["decimals", has(a.decimals) ? txt(a.decimals) : DASH]];
    if (has(a.price_usd)) t.push(["price", px(a.price_usd)]);
    if (has(a.tvl_usd)) t.push(["liq tvl", usd(a.tvl_usd), goLiq]);
    if (has(a.vol24_usd)) t.push(["liq 24h", usd(a.vol24_usd), goLiq]);
    v.append(tiles(t));
    v.append(box("Overview", wide([["address", hashBtn(txt(first(a.address, st.id)), "addr", true)],
      ["holders", hcount === null ? "" : comma(String(hcount))], ["supply", txt(a.supply)], ["decimals", has(a.decimals) ? txt(a.decimals) : ""],
      ["price", has(a.price_usd) ? px(a.price_usd) : ""], ["24h", has(a.change24) ? pct(a.change24) : ""], ["pools", has(a.degree) ? txt(a.degree) : ""]]),
      a.liq ? btn("View on liquidity map", () => goLiq()) : null));
    const pools = list(a.pools).map(obj);
    if (pools.length) v.append(box("Pools", poolTable(pools, 8)));
    const holders = list(a.holder_list).length ? list(a.holder_list).map(obj) : Array.isArray(a.holders) ? a.holders.map(obj) : [];
    const xfers = list(a.transfers).map(obj);
    const xnext = has(a.transfers_next) ? a.transfers_next : a.next;
    let open = st.tab === "holders" || st.tab === "transfers" ? st.tab : holders.length ? "holders" : "transfers";
    const hLabel = "Holders" + (hcount !== null ? " \u00b7 " + comma(String(hcount)) : cursorParam(a.holders_next) ? " \u00b7 " + holders.length + "+" : "");
    const xLabel = "Transfers \u00b7 " + xfers.length + (cursorParam(xnext) ? "+" : "");
    const strip = el("div", { class: "subtabs", role: "tablist" });
    for (const [id, label] of [["holders", hLabel], ["transfers", xLabel]]) {
      strip.appendChild(btn(label, () => goToken(st.id, st.cursor, st.holders, id, { xfer: st.xferStack, holder: st.holderStack }),
        { role: "tab", "data-sub": id, "aria-selected": id === open ? "true" : "false" }));
    }
    v.append(strip);
    const stacks = (x, h) => ({ xfer: x, holder: h });
    if (open === "holders") {
      if (!holders.length) v.append(box("Holders", el("p", { class: "note" }, a.loading || a.index === false || a.indexed === false ? WARM : "No holders in this window.")));
      else v.append(box("Holders", table(["Holder", "Amount", "%"], holders.map((r) => [[
        el("span", { class: "chipa" }, chip(r.address), isUsdg(r) ? pill("unit") : null), txt(first(r.amount, r.value)),
        has(r.pct) && !Number.isNaN(num(r.pct)) ? num(r.pct).toFixed(2) + "%" : DASH], has(r.address) ? () => goAddr(txt(r.address)) : null]))));
      v.append(pager(st.holderStack, st.holders, a.holders_next, (c, s) => goToken(st.id, st.cursor, c, "holders", stacks(st.xferStack, s))));
    } else {
      const rows = xfers.map((r) => ({ hash: r.tx, from: r.from, to: r.to, value: r.amount, method: first(r.symbol, "Transfer"), ts: r.ts }));
      if (rows.length && (a.source !== "index" || a.index === false)) v.append(warmNote());
      v.append(box("Transfers", rows.length ? txTable(rows) : el("p", { class: "note" }, emptyMsg("xfer", a.source))));
      v.append(pager(st.xferStack, st.cursor, xnext, (c, s) => goToken(st.id, c, st.holders, "transfers", stacks(s, st.holderStack))));
    }
  }

  // ---- liquidity view --------------------------------------------------------------------------

  const HUBS = [USDG, WETH];
  const isHubNode = (n) => HUBS.includes(lower(n.id)) || n.hub === true || n.kind === "eth";
  const isHubAddr = (a) => HUBS.includes(lower(a));
  function liqAge(ts) {
    const d = Math.max(0, Math.floor(Date.now() / 1000) - (seconds(ts) || 0));
    if (d < 4) return "live now";
    if (d < 60) return "live  \u00b7  " + d + "s";
    return "live  \u00b7  " + Math.floor(d / 60) + "m";
  }
  function poolFocus(p) {
    const b = txt(obj(p.base).address), q = txt(obj(p.quote).address);
    if (b && !isHubAddr(b)) return b;
    if (q && !isHubAddr(q)) return q;
    return b || q;
  }
  function poolTable(pools, limit) {
    const rows = pools.slice(0, limit || 24);
    if (!rows.length) return el("p", { class: "note" }, "No pools in this filter.");
    return table(["Pool", "Dex", "TVL", "24h", ""], rows.map((p) => {
      const b = obj(p.base), q = obj(p.quote);
      const side = (t, fallback) => has(t.address) ? btn(txt(first(t.symbol, short(t.address))), () => goToken(txt(t.address)), { class: "hash", title: txt(t.address) }) : fallback;
      const cell = el("div", {}, el("div", { class: "line" }, side(b, txt(first(b.symbol, p.name, "pool"))), " / ", side(q, txt(q.symbol))),
        has(p.fee) ? el("div", { class: "note" }, txt(p.fee)) : null);
      const ch = num(p.change24);
      const focus = poolFocus(p);
      return [[cell, txt(p.dex), usd(p.reserve_usd), usd(p.vol24_usd), el("span", { class: ch > 0 ? "up" : ch < 0 ? "down" : "" }, pct(p.change24))],
              focus ? () => goToken(focus) : null];
    }));
  }
  function goLiq() {
    const st = nav({ page: "liq" }, "#/liq");
    st.fails = 0;
    st.warm = false;
    st.okSeen = false;
    liqWarm();
    const load = async () => {
      let a;
      try { a = await api("liq"); } catch (_) {
        if (!current(st)) return;
        st.fails++;
        if (st.fails > 8) return err("liquidity wait");
        later(load, st.okSeen ? 12000 : 2500);
        return;
      }
      if (!current(st)) return;
      const nodes = list(obj(a.graph).nodes);
      if (a.loading && !nodes.length) {
        setLive(false, "loading market map");
        if (!st.warm) { st.warm = true; liqWarm(); }
      } else {
        paintLiq(a, st);
        if (a.ok === true) st.okSeen = true;
      }
      if (current(st) && !$("view").querySelector(".errp")) later(load, st.okSeen ? 12000 : 2500);
    };
    load();
  }
  function liqWarm() {
    const v = view();
    v.append(title("Liquidity"), el("p", { class: "caption" }, "Tokens are nodes. Pools are edges. Pulling the Robinhood book\u2026"),
      el("div", { class: "stage" }, el("p", { class: "note", style: "padding:40px;text-align:center" }, "Pulling Robinhood pools\u2026")));
  }
  function liqEmpty(text) {
    const v = view();
    v.append(title("Liquidity"), el("p", { class: "note" }, text || "No pools on the market map yet."), btn("Retry", () => route()));
  }
  function liqTiles(s) {
    const t = [["TVL", usd(s.tvl_usd)], [volLabel(s.vol_window_sec, "", "24h vol", "vol"), usd(s.vol24_usd)]];
    if (num(s.vol1_usd) > 0) t.push(["1h vol", usd(s.vol1_usd)]);
    t.push(["pools", comma(has(s.pools) ? s.pools : 0)], ["tokens", comma(has(s.tokens) ? s.tokens : 0)]);
    if (num(s.txns24)) t.push(["swaps", comma(s.txns24)]);
    return tiles(t);
  }
  function liqSpark(values) {
    const vs = list(values).map((x) => (typeof x === "object" && x ? num(x.tvl_usd) : num(x)) || 0);
    if (!vs.length) return null;
    const max = Math.max(1, ...vs);
    const s = el("div", { class: "spark", title: "TVL prints" });
    for (const v of vs.slice().reverse()) s.appendChild(el("i", { class: v / max > 0.55 ? "hot" : null, style: `height:${Math.max(8, Math.round((v / max) * 44))}px` }));
    return s;
  }
  function flowBar(s) {
    const b = num(s.buys24) || 0, x = num(s.sells24) || 0;
    if (!b && !x) return el("p", { class: "note" }, "Swap tape filling from chain\u2026");
    const bp = Math.round((b / (b + x)) * 100);
    return el("div", { class: "flow" }, el("span", {}, comma(String(b)) + " buys"),
      el("div", { class: "flowbar" }, el("i", { class: "b", style: `width:${bp}%` }), el("i", { class: "s", style: `width:${100 - bp}%` })),
      el("span", {}, comma(String(x)) + " sells"));
  }
  function liqParts(a) {
    const s = obj(a.stats);
    const vol = s.tape === "vol" || num(s.vol24_usd) > 0;
    const key = vol ? "vol24_usd" : "tvl_usd";
    const dexes = list(a.dexes).map(obj).slice(0, 6);
    const max = Math.max(0, ...dexes.map((d) => num(d[key]) || 0));
    const shares = box(vol ? "Dex vol" : "Dex TVL", dexes.length ? dexes.map((d) => {
      const w = max > 0 ? Math.max(4, ((num(d[key]) || 0) / max) * 100) : 0;
      return el("div", { class: "share" }, el("span", {}, txt(d.id) || "dex"), el("div", {}, el("div", { class: "bar", style: `width:${w.toFixed(1)}%` })), el("span", {}, usd(d[key])));
    }) : el("p", { class: "note" }, "No dex split yet."));
    const movers = list(a.movers).map(obj).slice(0, 8);
    const mv = box(vol ? "By volume" : "By TVL", movers.length ? table(["Token", "Price", "24h", "Vol"], movers.map((m) => {
      const ch = num(m.change24);
      return [[txt(first(m.symbol, short(m.address))), px(m.price_usd), el("span", { class: ch > 0 ? "up" : ch < 0 ? "down" : "" }, pct(m.change24)), usd(m.vol24_usd)],
              has(m.address) ? () => goToken(txt(m.address)) : null];
    })) : el("p", { class: "note" }, "Waiting on prints."));
    return { tiles: liqTiles(s), spark: liqSpark(a.spark), flow: flowBar(s), sides: el("div", { class: "cols" }, shares, mv) };
  }
  function liqLive(a) {
    setLive(true, "liq  \u00b7  " + comma(has(obj(a.stats).pools) ? obj(a.stats).pools : 0) + " pools", a.ts);
  }
  function paintLiq(a, st) {
    const nodes = list(obj(a.graph).nodes);
    if (!a || a.error === "unknown") return err("Liquidity map is not available.");
    if (!a.ok && !nodes.length) {
      if (a.loading) return liqWarm();
      if (a.error === "empty") return liqEmpty("No pools on Robinhood Chain yet.");
      // The node's bare failure codes ("transport", "decode") are said in words.
      const e = uiError(a);
      return liqEmpty(e === QUIET ? "Market map offline: the chain node could not be read. Retry." : e);
    }
    const v = $("view");
    st.data = a;
    const built = v.querySelector(".liqv");
    if (built && st.built) {
      liqLive(a);
      const age = v.querySelector("[data-liqts]");
      if (age) { age.dataset.liqts = String(seconds(a.ts)); age.textContent = liqAge(a.ts); }
      const p = liqParts(a);
      for (const k of ["tiles", "spark", "flow", "sides"]) {
        const slot = v.querySelector(`[data-part=liq-${k}]`);
        slot.textContent = "";
        if (p[k]) slot.appendChild(p[k]);
      }
      refillLiq(st);
      return;
    }
    view();
    st.built = true;
    st.filter = { q: "", dex: "", node: "" };
    liqLive(a);
    const p = liqParts(a);
    const root = el("div", { class: "liqv" });
    root.append(title("Liquidity"), el("p", { class: "sub", "data-liqts": String(seconds(a.ts)) }, liqAge(a.ts)),
      el("div", { "data-part": "liq-tiles" }, p.tiles), el("div", { "data-part": "liq-spark" }, p.spark), el("div", { "data-part": "liq-flow" }, p.flow),
      el("div", { "data-part": "liq-sides" }, p.sides));
    const chips = el("div", { class: "chips" });
    const chipBtn = (label, dex) => btn(label, () => {
      st.filter.dex = dex;
      for (const c of chips.children) c.classList.toggle("on", c === b);
      refillLiq(st);
    }, { class: dex === "" ? "on" : "", "data-dex": dex });
    let b;
    b = chipBtn("All", ""); chips.appendChild(b);
    for (const d of list(a.dexes).map(obj).slice(0, 8)) { b = chipBtn(txt(d.id) + " \u00b7 " + comma(has(d.pools) ? d.pools : 0), txt(d.id)); chips.appendChild(b); }
    const input = el("input", { type: "search", placeholder: "Filter pair, dex, token", spellcheck: "false", "aria-label": "Filter" });
    input.addEventListener("input", () => { st.filter.q = input.value; refillLiq(st); });
    const card = el("div", { class: "card", hidden: true });
    const clear = btn("Clear", () => {
      st.filter = { q: "", dex: "", node: "" };
      input.value = "";
      for (const c of chips.children) c.classList.toggle("on", c.dataset.dex === "");
      card.hidden = true;
      refillLiq(st);
    });
    const stage = el("div", { class: "stage" },
      el("div", { class: "legend" }, el("span", { class: "lime" }, "USDG / WETH"), el("span", {}, "Tokens"), el("span", {}, "Pools")),
      btn("Fit", () => { const s = stage.querySelector("svg"); if (s) s.setAttribute("viewBox", "0 0 960 560"); }, { class: "fit" }),
      drawGraph(obj(a.graph), st, card), card);
    root.append(chips, el("div", { class: "filter" }, input, clear), stage,
      el("p", { class: "note" }, "Robinhood RPC. Nodes are tokens, edges are pools. USDG and WETH hub in lime. Click to pin, double-click opens the token."),
      el("div", { "data-part": "liq-pools" }), el("div", { "data-part": "liq-tokens" }));
    v.appendChild(root);
    refillLiq(st);
  }
  // Lays out the market map: hubs on a small ellipse, the rest on a golden-angle spiral.
  function layoutGraph(g) {
    const all = list(g.nodes).map(obj);
    const hubs = all.filter(isHubNode), rest = all.filter((n) => !isHubNode(n)).sort((x, y) => (num(y.tvl) || 0) - (num(x.tvl) || 0));
    const nodes = hubs.concat(rest).slice(0, 48);
    const ids = new Set(nodes.map((n) => txt(n.id)));
    const edges = list(g.edges).map(obj).filter((e) => ids.has(txt(e.from)) && ids.has(txt(e.to)))
      .sort((x, y) => (num(y.reserve) || 0) - (num(x.reserve) || 0)).slice(0, 72);
    const cx = 480, cy = 280, rim = Math.min(480, 280) - 36;
    const maxTvl = Math.max(1, ...nodes.map((n) => num(n.tvl) || 0));
    const drawnHubs = nodes.filter(isHubNode), others = nodes.filter((n) => !isHubNode(n));
    const pos = new Map();
    drawnHubs.forEach((n, i) => {
      const ang = -Math.PI / 2 + (i * 2 * Math.PI) / drawnHubs.length;
      pos.set(txt(n.id), [cx + 70 * Math.cos(ang), cy + 52 * Math.sin(ang)]);
    });
    const golden = Math.PI * (3 - Math.sqrt(5));
    others.forEach((n, i) => {
      const frac = others.length < 2 ? 0 : i / (others.length - 1);
      const share = Math.sqrt((num(n.tvl) || 0) / maxTvl);
      const r = Math.min(rim, 88 + frac * (rim - 88) * 0.92 + (1 - share) * 28);
      pos.set(txt(n.id), [cx + r * Math.cos(i * golden), cy + r * Math.sin(i * golden) * 0.78]);
    });
    return { nodes, edges, pos, maxTvl };
  }
  function drawGraph(g, st, card) {
    const { nodes, edges, pos, maxTvl } = layoutGraph(g);
    const s = svg("svg", { class: "map", viewBox: "0 0 960 560", role: "img", "aria-label": "Robinhood Chain liquidity map" });
    if (!nodes.length) {
      s.appendChild(svg("text", { x: 480, y: 280 }, "No pools yet."));
      return s;
    }
    for (const e of edges) {
      const [x1, y1] = pos.get(txt(e.from)), [x2, y2] = pos.get(txt(e.to));
      const rs = num(e.reserve) || 0;
      s.appendChild(svg("line", { class: "edge", x1: x1.toFixed(1), y1: y1.toFixed(1), x2: x2.toFixed(1), y2: y2.toFixed(1),
        "stroke-width": (0.6 + Math.min(7, Math.sqrt(rs / maxTvl) * 8)).toFixed(2), "stroke-opacity": rs >= 10000 ? 0.42 : 0.18,
        "data-from": txt(e.from), "data-to": txt(e.to) },
        svg("title", {}, txt(e.name) + " \u00b7 " + usd(e.reserve) + " \u00b7 24h " + usd(e.vol24))));
    }
    for (const n of nodes) {
      const id = txt(n.id);
      const [x, y] = pos.get(id);
      const tvl = num(n.tvl) || 0;
      const r = 3.2 + Math.sqrt(tvl / maxTvl) * 46;
      const hub = isHubNode(n);
      const label = txt(first(n.label, n.symbol));
      const grp = svg("g", { class: "n", "data-id": id });
      if (hub) grp.appendChild(svg("circle", { class: "halo", cx: x.toFixed(1), cy: y.toFixed(1), r: (r * 1.85).toFixed(1) }));
      grp.appendChild(svg("circle", { class: "node" + (hub ? " hub" : ""), cx: x.toFixed(1), cy: y.toFixed(1), r: r.toFixed(1) },
        svg("title", {}, label + " \u00b7 " + px(n.price) + " \u00b7 " + usd(n.tvl))));
      if (hub || tvl >= 0.04 * maxTvl || tvl >= 80000) grp.appendChild(svg("text", { class: r > 22 ? "big" : null, x: x.toFixed(1), y: (y + r + 13).toFixed(1) }, label));
      grp.addEventListener("click", () => {
        st.filter.node = st.filter.node === id ? "" : id;
        card.textContent = "";
        card.hidden = !st.filter.node;
        if (st.filter.node) {
          card.append(el("b", {}, txt(first(n.symbol, short(id)))), el("div", {}, px(n.price) + "  \u00b7  TVL " + usd(n.tvl) + "  \u00b7  24h " + usd(n.vol24)),
            isAddress(first(n.address, id)) ? btn("Open token", () => goToken(txt(first(n.address, id)))) : null);
        }
        refillLiq(st);
      });
      grp.addEventListener("dblclick", () => { if (isAddress(id)) goToken(id); });
      s.appendChild(grp);
    }
    return s;
  }
  function refillLiq(st) {
    const a = st.data;
    const v = $("view");
    const f = st.filter;
    const q = f.q.toLowerCase();
    const pools = list(a.pools).map(obj).filter((p) => {
      const b = obj(p.base), qt = obj(p.quote);
      if (f.dex && txt(p.dex) !== f.dex) return false;
      if (f.node && lower(b.address) !== f.node.toLowerCase() && lower(qt.address) !== f.node.toLowerCase()) return false;
      return !q || [p.name, p.dex, b.symbol, qt.symbol].map(txt).join(" ").toLowerCase().includes(q);
    });
    const inPools = new Set();
    for (const p of pools) { inPools.add(lower(obj(p.base).address)); inPools.add(lower(obj(p.quote).address)); }
    const tokens = list(a.tokens).map(obj).filter((t) => {
      const addr = lower(t.address);
      if (f.node && addr !== f.node.toLowerCase() && !inPools.has(addr)) return false;
      return !q || (txt(t.symbol) + " " + txt(t.address)).toLowerCase().includes(q);
    }).slice(0, 24);
    const pSlot = v.querySelector("[data-part=liq-pools]"), tSlot = v.querySelector("[data-part=liq-tokens]");
    if (pSlot) { pSlot.textContent = ""; pSlot.appendChild(box("Pools", poolTable(pools, 32))); }
    if (tSlot) {
      tSlot.textContent = "";
      tSlot.appendChild(box("Tokens", tokens.length ? table(["Token", "Price", "TVL"], tokens.map((t) => [[
        el("span", { class: "chipa" }, txt(first(t.symbol, "token")) + (t.hub || isHubAddr(t.address) ? "  \u00b7  hub" : ""), has(t.address) ? hashBtn(t.address, "token") : null),
        px(t.price_usd), usd(t.tvl_usd)], has(t.address) ? () => goToken(txt(t.address)) : null])) : el("p", { class: "note" }, "No tokens in this filter.")));
    }
    // Dimming.
    const filtering = !!(f.node || f.q || f.dex);
    for (const g of v.querySelectorAll("svg.map g.n")) {
      const id = g.dataset.id.toLowerCase();
      g.classList.toggle("dim", filtering && id !== f.node.toLowerCase() && !inPools.has(id));
    }
    for (const e of v.querySelectorAll("svg.map line.edge")) {
      const a1 = e.dataset.from.toLowerCase(), a2 = e.dataset.to.toLowerCase();
      const dim = f.node ? a1 !== f.node.toLowerCase() && a2 !== f.node.toLowerCase() : filtering && (!inPools.has(a1) || !inPools.has(a2));
      e.classList.toggle("dim", dim);
    }
  }

  // ---- start -----------------------------------------------------------------------------------

  function install() {
    $("go").addEventListener("submit", (e) => {
      e.preventDefault();
      if (sug.hi >= 0 && sug.items[sug.hi]) return pickSuggestion(sug.items[sug.hi]);
      hideSuggest();
      search($("q").value);
    });
    const q = $("q");
    q.addEventListener("input", onInput);
    q.addEventListener("keydown", (e) => {
      const n = sug.items.length;
      if (!n || $("suggest").hidden) return;
      if (e.key === "ArrowDown") { sug.hi = (sug.hi + 1) % n; markSuggest(); e.preventDefault(); }
      else if (e.key === "ArrowUp") { sug.hi = (sug.hi - 1 + n) % n; markSuggest(); e.preventDefault(); }
    });
    q.addEventListener("blur", () => { if (sug.hide) clearTimeout(sug.hide); sug.hide = setTimeout(() => { sug.hide = 0; hideSuggest(); }, 180); });
    for (const b of $("tabs").querySelectorAll("button[data-tab]")) b.addEventListener("click", () => openTab(b.dataset.tab));
    document.addEventListener("keydown", onKey);
    window.addEventListener("hashchange", () => route());
  }

  install();
  ensureLive();
  setInterval(ensureLive, 4000);
  loadReverse();
  setInterval(tickAges, 1000);
  start();
})();
