// The bookmarks page's script (bookmarks.html).
(function () {
  "use strict";
  var D = window.OmbrixDesk;
  var list = document.getElementById("list");

  function render(items) {
    list.textContent = "";
    if (!items.length) {
      list.appendChild(D.el("div", "empty", "No stars yet. Open a page and hit the star, or Ctrl+D."));
      return;
    }
    var now = Date.now();
    items.forEach(function (b) {
      var row = D.el("div", "row");
      row.appendChild(D.el("div", "mark", D.mark(b.host, b.title || b.url, true)));
      var text = D.el("div", "text");
      text.appendChild(D.el("div", "title", b.title || b.url || ""));
      text.appendChild(D.el("div", "display", b.display || b.url || ""));
      row.appendChild(text);
      row.appendChild(D.el("div", "age", D.ageText(b.ts, now, false)));
      var star = D.el("button", "star on", "\u2605");
      star.type = "button";
      star.title = "Remove bookmark";
      star.addEventListener("click", function (e) {
        e.stopPropagation();
        D.send({ cmd: "star", url: b.url || "", title: b.title || "" });
      });
      row.appendChild(star);
      row.addEventListener("click", function () { D.open(b.url); });
      list.appendChild(row);
    });
  }

  window.__setDesk = function (desk) {
    render(desk && Array.isArray(desk.bookmarks) ? desk.bookmarks : []);
  };
  render([]);
  D.send({ cmd: "desk" });
})();
