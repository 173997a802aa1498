// The settings page's script (settings.html).
(function () {
  "use strict";
  var $ = function (id) { return document.getElementById(id); };
  var sites = ombrix.sites;
  var CHIPS = [50, 67, 75, 90, 100, 110, 125, 150, 175, 200, 250, 300];
  var HOMES = [
    ["ombrix://home", "OMBRIX home"],
    [sites.partner, "Devi Durazide"],
    ["ombrix://scan", "Scan"],
    [sites.searchHome, sites.searchLabel],
    ["custom", "Custom URL"]
  ];
  var KEYS = [
    ["Back and forward", "Alt + \u2190 / \u2192"],
    ["New tab", "Ctrl + T"],
    ["Close tab", "Ctrl + W"],
    ["Reload", "Ctrl + R"],
    ["Focus address bar", "Ctrl + L"],
    ["Find in page", "Ctrl + F"],
    ["Bookmark", "Ctrl + D"],
    ["History", "Ctrl + H"],
    ["Cookies", "type ombrix://jar in the address bar"],
    ["Settings", "Ctrl + ,"],
    ["Zoom in, out, reset", "Ctrl + + / \u2212 / 0"],
    ["Zoom by scroll", "Ctrl + wheel"]
  ];

  function send(msg) { return ombrix.send(msg); }
  function pref(key, value) { send({ cmd: "pref", key: key, value: value }); }

  function setSwitch(el, on) {
    el.classList.toggle("on", !!on);
    el.setAttribute("aria-checked", on ? "true" : "false");
  }
  function isOn(el) { return el.classList.contains("on"); }

  // ---- zoom ----
  var chips = $("zoomChips"), slider = $("zoomSlider");
  CHIPS.forEach(function (n) {
    var c = document.createElement("button");
    c.className = "chip";
    c.textContent = n + "%";
    c.setAttribute("data-pct", String(n));
    c.addEventListener("click", function () { paintZoom(n); send({ cmd: "zoomset", factor: n / 100 }); });
    chips.appendChild(c);
  });
  function paintZoom(pct) {
    var n = typeof pct === "number" && isFinite(pct) ? Math.round(pct) : 100;
    $("zoomPct").textContent = n + "%";
    slider.value = String(Math.min(500, Math.max(25, n)));
    Array.prototype.forEach.call(chips.children, function (c) {
      c.classList.toggle("on", Number(c.getAttribute("data-pct")) === n);
    });
  }
  slider.addEventListener("input", function () {
    var n = Number(slider.value);
    paintZoom(n);
    send({ cmd: "zoomset", factor: n / 100 });
  });

  // ---- switches that write a preference as the opposite of their state ----
  [["swZoomChip", "show_zoom_chip"], ["swCtrlScroll", "ctrl_scroll_zoom"], ["swRestore", "restore_last"],
   ["swAdblock", "adblock"], ["swPrivacy", "adblock_privacy"], ["swAnnoyances", "adblock_annoyances"],
   ["swCosmetic", "adblock_cosmetic"]].forEach(function (pair) {
    var el = $(pair[0]);
    el.addEventListener("click", function () {
      var value = !isOn(el);
      setSwitch(el, value);
      pref(pair[1], value);
    });
  });
  $("swTheme").addEventListener("click", function () { ombrix.toggleTheme(); });
  $("swBoost").addEventListener("click", function () { setSwitch($("swBoost"), !isOn($("swBoost"))); send({ cmd: "boost" }); });
  $("swEarn").addEventListener("click", function () { setSwitch($("swEarn"), !isOn($("swEarn"))); send({ cmd: "earn-toggle" }); });

  // ---- home page ----
  var homepage = $("homepage"), custom = $("customUrl");
  // Chosen "Custom URL" with nothing typed yet: a desk push must not take the choice back.
  var customPending = false;
  HOMES.forEach(function (h) {
    var o = document.createElement("option");
    o.value = h[0];
    o.textContent = h[1];
    homepage.appendChild(o);
  });
  function sendCustom() {
    var v = custom.value.trim();
    if (v) { customPending = false; pref("homepage", v); }
  }
  homepage.addEventListener("change", function () {
    custom.hidden = homepage.value !== "custom";
    if (homepage.value === "custom") { customPending = true; sendCustom(); custom.focus(); }
    else { customPending = false; pref("homepage", homepage.value); }
  });
  custom.addEventListener("change", sendCustom);
  custom.addEventListener("keydown", function (e) { if (e.key === "Enter") { e.preventDefault(); sendCustom(); } });
  function paintHome(value) {
    var v = typeof value === "string" ? value : "";
    var choice = "custom";
    if (v === "" || v === "ombrix://home") choice = "ombrix://home";
    else if (v === sites.searchHome || v + "/" === sites.searchHome || v === sites.searchHome.replace(/\/$/, "")) choice = sites.searchHome;
    else if (v === sites.partner || v === "ombrix://scan") choice = v;
    if (customPending) choice = "custom";
    homepage.value = choice;
    custom.hidden = choice !== "custom";
    if (choice === "custom" && !customPending && document.activeElement !== custom) custom.value = v;
  }

  $("searchText").textContent = "Anything that is not an address goes to " + sites.searchLabel + ".";

  // ---- wallet lock ----
  var autolock = $("autolock");
  autolock.addEventListener("change", function () { pref("lock_timeout_secs", Number(autolock.value)); });
  function paintAutolock(v) {
    var n = typeof v === "number" && isFinite(v) && v >= 0 ? Math.floor(v) : 900;
    var found = Array.prototype.some.call(autolock.options, function (o) { return Number(o.value) === n; });
    if (!found) {
      var o = document.createElement("option");
      o.value = String(n);
      o.textContent = n + " seconds";
      autolock.appendChild(o);
    }
    autolock.value = String(n);
  }
  $("lockNow").addEventListener("click", function () { send({ cmd: "lock-session" }); });

  // ---- clearing ----
  Array.prototype.forEach.call(document.querySelectorAll("[data-clear]"), function (b) {
    b.addEventListener("click", function () {
      if (window.confirm("Clear " + b.getAttribute("data-label") + " on this device?")) {
        send({ cmd: "clear", what: b.getAttribute("data-clear") });
      }
    });
  });
  $("openJar").addEventListener("click", function () { send({ cmd: "pane", id: "cookies" }); });

  // ---- shortcuts ----
  var tbody = $("keys").tBodies[0];
  KEYS.forEach(function (k) {
    var tr = tbody.insertRow();
    tr.insertCell().textContent = k[0];
    var kbd = document.createElement("kbd");
    kbd.textContent = k[1];
    tr.insertCell().appendChild(kbd);
  });

  // ---- pushes ----
  function obj(v) { return v && typeof v === "object" && !Array.isArray(v) ? v : null; }

  // Where the full filter lists stand: loaded, still loading, or which ones failed and why, with
  // what the user can do about it.
  function listsLine(sh) {
    var failed = (Array.isArray(sh.failed) ? sh.failed : []).map(obj).filter(Boolean).map(function (f) {
      var list = typeof f.list === "string" && f.list ? f.list : "a list";
      return typeof f.why === "string" && f.why ? list + " (" + f.why + ")" : list;
    });
    if (sh.ready === true)
      return "EasyList + EasyPrivacy + uBlock loaded." + (failed.length ? " Not refreshed: " + failed.join("; ") + "." : "");
    if (sh.tried !== true) return "Core list on. Full EasyList loading\u2026";
    return "Core list on; the full lists could not be loaded" + (failed.length ? ": " + failed.join("; ") : "") +
      ". Ads are still blocked by the core list. Check the connection; the lists are fetched again on the next start.";
  }

  window.__setDesk = function (s) {
    s = obj(s);
    if (!s) return;
    var prefs = obj(s.prefs) || {};
    var pct = typeof s.zoom_pct === "number" && isFinite(s.zoom_pct) ? s.zoom_pct
      : Math.round((typeof s.zoom === "number" && isFinite(s.zoom) ? s.zoom : 1) * 100);
    paintZoom(pct);
    var theme = typeof prefs.theme === "string" ? prefs.theme : ombrix.theme();
    setSwitch($("swTheme"), theme === "light");
    setSwitch($("swZoomChip"), prefs.show_zoom_chip !== false);
    setSwitch($("swCtrlScroll"), prefs.ctrl_scroll_zoom !== false);
    setSwitch($("swRestore"), prefs.restore_last === true);
    setSwitch($("swBoost"), prefs.boost === true);
    paintAutolock(prefs.lock_timeout_secs);
    setSwitch($("swEarn"), s.opt_in === true);
    var sh = obj(s.shield) || {};
    setSwitch($("swAdblock"), sh.enabled !== false);
    setSwitch($("swPrivacy"), sh.privacy !== false);
    setSwitch($("swAnnoyances"), sh.annoyances !== false);
    setSwitch($("swCosmetic"), sh.cosmetic !== false);
    var blocked = typeof sh.blocked === "number" && isFinite(sh.blocked) ? sh.blocked : 0;
    var line = blocked + " blocked this session. " + listsLine(sh);
    if (typeof sh.last === "string" && sh.last) line += " Last: " + sh.last + ".";
    $("shieldStatus").textContent = line;
    paintHome(prefs.homepage);
    $("downloads").textContent = typeof s.downloads === "string" && s.downloads ? s.downloads : "Downloads";
  };
  window.__setZoom = function (pct) { paintZoom(pct); };
  window.__setBoost = function (on) { setSwitch($("swBoost"), on === true); };
  window.__onBoost = function (s) { setSwitch($("swBoost"), !!(s && s.on === true)); };
  window.__onTheme = function (t) { setSwitch($("swTheme"), t === "light"); };

  // ---- update channel ----
  var apply = $("apply"), hint = $("patchHint");
  function setApply(enabled, label) {
    apply.disabled = !enabled;
    apply.textContent = label;
  }
  function paintPatch(s) {
    s = obj(s);
    var running = s && obj(s.running) || {};
    $("version").textContent = typeof running.version === "string" && running.version ? running.version : "0.1.0";
    $("build").textContent = typeof running.short === "string" && running.short ? running.short : "\u2014";
    hint.classList.remove("error");
    if (!s || s.ok !== true) {
      hint.textContent = s && typeof s.error === "string" && s.error ? s.error : "The update status could not be read.";
      setApply(false, "Current");
      return;
    }
    var up = obj(s.update);
    if (up) {
      var source = typeof up.source === "string" && up.source ? up.source : "channel";
      var rev = typeof up.rev === "string" && up.rev ? up.rev : typeof up.short === "string" && up.short ? up.short : "";
      hint.textContent = "Ready \u00b7 " + source + (rev ? " \u00b7 " + rev : "") + ". Apply swaps this exe and relaunches.";
      setApply(true, "Apply");
    } else if (s.has_channel === true) {
      // Why the build found is not offered (unsigned, older, in a folder others can change), in words.
      hint.textContent = typeof s.reason === "string" && s.reason ? s.reason : "This build matches the channel.";
      setApply(false, "Current");
    } else {
      hint.textContent = "No update channel yet: no newer build has been published to this computer.";
      setApply(false, "Current");
    }
  }
  apply.addEventListener("click", function () {
    if (apply.disabled) return;
    setApply(false, "Swapping\u2026");
    hint.classList.remove("error");
    hint.textContent = "Staging the new exe. ombrix will reopen.";
    send({ cmd: "patch-apply" });
  });
  window.__onPatch = function (s) {
    s = obj(s);
    if (s && s.ok === false) {
      hint.textContent = typeof s.error === "string" && s.error ? s.error : "apply failed";
      hint.classList.add("error");
      setApply(true, "Apply");
      return;
    }
    paintPatch(s);
  };

  paintZoom(100);
  setSwitch($("swTheme"), ombrix.theme() === "light");
  paintHome("");
  ombrix.fetchJson("/patch/api/status").then(paintPatch, function () { paintPatch(null); });
  send({ cmd: "desk" });
})();
