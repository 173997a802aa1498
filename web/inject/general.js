// The general page script, run at document start in every document of every view: theme and
// cursor on built-in pages, the faucet provider shim, paint gating, the shortcut keys and
// Ctrl+wheel zoom, and the Boost prefetch hooks.
//
// The file is one function expression and does nothing on its own: the shell calls it with
// {"faucetHost", "providerUuid", "providerRdns"} (src/shell/inject.cpp).
(function (config) {
  var LOCAL_HOST = "ombrix.localhost";
  var FAUCET_HOST = config.faucetHost;
  var PROVIDER_UUID = config.providerUuid;
  var PROVIDER_RDNS = config.providerRdns;
  var chrome = false;
  try { chrome = location.hostname === LOCAL_HOST || location.protocol.indexOf("ombrix") === 0; } catch (e) {}

  try {
    if (chrome) {
      var t = null;
      try { t = localStorage.getItem("ombrix.theme"); } catch (e) {}
      document.documentElement.setAttribute("data-theme", t === "light" ? "light" : "dark");
    }
  } catch (e) {}

  try {
    if (FAUCET_HOST && location.hostname === FAUCET_HOST && !(window.ethereum && window.ethereum.isOmbrix)) {
      var queue = [];
      var p = {
        isOmbrix: true, isMetaMask: true, chainId: "0xb626", networkVersion: "46630", _on: {}, _live: null,
        isConnected: function () { return true; },
        request: function (a) {
          if (p._live) return p._live(a);
          return new Promise(function (res, rej) { queue.push({ a: a, res: res, rej: rej }); });
        },
        enable: function () { return p.request({ method: "eth_requestAccounts" }); },
        send: function (payload, cb) {
          if (typeof payload === "string") return p.request({ method: payload, params: cb || [] });
          var pr = p.request({ method: payload.method, params: payload.params || [] });
          if (typeof cb === "function") {
            pr.then(function (r) { cb(null, { jsonrpc: "2.0", id: payload.id, result: r }); }, function (e) { cb(e); });
            return undefined;
          }
          return pr;
        },
        on: function (ev, fn) { (p._on[ev] = p._on[ev] || []).push(fn); return p; },
        removeListener: function (ev, fn) {
          var l = p._on[ev] || []; var i = l.indexOf(fn); if (i >= 0) l.splice(i, 1); return p;
        },
        _metamask: { isUnlocked: function () { return Promise.resolve(true); } },
        _flush: function () {
          var q = queue.splice(0);
          q.forEach(function (c) { p.request(c.a).then(c.res, c.rej); });
        }
      };
      p.sendAsync = p.send;
      p.providers = [p];
      window.ethereum = p;
      var icon = "data:image/svg+xml," + encodeURIComponent(
        '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32"><rect width="32" height="32" rx="8" fill="#C0F800"/></svg>');
      var announce = function () {
        window.dispatchEvent(new CustomEvent("eip6963:announceProvider", { detail: Object.freeze({
          info: { uuid: PROVIDER_UUID, name: "ombrix", icon: icon, rdns: PROVIDER_RDNS }, provider: p }) }));
      };
      announce();
      window.addEventListener("eip6963:requestProvider", announce);
      window.dispatchEvent(new Event("ethereum#initialized"));
    }
  } catch (e) {}

  try {
    if (chrome && !document.getElementById("ombrix-cursor")) {
      var arrow = "url(\"data:image/svg+xml," + encodeURIComponent(
        '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32"><path d="M3 1 L3 25 L9 19 L13 29 L17 27 L13 17 L21 17 Z" fill="#c0f800" stroke="#0e0e0e" stroke-width="1.1"/></svg>') + "\") 3 1";
      var beam = "url(\"data:image/svg+xml," + encodeURIComponent(
        '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="32"><path d="M8 3 H16 M12 3 V29 M8 29 H16" stroke="#c0f800" stroke-width="2" fill="none"/></svg>') + "\") 12 16";
      var st = document.createElement("style");
      st.id = "ombrix-cursor";
      st.textContent =
        "html,body{cursor:" + arrow + ",auto!important}" +
        "a,button,[role=button],select,label,summary{cursor:" + arrow + ",pointer!important}" +
        "input,textarea,[contenteditable],[contenteditable=true]{cursor:" + beam + ",text!important;caret-color:#c0f800!important}";
      (document.head || document.documentElement).appendChild(st);
    }
  } catch (e) {}

  window.__ombrixWhenPaint = function (fn) {
    if (document.prerendering) {
      document.addEventListener("prerenderingchange", function () { window.__ombrixWhenPaint(fn); }, { once: true });
      return;
    }
    if (document.visibilityState === "hidden") {
      var onVis = function () {
        if (document.visibilityState === "hidden") return;
        document.removeEventListener("visibilitychange", onVis);
        window.__ombrixWhenPaint(fn);
      };
      document.addEventListener("visibilitychange", onVis);
      return;
    }
    fn();
  };

  var post = function (msg) {
    try {
      msg.document = window.__ombrixDocument;
      var text = JSON.stringify(msg);
      if (window.ipc && window.ipc.postMessage) window.ipc.postMessage(text);
      else if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(text);
    } catch (e) {}
  };

  try {
    window.addEventListener("pageshow", function (e) {
      try { if (e.persisted && location.hostname === LOCAL_HOST) post({ cmd: "desk" }); } catch (x) {}
    });
  } catch (e) {}

  window.__ombrixReady = true;
  window.__ombrixPost = post;

  // Only the main frame's messages reach the browser: a key pressed in a frame of the same origin
  // (the documentation's book) goes out through the page around it.
  var postFromTop = function (msg) {
    try {
      if (window.top !== window && typeof window.top.__ombrixPost === "function") {
        window.top.__ombrixPost(msg);
        return;
      }
    } catch (e) {}
    post(msg);
  };

  try {
    document.addEventListener("keydown", function (e) {
      var cmd = null;
      if (e.altKey && !e.ctrlKey && !e.metaKey) {
        if (e.key === "ArrowLeft") cmd = { cmd: "back" };
        else if (e.key === "ArrowRight") cmd = { cmd: "forward" };
      } else if (e.ctrlKey || e.metaKey) {
        var k = (e.key || "").toLowerCase();
        if (k === "tab") cmd = { cmd: e.shiftKey ? "prevtab" : "nexttab" };
        else if (k >= "1" && k <= "8" && k.length === 1) cmd = { cmd: "selecttabi", i: k.charCodeAt(0) - 49 };
        else if (k === "9") cmd = { cmd: "selecttabi", i: 8 };
        else if (k === "t") cmd = { cmd: "newtab" };
        else if (k === "w") cmd = { cmd: "closetab" };
        else if (k === "l") cmd = { cmd: "focusurl" };
        else if (k === "r") cmd = { cmd: "reload" };
        else if (k === "f") cmd = { cmd: "showfind" };
        else if (k === "d") cmd = { cmd: "star" };
        else if (k === "h") cmd = { cmd: "pane", id: "history" };
        else if (k === ",") {
          var pane = null;
          try { pane = localStorage.getItem("ombrix.pane"); } catch (x) {}
          cmd = { cmd: pane === "settings" ? "home" : "settings" };
        }
        else if (k === "+" || k === "=" || e.code === "NumpadAdd") cmd = { cmd: "zoomin" };
        else if (k === "-" || e.code === "NumpadSubtract") cmd = { cmd: "zoomout" };
        else if (k === "0") cmd = { cmd: "zoomreset" };
      }
      if (cmd) { e.preventDefault(); postFromTop(cmd); }
    }, true);
    document.addEventListener("wheel", function (e) {
      if (!(e.ctrlKey || e.metaKey) || window.__ombrixCtrlScroll === false) return;
      e.preventDefault();
      post({ cmd: e.deltaY < 0 ? "zoomin" : "zoomout" });
    }, { capture: true, passive: false });
  } catch (e) {}

  window.__ombrixBoostClear = function () {
    var s = document.getElementById("ombrix-boost-spec");
    if (s) s.remove();
    document.querySelectorAll("link[data-ombrix-boost]").forEach(function (l) { l.remove(); });
  };
  window.__ombrixBoostWarm = function (urls) {
    window.__ombrixBoostClear();
    if (!urls || !urls.length) return 0;
    var origins = [];
    urls.forEach(function (u) {
      try { var o = new URL(u).origin; if (origins.indexOf(o) < 0) origins.push(o); } catch (e) {}
    });
    var head = document.head || document.documentElement;
    origins.slice(0, 6).forEach(function (o) {
      var a = document.createElement("link");
      a.rel = "dns-prefetch"; a.href = o; a.setAttribute("data-ombrix-boost", "1"); head.appendChild(a);
      var b = document.createElement("link");
      b.rel = "preconnect"; b.href = o; b.crossOrigin = "anonymous"; b.setAttribute("data-ombrix-boost", "1"); head.appendChild(b);
    });
    var spec = document.createElement("script");
    spec.id = "ombrix-boost-spec";
    spec.type = "speculationrules";
    spec.textContent = JSON.stringify({
      prefetch: [{ source: "list", urls: urls.slice(0, 8), eagerness: "moderate" }],
      prerender: [{ source: "list", urls: urls.slice(0, 2), eagerness: "conservative" }]
    });
    document.documentElement.appendChild(spec);
    return urls.length;
  };
})
