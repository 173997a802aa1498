// The radio strip, CANTOR PLAY: a shuffled catalogue of 44 tracks played from the catalogue's web
// origin through one media element, with a layout (docked or floating, a corner, collapsed) kept in
// browser storage. `startRadio(root, options)` builds the strip inside root; option `chrome` makes it
// the chrome view's strip (the shell resizes the view on every layout change), option `slot` an
// element whose height follows the layout inside a host page.
(function () {
  "use strict";

  var CATALOGUE = [
    { title: "Night Ledger", artist: "Ines Varo", suno: "16eadeac-41e5-46e1-b30c-d7d03316d92d", image: "https://img.cantor.ombrix.app/cover/16eadeac.jpg", color: "hsl(60 90% 60%)" },
    { title: "Lime Static", artist: "The Relayers", suno: "842abaaa-45ff-4caa-b419-3d7ef821946c", image: "/art/842abaaa.jpg", color: "hsl(97 90% 60%)" },
    { title: "Block Tide", artist: "Moth & Ledger", suno: "4793f81e-749a-46fc-8ce8-96d765df9ebe", image: "/art/4793f81e.jpg", color: "hsl(134 90% 60%)" },
    { title: "Slow Gas", artist: "Kato Bright", suno: "b950a1f1-29fa-47e3-83d4-17bc3a2170d6", image: "/art/b950a1f1.jpg", color: "hsl(171 90% 60%)" },
    { title: "Hood Lights", artist: "Salt Arcade", suno: "6f2832ee-e944-4949-b960-c7773bf9d6db", image: "/art/6f2832ee.jpg", color: "hsl(208 90% 60%)" },
    { title: "Mempool Rain", artist: "Noor Lindqvist", suno: "ca5daad1-ef80-48ec-98b9-7e3e8fa2bac0", image: "/art/ca5daad1.jpg", color: "hsl(245 90% 60%)" },
    { title: "Quiet Validator", artist: "Paper Satellites", suno: "d0f335e5-bbc4-4b6e-8d59-adee81e4752d", image: "/art/d0f335e5.jpg", color: "hsl(282 90% 60%)" },
    { title: "Glass Harbor", artist: "Dune Office", suno: "2d707c73-4e71-4e2d-b1d4-a07aa6ca58ea", image: "https://img.cantor.ombrix.app/cover/2d707c73.jpg", color: "hsl(319 90% 60%)" },
    { title: "Finality", artist: "Oda Reyes", suno: "19b6033e-ba5e-4cf2-8fcb-f0860e1e9c0e", image: "/art/19b6033e.jpg", color: "hsl(356 90% 60%)" },
    { title: "Soft Fork Summer", artist: "Velvet Nonce", suno: "04902ef9-8ce2-4d82-9ff6-eb03cdc95730", image: "/art/04902ef9.jpg", color: "hsl(33 90% 60%)" },
    { title: "Shadow Market", artist: "Milo Ferran", suno: "79014a8d-26a2-4899-8617-be54a9c85bcd", image: "/art/79014a8d.jpg", color: "hsl(70 90% 60%)" },
    { title: "Orbit of Coins", artist: "Glasshouse Choir", suno: "e6875d44-828a-4da6-9582-70a81b0c45a6", image: "/art/e6875d44.jpg", color: "hsl(107 90% 60%)" },
    { title: "Paper Hands", artist: "Tessa Quill", suno: "f9c8c514-400d-4ced-a0bc-4345447448f8", image: "/art/f9c8c514.jpg", color: "hsl(144 90% 60%)" },
    { title: "Late Settlement", artist: "North of Zero", suno: "25852fa7-c5fa-4377-a804-b34ad437622e", image: "/art/25852fa7.jpg", color: "hsl(181 90% 60%)" },
    { title: "Neon Gwei", artist: "Ravi Amsel", suno: "d53f95bb-5600-44a4-8386-1761be32eb34", image: "https://img.cantor.ombrix.app/cover/d53f95bb.jpg", color: "hsl(218 90% 60%)" },
    { title: "Cold Storage", artist: "Ines Varo", suno: "89cc0552-6463-4332-8818-2346cfa98047", image: "/art/89cc0552.jpg", color: "hsl(255 90% 60%)" },
    { title: "Floor Price", artist: "The Relayers", suno: "32d0378f-fd08-495d-97a1-5d1648077d75", image: "/art/32d0378f.jpg", color: "hsl(292 90% 60%)" },
    { title: "Long Candle", artist: "Moth & Ledger", suno: "027ae235-0c9c-4bce-9026-4a52bf5db9ce", image: "/art/027ae235.jpg", color: "hsl(329 90% 60%)" },
    { title: "Tape Reader", artist: "Kato Bright", suno: "13921cd9-2e0c-48c1-b9d2-8f235ba64f38", image: "/art/13921cd9.jpg", color: "hsl(6 90% 60%)" },
    { title: "Green Wick", artist: "Salt Arcade", suno: "b5693936-173a-40c1-bc8a-0e9d7e420dac", image: "/art/b5693936.jpg", color: "hsl(43 90% 60%)" },
    { title: "Seed Phrase", artist: "Noor Lindqvist", suno: "0bb06abb-54fc-4ef4-8a83-3884a0390c69", image: "/art/0bb06abb.jpg", color: "hsl(80 90% 60%)" },
    { title: "Open Interest", artist: "Paper Satellites", suno: "026ea638-10e2-418b-a790-d3e414d7a5ab", image: "https://img.cantor.ombrix.app/cover/026ea638.jpg", color: "hsl(117 90% 60%)" },
    { title: "Low Tide Liquidity", artist: "Dune Office", suno: "bc9cf3bf-c537-40e3-805b-acbeb75c0026", image: "/art/bc9cf3bf.jpg", color: "hsl(154 90% 60%)" },
    { title: "Nonce", artist: "Oda Reyes", suno: "3b99d393-ee11-438c-b682-d595ae79c2d7", image: "/art/3b99d393.jpg", color: "hsl(191 90% 60%)" },
    { title: "Gravity Pool", artist: "Velvet Nonce", suno: "acbec52d-ed13-4ba5-828c-b7101c9a8ee0", image: "/art/acbec52d.jpg", color: "hsl(228 90% 60%)" },
    { title: "Silver Oracle", artist: "Milo Ferran", suno: "e5a772a9-168b-4513-ad6f-69fa08f87cb8", image: "/art/e5a772a9.jpg", color: "hsl(265 90% 60%)" },
    { title: "Bridge at Dawn", artist: "Glasshouse Choir", suno: "f64c7ff8-2505-4dfe-9048-503feabbbee4", image: "/art/f64c7ff8.jpg", color: "hsl(302 90% 60%)" },
    { title: "Halo Ring", artist: "Tessa Quill", suno: "8d39e116-401b-404e-9e71-3363dca3d77b", image: "/art/8d39e116.jpg", color: "hsl(339 90% 60%)" },
    { title: "Fourteen Octaves", artist: "North of Zero", suno: "c1baf0b2-d738-4935-894c-fd3ba00c5332", image: "https://img.cantor.ombrix.app/cover/c1baf0b2.jpg", color: "hsl(16 90% 60%)" },
    { title: "Signal Fire", artist: "Ravi Amsel", suno: "55eb1f7a-a376-4089-9f35-568c2c186966", image: "/art/55eb1f7a.jpg", color: "hsl(53 90% 60%)" },
    { title: "After Hours", artist: "Dune Office", suno: "6df8c515-9f3b-4f5c-88ad-0caab388c6e0", image: "/art/6df8c515.jpg", color: "hsl(90 90% 60%)" },
    { title: "Deep Book", artist: "North of Zero", suno: "667f39e1-6ba4-4e9a-8941-8f752c02cb23", image: "/art/667f39e1.jpg", color: "hsl(127 90% 60%)" },
    { title: "Vault Door", artist: "Ines Varo", suno: "3f3ee581-f69a-474a-bad4-dbf89b6eb94c", image: "/art/3f3ee581.jpg", color: "hsl(164 90% 60%)" },
    { title: "Hollow Peg", artist: "Glasshouse Choir", suno: "7bfea6cc-34e5-47ce-9661-bac66b584a9c", image: "/art/7bfea6cc.jpg", color: "hsl(201 90% 60%)" },
    { title: "Midnight Mint", artist: "Oda Reyes", suno: "e1a7a56f-772e-45e3-b80e-89ea10441a4c", image: "/art/e1a7a56f.jpg", color: "hsl(238 90% 60%)" },
    { title: "Static Bloom", artist: "Glasshouse Choir", suno: "526a792d-6c0c-4d5e-b20f-1b44b03745e1", image: "https://img.cantor.ombrix.app/cover/526a792d.jpg", color: "hsl(275 90% 60%)" },
    { title: "Ember Index", artist: "Glasshouse Choir", suno: "1125c51e-8c35-4b0e-9ec0-3ce7b9246eb9", image: "/art/1125c51e.jpg", color: "hsl(312 90% 60%)" },
    { title: "Kelly Line", artist: "Salt Arcade", suno: "8a0710cd-cd53-4fe7-aaa5-c693d680b359", image: "/art/8a0710cd.jpg", color: "hsl(349 90% 60%)" },
    { title: "Quiet Hash", artist: "Kato Bright", suno: "201148a7-7462-4117-b988-3f5472a195c9", image: "/art/201148a7.jpg", color: "hsl(26 90% 60%)" },
    { title: "Blue Receipt", artist: "Glasshouse Choir", suno: "ecc21172-188e-42dd-bce7-bc4dc2e54643", image: "/art/ecc21172.jpg", color: "hsl(63 90% 60%)" },
    { title: "Drift Protocol", artist: "Ines Varo", suno: "0437af09-0b8f-4568-8840-f1d4b9a5a32a", image: "/art/0437af09.jpg", color: "hsl(100 90% 60%)" },
    { title: "Parallel Blocks", artist: "Velvet Nonce", suno: "1678ab0b-d530-4b8f-b31b-ed5e648f424a", image: "/art/1678ab0b.jpg", color: "hsl(137 90% 60%)" },
    { title: "Last Confirmation", artist: "Noor Lindqvist", suno: "3a9c919b-1112-404a-9338-d5200ef24451", image: "https://img.cantor.ombrix.app/cover/3a9c919b.jpg", color: "hsl(174 90% 60%)" },
    { title: "Afterglow", artist: "Moth & Ledger", suno: "27c9642d-ae62-4ab0-958b-9469590c4788", image: "/art/27c9642d.jpg", color: "hsl(211 90% 60%)" }
  ];

  var CORNERS = ["br", "bl", "tl", "tr"];
  var STORE_KEY = "ombrix.cantorDock";

  function origin() {
    return (window.ombrix && ombrix.sites && ombrix.sites.catalogue) || "";
  }

  function el(tag, cls, parent) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (parent) parent.appendChild(e);
    return e;
  }

  function iconButton(cls, name, label, parent) {
    var b = el("button", "mp-btn " + cls, parent);
    b.type = "button";
    b.title = label;
    b.setAttribute("aria-label", label);
    if (typeof window.ombrixIcon === "function") b.appendChild(window.ombrixIcon(name));
    return b;
  }

  function readLayout() {
    var out = { mode: "dock", corner: "br", collapsed: false, persist: true };
    var raw;
    try { raw = localStorage.getItem(STORE_KEY); } catch (e) { out.persist = false; return out; }
    if (!raw) return out;
    var v;
    try { v = JSON.parse(raw); } catch (e) { return out; }
    if (!v || typeof v !== "object") return out;
    if (v.mode === "dock" || v.mode === "float") out.mode = v.mode;
    if (CORNERS.indexOf(v.corner) !== -1) out.corner = v.corner;
    if (typeof v.collapsed === "boolean") out.collapsed = v.collapsed;
    return out;
  }

  function shuffled(n, random) {
    var a = [];
    for (var i = 0; i < n; i++) a.push(i);
    for (var j = n - 1; j > 0; j--) {
      var k = Math.floor(random() * (j + 1));
      var t = a[j]; a[j] = a[k]; a[k] = t;
    }
    return a;
  }

  function startRadio(root, options) {
    options = options || {};
    var random = typeof options.random === "function" ? options.random : Math.random;
    var tracks = Array.isArray(options.tracks) ? options.tracks : CATALOGUE;
    var order = shuffled(tracks.length, random);
    var pos = 0, loaded = false, playing = false, failed = {};
    var layout = readLayout();
    var hue = 280;
    var still = false;
    try { still = !!(window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches); } catch (e) {}

    var audio = options.audio || new Audio();
    audio.preload = "auto";
    audio.playsInline = true;
    try { audio.setAttribute("playsinline", ""); } catch (e) {}

    // ---- the strip ----
    var mp = el("div", "mp", root);
    mp.setAttribute("role", "region");
    mp.setAttribute("aria-label", "CANTOR PLAY");
    var art = el("div", "mp-art", mp);
    var img = el("img", "", art);
    img.alt = "";
    img.hidden = true;
    img.addEventListener("error", function () { img.hidden = true; });
    var meta = el("div", "mp-meta", mp);
    var brand = el("button", "mp-brand", meta);
    brand.type = "button";
    brand.title = "Open CANTOR PLAY";
    var eq = el("span", "mp-eq", brand);
    for (var b = 0; b < 4; b++) el("i", "", eq);
    el("span", "mp-name", brand).textContent = "CANTOR PLAY";
    var title = el("div", "mp-title", meta);
    var artist = el("div", "mp-artist", meta);
    title.textContent = "Shuffle";
    artist.textContent = tracks.length + " tracks";

    var controls = el("div", "mp-controls", mp);
    var prev = iconButton("mp-prev", "prev", "Previous", controls);
    var play = iconButton("mp-play", "play", "Play", controls);
    var next = iconButton("mp-next", "next", "Next", controls);
    var tools = el("div", "mp-tools", mp);
    var collapse = iconButton("mp-collapse", "chevronDown", "Collapse", tools);
    var undock = iconButton("mp-undock", "undock", "Undock", tools);
    var move = iconButton("mp-move", "move", "Move", tools);
    var bar = el("div", "mp-bar", mp);
    bar.setAttribute("role", "progressbar");
    bar.setAttribute("aria-label", "Progress");
    var fill = el("div", "mp-fill", bar);

    function setIcon(button, name) {
      if (typeof window.ombrixIcon !== "function") return;
      button.textContent = "";
      button.appendChild(window.ombrixIcon(name));
    }

    function paintPlay() {
      mp.classList.toggle("playing", playing);
      follow();
      setIcon(play, playing ? "pause" : "play");
      play.title = playing ? "Pause" : "Play";
      play.setAttribute("aria-label", play.title);
    }

    function show(track) {
      title.textContent = String(track.title || "");
      artist.textContent = String(track.artist || "");
      var src = String(track.image || "");
      if (src) {
        img.hidden = false;
        img.src = src.indexOf("http") === 0 ? src : origin() + src;
      } else {
        img.hidden = true;
        img.removeAttribute("src");
      }
      if (typeof track.color === "string") fill.style.background = track.color;
    }

    function load() {
      var track = tracks[order[pos]];
      loaded = true;
      show(track);
      audio.src = origin() + "/api/cantor/audio/" + encodeURIComponent(String(track.suno || ""));
      try { audio.load(); } catch (e) {}
    }

    function start() {
      playing = true;
      paintPlay();
      var p;
      try { p = audio.play(); } catch (e) { p = Promise.reject(e); }
      if (p && typeof p.then === "function") {
        p.then(null, function () {
          playing = false;
          paintPlay();
        });
      }
    }

    function stop() {
      playing = false;
      try { audio.pause(); } catch (e) {}
      paintPlay();
    }

    // Moves one position forwards or backwards, wrapping and skipping failed tracks; false when
    // every track has failed.
    function step(dir) {
      var n = order.length;
      for (var k = 1; k <= n; k++) {
        var cand = ((pos + dir * k) % n + n) % n;
        if (!failed[order[cand]]) { pos = cand; return true; }
      }
      return false;
    }

    function moveBy(dir, keepPlaying) {
      if (!step(dir)) { stop(); return; }
      load();
      if (keepPlaying) start();
    }

    play.addEventListener("click", function () {
      if (playing) { stop(); return; }
      if (!loaded) {
        if (failed[order[pos]] && !step(1)) { stop(); return; }
        load();
      }
      start();
    });
    next.addEventListener("click", function () { moveBy(1, playing); });
    prev.addEventListener("click", function () { moveBy(-1, playing); });
    audio.addEventListener("ended", function () { moveBy(1, true); });
    audio.addEventListener("error", function () {
      if (!loaded) return;
      failed[order[pos]] = true;
      moveBy(1, playing);
    });
    bar.addEventListener("click", function (e) {
      var r = bar.getBoundingClientRect();
      var d = audio.duration;
      if (!(r.width > 0) || !isFinite(d) || !(d > 0)) return;
      var f = Math.min(1, Math.max(0, (e.clientX - r.left) / r.width));
      audio.currentTime = f * d;
    });
    brand.addEventListener("click", function () {
      if (window.ombrix && ombrix.go) ombrix.go(origin() + "/cantor-play");
    });

    // ---- layout ----
    function applyLayout() {
      mp.classList.toggle("float", layout.mode === "float");
      mp.classList.toggle("collapsed", layout.collapsed);
      CORNERS.forEach(function (c) { mp.classList.toggle("corner-" + c, layout.corner === c); });
      setIcon(collapse, layout.collapsed ? "chevronUp" : "chevronDown");
      collapse.title = layout.collapsed ? "Expand" : "Collapse";
      collapse.setAttribute("aria-label", collapse.title);
      setIcon(undock, layout.mode === "float" ? "dock" : "undock");
      undock.title = layout.mode === "float" ? "Dock" : "Undock";
      undock.setAttribute("aria-label", undock.title);
      var state = { mode: layout.mode, corner: layout.corner, collapsed: layout.collapsed };
      if (layout.persist) {
        try { localStorage.setItem(STORE_KEY, JSON.stringify(state)); } catch (e) {}
      }
      if (options.chrome && window.ombrix && ombrix.send) {
        ombrix.send({ cmd: "radio-layout", mode: state.mode, corner: state.corner, collapsed: state.collapsed });
      }
      if (options.slot && options.slot.style) {
        options.slot.style.height = (layout.mode === "float" ? 0 : layout.collapsed ? 56 : 78) + "px";
      }
    }

    collapse.addEventListener("click", function () {
      layout.collapsed = !layout.collapsed;
      applyLayout();
    });
    undock.addEventListener("click", function () {
      layout.mode = layout.mode === "float" ? "dock" : "float";
      if (layout.mode === "float") layout.collapsed = false;
      applyLayout();
    });
    move.addEventListener("click", function () {
      if (layout.mode !== "float") {
        layout.mode = "float";
        layout.collapsed = false;
        layout.corner = "br";
      } else {
        layout.corner = { br: "bl", bl: "tl", tl: "tr", tr: "br" }[layout.corner] || "br";
      }
      applyLayout();
    });

    // ---- while playing: progress and the accent hue ----
    // The strip is still while nothing plays: no frame loop runs then. While a track plays the
    // bar follows the time every frame and the hue drifts; with reduced motion the bar follows the
    // media element's own time updates and the hue stays.
    var frame = 0;
    function paintBar() {
      var d = audio.duration, t = audio.currentTime;
      var pct = isFinite(d) && d > 0 && isFinite(t) ? Math.min(100, (t / d) * 100) : 0;
      fill.style.width = pct + "%";
    }
    function tick() {
      frame = 0;
      if (!playing) return;
      paintBar();
      hue = (hue + 0.35) % 360;
      mp.style.setProperty("--mp-h", hue.toFixed(2));
      frame = requestAnimationFrame(tick);
    }
    function follow() {
      paintBar();
      if (playing && !still && !frame) frame = requestAnimationFrame(tick);
      if (!playing && frame) { cancelAnimationFrame(frame); frame = 0; }
    }
    ["timeupdate", "seeked", "durationchange", "emptied"].forEach(function (type) {
      audio.addEventListener(type, paintBar);
    });
    mp.style.setProperty("--mp-h", String(hue));
    if (options.slot) mp.classList.add("slot");
    paintPlay();
    applyLayout();
    paintBar();

    return {
      state: function () {
        var f = [];
        for (var i = 0; i < order.length; i++) if (failed[order[i]]) f.push(i);
        return { pos: pos, order: order.slice(), failedPositions: f, playing: playing, loaded: loaded,
          mode: layout.mode, corner: layout.corner, collapsed: layout.collapsed, hue: hue };
      },
      stop: function () {
        stop();
      }
    };
  }

  window.startRadio = startRadio;
  window.OMBRIX_CANTOR = CATALOGUE;
})();
