// The dApps page's script (dapps.html).
(function () {
  "use strict";
  var s = ombrix.sites;
  var APPS = [
    [s.searchLabel, s.searchHome, "search", "Search the web"],
    ["DeFi", "ombrix://defi", "defi", "Markets and pools"],
    ["Swap", "ombrix://swap", "swap", "Trade tokens"],
    ["Bridge", "ombrix://bridge", "bridge", "Move between chains"],
    ["Scan", "ombrix://scan", "scan", "Blocks and transactions"],
    ["QUSD", "ombrix://qusd", "qusd", "Mint and save"],
    ["ombrixbid", "ombrix://dedevorar", "gavel", "Floor board"],
    ["QNS", "ombrix://qns", "at", ".hood names"],
    ["Devi Durazide", s.partner, "flame", "Trenches"],
    ["Quzflix", "ombrix://quzflix", "film", "Watch"],
    ["Charts", "ombrix://zezivudiz", "chart", "Token charts"],
    ["Didavod", "ombrix://didavod", "book", "The book"],
    ["Hood", s.chainDev, "hood", "Build on the chain"],
    ["Floor", "ombrix://floor", "floor", "Your project on every home"]
  ];
  var grid = document.getElementById("apps");
  APPS.forEach(function (a) {
    var b = document.createElement("button");
    b.className = "app";
    b.appendChild(ombrixIcon(a[2]));
    var text = document.createElement("span");
    text.textContent = a[0];
    var where = document.createElement("span");
    where.className = "where";
    where.textContent = a[3];
    text.appendChild(where);
    b.appendChild(text);
    b.addEventListener("click", function () { ombrix.go(a[1]); });
    grid.appendChild(b);
  });
})();
