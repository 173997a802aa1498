// The page library of every built-in page: `window.ombrix` posts page commands to the shell
// (`send`), resolves what the user typed into an address (`go`), tells which outside links may
// open (`webAddress`), reads the shell's JSON answers (`fetchJson`), names a wallet snapshot's
// network (`testnet`, `netName`), toggles panes and keeps the colour theme in step across the four
// views. It also carries the keyboard and Ctrl+wheel shortcuts for documents that run without the
// shell's general page script.
(function () {
  "use strict";

  // Outside addresses the pages offer: the shell hands them in from its endpoints table (the token
  // script's window.__ombrixSites); a name it did not give is empty.
  var SITE_NAMES = ["searchHome", "searchQuery", "searchName", "searchDomain", "searchLabel", "partner",
    "partnerHost", "catalogue", "chainDev"];
  var sites = (function (given) {
    var out = {};
    SITE_NAMES.forEach(function (k) {
      out[k] = given && typeof given[k] === "string" ? given[k] : "";
    });
    return Object.freeze(out);
  })(window.__ombrixSites);

  // The page table's part this library needs (src/shell/pages.cpp): the chrome views' files (they
  // are not the page view and never mark "ombrix.pane"), the pages whose folder counts as the page,
  // the typed keywords with the "ombrix://" form each goes to, and the names of the pages whose
  // pane toggles, with the page each marks. The build writes the table over the empty value below.
  var PAGES = { chrome: [], folders: [], keywords: {}, toggles: {} }; // @page-table
  function own(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }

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

  // ---- address resolution of typed text (the shell's go_address gives the same answers) ----
  var PARTNER_WORDS = ["dwex", "family", sites.partnerHost, "devi durazide", "live-trenches"];
  // Blanks, letter case and digits are the ASCII ones only, as in the shell.
  var CHAIN_QUERY = /^(?:0x[0-9a-fA-F]{40}|0x[0-9a-fA-F]{64}|(?:block|blk|scan)[ \t\n\r\f\v]*#?:?[ \t\n\r\f\v]*[0-9]+)$/i;

  // The explorer's own reading of a typed text, as the shell's classifier has it: prefixes
  // ("block:", "block ", "blk:", "blk ", "scan:", "scan ", then "#", each as often as it repeats),
  // then the usdg shortcut, a 0x hash or address, or a block number that fits 64 bits.
  function isScanQuery(text) {
    var t = trimBlanks(text);
    var bare = t.replace(/^@+/, "");
    if (bare.length >= 6 && /\.hood$/i.test(bare)) return true;
    ["block:", "block ", "blk:", "blk ", "scan:", "scan "].forEach(function (p) {
      while (t.indexOf(p) === 0) t = t.slice(p.length);
    });
    t = trimBlanks(t.replace(/^#+/, ""));
    if (t === "") return false;
    if (/^\$?usdg$/i.test(t)) return true;
    if (/^0[xX](?:[0-9a-fA-F]{40}|[0-9a-fA-F]{64})$/.test(t)) return true;
    return /^[0-9]+$/.test(t) && BigInt(t) <= 18446744073709551615n;
  }

  function trimBlanks(s) { return s.replace(/^[ \t\n\r\f\v]+|[ \t\n\r\f\v]+$/g, ""); }
  function lowerAscii(s) { return s.replace(/[A-Z]+/g, function (m) { return m.toLowerCase(); }); }

  // "name.tld" before any "/", ":", "?" or "#". A host with letters beyond ASCII must be a valid
  // international name whose top label stays a name (or its "xn--" form).
  function hostLike(t) {
    var cut = t.search(/[\/:?#]/);
    var host = cut === -1 ? t : t.slice(0, cut);
    if (!/[^\x00-\x7f]/.test(host)) return /^[\w.-]+\.[a-z]{2,}$/i.test(host);
    if (host.lastIndexOf(".") <= 0 || /[\x00-\x7f]/.test(host.replace(/[\w.-]/g, ""))) return false;
    var parsed;
    try { parsed = new URL("http://" + host + "/").hostname; } catch (e) { return false; }
    var top = parsed.slice(parsed.lastIndexOf(".") + 1);
    return top.indexOf("xn--") === 0 || /^[a-z]{2,}$/.test(top);
  }

  // An IP literal or "localhost" with an optional port, then nothing or a path, query or fragment:
  // "http" for a loopback host (localhost, 127.0.0.0/8, [::1]), "https" for any other, "" when the
  // text does not start with such a host.
  var IP_OR_LOCALHOST = /^(\[[^\]]*\]|[^:\/?#]*)(?::([0-9]{1,5}))?(?:[\/?#]|$)/;
  var DOTTED = /^(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(?:\.(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$/;
  function ipOrLocalhostScheme(t) {
    var m = IP_OR_LOCALHOST.exec(t);
    if (!m || (m[2] !== undefined && Number(m[2]) > 65535)) return "";
    var host = m[1];
    if (lowerAscii(host) === "localhost") return "http";
    if (host.charAt(0) === "[") {
      var parsed;
      try { parsed = new URL("http://" + host + "/").hostname; } catch (e) { return ""; }
      return parsed === "[::1]" ? "http" : "https";
    }
    if (!DOTTED.test(host)) return "";
    return host.indexOf("127.") === 0 ? "http" : "https";
  }

  // The address that typed text stands for (the "url" of the "go" command).
  function resolve(text) {
    var t = trimBlanks(String(text == null ? "" : text));
    if (t === "") return sites.searchHome;
    if (t.indexOf("ombrix://") === 0 || t.indexOf("http://") === 0 || t.indexOf("https://") === 0) return t;

    var name = t.charAt(0) === "@" ? t.slice(1) : t;
    var cut = name.search(/[\/?#]/);
    if (cut !== -1) name = name.slice(0, cut);
    if (/\.hood$/i.test(name)) return "ombrix://scan?q=" + encodeURIComponent(name);

    if (CHAIN_QUERY.test(t) || isScanQuery(t)) return "ombrix://scan?q=" + encodeURIComponent(t);

    var low = lowerAscii(t);
    if (PARTNER_WORDS.indexOf(low) !== -1) return sites.partner;
    if (own(PAGES.keywords, low)) return "ombrix://" + PAGES.keywords[low];

    var ipScheme = ipOrLocalhostScheme(t);
    if (ipScheme) return ipScheme + "://" + t;
    if (hostLike(t) || (sites.searchName && (low === sites.searchName || low === sites.searchDomain ||
        low.indexOf(sites.searchName + ".") === 0))) {
      return "https://" + (t.indexOf("//") === 0 ? t.slice(2) : t);
    }
    return sites.searchQuery + encodeURIComponent(t);
  }

  function go(text) {
    return send({ cmd: "go", url: resolve(text) });
  }

  // ---- the shell's JSON answers ----
  // Asks the shell's local API at `url` (never from a cache) and reads the answer as JSON, whatever
  // its status. Resolves to the parsed value, of any type; rejects when the request cannot be made
  // or fails, or the answer is not JSON: each page then shows its own sentence for the outage.
  function fetchJson(url) {
    return new Promise(function (resolve) { resolve(fetch(url, { cache: "no-store" })); })
      .then(function (r) { return r.json(); });
  }

  // ---- shared with the page modules (the build writes each module in) ----
  // webAddress(v), the outside-link test:
  // @include web-address.mjs

  // testnet(s) and netName(s), a wallet snapshot's network:
  // @include network.mjs

  // ---- panes ----
  function fileName(path) {
    var i = path.lastIndexOf("/");
    return i === -1 ? path : path.slice(i + 1);
  }

  // The name of the built-in page this document shows, as stored under "ombrix.pane": its file
  // name without ".html"; a document in a page's folder is that page ("/didavod/wallet.html" is
  // "didavod"); anything else is "web".
  function paneOf(path) {
    for (var i = 0; i < PAGES.folders.length; i++) {
      if (path.indexOf("/" + PAGES.folders[i] + "/") === 0) return PAGES.folders[i];
    }
    var m = /(?:^|\/)([A-Za-z0-9-]+)\.html$/.exec(path);
    return m ? m[1] : "web";
  }

  function markPane() {
    var path = location.pathname || "";
    if (PAGES.chrome.indexOf(fileName(path)) !== -1) return;
    try { localStorage.setItem("ombrix.pane", paneOf(path)); } catch (e) {}
  }

  function currentPane() {
    try { return localStorage.getItem("ombrix.pane"); } catch (e) { return null; }
  }

  // Opens the pane `id` names; a toggled page's pane goes home instead while its page shows.
  function togglePane(id) {
    if (own(PAGES.toggles, id) && currentPane() === PAGES.toggles[id]) return send({ cmd: "home" });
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
  api.webAddress = webAddress;
  api.fetchJson = fetchJson;
  api.testnet = testnet;
  api.netName = netName;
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
