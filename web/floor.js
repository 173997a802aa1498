// The floor: six plates (the catalogue card, the four house cards, and the board's #1 listing or
// the open card) painted on the home page, the floor page and the board page. Every text that comes
// from the board is put in as text; a listing opens only an http(s) address.
(function () {
  "use strict";

  var O = window.ombrix || (window.ombrix = {});

  var FLOOR = [
    { id: "s1", live: false }, { id: "s2", live: false }, { id: "s3", live: false },
    { id: "s4", live: false }, { id: "s5", live: false }, { id: "s6", live: false }
  ];

  var HOUSE = [
    { id: "dwex", href: "ombrix://dwex", cls: "floor-card house", wall: "/mascot.png", mark: "/logo.png",
      word: "Devi Durazide", sub: "swap on Robinhood Chain" },
    { id: "trenches", href: "ombrix://trenches", cls: "floor-card house", wall: "/setup-mascot.png", mark: "/logo.png",
      word: "Trenches", sub: "the chain's live tape" },
    { id: "qns", href: "ombrix://qns", cls: "floor-card house", wall: "/mascot.png", mark: "/logo.png",
      word: "QNS", sub: "names ending in .hood" },
    { id: "scan", href: "ombrix://scan", cls: "floor-card house", wall: "/setup-mascot.png", mark: "/logo.png",
      word: "Scan", sub: "blocks, gas and liquidity" }
  ];

  function str(v) { return v == null ? "" : String(v); }

  function open(address) {
    address = str(address);
    if (address && typeof O.go === "function") O.go(address);
  }

  function openFloorSell() {
    if (typeof O.go === "function") O.go("ombrix://dedevorar");
    else if (typeof O.send === "function") O.send({ cmd: "pane", id: "dedevorar" });
  }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text != null) e.textContent = text;
    return e;
  }

  function card(cls, onClick) {
    var b = el("button", cls);
    b.type = "button";
    b.addEventListener("click", onClick);
    return b;
  }

  function image(cls, src) {
    var img = el("img", cls);
    img.alt = "";
    img.decoding = "async";
    img.addEventListener("error", function () { img.hidden = true; });
    img.src = src;
    return img;
  }

  function wholePaid(paid) {
    var n = parseFloat(str(paid));
    return isFinite(n) && n > 0 ? String(Math.floor(n)) : "0";
  }

  function listingCard(row) {
    // Only a web address leaves the floor for a listing: never ombrix:, javascript: or data:.
    var c = card("floor-card listing", function () { open(O.webAddress(row.href) || O.webAddress(row.url)); });
    c.appendChild(el("span", "label", row.rank != null && row.rank !== "" ? "#" + row.rank : "LIVE"));
    c.appendChild(el("b", "title", str(row.title) || str(row.url) || "Listing"));
    c.appendChild(el("span", "sub", wholePaid(row.paid) + " $QUSD"));
    return c;
  }

  function openCard() {
    var c = card("floor-card open", openFloorSell);
    c.appendChild(el("span", "label", "OPEN"));
    c.appendChild(el("b", "title", "Your project"));
    c.appendChild(el("span", "sub", "dedevorar · $QUSD"));
    return c;
  }

  function catalogueCard() {
    var c = card("floor-card quzflix", function () { open("ombrix://quzflix"); });
    c.appendChild(image("wall", "/quzflix.png"));
    c.appendChild(image("mark", "/quzflix-logo.svg"));
    c.appendChild(el("span", "sub", "films and series"));
    var line = el("span", "sub", "powered by ");
    line.appendChild(el("em", null, "$OMBRIX"));
    c.appendChild(line);
    return c;
  }

  function houseCard(h) {
    var c = card(h.cls, function () { open(h.href); });
    c.appendChild(image("wall", h.wall));
    c.appendChild(image("mark", h.mark));
    c.appendChild(el("b", "title", h.word));
    c.appendChild(el("span", "sub", h.sub));
    return c;
  }

  function clear(grid) { while (grid.firstChild) grid.removeChild(grid.firstChild); }

  function paintHouse(grid) {
    if (!grid) return;
    clear(grid);
    HOUSE.forEach(function (h) { grid.appendChild(houseCard(h)); });
  }

  function paintFloor(grid, listings) {
    if (!grid) return;
    clear(grid);
    var first = Array.isArray(listings) && listings.length && listings[0] && typeof listings[0] === "object" ? listings[0] : null;
    FLOOR.forEach(function (slot, i) {
      if (i === 0) grid.appendChild(catalogueCard());
      else if (i <= 4) grid.appendChild(houseCard(HOUSE[i - 1]));
      else grid.appendChild(first ? listingCard(first) : openCard());
    });
  }

  window.OMBRIX_FLOOR = FLOOR;
  window.OMBRIX_HOUSE = HOUSE;
  window.paintFloor = paintFloor;
  window.paintHouse = paintHouse;
  window.openFloorSell = openFloorSell;

  // The floor page (floor.html): the plates, and the button to the board page.
  var page = document.getElementById("floorPage");
  if (page) {
    var grid = document.getElementById("floor");
    paintFloor(grid, []);
    document.getElementById("bid").addEventListener("click", function () { open("ombrix://dedevorar"); });
    window.__setOutbid = function (s) {
      if (!s || typeof s !== "object") return;
      paintFloor(grid, s.listings);
    };
    if (typeof O.send === "function") O.send({ cmd: "dedevorar" });
  }
})();
