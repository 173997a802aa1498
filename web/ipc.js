// The page side of the message channel, shared by the built-in pages: window.ombrix.send posts
// one command to the shell; the theme helpers and the pane marking keep the views in step.
(function () {
  "use strict";

  function send(msg) {
    try {
      if (typeof msg === "string") {
        try { msg = JSON.parse(msg); } catch (e) { return false; }
      }
      msg.document = window.__ombrixDocument;
      var text = JSON.stringify(msg);
      if (window.ipc && typeof window.ipc.postMessage === "function") { window.ipc.postMessage(text); return true; }
      if (window.chrome && window.chrome.webview) { window.chrome.webview.postMessage(text); return true; }
    } catch (e) {}
    return false;
  }

  function markPane() {
    var p = location.pathname, pane = "web";
    var named = [["settings.html", "settings"], ["shield.html", "shield"], ["id.html", "id"], ["didavod", "didavod"],
                 ["home.html", "home"]];
    for (var i = 0; i < named.length; i++) if (p.indexOf(named[i][0]) !== -1) { pane = named[i][1]; break; }
    if (pane === "web") {
      var m = /([A-Za-z0-9-]+)\.html$/.exec(p);
      if (m) pane = m[1];
    }
    try { localStorage.setItem("ombrix.pane", pane); } catch (e) {}
    return pane;
  }

  function currentPane() {
    try { return localStorage.getItem("ombrix.pane"); } catch (e) { return null; }
  }

  function togglePane(id) {
    var pane = currentPane();
    if ((id === "settings" && pane === "settings") || ((id === "shield" || id === "adblock") && pane === "shield") ||
        (id === "id" && pane === "id")) return send({ cmd: "home" });
    if (id === "settings") return send({ cmd: "settings" });
    return send({ cmd: "pane", id: id });
  }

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
  }

  window.ombrix = {
    send: send,
    go: function (url) { return send({ cmd: "go", url: String(url) }); },
    togglePane: togglePane,
    theme: theme,
    setTheme: setTheme,
    toggleTheme: function () { setTheme(theme() === "light" ? "dark" : "light"); }
  };
  window.__applyTheme = function (t) { return applyTheme(t, false); };

  markPane();
  applyTheme(theme(), false);
  if (channel) channel.onmessage = function (e) { applyTheme(e.data, false); };
  window.addEventListener("storage", function (e) {
    if (e.key === "ombrix.theme") applyTheme(e.newValue || "dark", false);
  });

  // Shortcuts for documents without the general page script (it sets __ombrixReady and handles
  // the keys itself).
  document.addEventListener("keydown", function (e) {
    if (window.__ombrixReady) return;
    var cmd = null, k = (e.key || "").toLowerCase();
    if (e.altKey && e.key === "ArrowLeft") cmd = { cmd: "back" };
    else if (e.altKey && e.key === "ArrowRight") cmd = { cmd: "forward" };
    else if (e.ctrlKey || e.metaKey) {
      var map = { t: "newtab", w: "closetab", l: "focusurl", r: "reload", f: "showfind", d: "star", "0": "zoomreset",
                  "+": "zoomin", "=": "zoomin", add: "zoomin", "-": "zoomout", subtract: "zoomout" };
      if (k === "h") cmd = { cmd: "pane", id: "history" };
      else if (map[k]) cmd = { cmd: map[k] };
    }
    if (cmd) { e.preventDefault(); send(cmd); }
  }, true);
  document.addEventListener("wheel", function (e) {
    if (window.__ombrixReady || !(e.ctrlKey || e.metaKey) || window.__ombrixCtrlScroll === false) return;
    e.preventDefault();
    send({ cmd: e.deltaY < 0 ? "zoomin" : "zoomout" });
  }, { capture: true, passive: false });
})();
