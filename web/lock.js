// The lock page's script (lock.html).
(function () {
  "use strict";
  var $ = function (id) { return document.getElementById(id); };
  var TEXTS = {
    unlock: { title: "Enter passcode", kicker: "Wallet", hint: "4-digit PIN. Stays on this device", button: "Unlock wallet" },
    set: { title: "Set passcode", kicker: "Secure", hint: "Choose a 4-digit passcode", button: "Set passcode" },
    confirm: { title: "Confirm passcode", kicker: "Secure", hint: "Enter the same passcode again", button: "Confirm passcode" }
  };
  // A submitted entry that gets no answer stops blocking the pad after this long.
  var ANSWER_WAIT_MS = 10000;

  var code = "", pendingSet = "", mode = "unlock", busy = false, visible = true;
  var light = "locked", failing = false;
  var timers = { finish: 0, shake: 0, light: 0, answer: 0 };
  var card = $("card"), dots = $("dots"), hint = $("hint"), go = $("go"), lightEl = $("light");

  function clearTimer(name) {
    if (timers[name]) { clearTimeout(timers[name]); timers[name] = 0; }
  }
  function clearTimers() { Object.keys(timers).forEach(clearTimer); }

  function buzz(pattern) {
    try { if (navigator.vibrate) navigator.vibrate(pattern); } catch (e) {}
  }

  function paintDots() {
    var spans = dots.children;
    for (var i = 0; i < spans.length; i++) spans[i].classList.toggle("on", i < code.length);
  }

  function setLight(state) {
    light = state;
    lightEl.setAttribute("data-state", state);
    lightEl.setAttribute("aria-label", state === "ok" ? "Unlocked" : "Locked");
    go.setAttribute("data-state", state);
    go.textContent = state === "ok" ? "Unlocked" : state === "fail" ? "Try again" : TEXTS[mode].button;
  }

  function paintTexts() {
    var t = TEXTS[mode];
    $("title").textContent = t.title;
    $("kicker").textContent = t.kicker;
    hint.textContent = t.hint;
    hint.classList.remove("error");
    document.title = t.title + " \u00b7 OMBRIX";
  }

  function setMode(m) {
    mode = TEXTS.hasOwnProperty(m) ? m : "unlock";
    code = "";
    if (mode !== "confirm") pendingSet = "";
    failing = false;
    dots.classList.remove("shake", "pulse");
    paintDots();
    paintTexts();
    setLight("locked");
  }

  function lock(opts) {
    opts = opts && typeof opts === "object" ? opts : {};
    clearTimers();
    visible = true;
    card.hidden = false;
    busy = false;
    pendingSet = "";
    setMode(opts.mode);
    if (typeof opts.title === "string" && opts.title) $("title").textContent = opts.title;
    if (typeof opts.hint === "string" && opts.hint) hint.textContent = opts.hint;
    if (typeof opts.kicker === "string" && opts.kicker) $("kicker").textContent = opts.kicker;
  }

  function send(msg) { return window.ombrix && ombrix.send ? ombrix.send(msg) : false; }

  function waitForAnswer() {
    busy = true;
    clearTimer("answer");
    timers.answer = setTimeout(function () {
      timers.answer = 0;
      busy = false;
      if (light !== "ok") setLight("locked");
    }, ANSWER_WAIT_MS);
  }

  function finish() {
    timers.finish = 0;
    var pin = code;
    code = "";
    paintDots();
    if (mode === "set") {
      pendingSet = pin;
      buzz(18);
      setMode("confirm");
    } else if (mode === "confirm") {
      var a = pendingSet;
      pendingSet = "";
      buzz(22);
      waitForAnswer();
      if (typeof L.onSetPin === "function") L.onSetPin(a, pin);
      else send({ cmd: "passcode-set", a: a, b: pin });
      a = "";
    } else {
      buzz(22);
      waitForAnswer();
      if (typeof L.onSubmit === "function") L.onSubmit(pin);
      else send({ cmd: "passcode-submit", code: pin, mode: mode });
    }
    pin = "";
  }

  function digit(d) {
    if (busy || !visible || code.length >= 4) return;
    code += d;
    paintDots();
    setLight("entering");
    buzz(12);
    if (code.length === 4) timers.finish = setTimeout(finish, 80);
  }

  function del() {
    if (busy || !visible || timers.finish || code.length === 0) return;
    code = code.slice(0, -1);
    paintDots();
    buzz(8);
    if (code.length === 0) setLight("locked");
  }

  function clearDigits() {
    if (busy || !visible || timers.finish) return;
    code = "";
    paintDots();
    setLight("locked");
  }

  function fail(msg) {
    var text = typeof msg === "string" && msg ? msg : "Wrong passcode. Try again.";
    hint.textContent = text;
    hint.classList.add("error");
    // The shell calls both failure hooks for one failure: the second call only keeps the text.
    if (failing) return;
    failing = true;
    clearTimer("finish");
    clearTimer("answer");
    busy = true;
    if (mode === "confirm") {
      // The pair was refused: the new passcode is chosen again from its first entry.
      mode = "set";
      pendingSet = "";
      $("title").textContent = TEXTS.set.title;
      $("kicker").textContent = TEXTS.set.kicker;
    }
    setLight("fail");
    buzz([40, 30, 60]);
    dots.classList.remove("pulse", "shake");
    void dots.offsetWidth;
    dots.classList.add("shake");
    timers.shake = setTimeout(function () {
      timers.shake = 0;
      dots.classList.remove("shake");
      code = "";
      paintDots();
      busy = false;
      failing = false;
    }, 420);
    timers.light = setTimeout(function () {
      timers.light = 0;
      if (light === "fail") setLight("locked");
    }, 520);
  }

  function unlock() {
    if (light === "ok") return;
    clearTimers();
    busy = false;
    failing = false;
    code = "";
    pendingSet = "";
    paintDots();
    dots.classList.remove("shake");
    dots.classList.add("pulse");
    hint.textContent = "Unlocked";
    hint.classList.remove("error");
    setLight("ok");
    buzz([20, 40, 35]);
    if (typeof L.onUnlock === "function") L.onUnlock();
  }

  var L = {
    onSubmit: null, onUnlock: null, onSetPin: null,
    lock: lock, unlock: unlock, fail: fail, setMode: setMode
  };
  window.OmbrixLock = L;
  window.lock = function (opts) { return L.lock(opts); };
  window.__passcodeFail = function (msg) { L.fail(msg); };
  window.__passcodeOk = function () { L.unlock(); };
  window.__passcodePaint = function (s) {
    s = s && typeof s === "object" ? s : {};
    L.lock({ mode: s.mode, title: s.title, hint: s.hint, kicker: s.kicker });
  };
  window.__passcodeReset = function () {
    clearTimer("finish");
    clearTimer("answer");
    code = "";
    busy = false;
    paintDots();
    if (light !== "ok") setLight("locked");
  };

  // ---- input ----
  $("pad").addEventListener("click", function (e) {
    var b = e.target.closest("button");
    if (!b) return;
    if (b.hasAttribute("data-d")) digit(b.getAttribute("data-d"));
    else if (b.id === "del") del();
  });
  go.addEventListener("click", function () {
    if (light === "fail" || light === "locked") document.getElementById("pad").querySelector("[data-d='1']").focus();
  });
  document.addEventListener("keydown", function (e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    var k = e.key;
    if (k.length === 1 && k >= "0" && k <= "9") { e.preventDefault(); digit(k); flash(k); }
    else if (k === "Backspace" || k === "Delete") { e.preventDefault(); del(); }
    else if (k === "Escape") { e.preventDefault(); clearDigits(); }
  });
  function flash(d) {
    var b = document.querySelector(".pad [data-d='" + d + "']");
    if (!b) return;
    b.classList.add("hit");
    setTimeout(function () { b.classList.remove("hit"); }, 120);
  }

  lock({ mode: new URLSearchParams(location.search).get("mode") || "unlock" });

  // ---- the drifting hex glyphs behind the card ----
  function startRain(canvas) {
    var ctx = canvas.getContext && canvas.getContext("2d");
    if (!ctx) return;
    var ratio = 1, cols = [], sparks = [], last = 0, frame = 0;
    var HEX = "0123456789abcdef";
    function glyph() { return HEX[(Math.random() * 16) | 0] + HEX[(Math.random() * 16) | 0]; }
    function fit() {
      ratio = Math.min(window.devicePixelRatio || 1, 2);
      canvas.width = Math.max(1, Math.round(canvas.clientWidth * ratio));
      canvas.height = Math.max(1, Math.round(canvas.clientHeight * ratio));
      cols = [];
      [[28, 11, 0.35, 0.5], [40, 15, 0.75, 1]].forEach(function (layer) {
        var step = layer[0] * ratio, n = Math.ceil(canvas.width / step);
        for (var i = 0; i < n; i++) {
          cols.push({ x: i * step + step / 2, y: Math.random() * canvas.height, size: layer[1] * ratio,
            speed: (0.4 + Math.random() * 0.8) * layer[2] * ratio, alpha: layer[3], trail: 4 + ((Math.random() * 6) | 0),
            glyphs: [glyph(), glyph(), glyph(), glyph(), glyph(), glyph(), glyph(), glyph(), glyph(), glyph()] });
        }
      });
    }
    function colours() {
      var s = getComputedStyle(document.documentElement);
      return { lime: s.getPropertyValue("--color-lime").trim() || "#c0f800", muted: s.getPropertyValue("--color-muted").trim() || "#8aa090" };
    }
    function draw(now) {
      frame = 0;
      if (document.visibilityState === "hidden") return;
      frame = requestAnimationFrame(draw);
      if (now - last < 33) return;
      var dt = last ? Math.min(4, (now - last) / 16.7) : 1;
      last = now;
      var c = colours();
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.textAlign = "center";
      for (var i = 0; i < cols.length; i++) {
        var col = cols[i];
        col.y += col.speed * dt;
        if (col.y - col.trail * col.size * 1.3 > canvas.height) { col.y = -col.size; col.glyphs.unshift(glyph()); col.glyphs.length = 10; }
        ctx.font = "600 " + col.size + "px ui-monospace, 'DejaVu Sans Mono', monospace";
        for (var j = 0; j < col.trail; j++) {
          var y = col.y - j * col.size * 1.3;
          if (y < -col.size || y > canvas.height + col.size) continue;
          ctx.globalAlpha = col.alpha * (j === 0 ? 0.9 : 0.5 * (1 - j / col.trail));
          ctx.fillStyle = j === 0 ? c.lime : c.muted;
          ctx.fillText(col.glyphs[j % col.glyphs.length], col.x, y);
        }
      }
      if (Math.random() < 0.12 && sparks.length < 14) {
        sparks.push({ x: Math.random() * canvas.width, y: canvas.height + 4, v: (1 + Math.random() * 1.5) * ratio, life: 1 });
      }
      for (var k = sparks.length - 1; k >= 0; k--) {
        var s = sparks[k];
        s.y -= s.v * dt * 2;
        s.life -= 0.008 * dt;
        if (s.life <= 0) { sparks.splice(k, 1); continue; }
        ctx.globalAlpha = s.life * 0.8;
        ctx.fillStyle = c.lime;
        ctx.fillRect(s.x, s.y, 2 * ratio, 2 * ratio);
      }
      ctx.globalAlpha = 1;
    }
    fit();
    window.addEventListener("resize", fit);
    document.addEventListener("visibilitychange", function () {
      if (document.visibilityState !== "hidden" && !frame) { last = 0; frame = requestAnimationFrame(draw); }
    });
    frame = requestAnimationFrame(draw);
  }
  var reduce = false;
  try { reduce = !!(window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches); } catch (e) {}
  if (!reduce) {
    var rain = $("rain");
    if (typeof window.__ombrixWhenPaint === "function") window.__ombrixWhenPaint(function () { startRain(rain); });
    else startRain(rain);
  }
})();
