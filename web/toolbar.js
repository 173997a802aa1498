// The toolbar view's script (toolbar.html).
(function () {
  "use strict";
  var $ = function (id) { return document.getElementById(id); };
  var url = $("url"), find = $("find"), findwrap = $("findwrap"), tabs = $("tabs");

  // ---- address field ----
  // A push never overwrites what the user is typing: it is kept and shown when the field is left.
  var shown = "", edited = false;

  function showable(u) {
    if (typeof u !== "string" || u === "") return "";
    var host = location.hostname;
    if ((host && u.indexOf(host) !== -1) || u.indexOf("ombrix://") === 0) return "";
    return u;
  }

  window.__setUrl = function (u) {
    shown = showable(u);
    if (!(edited && document.activeElement === url)) {
      url.value = shown;
      edited = false;
    }
  };
  window.__focusUrl = function () {
    url.focus();
    url.select();
  };
  // A click that brings the keyboard to the field selects the whole address, so what is typed
  // next replaces it; a click in the field that has the keyboard already places the caret.
  var selectOnClick = false;
  url.addEventListener("mousedown", function () {
    selectOnClick = !document.hasFocus() || document.activeElement !== url;
  });
  url.addEventListener("mouseup", function (e) {
    if (!selectOnClick) return;
    selectOnClick = false;
    if (url.selectionStart === url.selectionEnd) { e.preventDefault(); url.select(); }
  });
  url.addEventListener("input", function () { edited = true; });
  url.addEventListener("blur", function () {
    if (edited) { edited = false; url.value = shown; }
  });
  url.addEventListener("keydown", function (e) {
    if (e.key === "Escape") { edited = false; url.value = shown; url.select(); }
  });
  $("nav").addEventListener("submit", function (e) {
    e.preventDefault();
    var text = url.value;
    edited = false;
    ombrix.go(text);
    url.blur();
  });

  // ---- find bar ----
  window.__showFind = function () {
    findwrap.classList.add("on");
    find.focus();
    find.select();
  };
  function hideFind() {
    findwrap.classList.remove("on");
    url.focus();
  }
  find.addEventListener("keydown", function (e) {
    if (e.key === "Enter") { e.preventDefault(); ombrix.send({ cmd: "find", q: find.value }); }
    else if (e.key === "Escape") { e.preventDefault(); hideFind(); }
  });
  $("findclose").addEventListener("click", hideFind);

  // ---- tabs ----
  function isId(v) { return typeof v === "number" && Number.isInteger(v) && v >= 0; }

  window.__setTabs = function (state) {
    if (!state || typeof state !== "object" || !Array.isArray(state.tabs)) return;
    var frag = document.createDocumentFragment(), active = null;
    state.tabs.forEach(function (t) {
      if (!t || typeof t !== "object" || !isId(t.id)) return;
      var id = t.id;
      var title = typeof t.title === "string" && t.title !== "" ? t.title : "Tab";
      var on = id === state.active;
      var b = document.createElement("button");
      b.className = "tab" + (on ? " active" : "") + (t.chrome === true ? " chrome" : "");
      b.setAttribute("role", "tab");
      b.setAttribute("aria-selected", on ? "true" : "false");
      b.title = title;
      var dot = document.createElement("span");
      dot.className = "dot";
      var label = document.createElement("span");
      label.className = "label";
      label.textContent = title;
      var x = document.createElement("span");
      x.className = "x";
      x.setAttribute("role", "button");
      x.setAttribute("aria-label", "Close");
      x.textContent = "\u00d7";
      b.appendChild(dot);
      b.appendChild(label);
      b.appendChild(x);
      b.addEventListener("click", function (e) {
        ombrix.send(e.target === x ? { cmd: "closetab", id: id } : { cmd: "selecttab", id: id });
      });
      b.addEventListener("mousedown", function (e) { if (e.button === 1) e.preventDefault(); });
      b.addEventListener("auxclick", function (e) {
        if (e.button === 1) { e.preventDefault(); ombrix.send({ cmd: "closetab", id: id }); }
      });
      if (on) active = b;
      frag.appendChild(b);
    });
    tabs.textContent = "";
    tabs.appendChild(frag);
    if (active) active.scrollIntoView({ block: "nearest", inline: "nearest" });
  };

  // ---- buttons ----
  [["newtab", "newtab"], ["back", "back"], ["fwd", "forward"], ["reload", "reload"], ["star", "star"]]
    .forEach(function (pair) {
      $(pair[0]).addEventListener("click", function () { ombrix.send({ cmd: pair[1] }); });
    });

  window.__setStar = function (on) {
    var b = $("star");
    on = on === true;
    b.classList.toggle("on", on);
    b.title = on ? "Bookmarked" : "Bookmark";
    b.setAttribute("aria-label", b.title);
  };

  // ---- Boost ----
  var boost = $("boost");
  window.__setBoost = function (on) {
    on = on === true;
    boost.classList.toggle("on", on);
    boost.setAttribute("aria-pressed", on ? "true" : "false");
    boost.title = on ? "Boost on" : "Boost";
    boost.setAttribute("aria-label", boost.title);
  };
  window.__onBoost = function (s) {
    window.__setBoost(!!(s && s.on === true));
    boost.classList.remove("pop");
    void boost.offsetWidth;
    boost.classList.add("pop");
  };
  boost.addEventListener("click", function () {
    window.__onBoost({ on: !boost.classList.contains("on") });
    ombrix.send({ cmd: "boost" });
  });

  // ---- downloads ----
  // A finished download says where it went: the file name, the folder in the title. The notice
  // stays until it is clicked or the next download replaces it.
  var download = $("download");
  window.__onDownload = function (d) {
    if (!d || typeof d !== "object" || typeof d.name !== "string" || d.name === "") return;
    var ok = d.ok === true;
    var folder = typeof d.folder === "string" ? d.folder : "";
    download.querySelector(".label").textContent = (ok ? "Saved " : "Download failed: ") + d.name;
    download.title = ok ? (folder ? "Saved in " + folder : "Saved") :
      (typeof d.error === "string" && d.error ? d.error : "The download did not finish.");
    download.classList.toggle("failed", !ok);
    download.classList.add("on");
  };
  download.addEventListener("click", function () { download.classList.remove("on"); });

  // ---- zoom, settings, gas, chain ----
  var zoom = $("zoom");
  window.__setZoom = function (pct, show) {
    var n = typeof pct === "number" && isFinite(pct) ? Math.round(pct) : 100;
    zoom.textContent = n + "%";
    zoom.classList.toggle("on", show !== false);
  };
  zoom.addEventListener("click", function () { ombrix.togglePane("settings"); });
  $("settings").addEventListener("click", function () { ombrix.togglePane("settings"); });
  $("gas").addEventListener("click", function () { ombrix.send({ cmd: "pane", id: "gas" }); });

  window.__setChain = function (snap) {
    if (!snap || typeof snap !== "object") return;
    var chain = $("chain"), gas = $("gas");
    var live = !!(snap.ok && snap.block);
    chain.classList.toggle("on", live);
    // The head of the chain the wallet is on: the testnet says so.
    var testnet = snap.chain_id === 46630;
    var name = testnet ? "RHC Testnet" : "RHC";
    chain.querySelector(".label").textContent = live ? name + " " + String(snap.block) : name;
    chain.title = (testnet ? "Robinhood Chain Testnet" : "Robinhood Chain") + (live ? ", block " + String(snap.block) : "");
    var raw = typeof snap.gwei === "string" ? snap.gwei : (typeof snap.gwei === "number" ? String(snap.gwei) : "");
    var text = raw.replace(/\s*gwei/i, "").trim();
    gas.querySelector(".label").textContent = text ? text + " gwei" : "gas";
    gas.classList.toggle("on", !!snap.ok);
    gas.title = text ? "Gas " + raw + " \u2014 open meter" : "Gas meter";
  };
})();
