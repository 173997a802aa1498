// The cookie page's script (cookies.html): the shell pushes the page view's cookies through
// window.__setCookies ({ok, count, page, cookies, profile}); the page groups them by site and sends
// "cookie-del" for one cookie or a site, and "clear" for all. Names, values and domains are what web
// sites wrote: they go in as text.
(function () {
  "use strict";
  var D = window.OmbrixDesk;
  var MAX_ROWS = 1000; // rows drawn at most; a search narrows the rest down
  var jar = null;      // the last list the shell sent; null until the first arrives
  var list = document.getElementById("list");
  var q = document.getElementById("q");
  var summary = document.getElementById("summary");

  function text(v) { return typeof v === "string" ? v : ""; }

  // The site a cookie belongs to, as the shell's site deletion compares it.
  function siteOf(c) { return text(c.domain).replace(/^\.+/, "").toLowerCase(); }

  function plural(n, one, many) { return n + " " + (n === 1 ? one : many); }

  function expiry(c) {
    if (c.session || c.expires === null || c.expires === undefined) return "Session";
    var secs = Number(c.expires);
    if (!isFinite(secs) || secs <= 0) return "Expired";
    return "Expires " + new Date(secs * 1000).toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });
  }

  function matches(c, needle) {
    if (!needle) return true;
    return [text(c.name), text(c.domain), text(c.path), text(c.value)].join("\n").toLowerCase().indexOf(needle) !== -1;
  }

  function cookieRow(c) {
    var row = D.el("div", "row cookie");
    var body = D.el("div", "text");
    body.appendChild(D.el("div", "title", text(c.name) || "(no name)"));
    body.appendChild(D.el("div", "value", text(c.value)));
    var flags = D.el("div", "flags");
    flags.appendChild(D.el("span", "flag", expiry(c)));
    flags.appendChild(D.el("span", "flag", "Path " + (text(c.path) || "/")));
    if (c.http_only) flags.appendChild(D.el("span", "flag", "HttpOnly"));
    if (c.secure) flags.appendChild(D.el("span", "flag", "Secure"));
    if (text(c.same_site)) flags.appendChild(D.el("span", "flag", "SameSite " + c.same_site));
    body.appendChild(flags);
    row.appendChild(body);
    var del = D.el("button", "del", "Delete");
    del.type = "button";
    del.title = "Delete this cookie";
    del.addEventListener("click", function () {
      D.send({ cmd: "cookie-del", name: text(c.name), domain: text(c.domain), path: text(c.path) || "/" });
    });
    row.appendChild(del);
    return row;
  }

  function siteHead(site, n) {
    var head = D.el("div", "site");
    head.appendChild(D.el("div", "mark", D.mark(site, "", false)));
    head.appendChild(D.el("div", "host", site || "(no domain)"));
    head.appendChild(D.el("div", "count", plural(n, "cookie", "cookies")));
    // A site's deletion goes by its host; a cookie without a domain has none (an empty host
    // would clear the whole jar), so it is deleted one by one.
    if (site) {
      var del = D.el("button", "del", "Delete site");
      del.type = "button";
      del.title = "Delete every cookie of " + site;
      del.addEventListener("click", function () { D.send({ cmd: "cookie-del", host: site }); });
      head.appendChild(del);
    }
    return head;
  }

  function render() {
    list.textContent = "";
    if (jar === null) { summary.textContent = ""; list.appendChild(D.el("div", "empty", "Reading the jar\u2026")); return; }
    var cookies = jar.cookies;
    var sites = {};
    var order = [];
    cookies.forEach(function (c) {
      var s = siteOf(c);
      if (!Object.prototype.hasOwnProperty.call(sites, s)) { sites[s] = []; order.push(s); }
      sites[s].push(c);
    });
    order.sort();
    summary.textContent = plural(cookies.length, "cookie", "cookies") + " from " + plural(order.length, "site", "sites");
    if (!cookies.length) { list.appendChild(D.el("div", "empty", "No cookies stored.")); return; }
    var needle = q.value.trim().toLowerCase();
    var shown = 0, hidden = 0;
    order.forEach(function (s) {
      var hits = sites[s].filter(function (c) { return matches(c, needle); });
      if (!hits.length) return;
      if (shown >= MAX_ROWS) { hidden += hits.length; return; }
      list.appendChild(siteHead(s, sites[s].length));
      hits.forEach(function (c) {
        if (shown >= MAX_ROWS) { hidden++; return; }
        list.appendChild(cookieRow(c));
        shown++;
      });
    });
    if (!shown) list.appendChild(D.el("div", "empty", "Nothing matches."));
    if (hidden) list.appendChild(D.el("div", "empty", "And " + plural(hidden, "more cookie", "more cookies") + ". Search to narrow the list."));
  }

  window.__setCookies = function (o) {
    var cookies = o && Array.isArray(o.cookies) ? o.cookies : [];
    jar = { cookies: cookies.filter(function (c) { return c && typeof c === "object"; }) };
    document.getElementById("profile").textContent = o && text(o.profile) ? "Profile folder: " + o.profile : "";
    render();
  };

  q.addEventListener("input", render);
  document.getElementById("clear").addEventListener("click", function () {
    if (!window.confirm("Delete every cookie of every site? Sites will forget your sign-ins.")) return;
    D.send({ cmd: "clear", what: "cookies" });
  });
  render();
  D.send({ cmd: "cookies" });
})();
