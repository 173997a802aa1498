// Token icons of the wallet pages: the icon address for a token id or symbol, and a small round
// element holding that icon, or the first letters of the symbol when there is no icon.
(function () {
  "use strict";

  var ICONS = {
    "ombrix": "/mascot.png",
    "o": "/mascot.png",
    "eth": "/tokens/eth.svg",
    "weth": "/tokens/weth.svg",
    "usdg": "/tokens/usdg.png",
    "qusd": "/tokens/qusd.svg",
    "qusd-loop": "/tokens/qusd.svg",
    "qusdloop": "/tokens/qusd.svg",
    "qorr usd": "/tokens/qusd.svg"
  };

  function key(id, symbol) {
    var k = id != null && String(id) !== "" ? String(id) : (symbol != null ? String(symbol) : "");
    k = k.toLowerCase();
    if (k.charAt(0) === "$") k = k.slice(1);
    return k;
  }

  function tokenIconUrl(id, symbol) {
    var k = key(id, symbol);
    return Object.prototype.hasOwnProperty.call(ICONS, k) ? ICONS[k] : "";
  }

  function tokenIconEl(id, symbol, extra) {
    var el = document.createElement("span");
    el.className = "dot ico";
    var idClass = id != null ? String(id).replace(/[^A-Za-z0-9_-]/g, "") : "";
    if (idClass) el.classList.add(idClass);
    if (extra) String(extra).split(/\s+/).forEach(function (c) { if (c) el.classList.add(c); });
    var url = tokenIconUrl(id, symbol);
    if (url) {
      var img = document.createElement("img");
      img.src = url;
      img.alt = "";
      img.draggable = false;
      el.appendChild(img);
    } else {
      var s = symbol != null ? String(symbol) : "";
      if (s.charAt(0) === "$") s = s.slice(1);
      el.textContent = s ? Array.from(s).slice(0, 2).join("") : "?";
    }
    return el;
  }

  window.tokenIconUrl = tokenIconUrl;
  window.tokenIconEl = tokenIconEl;
})();
