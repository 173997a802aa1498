// The savings and bonds page: the capital strip painted from the book of the economy status, the
// asset tabs, and the Open Bond and Open CD forms. Their commands change nothing on chain; the page
// only says what they would use.
(function () {
  "use strict";

  var ASSETS = [
    ["ETH", "Ether"], ["USDG", "Global Dollar"], ["AMZN", "Amazon"], ["TSLA", "Tesla"], ["AMD", "AMD"], ["NFLX", "Netflix"], ["PLTR", "Palantir"]
  ];
  var $ = function (id) { return document.getElementById(id); };
  var book = {};
  var loaded = false;   // a status with a book has come
  var asset = "ETH";

  function isAddr(a) { return typeof a === "string" && /^0x[0-9a-fA-F]{40}$/.test(a); }
  function amount(id) {
    var t = String(($(id) || {}).value || "").trim();
    var n = Number(t.replace(/,/g, ""));
    return { text: t, ok: t !== "" && isFinite(n) && n > 0 };
  }
  function say(id, text) {
    var e = $(id);
    if (!e) return;
    e.textContent = text;
    e.hidden = text === "";
  }
  function send(msg) { if (window.ombrix && typeof window.ombrix.send === "function") window.ombrix.send(msg); }

  function strip() {
    var parts = [isAddr(book.bonds) ? "Bond market live" : "No bond market", isAddr(book.sink) ? "Remittance sink live" : "No remittance sink"];
    if (isAddr(book.savings)) parts.push(book.savings_enabled === true ? "Savings live" : "Savings switched off");
    else parts.push("No savings router");
    if (isAddr(book.squsd_cd)) parts.push("$QUSD CDs live");
    $("strip").textContent = parts.join(" \u00b7 ");
    say("strip-why", loaded ? capitalWhy() : "Reading the contracts of this network\u2026");
    gate("bond-go", "bond-why", bondWhy());
    gate("cd-go", "cd-why", cdWhy());
  }

  // What the strip's missing entries mean for the user, and what comes first. This device does not
  // deploy these contracts: they come with the network's economy, after its market.
  function capitalWhy() {
    var missing = [];
    if (!isAddr(book.bonds)) missing.push("the bond market");
    if (!isAddr(book.sink)) missing.push("the remittance sink");
    if (!isAddr(book.savings)) missing.push("the savings router");
    if (!missing.length) return "";
    var first = isAddr(book.market) ? "" : " Open the $QUSD desk first: the market comes before them.";
    return "Not deployed on this network yet: " + missing.join(", ") + ". This device cannot deploy them; what needs them stays off until they are live." + first;
  }
  function bondWhy() {
    if (!loaded) return "Waiting for the contracts of this network.";
    if (!isAddr(book.bonds)) return "Open Bond is off: no bond market is deployed on this network yet.";
    return "";
  }
  function cdWhy() {
    if (!loaded) return "Waiting for the contracts of this network.";
    if (!isAddr(book.squsd_cd)) return "Open CD is off: no $QUSD CD contract is deployed on this network yet.";
    if (isAddr(book.savings) && book.savings_enabled === false) return "Open CD is off: savings deposits are switched off on chain.";
    return "";
  }
  // A button that cannot act is off, with the reason beside it.
  function gate(button, line, why) {
    $(button).disabled = why !== "";
    say(line, why);
  }

  function choose(sym) {
    var a = ASSETS.filter(function (x) { return x[0] === sym; })[0] || ASSETS[0];
    asset = a[0];
    var tabs = document.querySelectorAll("[data-asset]");
    for (var i = 0; i < tabs.length; i++) {
      var on = tabs[i].getAttribute("data-asset") === asset;
      tabs[i].setAttribute("aria-selected", on ? "true" : "false");
      tabs[i].tabIndex = on ? 0 : -1;
    }
    $("asset-name").textContent = a[1] + " (" + a[0] + ")";
    $("asset-discount").textContent = "\u2014";
    $("asset-wait").textContent = "\u2014";
    $("asset-oracle").textContent = " Oracle: " + (asset === "ETH" ? "ETH/USD" : asset) + ".";
    say("bond-msg", "");
  }

  function openBond() {
    var a = amount("bond-amt");
    if (!a.ok) { say("bond-msg", "Enter a positive amount, then Open Bond again."); return; }
    if (!isAddr(book.bonds)) { say("bond-msg", "No bond market is deployed on this network yet."); return; }
    send({ cmd: "econ-bond", asset: asset, amt: a.text, market: book.bonds });
    say("bond-msg", "Market " + book.bonds.slice(0, 10) + "\u2026 \u2014 confirm in wallet when bond IPC ships; terms still load from chain.");
  }

  function openCd() {
    var a = amount("cd-amt");
    if (!a.ok) { say("cd-msg", "Enter a positive $QUSD amount, then Open CD again."); return; }
    if (!isAddr(book.squsd_cd)) { say("cd-msg", "No $QUSD CD contract is deployed on this network yet."); return; }
    if (isAddr(book.savings) && book.savings_enabled === false) {
      say("cd-msg", "The savings router " + book.savings.slice(0, 10) + "\u2026 is on chain, but its deposits are switched off.");
      return;
    }
    send({ cmd: "econ-cd-open", amt: a.text, cd: book.squsd_cd });
    say("cd-msg", "CD " + book.squsd_cd.slice(0, 10) + "\u2026 \u2014 confirm in wallet when CD IPC ships.");
  }

  window.__setEcon = function (s) {
    var b = s && typeof s === "object" ? s.book : null;
    if (b && typeof b === "object" && !Array.isArray(b)) { book = b; loaded = true; }
    strip();
  };

  function start() {
    var tabs = $("asset-tabs");
    ASSETS.forEach(function (a, i) {
      var b = document.createElement("button");
      b.type = "button";
      b.setAttribute("role", "tab");
      b.setAttribute("data-asset", a[0]);
      b.textContent = a[0];
      tabs.appendChild(b);
    });
    tabs.addEventListener("click", function (e) {
      var t = e.target.closest ? e.target.closest("[data-asset]") : null;
      if (t) choose(t.getAttribute("data-asset"));
    });
    $("bond-go").addEventListener("click", openBond);
    $("cd-go").addEventListener("click", openCd);
    choose("ETH");
    strip();
    send({ cmd: "econ" });
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
