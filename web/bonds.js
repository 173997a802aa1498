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
    var parts = [isAddr(book.bonds) ? "BondMarket live" : "NeedBondMarket", isAddr(book.sink) ? "Remittance live" : "NeedRemittance"];
    if (isAddr(book.savings)) parts.push(book.savings_enabled === true ? "Savings live" : "Savings disabled");
    else parts.push("NeedSavings");
    if (isAddr(book.squsd_cd)) parts.push("SqusdCd live");
    $("strip").textContent = parts.join(" \u00b7 ");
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
    if (!isAddr(book.bonds)) { say("bond-msg", "BondMarket address missing from the desk book."); return; }
    send({ cmd: "econ-bond", asset: asset, amt: a.text, market: book.bonds });
    say("bond-msg", "Market " + book.bonds.slice(0, 10) + "\u2026 \u2014 confirm in wallet when bond IPC ships; terms still load from chain.");
  }

  function openCd() {
    var a = amount("cd-amt");
    if (!a.ok) { say("cd-msg", "Enter a positive $QUSD amount, then Open CD again."); return; }
    if (!isAddr(book.squsd_cd)) { say("cd-msg", "SqusdCd address missing from the desk book."); return; }
    if (isAddr(book.savings) && book.savings_enabled === false) {
      say("cd-msg", "SavingsRouter " + book.savings.slice(0, 10) + "\u2026 is on-chain but deposits are disabled on gen-5.");
      return;
    }
    send({ cmd: "econ-cd-open", amt: a.text, cd: book.squsd_cd });
    say("cd-msg", "CD " + book.squsd_cd.slice(0, 10) + "\u2026 \u2014 confirm in wallet when CD IPC ships.");
  }

  window.__setEcon = function (s) {
    var b = s && typeof s === "object" ? s.book : null;
    if (b && typeof b === "object" && !Array.isArray(b)) book = b;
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
