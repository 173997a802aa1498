// The home page's script (home.html).
(function () {
  "use strict";
  var grid = document.getElementById("floor");
  var q = document.getElementById("q");

  if (typeof window.startShader === "function") window.startShader(document.getElementById("bg"));

  function paint(listings) {
    if (typeof window.paintFloor === "function") {
      try { window.paintFloor(grid, listings); } catch (e) { console.error("floor: " + e); }
    }
  }
  paint([]);

  document.getElementById("sell").addEventListener("click", function () {
    if (typeof window.openFloorSell === "function") window.openFloorSell();
    else ombrix.go("ombrix://dedevorar");
  });

  document.getElementById("search").addEventListener("submit", function (e) {
    e.preventDefault();
    ombrix.go(q.value);
  });

  Array.prototype.forEach.call(document.querySelectorAll(".tile"), function (tile) {
    tile.addEventListener("click", function () {
      if (tile.hasAttribute("data-partner")) ombrix.go(ombrix.sites.partner);
      else ombrix.send({ cmd: "pane", id: tile.getAttribute("data-pane") });
    });
  });

  window.__setOutbid = function (s) {
    if (!s || typeof s !== "object") return;
    paint(s.listings);
  };

  var chain = document.getElementById("chain");
  window.__setChain = function (snap) {
    if (!snap || typeof snap !== "object") return;
    var live = snap.ok === true && Number(snap.block) > 0;
    chain.classList.toggle("live", live);
    chain.classList.toggle("dim", !live);
    chain.querySelector(".label").textContent = live ? "Live" : "Waiting";
  };

  q.focus();
  ombrix.send({ cmd: "desk" });
  ombrix.send({ cmd: "outbid" });
})();
