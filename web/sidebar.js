// The rail (sidebar view)'s script (sidebar.html).
(function () {
  "use strict";
  var items = document.querySelectorAll("nav button.item[data-id]");

  function mark(id) {
    for (var i = 0; i < items.length; i++) {
      items[i].classList.toggle("active", items[i].getAttribute("data-id") === id);
    }
  }

  function shownPane() {
    try { return { ok: true, pane: localStorage.getItem("ombrix.pane") }; } catch (e) { return { ok: false }; }
  }

  document.getElementById("logo").addEventListener("click", function () { ombrix.send({ cmd: "home" }); });

  Array.prototype.forEach.call(items, function (btn) {
    var id = btn.getAttribute("data-id");
    btn.addEventListener("click", function () {
      if (id === "home") {
        mark("home");
        ombrix.send({ cmd: "home" });
      } else if (id === "dwex") {
        mark("dwex");
        ombrix.go(ombrix.sites.partner);
      } else if (btn.hasAttribute("data-toggle")) {
        ombrix.togglePane(id);
        var s = shownPane();
        mark(s.ok && s.pane === id ? "home" : id);
      } else {
        mark(id);
        ombrix.send({ cmd: "pane", id: btn.getAttribute("data-pane") });
      }
    });
  });

  var themeBtn = document.getElementById("theme");
  function label(t) {
    var text = t === "light" ? "Dark mode" : "Light mode";
    themeBtn.title = text;
    themeBtn.setAttribute("aria-label", text);
  }
  themeBtn.addEventListener("click", function () { ombrix.toggleTheme(); });

  window.__onTheme = function (t) { label(t === "light" ? "light" : "dark"); };
  label(ombrix.theme());
})();
