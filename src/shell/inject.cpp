#include "shell/inject.h"

#include "core/endpoints.h"
#include "core/json.h"
#include "core/url.h"

#include <cctype>

namespace ombrix::shell {

namespace {

// Built-in documents get a document id and a fetch that carries the API token to "/api" paths of
// their own origin (never through a redirect). Outside documents get nothing.
constexpr std::string_view kTokenScript = R"JS((function () {
  if (location.origin !== "ombrix://ombrix.localhost") return;
  var doc = crypto.randomUUID();
  Object.defineProperty(window, "__ombrixDocument", { value: doc });
  var token = __API_TOKEN__;
  var own = window.fetch.bind(window);
  window.fetch = function (input, init) {
    var req = new Request(input, init);
    var u = null;
    try { u = new URL(req.url); } catch (e) { u = null; }
    if (u && u.protocol + "//" + u.host === location.origin && u.pathname.indexOf("/api") !== -1) {
      var h = new Headers(req.headers);
      h.set("X-Ombrix-Client", token);
      h.set("X-Ombrix-Document", doc);
      req = new Request(req, { headers: h, redirect: "error" });
    }
    return own(req);
  };
})();
)JS";

// Every document of every view: theme and cursor on built-in pages, the faucet provider shim,
// paint gating, the shortcut keys and Ctrl+wheel zoom, and the Boost prefetch hooks.
constexpr std::string_view kGeneralScript = R"JS((function () {
  var LOCAL_HOST = "ombrix.localhost";
  var FAUCET_HOST = __FAUCET_HOST__;
  var PROVIDER_UUID = __PROVIDER_UUID__;
  var PROVIDER_RDNS = __PROVIDER_RDNS__;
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
      if (cmd) { e.preventDefault(); post(cmd); }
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
})();
)JS";

// The faucet site's live provider: the device address as a read-only account, chain questions
// answered here, reads forwarded to the testnet node, every signing method refused (signing
// happens in the wallet page only). Run on each load event of a faucet page; its flags keep it
// from installing the announcer or the observer twice in one document.
constexpr std::string_view kFaucetScript = R"JS((function () {
  var ADDR = __ADDRESS__;
  var CHAIN = "0xb626";
  var VERSION = "46630";
  var VERSION_NUM = 46630;
  var RPC = __RPC__;
  var SITE = __FAUCET_HOST__;
  if (!ADDR || ADDR.length < 42) return 0;
  // The shell also runs this when a load starts, while the previous document may still be
  // showing: only a document of the faucet site itself gets the address.
  var here = "";
  try { here = String(location.hostname).toLowerCase(); } catch (e) {}
  if (!SITE || (here !== SITE && here.slice(-(SITE.length + 1)) !== "." + SITE)) return 0;
  var HEX_ADDR = /^0x[0-9a-fA-F]{40}$/;
  var SKIP = { password: 1, hidden: 1, checkbox: 1, radio: 1, file: 1 };

  var setValue = function (el, v) {
    var proto = el.tagName === "TEXTAREA" ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    var d = Object.getOwnPropertyDescriptor(proto, "value");
    if (d && d.set) d.set.call(el, v); else el.value = v;
    if (el._valueTracker && el._valueTracker.setValue) el._valueTracker.setValue("");
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new Event("change", { bubbles: true }));
  };
  var fill = function () {
    try {
      document.querySelectorAll("input, textarea").forEach(function (el) {
        var type = (el.getAttribute("type") || "").toLowerCase();
        if (SKIP[type]) return;
        if (HEX_ADDR.test((el.value || "").trim())) return;
        var about = [el.getAttribute("placeholder"), el.getAttribute("name"), el.id, el.getAttribute("aria-label")]
          .filter(function (x) { return x; }).join(" ").toLowerCase();
        if (!/address|0x|ens|wallet/.test(about)) return;
        setValue(el, ADDR);
      });
    } catch (e) {}
  };

  var p = window.ethereum && window.ethereum.isOmbrix ? window.ethereum : {};
  if (!p._on) p._on = {};
  var emit = function (ev, arg) {
    (p._on[ev] || []).slice().forEach(function (fn) { try { fn(arg); } catch (e) {} });
  };
  var fail = function (code, message) { var e = new Error(message); e.code = code; return Promise.reject(e); };
  var rpcCall = function (method, params) {
    return fetch(RPC, {
      method: "POST", headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: method, params: params || [] })
    }).then(function (r) { return r.json(); }).then(function (j) {
      if (j && j.error) {
        var e = new Error(j.error.message || "rpc");
        e.code = j.error.code;
        throw e;
      }
      return j ? j.result : undefined;
    });
  };
  var ours = function (id) {
    if (typeof id === "number") return id === VERSION_NUM;
    if (typeof id !== "string") return false;
    var t = id.toLowerCase();
    if (t === CHAIN) return true;
    var n = t.indexOf("0x") === 0 ? parseInt(t, 16) : Number(t);
    return n === VERSION_NUM;
  };
  var switchTo = function (params, allowBare) {
    var first = Array.isArray(params) ? params[0] : params;
    if (first === undefined || first === null) {
      if (!allowBare) return fail(4902, "Unrecognized chain");
      emit("chainChanged", CHAIN);
      return Promise.resolve(null);
    }
    if (!ours(first && typeof first === "object" ? first.chainId : first)) return fail(4902, "Unrecognized chain");
    emit("chainChanged", CHAIN);
    return Promise.resolve(null);
  };
  var live = function (args) {
    var method = args && args.method;
    var params = args && args.params;
    if (method === "eth_requestAccounts") {
      emit("connect", { chainId: CHAIN });
      emit("accountsChanged", [ADDR]);
      emit("chainChanged", CHAIN);
      return Promise.resolve([ADDR]);
    }
    if (method === "eth_accounts") return Promise.resolve([ADDR]);
    if (method === "eth_chainId") return Promise.resolve(CHAIN);
    if (method === "net_version") return Promise.resolve(VERSION);
    if (method === "eth_coinbase") return Promise.resolve(ADDR);
    if (method === "wallet_getPermissions" || method === "wallet_requestPermissions")
      return Promise.resolve([{ parentCapability: "eth_accounts" }]);
    if (method === "wallet_switchEthereumChain") return switchTo(params, false);
    if (method === "wallet_addEthereumChain") return switchTo(params, true);
    if (method === "wallet_watchAsset") return Promise.resolve(true);
    if (method === "eth_sendTransaction" || method === "eth_signTransaction" || method === "eth_sign" ||
        method === "personal_sign" || (typeof method === "string" && method.indexOf("eth_signTypedData") === 0))
      return fail(4001, "Sign in ombrix Wallet, not the faucet page.");
    if ((typeof method === "string" && method.indexOf("eth_") === 0) || method === "net_listening" ||
        method === "web3_clientVersion")
      return rpcCall(method, params);
    return fail(4200, "unsupported " + method);
  };
  var request = function (a) {
    try { return live(a); } catch (e) { return Promise.reject(e); }
  };
  var send = function (payload, cb) {
    if (typeof payload === "string") return request({ method: payload, params: cb || [] });
    var pr = request({ method: payload.method, params: payload.params || [] });
    if (typeof cb === "function") {
      pr.then(function (r) { cb(null, { jsonrpc: "2.0", id: payload.id, result: r }); }, function (e) { cb(e); });
      return undefined;
    }
    return pr;
  };

  p.isOmbrix = true;
  p.isMetaMask = true;
  p.chainId = CHAIN;
  p.networkVersion = VERSION;
  p.selectedAddress = ADDR;
  p.providers = [p];
  p._metamask = { isUnlocked: function () { return Promise.resolve(true); } };
  p._live = live;
  p.request = request;
  p.send = send;
  p.sendAsync = send;
  p.enable = function () { return request({ method: "eth_requestAccounts" }); };
  if (!p.isConnected) p.isConnected = function () { return true; };
  if (!p.on) p.on = function (ev, fn) { (p._on[ev] = p._on[ev] || []).push(fn); return p; };
  if (!p.removeListener) p.removeListener = function (ev, fn) {
    var l = p._on[ev] || []; var i = l.indexOf(fn); if (i >= 0) l.splice(i, 1); return p;
  };
  window.ethereum = p;

  var icon = "data:image/svg+xml," + encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32"><rect width="32" height="32" rx="8" fill="#C0F800"/></svg>');
  var announce = function () {
    window.dispatchEvent(new CustomEvent("eip6963:announceProvider", { detail: Object.freeze({
      info: { uuid: __PROVIDER_UUID__, name: "ombrix", icon: icon, rdns: __PROVIDER_RDNS__ }, provider: window.ethereum }) }));
  };
  if (!window.__ombrixFaucet6963) {
    window.__ombrixFaucet6963 = true;
    window.addEventListener("eip6963:requestProvider", announce);
  }
  if (typeof p._flush === "function") p._flush();
  fill();
  announce();
  if (!window.__ombrixFaucetObs && window.MutationObserver && document.documentElement) {
    window.__ombrixFaucetObs = new MutationObserver(fill);
    window.__ombrixFaucetObs.observe(document.documentElement, { childList: true, subtree: true });
  }
  window.dispatchEvent(new Event("ethereum#initialized"));
  emit("connect", { chainId: CHAIN });
  emit("accountsChanged", [ADDR]);
  emit("chainChanged", CHAIN);
  return 1;
})();
)JS";

// A version-4 UUID fixed for this product, and the reverse-domain name of its site.
constexpr std::string_view kProviderUuid = "6f1c2a4e-8b3d-4c7a-9e52-0d4b7f6a1c38";
constexpr std::string_view kProviderRdns = "app.ombrix";

void replace_once(std::string& text, std::string_view what, std::string_view with) {
  if (auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

std::string_view token_script_template() { return kTokenScript; }

std::string faucet_host() {
  auto u = core::parse_url(core::endpoint("faucet.46630"));
  return u && u->host ? *u->host : std::string();
}

bool is_faucet_url(std::string_view url) {
  const std::string site = faucet_host();
  auto u = core::parse_url(url);
  if (site.empty() || !u || !u->host || u->host->empty()) return false;
  std::string h = *u->host;
  for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return h == site || (h.size() > site.size() && h.ends_with(site) && h[h.size() - site.size() - 1] == '.');
}

std::string faucet_script(std::string_view address, std::string_view rpc) {
  std::string s(kFaucetScript);
  replace_once(s, "__ADDRESS__", core::dump_compact(core::json(std::string(address))));
  replace_once(s, "__RPC__", core::dump_compact(core::json(std::string(rpc))));
  replace_once(s, "__FAUCET_HOST__", core::dump_compact(core::json(faucet_host())));
  replace_once(s, "__PROVIDER_UUID__", core::dump_compact(core::json(kProviderUuid)));
  replace_once(s, "__PROVIDER_RDNS__", core::dump_compact(core::json(kProviderRdns)));
  return s;
}

std::string general_page_script() {
  std::string s(kGeneralScript);
  replace_once(s, "__FAUCET_HOST__", core::dump_compact(core::json(faucet_host())));
  replace_once(s, "__PROVIDER_UUID__", core::dump_compact(core::json(kProviderUuid)));
  replace_once(s, "__PROVIDER_RDNS__", core::dump_compact(core::json(kProviderRdns)));
  return s;
}

}  // namespace ombrix::shell
