// The documentation site's script, shared by every page under /didavod/: it adds the topic rail
// (the book's contents, the search and the theme switch) beside the page's article, gives the
// article's headings their anchors, and answers searches over every topic's sections. Pages are
// read from the local origin; results are built as text, never as HTML.
(function () {
  "use strict";
  var TOPICS = [
    { file: "index.html", title: "Welcome" },
    { file: "browser.html", title: "The browser" },
    { file: "wallet.html", title: "Wallet" },
    { file: "scan.html", title: "Scan" },
    { file: "swap.html", title: "Swap and bridge" },
    { file: "economy.html", title: "QUSD and the economy" },
    { file: "boards.html", title: "Boards and charts" },
    { file: "mail.html", title: "Mail and names" },
    { file: "privacy.html", title: "Privacy and your data" },
    { file: "shortcuts.html", title: "Keys and addresses" },
    { file: "changes.html", title: "What's new" }
  ];
  var BASE = "/didavod/";
  var MAX_RESULTS = 12;
  var MAX_PAGE = 512 * 1024; // a topic page longer than this is not indexed

  // The browser's page library: the pane's when this page shows in its frame (the same origin),
  // else this document's own.
  function host() {
    try { if (window.parent !== window && window.parent.ombrix) return window.parent.ombrix; } catch (e) {}
    return window.ombrix || null;
  }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // An icon of the site's icon font (didavod.css), hidden from screen readers.
  function icon(name) {
    var i = el("i", "dv-i dv-i-" + name);
    i.setAttribute("aria-hidden", "true");
    return i;
  }

  // "Sending a letter" -> "sending-a-letter": the anchor of a heading.
  function slug(text) {
    return String(text).toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "") || "section";
  }

  function squash(text) { return String(text || "").replace(/\s+/g, " ").trim(); }

  // The sections of an article: the text before the first h2 belongs to the page's h1.
  function sections(article, file) {
    var h1 = article.querySelector("h1");
    var page = squash(h1 ? h1.textContent : file);
    var out = [{ file: file, page: page, heading: page, anchor: "", text: "" }];
    Array.prototype.forEach.call(article.children, function (node) {
      if (node.tagName === "H1" || node.classList.contains("dv-pager")) return;
      if (node.tagName === "H2") {
        var heading = squash(node.textContent);
        out.push({ file: file, page: page, heading: heading, anchor: node.id || slug(heading), text: "" });
        return;
      }
      var s = out[out.length - 1];
      s.text = squash(s.text + " " + node.textContent);
    });
    return out;
  }

  // ---- Markdown pages: a topic whose article holds an element with data-md shows that Markdown
  // file in its place. Only a small part of Markdown is read: "# " and "## " headings, "- "
  // list items, paragraphs split by blank lines, and in their text `code`, **strong** and links
  // [text](target) whose target is a page of the book or an "ombrix://" address (any other target
  // stays text). Everything is built as elements and text, never as HTML.

  function inline(parent, text) {
    var re = /`([^`]+)`|\*\*([^*]+)\*\*|\[([^\]]+)\]\(([^)\s]+)\)/g, last = 0, m;
    while ((m = re.exec(text)) !== null) {
      parent.appendChild(document.createTextNode(text.slice(last, m.index)));
      if (m[1] !== undefined) parent.appendChild(el("code", null, m[1]));
      else if (m[2] !== undefined) parent.appendChild(el("strong", null, m[2]));
      else if (/^\/didavod\/[a-z0-9-]+\.html(#[a-z0-9-]*)?$/.test(m[4])) {
        var a = el("a", null, m[3]);
        a.href = m[4];
        parent.appendChild(a);
      } else if (/^ombrix:\/\/[a-z0-9-]+$/.test(m[4])) {
        var go = el("a", null, m[3]);
        go.href = m[4];
        go.setAttribute("data-go", m[4]);
        parent.appendChild(go);
      } else parent.appendChild(document.createTextNode(m[0]));
      last = re.lastIndex;
    }
    parent.appendChild(document.createTextNode(text.slice(last)));
  }

  function markdown(text) {
    var out = document.createDocumentFragment(), para = [], list = null;
    function endPara() {
      if (para.length) { var p = el("p"); inline(p, para.join(" ")); out.appendChild(p); }
      para = [];
    }
    String(text).replace(/\r\n?/g, "\n").split("\n").forEach(function (line) {
      var m = /^(#{1,2}) +(.*)$/.exec(line), item = /^- +(.*)$/.exec(line);
      if (m || item || !line.trim()) endPara();
      if (!item && list) list = null;
      if (m) {
        var h = el(m[1].length === 1 ? "h1" : "h2");
        inline(h, m[2].trim());
        if (h.tagName === "H2") h.id = slug(h.textContent);
        out.appendChild(h);
      } else if (item) {
        if (!list) { list = el("ul"); out.appendChild(list); }
        var li = el("li");
        inline(li, item[1].trim());
        list.appendChild(li);
      } else if (line.trim()) para.push(line.trim());
    });
    endPara();
    return out;
  }

  function fetchText(url) {
    return fetch(url, { cache: "no-store" }).then(function (r) {
      if (!r.ok) throw new Error("status " + r.status);
      return r.text();
    }).then(function (t) { if (t.length > MAX_PAGE) throw new Error("too long"); return t; });
  }

  // Puts the Markdown file named by `holder`'s data-md in its place; a line saying so when it
  // cannot be read.
  function showMarkdown(holder) {
    var src = holder.getAttribute("data-md") || "";
    var done = /^\/didavod\/[a-z0-9-]+\.md$/.test(src) ? fetchText(src) : Promise.reject(new Error("not a page of the book"));
    return done.then(function (text) {
      holder.parentNode.replaceChild(markdown(text), holder);
    }, function () {
      holder.textContent = "";
      holder.appendChild(el("p", "dv-md-failed", "This page could not be loaded. Try again later."));
    });
  }

  var index = null; // a promise of every topic's sections
  function loadIndex() {
    if (index) return index;
    var parser = new DOMParser();
    index = Promise.all(TOPICS.map(function (t) {
      return fetchText(BASE + t.file)
        .then(function (html) {
          var doc = parser.parseFromString(html, "text/html");
          var article = doc.querySelector("article");
          var holder = article && article.querySelector("[data-md]");
          if (!holder) return article ? sections(article, t.file) : [];
          return fetchText(holder.getAttribute("data-md")).then(function (text) {
            holder.parentNode.replaceChild(markdown(text), holder);
            return sections(article, t.file);
          });
        })
        .catch(function () { return []; });
    })).then(function (lists) { return [].concat.apply([], lists); });
    return index;
  }

  function words(query) {
    return squash(query).toLowerCase().split(" ").filter(function (w) { return w.length > 0; }).slice(0, 8);
  }

  // Sections holding every word of the query, best first: a word in the heading counts more than
  // one in the text, and earlier topics win ties.
  function search(query) {
    var ws = words(query);
    if (!ws.length) return Promise.resolve([]);
    return loadIndex().then(function (all) {
      var hits = [];
      all.forEach(function (s, order) {
        var head = s.heading.toLowerCase(), body = s.text.toLowerCase(), score = 0;
        for (var i = 0; i < ws.length; i++) {
          var inHead = head.indexOf(ws[i]) !== -1, inBody = body.indexOf(ws[i]) !== -1;
          if (!inHead && !inBody) return;
          score += (inHead ? 3 : 0) + (inBody ? 1 : 0);
        }
        hits.push({ score: score, order: order, section: s });
      });
      hits.sort(function (a, b) { return b.score - a.score || a.order - b.order; });
      return hits.slice(0, MAX_RESULTS).map(function (h) {
        var s = h.section;
        return { file: s.file, page: s.page, heading: s.heading, href: BASE + s.file + (s.anchor ? "#" + s.anchor : ""),
                 snippet: snippet(s.text || s.heading, ws[0]) };
      });
    });
  }

  // About 110 characters of `text` around the first place of `word`.
  function snippet(text, word) {
    var at = text.toLowerCase().indexOf(word);
    if (at === -1) return { before: text.slice(0, 110), match: "", after: "" };
    var from = Math.max(0, at - 50);
    return { before: (from > 0 ? "\u2026" : "") + text.slice(from, at), match: text.slice(at, at + word.length),
             after: text.slice(at + word.length, at + word.length + 60) };
  }

  // ---- the rail ----
  var here = location.pathname.slice(location.pathname.lastIndexOf("/") + 1) || "index.html";
  var results, input, themeButton;

  function showResults(list, query) {
    results.textContent = "";
    if (!words(query).length) return;
    if (!list.length) { results.appendChild(el("div", "none", "Nothing in the book matches.")); return; }
    list.forEach(function (r) {
      var a = el("a");
      a.href = r.href;
      a.appendChild(el("span", "where", r.page === r.heading ? r.page : r.page + " \u203a " + r.heading));
      var snip = el("span", "snip");
      snip.appendChild(document.createTextNode(r.snippet.before));
      if (r.snippet.match) snip.appendChild(el("mark", null, r.snippet.match));
      snip.appendChild(document.createTextNode(r.snippet.after));
      a.appendChild(snip);
      results.appendChild(a);
    });
  }

  var pending = 0;
  function onQuery() {
    var q = input.value, ticket = ++pending;
    return search(q).then(function (list) { if (ticket === pending) showResults(list, q); });
  }

  function themeLabel(t) { return t === "light" ? "Dark theme" : "Light theme"; }
  function currentTheme() { return document.documentElement.getAttribute("data-theme") === "light" ? "light" : "dark"; }

  function toggleTheme() {
    var next = currentTheme() === "light" ? "dark" : "light";
    var h = host();
    if (h && typeof h.setTheme === "function") h.setTheme(next);
    if (typeof window.__applyTheme === "function") window.__applyTheme(next);
    else document.documentElement.setAttribute("data-theme", next);
    themeButton.textContent = themeLabel(next);
  }

  function buildRail() {
    var rail = el("nav", "dv-rail");
    rail.setAttribute("aria-label", "Didavod");
    var brand = el("a", "dv-brand");
    brand.href = BASE + "index.html";
    var img = el("img");
    img.src = "/mascot.png";
    img.alt = "";
    brand.appendChild(img);
    brand.appendChild(el("span", null, "Didavod"));
    rail.appendChild(brand);

    var box = el("div", "dv-search");
    input = el("input");
    input.type = "search";
    input.id = "dv-q";
    input.placeholder = "Search the book";
    input.autocomplete = "off";
    input.setAttribute("aria-label", "Search the book");
    results = el("div", "dv-results");
    results.id = "dv-results";
    box.appendChild(input);
    box.appendChild(results);
    rail.appendChild(box);
    input.addEventListener("input", onQuery);
    input.addEventListener("keydown", function (e) {
      if (e.key === "Escape") { input.value = ""; results.textContent = ""; }
      if (e.key === "Enter") {
        var first = results.querySelector("a");
        if (first) location.href = first.href;
      }
    });

    var nav = el("div", "dv-nav");
    TOPICS.forEach(function (t) {
      var a = el("a", t.file === here ? "on" : "", t.title);
      a.href = BASE + t.file;
      if (t.file === here) a.setAttribute("aria-current", "page");
      nav.appendChild(a);
    });
    rail.appendChild(nav);

    themeButton = el("button", "dv-theme", themeLabel(currentTheme()));
    themeButton.type = "button";
    themeButton.id = "dv-theme";
    themeButton.addEventListener("click", toggleTheme);
    rail.appendChild(themeButton);
    document.body.insertBefore(rail, document.body.firstChild);
  }

  function buildPager(article) {
    var at = -1;
    for (var i = 0; i < TOPICS.length; i++) if (TOPICS[i].file === here) at = i;
    if (at === -1) return;
    var pager = el("div", "dv-pager");
    var prev = TOPICS[at - 1], next = TOPICS[at + 1];
    var left = el("span"), right = el("span");
    if (prev) {
      var p = el("a");
      p.href = BASE + prev.file;
      p.appendChild(icon("arrow-left"));
      p.appendChild(document.createTextNode(prev.title));
      left.appendChild(p);
    }
    if (next) {
      var n = el("a", null, next.title);
      n.href = BASE + next.file;
      n.appendChild(icon("arrow-right"));
      right.appendChild(n);
    }
    pager.appendChild(left);
    pager.appendChild(right);
    article.appendChild(pager);
  }

  var article = document.querySelector("article");
  var mdHolder = article && article.querySelector("[data-md]");
  if (mdHolder) showMarkdown(mdHolder);
  if (article) {
    Array.prototype.forEach.call(article.querySelectorAll("h2"), function (h) { if (!h.id) h.id = slug(h.textContent); });
    buildPager(article);
  }
  buildRail();

  // Links into the browser ("ombrix://wallet") open in the page area, not in this frame.
  document.addEventListener("click", function (e) {
    var a = e.target && e.target.closest ? e.target.closest("a[data-go]") : null;
    if (!a) return;
    e.preventDefault();
    var h = host();
    if (h && typeof h.go === "function") h.go(a.getAttribute("data-go"));
  });
  document.addEventListener("keydown", function (e) {
    if (e.key === "/" && document.activeElement !== input) { e.preventDefault(); input.focus(); }
  });
  window.__onTheme = function (t) { if (themeButton) themeButton.textContent = themeLabel(t); };

  window.didavod = { topics: TOPICS, search: search, slug: slug };
})();
