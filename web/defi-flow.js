// The finance pages' shared script (qusd.html, bonds.html, defi.html and the swap and bridge
// pages): the navigation bar, the finance back stack in session storage, the line icons, clicks on
// data-go targets, the desk tabs of the economy page, the flow panel of the overview and the credit
// meter. The pure parts are published as window.OmbrixFinance.
(function () {
  "use strict";

  var STACK_KEY = "ombrix.financeStack";
  var STACK_MAX = 24;
  var FINANCE = /^ombrix:\/\/(defi|finance|brisa|corvex|dizov|loop|house|lp|bonds|routing|markets|swap|bridge|qusd|mint|stake|wallet|portfolio)(?=[?#]|$)/i;
  var SVG_NS = "http://www.w3.org/2000/svg";

  // Line drawings on a 24 x 24 grid, stroked with the current colour.
  var ICONS = {
    exchange: "M4 8h13l-3-3M20 16H7l3 3",
    save: "M5 11a7 6 0 0 1 14 0v3a3 3 0 0 1-3 3H8a3 3 0 0 1-3-3zM9 8h6M12 17v3M8 20h8",
    borrow: "M3 12h10M9 8l4 4-4 4M16 5h4v14h-4",
    clock: "M12 3a9 9 0 1 0 0.01 0M12 7v5l3 2",
    trade: "M4 18l5-6 4 3 7-9M15 6h5v5",
    layers: "M12 3l9 5-9 5-9-5zM3 13l9 5 9-5",
    bridge: "M3 16h18M5 16V9M19 16V9M3 9c4-5 14-5 18 0M9 16v-4M15 16v-4",
    nodes: "M6 6a2 2 0 1 0 0.01 0M18 6a2 2 0 1 0 0.01 0M12 18a2 2 0 1 0 0.01 0M7.5 7.5l3.5 8.5M16.5 7.5l-3.5 8.5M8 6h8",
    chart: "M4 4v16h16M8 16v-5M12 16V8M16 16v-8",
    wallet: "M4 7h14a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H4zM4 7l11-3v3M15 13h2",
    arrow: "M5 12h14M13 6l6 6-6 6",
    lock: "M6 11h12v9H6zM9 11V8a3 3 0 0 1 6 0v3",
    back: "M19 12H5M11 6l-6 6 6 6"
  };

  var LINKS = [
    ["overview", "Overview", "ombrix://defi", "nodes"],
    ["brisa", "Brisa", "ombrix://brisa", "exchange"],
    ["credit", "Corvex", "ombrix://corvex", "borrow"],
    ["bonds", "Save & bond", "ombrix://bonds", "save"],
    ["house", "House", "ombrix://house", "trade"],
    ["swap", "Swap", "ombrix://swap", "layers"],
    ["bridge", "Bridge", "ombrix://bridge", "bridge"]
  ];

  // The five example flows of the overview, each a fixed record of 17 fields.
  var FLOW_FIELDS = ["num", "label", "title", "desc", "inCoin", "inName", "inNote", "engine", "engineNote",
                     "outCoin", "outName", "outNote", "termName", "termValue", "button", "target", "icon"];
  var FLOWS = [
    ["01", "Mint", "Turn $OMBRIX into dollars", "Brisa burns $OMBRIX at the oracle price less the spread and mints $QUSD that earns the Brisa rate.",
     "O", "$OMBRIX", "from your wallet", "Brisa", "burn at oracle", "Q", "$QUSD", "earning from day one", "Spread", "from 2%", "Open Brisa", "ombrix://brisa", "exchange"],
    ["02", "Supply", "Lend $QUSD to Corvex", "Supplied $QUSD earns the borrowers' interest plus the Brisa share on idle vault cash.",
     "Q", "$QUSD", "wallet balance", "Corvex", "credit vault", "Q", "Supplied", "withdraw any time", "Rate", "vault + Brisa", "Supply", "ombrix://corvex", "save"],
    ["03", "Borrow", "Borrow against $OMBRIX", "Lock $OMBRIX as collateral and borrow $QUSD up to the vault's loan-to-value limit, or loop it.",
     "O", "Collateral", "locked in the vault", "Corvex", "85% max LTV", "Q", "$QUSD", "borrowed", "Liquidation", "90% LTV", "Borrow", "ombrix://corvex", "borrow"],
    ["04", "Bond", "Save and bond", "Fixed terms on savings and bond contracts, quoted from the chain's oracles.",
     "Q", "$QUSD", "or a stock", "Bonds", "fixed term", "Q", "Bond", "held to maturity", "Term", "by asset", "Save & bond", "ombrix://bonds", "clock"],
    ["05", "Trade", "Trade on the House book", "The House keeps a wgO / $QUSD band on the chain's v4 pools and swaps against it at 0.30%.",
     "O", "wgO", "wrapped $OMBRIX", "House", "±20% band", "Q", "$QUSD", "at the band price", "Fee", "0.30%", "Open House", "ombrix://house", "trade"]
  ];

  function isFinanceAddress(a) { return FINANCE.test(String(a == null ? "" : a)); }

  function pageName(path) {
    var m = /([^\/?#]*)\.html/i.exec(String(path || ""));
    return m ? { name: m[1].toLowerCase(), rest: String(path).slice(m.index + m[0].length) } : null;
  }

  // The finance address a stored page path returns to.
  function mapPath(path) {
    var p = pageName(path);
    if (!p || !p.name) return "ombrix://defi";
    if (p.name === "qusd" || p.name === "stake") {
      var rest = p.rest.toLowerCase();
      if (/corvex|dizov|loop/.test(rest)) return "ombrix://corvex";
      if (/house/.test(rest)) return "ombrix://house";
      return "ombrix://brisa";
    }
    return "ombrix://" + p.name;
  }

  function store() {
    try { return window.sessionStorage; } catch (e) { return null; }
  }
  function readStack() {
    try {
      var s = store();
      var v = s ? JSON.parse(s.getItem(STACK_KEY) || "[]") : [];
      return Array.isArray(v) ? v.filter(function (x) { return typeof x === "string"; }) : [];
    } catch (e) {
      return [];
    }
  }
  function writeStack(list) {
    try {
      var s = store();
      if (s) s.setItem(STACK_KEY, JSON.stringify(list.slice(-STACK_MAX)));
    } catch (e) {}
  }
  function herePath() { return location.pathname + location.search + location.hash; }

  function pushHere() {
    var list = readStack();
    var here = herePath();
    if (list[list.length - 1] !== here) list.push(here);
    writeStack(list);
  }

  function send(msg) {
    if (window.ombrix && typeof window.ombrix.send === "function") window.ombrix.send(msg);
  }
  function goRaw(target) {
    if (window.ombrix && typeof window.ombrix.go === "function") window.ombrix.go(target);
    else send({ cmd: "go", url: target });
  }

  // Navigates; a finance address remembers this page on the back stack first.
  function go(target) {
    if (isFinanceAddress(target)) pushHere();
    goRaw(target);
  }

  function back() {
    var list = readStack();
    var mine = mapPath(herePath());
    var target = "ombrix://defi";
    while (list.length) {
      var m = mapPath(list.pop());
      if (isFinanceAddress(m) && m.toLowerCase() !== mine.toLowerCase()) { target = m; break; }
    }
    writeStack(list);
    goRaw(target);
  }

  function icon(name) {
    var svg = document.createElementNS(SVG_NS, "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("fill", "none");
    svg.setAttribute("stroke", "currentColor");
    svg.setAttribute("stroke-width", "1.7");
    svg.setAttribute("stroke-linecap", "round");
    svg.setAttribute("stroke-linejoin", "round");
    svg.setAttribute("aria-hidden", "true");
    var path = document.createElementNS(SVG_NS, "path");
    path.setAttribute("d", ICONS[name] || ICONS.exchange);
    svg.appendChild(path);
    return svg;
  }
  function paintIcons(root) {
    var list = (root || document).querySelectorAll("[data-icon]");
    for (var i = 0; i < list.length; i++) {
      var el = list[i];
      if (el.querySelector("svg.fi")) continue;
      var svg = icon(el.getAttribute("data-icon"));
      svg.setAttribute("class", "fi");
      el.insertBefore(svg, el.firstChild);
    }
  }

  function fileHere() { var p = pageName(location.pathname); return p ? p.name : ""; }

  // The desk of the economy page named by its fragment or query.
  function deskOf(text) {
    var t = String(text || "").toLowerCase();
    if (/corvex|dizov|loop/.test(t)) return "credit";
    if (/house/.test(t)) return "house";
    return "brisa";
  }
  function currentLink() {
    var f = fileHere();
    if (f === "qusd") return deskOf(location.hash + location.search);
    if (f === "defi") return "overview";
    if (f === "bonds") return "bonds";
    return f;
  }

  function navButton(cls, label, target, iconName) {
    var b = document.createElement("button");
    b.type = "button";
    b.className = cls;
    if (iconName) b.setAttribute("data-icon", iconName);
    var s = document.createElement("span");
    s.textContent = label;
    b.appendChild(s);
    if (target) b.setAttribute("data-go", target);
    return b;
  }

  function buildNav() {
    var slot = document.querySelector("[data-finance-nav]");
    if (!slot) return;
    slot.textContent = "";
    slot.classList.add("fnav");
    var f = fileHere();
    if (f === "swap" || f === "bridge") {
      var bk = navButton("fnav-back", "Back", "", "back");
      bk.setAttribute("data-back", "");
      slot.appendChild(bk);
    }
    var brand = navButton("fnav-brand", "OMBRIX Finance", "ombrix://defi", "");
    slot.appendChild(brand);
    var links = document.createElement("div");
    links.className = "fnav-links";
    var cur = currentLink();
    LINKS.forEach(function (l) {
      var b = navButton("fnav-link", l[1], l[2], l[3]);
      b.setAttribute("data-desk", l[0]);
      if (l[0] === cur) b.setAttribute("aria-current", "page");
      links.appendChild(b);
    });
    slot.appendChild(links);
    slot.appendChild(navButton("fnav-wallet", "Wallet", "ombrix://wallet", "wallet"));
  }

  function markNav(desk) {
    var list = document.querySelectorAll(".fnav-link");
    for (var i = 0; i < list.length; i++) {
      if (list[i].getAttribute("data-desk") === desk) list[i].setAttribute("aria-current", "page");
      else list[i].removeAttribute("aria-current");
    }
  }

  // ---- desk tabs of the economy page ----
  var DESK_NAMES = { brisa: "brisa", credit: "corvex", house: "house" };
  function tabs(sel) { return Array.prototype.slice.call(document.querySelectorAll(sel)); }

  function showDesk(desk, opts) {
    opts = opts || {};
    if (!DESK_NAMES[desk]) desk = "brisa";
    tabs("[data-desk-tab]").forEach(function (t) {
      var on = t.getAttribute("data-desk-tab") === desk;
      t.setAttribute("aria-selected", on ? "true" : "false");
      t.tabIndex = on ? 0 : -1;
    });
    tabs("[data-desk-panel]").forEach(function (p) { p.hidden = p.getAttribute("data-desk-panel") !== desk; });
    markNav(desk);
    if (opts.fragment) {
      try { history.replaceState(null, "", location.pathname + location.search + "#" + DESK_NAMES[desk]); } catch (e) {}
    }
    if (opts.scroll) {
      var nav = document.querySelector("[data-finance-nav]");
      if (nav && nav.scrollIntoView) nav.scrollIntoView({ behavior: reduced() ? "auto" : "smooth", block: "start" });
    }
    if (typeof window.__onDesk === "function") { try { window.__onDesk(desk); } catch (e) {} }
    return desk;
  }

  function reduced() {
    try { return !!(window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches); } catch (e) { return false; }
  }

  // Left and Right move cyclically, Home and End to the ends, inside one tab list.
  function arrowMove(list, current, key) {
    var i = list.indexOf(current);
    if (i < 0) return null;
    if (key === "ArrowRight") return list[(i + 1) % list.length];
    if (key === "ArrowLeft") return list[(i - 1 + list.length) % list.length];
    if (key === "Home") return list[0];
    if (key === "End") return list[list.length - 1];
    return null;
  }

  // ---- flow panel of the overview ----
  function flowRecord(i) {
    var r = {};
    FLOW_FIELDS.forEach(function (k, j) { r[k] = FLOWS[i][j]; });
    return r;
  }
  function showFlow(i) {
    var panel = document.querySelector("[data-flow-panel]");
    if (!panel || !FLOWS[i]) return;
    var r = flowRecord(i);
    FLOW_FIELDS.forEach(function (k) {
      var el = panel.querySelector('[data-flow-field="' + k + '"]');
      if (el) el.textContent = k === "num" ? r.num + " / 05" : r[k];
    });
    var btn = panel.querySelector("[data-flow-go]");
    if (btn) {
      btn.setAttribute("data-go", r.target);
      var label = btn.querySelector("span") || btn;
      label.textContent = r.button;
    }
    var ic = panel.querySelector("[data-flow-icon]");
    if (ic) {
      ic.textContent = "";
      var svg = icon(r.icon);
      svg.setAttribute("class", "fi");
      ic.appendChild(svg);
    }
    tabs("[data-flow]").forEach(function (t) {
      t.setAttribute("aria-selected", Number(t.getAttribute("data-flow")) === i ? "true" : "false");
    });
  }

  // ---- credit meter of the economy page ----
  function meterText(ltv, max) {
    var a = parseFloat(String(ltv).replace(/[^0-9.\-]/g, ""));
    var b = parseFloat(String(max).replace(/[^0-9.\-]/g, ""));
    if (!isFinite(a) || !isFinite(b) || b <= 0 || !/\d/.test(String(ltv)) || !/\d/.test(String(max))) {
      return { label: "Waiting for position", width: 0 };
    }
    return { label: String(ltv) + " / " + String(max) + " max", width: Math.max(0, Math.min(100, a / b * 100)) };
  }
  function paintMeter() {
    var ltv = document.getElementById("cv-ltv");
    var max = document.getElementById("cv-max");
    var label = document.getElementById("meter-label");
    var fill = document.getElementById("meter-fill");
    if (!ltv || !max || !label || !fill) return;
    var m = meterText(ltv.textContent, max.textContent);
    if (label.textContent !== m.label) label.textContent = m.label;
    fill.style.width = m.width + "%";
  }

  function onClick(e) {
    var t = e.target && e.target.closest ? e.target.closest("[data-go],[data-back],[data-desk-tab],[data-flow],[data-asset]") : null;
    if (!t) return;
    if (t.hasAttribute("data-back")) { e.preventDefault(); back(); return; }
    if (t.hasAttribute("data-desk-tab")) { showDesk(t.getAttribute("data-desk-tab"), { fragment: true }); return; }
    if (t.hasAttribute("data-flow")) { showFlow(Number(t.getAttribute("data-flow"))); return; }
    if (!t.hasAttribute("data-go")) return;
    var target = t.getAttribute("data-go");
    e.preventDefault();
    if (target.charAt(0) === "#") {
      var el = document.getElementById(target.slice(1));
      if (el && el.scrollIntoView) el.scrollIntoView({ behavior: reduced() ? "auto" : "smooth", block: "start" });
      return;
    }
    if (fileHere() === "qusd") {
      var low = target.toLowerCase();
      var inPlace = { "ombrix://brisa": "brisa", "ombrix://corvex": "credit", "ombrix://house": "house" }[low];
      if (inPlace) { showDesk(inPlace, { fragment: true, scroll: true }); return; }
    }
    go(target);
  }

  function onKey(e) {
    var t = e.target;
    if (!t || !t.getAttribute) return;
    var sel = t.hasAttribute("data-desk-tab") ? "[data-desk-tab]" : t.hasAttribute("data-asset") ? "[data-asset]" : "";
    if (!sel) return;
    var next = arrowMove(tabs(sel), t, e.key);
    if (!next) return;
    e.preventDefault();
    if (next.focus) next.focus();
    next.click();
  }

  function start() {
    buildNav();
    paintIcons();
    if (fileHere() === "qusd") {
      var m = new MutationObserver(paintMeter);
      ["cv-ltv", "cv-max"].forEach(function (id) {
        var el = document.getElementById(id);
        if (el) m.observe(el, { childList: true, characterData: true, subtree: true });
      });
      paintMeter();
    }
    if (document.querySelector("[data-flow-panel]")) showFlow(0);
  }

  document.addEventListener("click", onClick);
  document.addEventListener("keydown", onKey);
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();

  window.OmbrixFinance = {
    isFinanceAddress: isFinanceAddress, mapPath: mapPath, go: go, back: back, readStack: readStack,
    showDesk: showDesk, deskOf: deskOf, paintIcons: paintIcons, paintMeter: paintMeter, meterText: meterText,
    iconNames: Object.keys(ICONS), flowCount: FLOWS.length
  };
})();
