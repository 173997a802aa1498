// The token script, run at document start in every document of every view. Built-in documents
// get a document id and a fetch that carries the API token to "/api" paths of their own origin
// (never through a redirect); outside documents get nothing.
//
// The file is one function expression and does nothing on its own: the shell calls it with
// {"sites": the pages' outside addresses, "token": the API token} (src/shell/inject.cpp), so the
// token is never part of this text.
(function (config) {
  if (location.origin !== "ombrix://ombrix.localhost") return;
  var doc = crypto.randomUUID();
  Object.defineProperty(window, "__ombrixDocument", { value: doc });
  // The outside addresses the pages offer (search, partner site, ...), from the shell's endpoints
  // table; the page library reads them as ombrix.sites.
  Object.defineProperty(window, "__ombrixSites", { value: Object.freeze(Object.assign({}, config.sites || {})) });
  var token = config.token;
  var own = window.fetch.bind(window);
  window.fetch = function (input, init) {
    var req = new Request(input, init);
    var u = null;
    try { u = new URL(req.url); } catch (e) { u = null; }
    if (u && u.protocol + "//" + u.host === location.origin && u.pathname.indexOf("/api") !== -1) {
      var h = new Headers(req.headers);
      h.set("X-Ombrix-Client", token);
      h.set("X-Ombrix-Document", doc);
      req = new Request(req, { headers: h, redirect: "error" });
    }
    return own(req);
  };
})
