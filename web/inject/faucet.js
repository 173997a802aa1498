// The faucet site's live provider: the device address as a read-only account, chain questions
// answered here, reads forwarded to the testnet node, every signing method refused (signing
// happens in the wallet page only). Run on each load event of a faucet page; its flags keep it
// from installing the announcer or the observer twice in one document. The call's value is 1 when
// it installed the provider, 0 when it did nothing.
//
// The file is one function expression and does nothing on its own: the shell calls it with
// {"address", "rpc", "faucetHost", "providerUuid", "providerRdns"} (src/shell/inject.cpp).
(function (config) {
  var ADDR = config.address;
  var CHAIN = "0xb626";
  var VERSION = "46630";
  var VERSION_NUM = 46630;
  var RPC = config.rpc;
  var SITE = config.faucetHost;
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
      info: { uuid: config.providerUuid, name: "ombrix", icon: icon, rdns: config.providerRdns }, provider: window.ethereum }) }));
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
})
