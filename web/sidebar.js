// The rail (sidebar view)'s script (sidebar.html). The item of the page the page view shows is lit
// (the shell says which address that is through __setPage); clicking the lit item stays on its
// page, except for the items that toggle their pane.
(function () {
  "use strict";
  var items = document.querySelectorAll("nav button.item[data-id]");
  // The item of the page shown ("" when no item has it or the shell has not said yet). A click
  // takes it at once, so a second click before the page has loaded stays too.
  var shown = "";

  function mark(id) {
    shown = id;
    for (var i = 0; i < items.length; i++) {
      items[i].classList.toggle("active", items[i].getAttribute("data-id") === id);
    }
  }

  function shownPane() {
    try { return { ok: true, pane: localStorage.getItem("ombrix.pane") }; } catch (e) { return { ok: false }; }
  }

  // The item whose page is at `address`: a built-in page by its file name (data-page), the partner
  // site by its host; "" for any other address.
  function itemAt(address) {
    var u;
    try { u = new URL(String(address)); } catch (e) { return ""; }
    if (u.host === location.host && u.protocol === location.protocol) {
      var file = u.pathname.replace(/^\/+/, "") || "home.html";
      for (var i = 0; i < items.length; i++) {
        var pages = (items[i].getAttribute("data-page") || "").split(" ");
        if (pages.indexOf(file) !== -1) return items[i].getAttribute("data-id");
      }
      return "";
    }
    var partner = ombrix.sites.partnerHost;
    return partner && u.hostname.toLowerCase() === partner.toLowerCase() ? "dwex" : "";
  }

  window.__setPage = function (address) { mark(itemAt(address)); };

  document.getElementById("logo").addEventListener("click", function () { ombrix.send({ cmd: "home" }); });

  Array.prototype.forEach.call(items, function (btn) {
    var id = btn.getAttribute("data-id");
    btn.addEventListener("click", function () {
      var toggles = btn.hasAttribute("data-toggle");
      if (id === shown && !toggles) return;  // its page is shown already
      if (id === "home") {
        mark("home");
        ombrix.send({ cmd: "home" });
      } else if (id === "dwex") {
        mark("dwex");
        ombrix.go(ombrix.sites.partner);
      } else if (toggles) {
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
