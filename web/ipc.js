// The page library of every built-in page: `window.ombrix` posts page commands to the shell
// (`send`), resolves what the user typed into an address (`go`), toggles panes and keeps the colour
// theme in step across the four views. It also carries the keyboard and Ctrl+wheel shortcuts for
// documents that run without the shell's general page script.
(function () {
  "use strict";

  // Outside addresses the pages offer. They are settings of this build, kept in one place.
  var sites = Object.freeze({
    searchHome: "https://duckduckgo.com/",
    searchQuery: "https://duckduckgo.com/?q=",
    searchName: "duckduckgo",
    searchDomain: "duckduckgo.com",
    searchLabel: "DuckDuckGo",
    partner: "https://trenches.dwex.app/",
    partnerHost: "trenches.dwex.app",
    catalogue: "https://cantor.ombrix.app",
    chainDev: "https://docs.robinhood.com/chain/"
  });

  // The views that are not the page view; their documents never mark "ombrix.pane".
  var CHROME_PAGES = ["sidebar.html", "toolbar.html", "radio.html"];

  function post(text) {
    if (window.ipc && typeof window.ipc.postMessage === "function") { window.ipc.postMessage(text); return true; }
    if (window.chrome && window.chrome.webview && typeof window.chrome.webview.postMessage === "function") {
      window.chrome.webview.postMessage(text);
      return true;
    }
    return false;
  }

  // Posts one command object (or its JSON text). True once posted.
  function send(msg) {
    try {
      if (typeof msg === "string") msg = JSON.parse(msg);
      if (msg === null || typeof msg !== "object" || Array.isArray(msg)) return false;
      msg.document = window.__ombrixDocument;
      return post(JSON.stringify(msg));
    } catch (e) {
      return false;
    }
  }

  // ---- address resolution of typed text ----
  var PANES = [
    ["defi", ["defi", "finance"]],
    ["swap", ["swap"]],
    ["bridge", ["bridge"]],
    ["stake", ["stake"]],
    ["qusd", ["qusd", "$qusd", "ombrix", "mint"]],
    ["brisa", ["brisa"]],
    ["ombrixbid", ["ombrixbid", "outbid", "bid", "board"]],
    ["qns", ["qns", "hood", "names"]],
    ["earn", ["earn"]],
    ["pay", ["pay", "quzpay"]],
    ["wallet", ["wallet", "portfolio", "robinhood wallet"]],
    ["scan", ["scan", "explorer"]],
    ["scan?tab=liq", ["liquidity", "liq"]],
    ["dapps", ["dapps"]],
    ["floor", ["floor"]],
    ["quzflix", ["quzflix"]],
    ["quzcharts", ["quzcharts", "charts", "chart"]],
    ["trenches", ["trenches", "tape"]],
    ["settings", ["settings"]],
    ["history", ["history"]],
    ["bookmarks", ["bookmarks"]],
    ["qxmail", ["qoxmail", "qxmail", "mail"]],
    ["login", ["login", "sign in", "signin"]]
  ];
  var PARTNER_WORDS = ["dwex", "family", sites.partnerHost, "devi durazide", "live-trenches"];
  var TAPE_WORDS = ["trenches", "hood-tape", "tape"];
  var CHAIN_QUERY = /^(?:0x[0-9a-fA-F]{40}|0x[0-9a-fA-F]{64}|(?:block|blk|scan)\s*#?:?\s*\d+)$/i;
  var HOST_LIKE = /^[\w.-]+\.[a-z]{2,}([\/:?#].*)?$/i;

  // The address that typed text stands for (the "url" of the "go" command).
  function resolve(text) {
    var t = String(text == null ? "" : text).trim();
    if (t === "") return sites.searchHome;
    if (t.indexOf("ombrix://") === 0 || t.indexOf("http://") === 0 || t.indexOf("https://") === 0) return t;

    var name = t.charAt(0) === "@" ? t.slice(1) : t;
    var cut = name.search(/[\/?#]/);
    if (cut !== -1) name = name.slice(0, cut);
    if (/\.hood$/i.test(name)) return "ombrix://scan?q=" + encodeURIComponent(name);

    if (CHAIN_QUERY.test(t)) return "ombrix://scan?q=" + encodeURIComponent(t);

    var low = t.toLowerCase();
    if (PARTNER_WORDS.indexOf(low) !== -1) return sites.partner;
    if (TAPE_WORDS.indexOf(low) !== -1) return "ombrix://trenches";
    for (var i = 0; i < PANES.length; i++) {
      if (PANES[i][1].indexOf(low) !== -1) return "ombrix://" + PANES[i][0];
    }

    if (HOST_LIKE.test(t) || low === sites.searchName || low === sites.searchDomain ||
        low.indexOf(sites.searchName + ".") === 0) {
      return "https://" + (t.indexOf("//") === 0 ? t.slice(2) : t);
    }
    return sites.searchQuery + encodeURIComponent(t);
  }

  function go(text) {
    return send({ cmd: "go", url: resolve(text) });
  }

  // ---- panes ----
  function fileName(path) {
    var i = path.lastIndexOf("/");
    return i === -1 ? path : path.slice(i + 1);
  }

  // The name of the built-in page this document shows, as stored under "ombrix.pane".
  function paneOf(path) {
    var file = fileName(path);
    if (path.indexOf("settings.html") !== -1) return "settings";
    if (path.indexOf("shield.html") !== -1) return "shield";
    if (file === "id.html") return "id";
    if (path.indexOf("didavod") !== -1) return "didavod";
    if (path.indexOf("home.html") !== -1) return "home";
    var m = /(?:^|\/)([A-Za-z0-9-]+)\.html$/.exec(path);
    return m ? m[1] : "web";
  }

  function markPane() {
    var path = location.pathname || "";
    if (CHROME_PAGES.indexOf(fileName(path)) !== -1) return;
    try { localStorage.setItem("ombrix.pane", paneOf(path)); } catch (e) {}
  }

  function currentPane() {
    try { return localStorage.getItem("ombrix.pane"); } catch (e) { return null; }
  }

  function togglePane(id) {
    var pane = currentPane();
    if ((id === "settings" && pane === "settings") ||
        ((id === "shield" || id === "adblock") && pane === "shield") ||
        (id === "id" && pane === "id")) {
      return send({ cmd: "home" });
    }
    if (id === "settings") return send({ cmd: "settings" });
    return send({ cmd: "pane", id: String(id) });
  }

  // ---- theme ----
  var channel = null;
  try { channel = new BroadcastChannel("ombrix-theme"); } catch (e) {}

  function theme() {
    try { return localStorage.getItem("ombrix.theme") === "light" ? "light" : "dark"; } catch (e) { return "dark"; }
  }

  function applyTheme(t, broadcast) {
    t = t === "light" ? "light" : "dark";
    document.documentElement.setAttribute("data-theme", t);
    try { localStorage.setItem("ombrix.theme", t); } catch (e) {}
    if (broadcast && channel) { try { channel.postMessage(t); } catch (e) {} }
    if (typeof window.__onTheme === "function") { try { window.__onTheme(t); } catch (e) {} }
    return t;
  }

  function setTheme(t) {
    t = applyTheme(t, true);
    send({ cmd: "pref", key: "theme", value: t });
    return t;
  }

  function toggleTheme() {
    return setTheme(theme() === "light" ? "dark" : "light");
  }

  var api = window.ombrix && typeof window.ombrix === "object" ? window.ombrix : {};
  api.send = send;
  api.go = go;
  api.resolve = resolve;
  api.togglePane = togglePane;
  api.theme = theme;
  api.setTheme = setTheme;
  api.toggleTheme = toggleTheme;
  api.sites = sites;
  window.ombrix = api;
  window.__applyTheme = function (t) { return applyTheme(t, false); };

  markPane();
  applyTheme(theme(), false);
  if (channel) channel.onmessage = function (e) { applyTheme(e.data, false); };
  window.addEventListener("storage", function (e) {
    if (e.key === "ombrix.theme") applyTheme(e.newValue || "dark", false);
  });

  // ---- shortcuts (stand down when the shell's general page script handles them) ----
  var CTRL_KEYS = {
    t: { cmd: "newtab" }, w: { cmd: "closetab" }, l: { cmd: "focusurl" }, r: { cmd: "reload" },
    f: { cmd: "showfind" }, d: { cmd: "star" }, h: { cmd: "pane", id: "history" }, "0": { cmd: "zoomreset" },
    "+": { cmd: "zoomin" }, "=": { cmd: "zoomin" }, add: { cmd: "zoomin" },
    "-": { cmd: "zoomout" }, subtract: { cmd: "zoomout" }
  };

  document.addEventListener("keydown", function (e) {
    if (window.__ombrixReady) return;
    var msg = null;
    if (e.altKey && e.key === "ArrowLeft") msg = { cmd: "back" };
    else if (e.altKey && e.key === "ArrowRight") msg = { cmd: "forward" };
    else if (e.ctrlKey || e.metaKey) {
      var hit = CTRL_KEYS[String(e.key || "").toLowerCase()];
      if (hit) msg = { cmd: hit.cmd, id: hit.id };
      if (msg && msg.id === undefined) delete msg.id;
    }
    if (msg) {
      e.preventDefault();
      send(msg);
    }
  }, true);

  document.addEventListener("wheel", function (e) {
    if (window.__ombrixReady || window.__ombrixCtrlScroll === false) return;
    if (!(e.ctrlKey || e.metaKey)) return;
    e.preventDefault();
    send({ cmd: e.deltaY < 0 ? "zoomin" : "zoomout" });
  }, { capture: true, passive: false });
})();
