// The video catalogue page (quzflix.html): loads /quzflix/catalog.json (a copy held below stands in
// when it cannot be read), draws one lane per row with a poster card per known title, shows the hero
// over its backdrop, plays the hero's trailer from the catalogue site, and opens a details sheet.
// Every catalogue text goes in as text; slugs are checked before they become image addresses.
(function () {
  "use strict";
  var DEFAULT_HERO = "mempool-nights";
  var LIMITS = { titles: 200, rows: 20, slugs: 100, text: 240 };
  var SLUG = /^[a-z0-9][a-z0-9-]{0,63}$/;

  // The catalogue as shipped (web/quzflix/catalog.json), for when the file cannot be fetched.
  var BUILT_IN = {
    "brand": "Quzflix",
    "hero": "mempool-nights",
    "rows": [
      {
        "id": "trending",
        "label": "Trending on the chain",
        "slugs": [
          "mempool-nights",
          "the-last-block",
          "gas-wars",
          "shadow-market",
          "cold-storage"
        ]
      },
      {
        "id": "new",
        "label": "New this block",
        "slugs": [
          "finality",
          "hood-lights",
          "slow-rollup",
          "mempool-nights"
        ]
      },
      {
        "id": "docs",
        "label": "Documentaries",
        "slugs": [
          "gas-wars",
          "the-validator",
          "paper-hands"
        ]
      },
      {
        "id": "after-dark",
        "label": "After dark",
        "slugs": [
          "shadow-market",
          "cold-storage",
          "the-last-block",
          "finality"
        ]
      },
      {
        "id": "family",
        "label": "For the whole hood",
        "slugs": [
          "orbit-of-coins",
          "soft-fork-summer",
          "hood-lights",
          "paper-hands"
        ]
      }
    ],
    "titles": [
      {
        "slug": "mempool-nights",
        "title": "Mempool Nights",
        "tag": "Every pending transaction has a story. Eight of them never confirm.",
        "year": 2026,
        "kind": "Series",
        "rating": "TV-14",
        "runtime": "8 episodes",
        "badge": "New season"
      },
      {
        "slug": "the-last-block",
        "title": "The Last Block",
        "tag": "A sequencer goes quiet at 3:07 a.m. One engineer has until the next batch.",
        "year": 2025,
        "kind": "Film",
        "rating": "PG-13",
        "runtime": "1h 52m",
        "badge": "Top 10"
      },
      {
        "slug": "gas-wars",
        "title": "Gas Wars",
        "tag": "How a fee market was fought over, one gwei at a time.",
        "year": 2024,
        "kind": "Documentary",
        "rating": "TV-PG",
        "runtime": "1h 31m",
        "badge": "Award winner"
      },
      {
        "slug": "hood-lights",
        "title": "Hood Lights",
        "tag": "A name-service clerk falls for the owner of the one name she cannot sell.",
        "year": 2026,
        "kind": "Film",
        "rating": "PG",
        "runtime": "1h 44m",
        "badge": "New"
      },
      {
        "slug": "cold-storage",
        "title": "Cold Storage",
        "tag": "Five thieves, one vault, and a seed phrase written on a single sheet of paper.",
        "year": 2025,
        "kind": "Film",
        "rating": "R",
        "runtime": "2h 06m",
        "badge": "Heist"
      },
      {
        "slug": "finality",
        "title": "Finality",
        "tag": "After the reorg, nothing that happened can be taken back. Almost nothing.",
        "year": 2026,
        "kind": "Film",
        "rating": "PG-13",
        "runtime": "2h 11m",
        "badge": "Premiere"
      },
      {
        "slug": "paper-hands",
        "title": "Paper Hands",
        "tag": "The traders who sold too early, in their own words.",
        "year": 2023,
        "kind": "Documentary",
        "rating": "TV-MA",
        "runtime": "58m",
        "badge": "Comedy"
      },
      {
        "slug": "slow-rollup",
        "title": "Slow Rollup",
        "tag": "A small-town bakery takes its ledger on chain, one loaf a block.",
        "year": 2026,
        "kind": "Series",
        "rating": "TV-G",
        "runtime": "6 episodes",
        "badge": "New"
      },
      {
        "slug": "the-validator",
        "title": "The Validator",
        "tag": "Seven years inside the machine room that signs every block.",
        "year": 2024,
        "kind": "Documentary",
        "rating": "TV-PG",
        "runtime": "1h 18m",
        "badge": "Festival pick"
      },
      {
        "slug": "orbit-of-coins",
        "title": "Orbit of Coins",
        "tag": "A penny lost in space finds its way home, one exchange at a time.",
        "year": 2025,
        "kind": "Animation",
        "rating": "G",
        "runtime": "1h 29m",
        "badge": "Family"
      },
      {
        "slug": "soft-fork-summer",
        "title": "Soft Fork Summer",
        "tag": "Two developers, one upgrade, and a summer neither of them planned.",
        "year": 2024,
        "kind": "Film",
        "rating": "PG",
        "runtime": "1h 38m",
        "badge": "Romance"
      },
      {
        "slug": "shadow-market",
        "title": "Shadow Market",
        "tag": "A detective follows a trail of dust transactions into the city's back rooms.",
        "year": 2025,
        "kind": "Series",
        "rating": "TV-MA",
        "runtime": "10 episodes",
        "badge": "Noir"
      }
    ]
  };

  var $ = function (id) { return document.getElementById(id); };
  var titles = {};   // slug -> title record
  var order = [];    // slugs in catalogue order
  var hero = null;

  function str(v) {
    if (typeof v === "number" && isFinite(v)) v = String(v);
    return typeof v === "string" ? v.slice(0, LIMITS.text) : "";
  }

  // Keeps what the page can draw: titles with a valid slug (the first of a slug wins), rows whose
  // slugs are texts; everything cut to the limits above.
  function normalise(raw) {
    var out = { brand: "", hero: "", rows: [], titles: [] };
    if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
    out.brand = str(raw.brand);
    out.hero = typeof raw.hero === "string" ? raw.hero : "";
    var list = Array.isArray(raw.titles) ? raw.titles.slice(0, LIMITS.titles) : [];
    list.forEach(function (t) {
      if (!t || typeof t !== "object" || typeof t.slug !== "string" || !SLUG.test(t.slug)) return;
      out.titles.push({ slug: t.slug, title: str(t.title) || t.slug, tag: str(t.tag), year: str(t.year), kind: str(t.kind),
                        rating: str(t.rating), runtime: str(t.runtime), badge: str(t.badge) });
    });
    var rows = Array.isArray(raw.rows) ? raw.rows.slice(0, LIMITS.rows) : [];
    rows.forEach(function (r) {
      if (!r || typeof r !== "object" || !Array.isArray(r.slugs)) return;
      out.rows.push({ id: str(r.id), label: str(r.label), slugs: r.slugs.slice(0, LIMITS.slugs).filter(function (s) { return typeof s === "string"; }) });
    });
    return out.titles.length ? out : null;
  }

  function poster(slug) { return "/quzflix/posters/" + slug + ".png"; }
  function backdrop(slug) { return "/quzflix/backdrops/" + slug + ".png"; }
  function own(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }

  function metaLine(t) {
    return [t.year, t.rating, t.kind, t.runtime].filter(Boolean).join("  \u00b7  ");
  }

  function showHero(t) {
    hero = t;
    stopTrailer();
    $("art").style.backgroundImage = 'url("' + backdrop(t.slug) + '"), url("' + poster(t.slug) + '")';
    $("badge").textContent = t.badge;
    $("badge").hidden = !t.badge;
    $("title").textContent = t.title;
    $("tag").textContent = t.tag;
    $("meta").textContent = metaLine(t);
  }

  function card(t) {
    var b = document.createElement("button");
    b.type = "button";
    b.className = "qf-card";
    b.dataset.slug = t.slug;
    var img = document.createElement("img");
    img.src = poster(t.slug);
    img.alt = "";
    img.loading = "lazy";
    img.decoding = "async";
    img.width = 150;
    img.height = 225;
    var name = document.createElement("span");
    name.textContent = t.title;
    b.appendChild(img);
    b.appendChild(name);
    b.addEventListener("click", function () {
      showHero(t);
      window.scrollTo({ top: 0, behavior: "smooth" });
    });
    return b;
  }

  function render(cat) {
    titles = {};
    order = [];
    cat.titles.forEach(function (t) { if (!own(titles, t.slug)) { titles[t.slug] = t; order.push(t.slug); } });
    if (cat.brand) {
      $("brand").textContent = cat.brand;
      document.title = cat.brand;
    }
    var lanes = $("lanes");
    lanes.textContent = "";
    cat.rows.forEach(function (r) {
      var known = r.slugs.filter(function (s) { return own(titles, s); });
      if (!known.length) return;
      var lane = document.createElement("section");
      lane.className = "qf-lane";
      lane.dataset.row = r.id;
      var h = document.createElement("h2");
      h.textContent = r.label;
      var row = document.createElement("div");
      row.className = "qf-row";
      known.forEach(function (s) { row.appendChild(card(titles[s])); });
      lane.appendChild(h);
      lane.appendChild(row);
      lanes.appendChild(lane);
    });
    var first = cat.hero || DEFAULT_HERO;
    showHero(own(titles, first) ? titles[first] : titles[order[0]]);
  }

  // ---- trailer ----
  var video = $("video");
  function trailerUrl(slug) {
    var base = (window.ombrix && window.ombrix.sites && window.ombrix.sites.catalogue) || "";
    return base.replace(/\/+$/, "") + "/trailers/" + slug + ".mp4";
  }
  function stopTrailer() {
    $("player").hidden = true;
    if (!video.getAttribute("src")) return;
    video.pause();
    video.removeAttribute("src");
    video.load(); // lets go of the stream
  }
  function playTrailer() {
    if (!hero) return;
    $("note").textContent = "";
    $("player").hidden = false;
    video.src = trailerUrl(hero.slug);
    var p;
    try { p = video.play(); } catch (e) { p = Promise.reject(e); }
    if (p && typeof p.catch === "function") p.catch(function (e) { if (!e || e.name !== "AbortError") failTrailer(); });
  }
  function failTrailer() {
    stopTrailer();
    $("note").textContent = "The trailer could not be loaded.";
  }
  video.addEventListener("error", function () { if (video.getAttribute("src")) failTrailer(); });
  $("play").addEventListener("click", playTrailer);
  $("stop").addEventListener("click", stopTrailer);

  // ---- details sheet ----
  var sheet = $("sheet");
  function openSheet() {
    if (!hero) return;
    $("sheet-poster").src = poster(hero.slug);
    $("sheet-title").textContent = hero.title;
    $("sheet-tag").textContent = hero.tag;
    $("sheet-badge").textContent = hero.badge;
    $("sheet-badge").hidden = !hero.badge;
    $("sheet-meta").textContent = metaLine(hero);
    sheet.hidden = false;
    $("sheet-close").focus();
  }
  function closeSheet() { sheet.hidden = true; }
  $("more").addEventListener("click", openSheet);
  $("sheet-close").addEventListener("click", closeSheet);
  sheet.addEventListener("click", function (e) { if (e.target === sheet) closeSheet(); });
  document.addEventListener("keydown", function (e) {
    if (e.key !== "Escape") return;
    if (!sheet.hidden) closeSheet();
    else if (!$("player").hidden) stopTrailer();
  });

  function load() {
    return fetch("/quzflix/catalog.json", { cache: "no-store" })
      .then(function (r) {
        if (!r.ok) throw new Error("status " + r.status);
        return r.json();
      })
      .then(function (raw) {
        var cat = normalise(raw);
        if (!cat) throw new Error("no titles");
        return cat;
      })
      .catch(function () { return normalise(BUILT_IN); })
      .then(render);
  }

  window.__quzflix = { ready: load(), builtIn: BUILT_IN };
})();
