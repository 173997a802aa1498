// Line icons of the built-in pages, drawn on a 24-unit grid. An element <i data-ico="name"></i> is
// replaced by its drawing when the page loads (class "ico" plus the element's own classes);
// `ombrixIcon(name)` gives a fresh drawing for elements built later.
(function () {
  "use strict";

  var D = {
    home: "M3.5 11 12 4l8.5 7M6 9.5V20h4.5v-5.5h3V20H18V9.5",
    wallet: "M4 7.5A2.5 2.5 0 0 1 6.5 5H18v3M4 7.5V17a2 2 0 0 0 2 2h14V8H6.5A2.5 2.5 0 0 1 4 7.5ZM16 13.5h.01",
    defi: "M4 19V11M9.3 19V6M14.6 19v-5M20 19V8M3 19h18",
    flame: "M12 21c-3.6 0-6-2.4-6-5.6 0-3.6 3-5.4 3.6-9.4 2.4 1.4 3.4 3.6 3.2 5.6 1-.6 1.8-1.8 2-3 1.8 1.8 3.2 4 3.2 6.6C18 18.6 15.6 21 12 21Z",
    scan: "M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14ZM20 20l-4-4M8 11h6M11 8v6",
    history: "M4 12a8 8 0 1 0 2.4-5.7M4 4v4h4M12 8v4.5l3 2",
    bookmarks: "M7 4h10v16l-5-3.6L7 20Z",
    earn: "M12 3v18M16.5 6.5c-.8-1.1-2.5-1.8-4.5-1.8-2.5 0-4.2 1.2-4.2 3s1.6 2.6 4.2 3.2c2.7.6 4.5 1.5 4.5 3.5s-1.9 3.2-4.5 3.2c-2.2 0-4-.8-4.9-2.1",
    mail: "M3.5 6.5h17v11h-17ZM4 7l8 6 8-6",
    settings: "M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6ZM12 2.8l1.6 2.4 2.8-.6.6 2.8 2.4 1.6-1.4 2.5 1.4 2.5-2.4 1.6-.6 2.8-2.8-.6L12 21.2l-1.6-2.4-2.8.6-.6-2.8L4.6 15l1.4-2.5L4.6 10 7 8.4l.6-2.8 2.8.6Z",
    sun: "M12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8ZM12 2.5v2M12 19.5v2M2.5 12h2M19.5 12h2M5.3 5.3l1.4 1.4M17.3 17.3l1.4 1.4M5.3 18.7l1.4-1.4M17.3 6.7l1.4-1.4",
    moon: "M19.5 14.6A8 8 0 0 1 9.4 4.5 8 8 0 1 0 19.5 14.6Z",
    shield: "M12 3 5 6v5.5c0 4.4 3 8 7 9.5 4-1.5 7-5.1 7-9.5V6ZM9 12l2.2 2.2L15.5 10",
    swap: "M7 4 3.5 7.5 7 11M3.5 7.5H17M17 13l3.5 3.5L17 20M20.5 16.5H7",
    stake: "M12 3 3 7.5l9 4.5 9-4.5ZM3 12l9 4.5 9-4.5M3 16.5 12 21l9-4.5",
    bridge: "M3 17h18M5 17v-5M19 17v-5M3 10c3 0 6-3 9-3s6 3 9 3M9 17v-6.5M15 17v-6.5",
    qusd: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18ZM14.8 8.8c-.6-.8-1.6-1.2-2.8-1.2-1.6 0-2.7.8-2.7 2s1 1.7 2.7 2.1c1.8.4 2.9 1 2.9 2.3s-1.2 2.2-2.9 2.2c-1.4 0-2.5-.5-3.1-1.4M12 6v1.6M12 16.4V18",
    gavel: "M13.5 4.5l6 6M11 7l6 6M12.2 5.8 8.5 9.5l6 6 3.7-3.7M11.5 12.5 4 20M4 21h9",
    at: "M12 8.5a3.5 3.5 0 1 0 0 7 3.5 3.5 0 0 0 0-7ZM15.5 12v1.5a2.5 2.5 0 0 0 5 0V12a8.5 8.5 0 1 0-3.4 6.8",
    book: "M4 5.5A2.5 2.5 0 0 1 6.5 3H20v15H6.5A2.5 2.5 0 0 0 4 20.5ZM4 20.5A2.5 2.5 0 0 0 6.5 21H20M8 7.5h8",
    grid: "M4 4h6.5v6.5H4ZM13.5 4H20v6.5h-6.5ZM4 13.5h6.5V20H4ZM13.5 13.5H20V20h-6.5Z",
    back: "M15 5l-7 7 7 7",
    forward: "M9 5l7 7-7 7",
    reload: "M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4.5v4h-4",
    star: "M12 3.5l2.6 5.4 5.9.8-4.3 4.1 1 5.8L12 16.8l-5.2 2.8 1-5.8-4.3-4.1 5.9-.8Z",
    plus: "M12 5v14M5 12h14",
    close: "M6 6l12 12M18 6 6 18",
    bolt: "M13 2.5 5 13.5h6l-1 8 8-11h-6Z",
    gas: "M5 20V5.5A1.5 1.5 0 0 1 6.5 4h6A1.5 1.5 0 0 1 14 5.5V20M3.5 20h12M7.5 8h4M14 10h2.5a1.5 1.5 0 0 1 1.5 1.5v4a1.5 1.5 0 0 0 3 0V8l-3-3",
    play: "M8 5.5v13l10.5-6.5Z",
    pause: "M8 5h2.8v14H8ZM13.2 5H16v14h-2.8Z",
    prev: "M18 6v12l-8.5-6ZM6 6v12",
    next: "M6 6v12l8.5-6ZM18 6v12",
    chevronDown: "M6 9l6 6 6-6",
    chevronUp: "M6 15l6-6 6 6",
    undock: "M14 4h6v6M20 4l-8 8M10 5H5v14h14v-5",
    dock: "M4 15h16v5H4ZM12 4v8M8.5 8.5 12 12l3.5-3.5",
    move: "M12 3v18M3 12h18M12 3 9.5 5.5M12 3l2.5 2.5M12 21l-2.5-2.5M12 21l2.5-2.5M3 12l2.5-2.5M3 12l2.5 2.5M21 12l-2.5-2.5M21 12l-2.5 2.5",
    globe: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18ZM3 12h18M12 3c2.5 2.4 3.8 5.4 3.8 9s-1.3 6.6-3.8 9c-2.5-2.4-3.8-5.4-3.8-9S9.5 5.4 12 3Z",
    chart: "M4 4v16h16M7.5 15l3.5-4 3 2.5 5-6.5",
    film: "M4 5h16v14H4ZM8 5v14M16 5v14M4 9.5h4M4 14.5h4M16 9.5h4M16 14.5h4",
    floor: "M3 20h18M5 20V10l7-5 7 5v10M9.5 20v-5h5v5",
    hood: "M5 20c0-6 3-12 7-16 4 4 7 10 7 16M9 20c0-3 1.3-5.7 3-7.5 1.7 1.8 3 4.5 3 7.5",
    lock: "M6.5 10.5h11V20h-11ZM8.5 10.5V8a3.5 3.5 0 0 1 7 0v2.5",
    key: "M8 12.5a3.5 3.5 0 1 0 0 .01M11.5 12.5H20M17 12.5v3M20 12.5v2.5",
    cookie: "M12 3a9 9 0 1 0 9 9 3 3 0 0 1-3-3 3 3 0 0 1-3-3 3 3 0 0 1-3-3ZM9 10h.01M14 15h.01M9.5 15.5h.01",
    download: "M12 4v11M7.5 11 12 15.5 16.5 11M5 19.5h14",
    keyboard: "M3.5 6.5h17v11h-17ZM7 10h.01M10 10h.01M13 10h.01M16 10h.01M7.5 14h9",
    info: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18ZM12 11v5M12 8h.01",
    eye: "M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12ZM12 9.5a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5Z",
    chain: "M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1",
    search: "M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14ZM20 20l-4-4",
    trash: "M4.5 6.5h15M9.5 6.5V4h5v2.5M6.5 6.5l1 13.5h9l1-13.5"
  };

  var NS = "http://www.w3.org/2000/svg";

  function ombrixIcon(name, extraClass) {
    var svg = document.createElementNS(NS, "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("aria-hidden", "true");
    svg.setAttribute("focusable", "false");
    svg.setAttribute("class", "ico" + (extraClass ? " " + extraClass : ""));
    var path = document.createElementNS(NS, "path");
    path.setAttribute("d", D[name] || D.grid);
    svg.appendChild(path);
    return svg;
  }

  function fill(root) {
    var list = (root || document).querySelectorAll("i[data-ico]");
    for (var i = 0; i < list.length; i++) {
      var el = list[i];
      var svg = ombrixIcon(el.getAttribute("data-ico"), el.className);
      if (el.id) svg.id = el.id;
      el.replaceWith(svg);
    }
  }

  window.ombrixIcon = ombrixIcon;
  window.ombrixIcons = fill;
  fill(document);
})();
