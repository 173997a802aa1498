// The Boost page's script (memory.html).
(function () {
  "use strict";

  function size(n) {
    n = Number(n || 0);
    if (n < 1024) return n + " B";
    if (n < 1048576) return (n / 1024).toFixed(1) + " KB";
    return (n / 1048576).toFixed(2) + " MB";
  }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = String(text);
    return e;
  }

  window.__setBlobs = function (s) {
    s = s || {};
    document.getElementById("status").textContent =
      (s.preloaded || 0) + " preloaded · chain " + (s.chain === undefined || s.chain === null ? "off" : s.chain);
    var used = Number(s.used || 0);
    var quota = Number(s.quota || 0) || 1;
    document.getElementById("used").textContent = size(used) + " / " + size(s.quota || 0);
    document.getElementById("bar").style.width = Math.min(100, used / quota * 100) + "%";
    var list = document.getElementById("blobs");
    list.textContent = "";
    var blobs = Array.isArray(s.blobs) ? s.blobs : [];
    if (!blobs.length) { list.appendChild(el("div", "empty", "Empty. Snapshot the desk.")); return; }
    blobs.forEach(function (b) {
      var item = el("div", "blob");
      item.appendChild(el("div", "", [b.name, b.kind, size(b.bytes)].join(" · ")));
      item.appendChild(el("div", "cid", b.cid || ""));
      list.appendChild(item);
    });
  };
  window.__setBoost = function (on) {
    document.getElementById("boost").textContent = on ? "Turn Boost off" : "Turn Boost on";
  };
  // The vault's figures come with the state when the shell has them; a bare state only turns
  // the button.
  window.__onBoost = function (state) {
    if (state && state.quota !== undefined) window.__setBlobs(state);
    window.__setBoost(!!(state && state.on));
  };
  document.getElementById("boost").addEventListener("click", function () {
    if (window.ombrix) window.ombrix.send({ cmd: "boost" });
  });
  if (window.ombrix) window.ombrix.send({ cmd: "blobs" });
})();
