// The sign-in page's script (login.html).
(function () {
  "use strict";
  var $ = function (id) { return document.getElementById(id); };
  var LABELS = { btnContinue: "Continue", btnCreate: "Create wallet", btnRestore: "Sign in" };

  var busy = false, restoring = false, hasKey = false, backup = [], address = "";

  var next = new URLSearchParams(location.search).get("next") || "wallet";
  if (next === "login" || next === "signin" || next === "signup") next = "wallet";

  function goIn() { ombrix.send({ cmd: "pane", id: next }); }

  function shortAddress(a) {
    return a.length >= 12 ? a.slice(0, 6) + "\u2026" + a.slice(-4) : a;
  }

  function words(seed) {
    if (typeof seed === "string") return seed.trim() ? seed.trim().split(/\s+/) : [];
    if (Array.isArray(seed)) return seed.filter(function (w) { return typeof w === "string" && w; });
    return [];
  }

  function layout() {
    var showing = backup.length > 0;
    $("lede").textContent = showing ? "This is the wallet." : "Create a wallet, or sign in with a seed.";
    $("doorSeed").hidden = !showing;
    $("doorContinue").hidden = showing || !hasKey || restoring;
    $("doorCreate").hidden = showing || restoring;
    $("doorRestore").hidden = showing || !restoring;
    $("quiet").hidden = showing;
    $("quiet").textContent = restoring ? "Back" : hasKey ? "Use a different wallet" : "I have a wallet";
    $("createHint").textContent = hasKey ? "Replaces the wallet on this PC." : "A new wallet on this PC.";
    $("addr").textContent = shortAddress(address);
    var list = $("words");
    list.textContent = "";
    backup.forEach(function (w) {
      var li = document.createElement("li");
      li.textContent = w;
      list.appendChild(li);
    });
  }

  function labels() {
    Object.keys(LABELS).forEach(function (id) { $(id).textContent = LABELS[id]; });
  }

  function paint(s) {
    if (!s || typeof s !== "object") return;
    if (typeof s.has_key !== "boolean" && typeof s.logged_in !== "boolean") return;
    if (s.seed !== undefined && s.seed !== null) {
      var w = words(s.seed);
      if (w.length) backup = w;
    }
    if (s.logged_in === true && backup.length === 0) { goIn(); return; }
    if (s.has_key === true && s.has_pin === true && s.logged_in !== true) { goIn(); return; }
    busy = false;
    labels();
    hasKey = s.has_key === true;
    if (typeof s.address === "string") address = s.address;
    layout();
  }

  window.__setWallet = paint;
  window.__setLogin = paint;
  window.__walletErr = function (msg) {
    busy = false;
    labels();
    restoring = true;
    layout();
    $("restoreErr").textContent = typeof msg === "string" && msg ? msg : "could not sign in";
  };

  function press(id, label, msg) {
    if (busy) return;
    busy = true;
    $(id).textContent = label;
    ombrix.send(msg);
  }

  $("btnContinue").addEventListener("click", function () { press("btnContinue", "Signing in\u2026", { cmd: "login-continue" }); });
  $("btnCreate").addEventListener("click", function () { press("btnCreate", "Creating\u2026", { cmd: "login-create" }); });
  function restore() {
    if (busy) return;
    var text = $("secret").value;
    if (!text.trim()) { $("restoreErr").textContent = "enter your seed or key"; return; }
    $("restoreErr").textContent = "";
    press("btnRestore", "Signing in\u2026", { cmd: "login-restore", secret: text });
  }
  $("btnRestore").addEventListener("click", restore);
  $("secret").addEventListener("keydown", function (e) {
    if (e.key === "Enter" && !e.shiftKey) { e.preventDefault(); restore(); }
  });
  $("btnSeed").addEventListener("click", function () {
    if (busy) return;
    backup = [];
    layout();
    goIn();
  });
  $("quiet").addEventListener("click", function () {
    if (busy) return;
    restoring = !restoring;
    $("restoreErr").textContent = "";
    layout();
    if (restoring) $("secret").focus();
  });

  layout();
  ombrix.send({ cmd: "login-status" });
})();
