// The history page's script (history.html).
(function () {
  "use strict";
  var D = window.OmbrixDesk;
  var rows = [];
  var list = document.getElementById("list");
  var q = document.getElementById("q");

  function matches(r, needle) {
    if (!needle) return true;
    var hay = [r.title || "", r.host || "", r.display || r.url || ""].join("\n").toLowerCase();
    return hay.indexOf(needle) !== -1;
  }

  function starButton(r) {
    var b = D.el("button", "star" + (r.starred ? " on" : ""), r.starred ? "\u2605" : "\u2606");
    b.type = "button";
    b.title = r.starred ? "Remove bookmark" : "Bookmark";
    b.addEventListener("click", function (e) {
      e.stopPropagation();
      D.send({ cmd: "star", url: r.url || "", title: r.title || "" });
      r.starred = !r.starred;
      b.className = "star" + (r.starred ? " on" : "");
      b.textContent = r.starred ? "\u2605" : "\u2606";
      b.title = r.starred ? "Remove bookmark" : "Bookmark";
    });
    return b;
  }

  function render() {
    list.textContent = "";
    if (!rows.length) { list.appendChild(D.el("div", "empty", "Nothing yet.")); return; }
    var needle = q.value.trim().toLowerCase();
    var now = Date.now();
    var shown = 0, lastDay = null;
    rows.forEach(function (r) {
      if (!matches(r, needle)) return;
      var day = D.dayLabel(r.ts, now);
      if (day !== lastDay) { list.appendChild(D.el("div", "day", day)); lastDay = day; }
      var row = D.el("div", "row");
      row.appendChild(D.el("div", "mark", D.mark(r.host, r.title, false)));
      var text = D.el("div", "text");
      text.appendChild(D.el("div", "title", r.title || r.host || r.url || ""));
      text.appendChild(D.el("div", "display", r.display || r.host || ""));
      row.appendChild(text);
      row.appendChild(D.el("div", "age", D.ageText(r.ts, now, true)));
      row.appendChild(starButton(r));
      row.addEventListener("click", function () { D.open(r.url); });
      list.appendChild(row);
      shown++;
    });
    if (!shown) list.appendChild(D.el("div", "empty", "Nothing matches."));
  }

  // One row per page: the list comes newest first, and a page visited again shows once, at its
  // newest visit.
  function onePerPage(list) {
    var seen = Object.create(null), out = [];
    list.forEach(function (r) {
      if (!r || typeof r !== "object") return;
      var key = String(r.url || "");
      if (key && seen[key]) return;
      seen[key] = true;
      out.push(r);
    });
    return out;
  }

  window.__setDesk = function (desk) {
    rows = onePerPage(desk && Array.isArray(desk.history) ? desk.history : []);
    render();
  };
  q.addEventListener("input", render);
  document.getElementById("cookies").addEventListener("click", function () { D.send({ cmd: "pane", id: "cookies" }); });
  render();
  D.send({ cmd: "desk" });
})();
