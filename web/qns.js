// The name-service page: the registry's state for this device, registering a label under .hood,
// resolving, setAddr, the reverse name and the one-time deployment, each signed in the signing
// sheet. Everything from answers goes in as text.
import { getJson, postJson } from "./local-json.js";

(function () {
  "use strict";
  var API = "/qoxmail/api/";
  var RESERVED = ["www", "mail", "email", "qoxmail", "qxmail", "ombrix", "registry", "resolver", "admin", "root", "ens",
                  "eth", "hood", "localhost", "official", "support", "nic", "qns"];
  var NETWORK = { k: "Network", v: "Robinhood Chain testnet 46630" };
  var OLD = "This ombrix is old. Close it and start the installed ombrix again.";
  var O = window.ombrix || {};
  var snap = {}, busy = false, checkTimer = null;
  var shownPrimary = "";   // the name the page shows as this device's: a fresh claim, else the chain's

  function $(id) { return document.getElementById(id); }
  function str(v) { return typeof v === "string" ? v : ""; }
  function labelOf(text) {
    return String(text == null ? "" : text).trim().replace(/^@+/, "").replace(/\.hood$/i, "").toLowerCase();
  }
  function short(v) { return /^0x.{40}$/.test(v) ? v.slice(0, 6) + "…" + v.slice(-4) : v; }
  function zeroAddr(v) { return /^0x0*$/.test(v); }
  function errText(res) {
    var t = str(res && res.error) || str(res && res.msg) || "failed";
    return t === "unknown" ? OLD : t;
  }
  function apiGet(path) { return getJson(API + path); }
  function apiPost(path, body) { return postJson(API + path, body); }
  function copy(v) { try { navigator.clipboard.writeText(v); } catch (e) {} }
  function deviceAddress() { return str(snap.me && snap.me.address) || str(snap.address); }
  function canonAddr(v) { return typeof O.canonicalAddress === "function" ? O.canonicalAddress(str(v)) : ""; }
  function fromRow() { return { k: "From", v: canonAddr(deviceAddress()) || "this device" }; }
  function hoodName(text) { var l = labelOf(text); return l ? l + ".hood" : ""; }
  function explorer() { return str(snap.explorer); }

  function rowButton(key, value, onShift) {
    var b = document.createElement("button");
    var k = document.createElement("span");
    k.className = "k";
    k.textContent = key;
    var v = document.createElement("span");
    v.textContent = short(value);
    b.appendChild(k);
    b.appendChild(v);
    b.hidden = !value || zeroAddr(value);
    b.addEventListener("click", function (e) {
      if (e.shiftKey && onShift) { onShift(value); return; }
      copy(value);
      v.textContent = "copied";
      setTimeout(function () { v.textContent = short(value); }, 1100);
    });
    return b;
  }

  function paintRecord(rec) {
    var box = $("record");
    box.textContent = "";
    box.appendChild(rowButton("Name", str(rec.name)));
    if (rec.available) {
      box.appendChild(rowButton("Status", "available"));
      $("res-hint").textContent = rec.name + " is available.";
      $("res-hint").className = "hint open";
    } else {
      box.appendChild(rowButton("Owner", str(rec.owner)));
      box.appendChild(rowButton("Addr", str(rec.addr) || str(rec.owner)));
      $("res-hint").textContent = str(rec.name);
      $("res-hint").className = "hint";
    }
  }

  function paint(res) {
    if (!res || typeof res !== "object") return;
    snap = res;
    busy = false;
    var claimedRaw = res.just_registered === true ? (str(res.name) || str(res.receipt && res.receipt.name)) : "";
    var primary = claimedRaw || str(res.primary);
    shownPrimary = primary;
    var label = str(res.label) || labelOf(primary);
    var h = $("heading");
    h.textContent = "";
    if (label) h.appendChild(document.createTextNode(label));
    var tld = document.createElement("span");
    tld.className = "tld";
    tld.textContent = ".hood";
    h.appendChild(tld);
    var badge = $("badge");
    badge.textContent = res.tld_locked ? "locked" : res.live ? "TLD" : "no registry";
    badge.className = res.tld_locked ? "lit" : "";
    var chainPrimary = str(res.primary);
    $("lede").textContent =
      claimedRaw && chainPrimary && labelOf(claimedRaw) !== labelOf(chainPrimary)
        ? claimedRaw + " is registered. Reverse stays " + chainPrimary + "."
        : primary ? "This device’s reverse name."
        : res.tld_locked ? "Labels under a locked TLD. Root holds .hood. You register a name."
        : res.live ? "Registry is live. TLD owner is not this contract."
        : "No registry on this device yet. Deploy once. That key is root.";
    var rows = $("rows");
    rows.textContent = "";
    rows.appendChild(rowButton("TLD", ".hood"));
    rows.appendChild(rowButton("Registry", str(res.registry), function (v) { if (explorer()) O.go && O.go(explorer() + "/address/" + v); }));
    rows.appendChild(rowButton("Root", str(res.root)));
    rows.appendChild(rowButton("Reverse", primary));
    rows.appendChild(rowButton("Device", deviceAddress(), function (v) { O.go && O.go("ombrix://scan?q=" + v); }));
    rows.appendChild(rowButton("Chain", (res.chain_id != null ? String(res.chain_id) : "46630") + " testnet"));
    $("addr-box").hidden = !primary;
    $("rev-box").hidden = !primary;
    $("rev-hint").textContent = primary ? "This address answers as " + (primary.indexOf(".") >= 0 ? primary : primary + ".hood") + "." : "";
    $("deploy-box").hidden = !!res.live;
    var rc = res.receipt && typeof res.receipt === "object" ? res.receipt : {};
    var tx = str(rc.tx) || str(res.tx);
    var st = $("deploy-status");
    st.textContent = (res.need_eth ? "Need testnet ETH. " : "") + (tx ? "tx " + (tx.length > 14 ? tx.slice(0, 10) + "…" : tx) : "");
    st.onclick = function () {
      if (tx && explorer()) O.go && O.go(explorer() + "/tx/" + tx);
      else if (!tx && res.need_eth && str(res.faucet)) O.go && O.go(res.faucet);
    };
    var rec = res.lookup || res.record;
    if (rec && typeof rec === "object" && rec.name) paintRecord(rec);
    checkLabel(false);
  }
  window.__setQns = paint;

  // The register input's checks; `ask` runs the debounced availability check.
  function checkLabel(ask) {
    var label = labelOf($("reg").value);
    var hint = $("reg-hint"), go = $("reg-go");
    hint.className = "hint";
    go.disabled = true;
    if (!label) { hint.textContent = "3 to 32 characters: a-z, 0-9 and -."; return null; }
    if (label.length < 3) { hint.textContent = "Too short."; return null; }
    if (RESERVED.indexOf(label) >= 0) { hint.textContent = "Reserved."; hint.className = "hint taken"; return null; }
    hint.textContent = label + ".hood";
    var live = snap.live === true && snap.loading !== true;
    go.disabled = busy || !live;
    if (ask && live) {
      clearTimeout(checkTimer);
      checkTimer = setTimeout(function () {
        apiGet("qns/resolve/" + encodeURIComponent(label)).then(function (r) {
          if (labelOf($("reg").value) !== label || !r || typeof r !== "object") return;
          var rec = r.lookup || r.record || r;
          if (rec.available) {
            hint.textContent = label + ".hood is available.";
            hint.className = "hint open";
            go.disabled = busy;
          } else if (rec.owner || rec.addr) {
            var owner = str(rec.owner) || str(rec.addr);
            var mine = deviceAddress() && owner.toLowerCase() === deviceAddress().toLowerCase();
            hint.textContent = mine ? "Yours." : "Taken · " + short(owner);
            hint.className = mine ? "hint open" : "hint taken";
            go.disabled = true;
          }
        }, function () {});
      }, 280);
    }
    return label;
  }

  function sign(spec, job) {
    if (typeof O.signAndWait !== "function") return Promise.resolve({ ok: false, error: "Restart ombrix, then try again." });
    spec.kicker = "QNS";
    spec.explorer = explorer();
    var answer = null;
    return O.signAndWait(spec, function () { return job().then(function (r) { answer = r; return r; }); })
      .then(function (outcome) { return outcome && outcome.rejected ? { rejected: true } : answer || outcome; });
  }

  function act(errId, res) {
    if (!res || res.rejected) return false;
    if (res.ok === false) { $(errId).textContent = errText(res); return false; }
    $(errId).textContent = "";
    paint(res);
    return true;
  }

  function register() {
    var label = checkLabel(false);
    if (busy || !label || $("reg-go").disabled || O.pendingTx) return;
    busy = true;
    sign({ title: "Register " + label + ".hood", lede: "Mint a label under .hood. The TLD stays with the registry.",
           rows: [NETWORK, { k: "TLD", v: ".hood" }, { k: "Name", v: label + ".hood" },
                  { k: "Registry", v: canonAddr(snap.registry) || "—" }, fromRow()],
           confirmLabel: "Sign and register", doneTitle: "Registered", failTitle: "Not registered" }, function () {
      var path = "qns/register/" + encodeURIComponent(label);
      return apiPost(path, { name: label }).then(function (r) { return r && r.error === "unknown" ? apiGet(path) : r; });
    }).then(function (res) { busy = false; act("reg-err", res); checkLabel(false); },
            function () { busy = false; checkLabel(false); });
  }

  function setAddr() {
    if (O.pendingTx) return;
    var name = hoodName(shownPrimary || $("reg").value);
    var addr = canonAddr($("addr").value);
    if (!name) { $("addr-err").textContent = "bad .hood name"; return; }
    if (!addr) { $("addr-err").textContent = "bad 0x address"; return; }
    $("addr-err").textContent = "";
    sign({ title: "setAddr", lede: "Owner of this node sets addr. Same call as ENS.",
           rows: [NETWORK, { k: "Name", v: name }, { k: "Addr", v: addr }, fromRow()],
           confirmLabel: "Sign", doneTitle: "Set", failTitle: "Not set" },
         function () { return apiPost("qns/set-addr", { name: name, addr: addr }); })
      .then(function (res) { act("addr-err", res); }, function () {});
  }

  function setReverse() {
    if (O.pendingTx) return;
    var name = hoodName($("reg").value) || hoodName(shownPrimary);
    if (!name) { $("rev-err").textContent = "bad .hood name"; return; }
    sign({ title: "Set reverse", lede: "This address’s primary name. You must own the node.",
           rows: [NETWORK, { k: "Name", v: name }, fromRow()],
           confirmLabel: "Sign", doneTitle: "Reverse set", failTitle: "Not set" },
         function () { return apiPost("qns/set-name", { name: name }); })
      .then(function (res) { act("rev-err", res); }, function () {});
  }

  function deploy() {
    if (O.pendingTx) return;
    sign({ title: "Deploy registry", lede: "Constructor assigns .hood to this contract. This key is root. One registry.",
           rows: [NETWORK, { k: "TLD", v: ".hood" }, fromRow()],
           confirmLabel: "Sign and deploy", doneTitle: "Live", failTitle: "Not deployed" },
         function () { return apiPost("qns/deploy"); })
      .then(function (res) { if (!act("deploy-err", res)) $("deploy-status").textContent = ""; }, function () {});
  }

  function resolve() {
    var text = $("res").value.trim();
    if (!text) return;
    apiGet("qns/resolve/" + encodeURIComponent(text)).then(function (res) {
      if (!res || res.ok === false) { $("res-err").textContent = errText(res); return; }
      $("res-err").textContent = "";
      paint(Object.assign({}, snap, { lookup: res.lookup || res.record || res }));
    }, function () { $("res-err").textContent = "quiet"; });
  }

  function load() {
    apiGet("qns").then(function (res) {
      paint(res);
      if (res && res.loading === true) setTimeout(load, 400);
    }, function () {});
  }

  $("reg").addEventListener("input", function () { checkLabel(true); });
  $("reg-go").addEventListener("click", register);
  $("reg").addEventListener("keydown", function (e) { if (e.key === "Enter") register(); });
  $("res-go").addEventListener("click", resolve);
  $("res").addEventListener("keydown", function (e) { if (e.key === "Enter") resolve(); });
  $("addr-go").addEventListener("click", setAddr);
  $("rev-go").addEventListener("click", setReverse);
  $("deploy-go").addEventListener("click", deploy);
  checkLabel(false);
  load();
})();
