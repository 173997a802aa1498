// The transaction sheet of every signing page: review what will be signed, confirm with the
// slide-or-hold control, wait while the shell signs and broadcasts, then show the hash or the
// failure and follow a pending hash until its receipt is final. Nothing here signs: pages send
// their own command once the review resolves and report the outcome back with finishTx.
(function () {
  "use strict";

  var O = window.ombrix || (window.ombrix = {});

  // Used for transaction links when a page gives no explorer base (the chain's testnet explorer).
  var TESTNET_EXPLORER = "https://explorer.testnet.chain.robinhood.com";
  var STATUS_ROUTE = "/wallet/api/transaction/";
  var POLL_FIRST_MS = 3000, POLL_NEXT_MS = 5000, POLL_MAX = 120;
  var DEFAULT_CHAIN = 46630;

  var PENDING_LEDE = "Submitted to the network. Payment is not confirmed. Do not send it again while its receipt is pending.";
  var REVERTED = "The chain reverted this transaction. Network gas may have been spent.";

  function reducedMotion() {
    try { return !!(window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches); }
    catch (e) { return false; }
  }

  function text(v) { return v == null ? "" : String(v); }

  function go(url) {
    if (typeof O.go === "function") return O.go(url);
    if (typeof O.send === "function") return O.send({ cmd: "go", url: String(url) });
    return false;
  }

  // ---- styles (self-contained, so the sheet looks the same on every page that loads it) ----

  var CSS = [
    ".ombrix-signsheet{position:fixed;inset:0;z-index:2147483000;display:flex;align-items:flex-end;justify-content:center;font-family:var(--font,system-ui,sans-serif)}",
    ".ombrix-signsheet[hidden]{display:none}",
    ".ombrix-signsheet-backdrop{position:absolute;inset:0;background:rgba(0,0,0,.55)}",
    ":root[data-theme=light] .ombrix-signsheet-backdrop{background:rgba(20,30,10,.35)}",
    ".ombrix-signsheet-panel>*{flex-shrink:0}",
    ".ombrix-signsheet-panel{position:relative;width:min(460px,100%);max-height:calc(100% - 24px);overflow:auto;margin:0 12px 12px;padding:10px 22px 20px;",
    "border-radius:var(--radius-sheet,22px);background:var(--color-steel,#1f2327);color:var(--color-snow,#f2f3f4);",
    "border:1px solid var(--glass-border,rgba(242,243,244,.08));box-shadow:var(--shadow-3,0 24px 64px rgba(0,0,0,.5));display:flex;flex-direction:column;gap:10px}",
    ".ombrix-signsheet-grab{align-self:center;width:44px;height:4px;border-radius:4px;background:var(--color-muted,#8aa090);opacity:.5;margin-bottom:4px}",
    ".ombrix-signsheet-kicker{font-size:11px;font-weight:600;letter-spacing:.12em;text-transform:uppercase;color:var(--color-lime,#c0f800)}",
    ".ombrix-signsheet-title{font-size:22px;font-weight:600;line-height:1.2;margin:0;overflow-wrap:anywhere}",
    ".ombrix-signsheet-lede{margin:0;color:var(--color-muted,#8aa090);font-size:13px;overflow-wrap:anywhere}",
    ".ombrix-signsheet-anim{display:flex;align-items:center;gap:12px;padding:10px 12px;border-radius:14px;background:var(--color-void,#0e0e0e)}",
    ".ombrix-signsheet-anim[hidden]{display:none}",
    ".ombrix-signsheet-anim svg{width:88px;height:36px;flex:none}",
    ".ombrix-signsheet-anim .stroke{fill:none;stroke:var(--color-lime,#c0f800);stroke-width:2.5;stroke-linecap:round;stroke-dasharray:160;stroke-dashoffset:160}",
    ".ombrix-signsheet-anim .pen{fill:var(--color-snow,#f2f3f4)}",
    ".ombrix-signsheet-anim.run .stroke{animation:ombrix-sign-draw 1.6s var(--ease,ease) infinite}",
    ".ombrix-signsheet-anim.run .pen{animation:ombrix-sign-pen 1.6s var(--ease,ease) infinite}",
    "@keyframes ombrix-sign-draw{0%{stroke-dashoffset:160}70%,100%{stroke-dashoffset:0}}",
    "@keyframes ombrix-sign-pen{0%{transform:translate(0,0)}20%{transform:translate(18px,-6px)}40%{transform:translate(34px,4px)}55%{transform:translate(50px,-4px)}70%,100%{transform:translate(66px,2px)}}",
    ".ombrix-signsheet-cap{font-size:12px;color:var(--color-muted,#8aa090)}",
    ".ombrix-signsheet-rows{display:flex;flex-direction:column;border-top:1px solid var(--glass-border,rgba(242,243,244,.08))}",
    ".ombrix-signsheet-row{display:flex;justify-content:space-between;gap:16px;padding:8px 0;border-bottom:1px solid var(--glass-border,rgba(242,243,244,.08));font-size:13px}",
    ".ombrix-signsheet-row .k{color:var(--color-muted,#8aa090);flex:none}",
    ".ombrix-signsheet-row .v{text-align:right;overflow-wrap:anywhere;font-variant-numeric:tabular-nums;min-width:0}",
    ".ombrix-signsheet-row .v.hex{font-family:var(--font-mono,ui-monospace,monospace);font-size:12px;line-height:1.5}",
    ".ombrix-signsheet-err{color:var(--color-danger,#ff8a80);font-size:13px;overflow-wrap:anywhere}",
    ".ombrix-signsheet-err[hidden]{display:none}",
    ".ombrix-signsheet-second{height:40px;border-radius:var(--radius-btn,10px);border:1px solid var(--glass-border-hover,rgba(242,243,244,.16));",
    "background:transparent;color:var(--color-snow,#f2f3f4);font:inherit;font-weight:600;cursor:pointer}",
    ".ombrix-signsheet-second:hover{border-color:var(--color-lime,#c0f800)}",
    // the slide-or-hold control
    ".sh-btn{position:relative;overflow:hidden;height:52px;width:100%;border:0;border-radius:var(--radius-btn,10px);padding:6px;",
    "background:var(--color-forest,#2a3800);color:var(--color-snow,#f2f3f4);font:inherit;font-weight:600;cursor:pointer;touch-action:none;",
    "-webkit-user-select:none;user-select:none;display:flex;align-items:center;justify-content:center}",
    ".sh-btn:disabled{cursor:default;opacity:.6}",
    ".sh-fill{position:absolute;left:0;top:0;bottom:0;width:52px;background:var(--color-lime,#c0f800);opacity:.35;pointer-events:none}",
    ".sh-knob{position:absolute;z-index:1;left:6px;top:6px;bottom:6px;width:40px;border-radius:8px;background:var(--color-lime,#c0f800);",
    "color:var(--color-on-lime,#0e0e0e);display:flex;align-items:center;justify-content:center;pointer-events:none}",
    ".sh-knob svg{width:18px;height:18px}",
    ".sh-label{position:relative;pointer-events:none}",
    ".sh-hint{position:absolute;right:12px;font-size:11px;font-weight:400;opacity:.7;pointer-events:none}",
    ".sh-btn.sh-ready .sh-fill,.sh-btn.sh-done .sh-fill{opacity:.6}",
    ".sh-btn.sh-done{background:var(--color-lime,#c0f800);color:var(--color-on-lime,#0e0e0e)}",
    ".sh-btn.sh-tap{background:var(--color-lime,#c0f800);color:var(--color-on-lime,#0e0e0e)}",
    ".sh-btn.sh-tap .sh-knob,.sh-btn.sh-tap .sh-fill,.sh-btn.sh-tap .sh-hint{display:none}",
    ":root[data-theme=light] .sh-btn.sh-tap,:root[data-theme=light] .sh-btn.sh-done{color:#f3f5f0}",
    ":root[data-theme=light] .sh-knob{color:#f3f5f0}"
  ].join("\n");

  function ensureStyle() {
    if (document.getElementById("ombrix-sign-style")) return;
    var st = document.createElement("style");
    st.id = "ombrix-sign-style";
    st.textContent = CSS;
    (document.head || document.documentElement).insertBefore(st, (document.head || document.documentElement).firstChild);
  }

  function svgEl(tag, attrs) {
    var el = document.createElementNS("http://www.w3.org/2000/svg", tag);
    for (var k in attrs) el.setAttribute(k, attrs[k]);
    return el;
  }

  // ---- slide-or-hold ----

  function bindSlideHold(button, options) {
    if (!button) return null;
    if (button.__slideHold) return button.__slideHold;
    ensureStyle();
    options = options || {};
    var reduced = reducedMotion();
    var threshold = typeof options.threshold === "number" ? options.threshold : 0.88;
    var holdMs = typeof options.holdMs === "number" ? options.holdMs : (reduced ? 520 : 780);
    var initial = (button.textContent || "").trim() || options.label || "Confirm";

    button.textContent = "";
    button.classList.add("sh-btn");
    var fill = document.createElement("span");
    fill.className = "sh-fill";
    var knob = document.createElement("span");
    knob.className = "sh-knob";
    var chev = svgEl("svg", { viewBox: "0 0 24 24", "aria-hidden": "true" });
    chev.appendChild(svgEl("path", { d: "M9 5l7 7-7 7", fill: "none", stroke: "currentColor", "stroke-width": "2.5",
                                     "stroke-linecap": "round", "stroke-linejoin": "round" }));
    knob.appendChild(chev);
    var label = document.createElement("span");
    label.className = "sh-label";
    var hint = document.createElement("span");
    hint.className = "sh-hint";
    hint.setAttribute("aria-hidden", "true");
    button.appendChild(fill);
    button.appendChild(knob);
    button.appendChild(label);
    button.appendChild(hint);

    var p = 0, pressed = false, sliding = false, firing = false;
    var downX = 0, slideBase = 0, holdStart = 0, timer = null;

    function track() {
      var kw = knob.offsetWidth || 40;
      return Math.max(1, (button.clientWidth || 0) - kw - 12);
    }

    function paintHint() {
      if (button.disabled) hint.textContent = "";
      else if (p >= threshold) hint.textContent = "release";
      else hint.textContent = reduced ? "hold" : "slide or hold";
    }

    function setProgress(v) {
      p = Math.max(0, Math.min(1, v));
      var t = track(), kw = knob.offsetWidth || 40;
      // The fill ends at the knob's right edge and reaches the button's end at 1.
      fill.style.width = (p * t + kw + 12) + "px";
      knob.style.transform = "translateX(" + (p * t) + "px)";
      label.style.opacity = String(1 - 0.5 * p);
      button.style.setProperty("--sh-p", String(p));
      button.classList.toggle("sh-hot", p > 0.08);
      button.classList.toggle("sh-ready", p >= threshold);
      paintHint();
    }

    function stopTimer() {
      if (timer !== null) { clearInterval(timer); timer = null; }
    }

    function reset() {
      stopTimer();
      pressed = false;
      sliding = false;
      button.classList.remove("sh-active");
      setProgress(0);
    }

    function fire() {
      if (button.disabled || firing) return;
      stopTimer();
      pressed = false;
      sliding = false;
      firing = true;
      setProgress(1);
      button.classList.remove("sh-active");
      button.classList.add("sh-done");
      try { if (typeof options.onConfirm === "function") options.onConfirm(); }
      finally {
        setTimeout(function () {
          firing = false;
          button.classList.remove("sh-done");
          reset();
        }, reduced ? 80 : 220);
      }
    }

    function startHold() {
      pressed = true;
      sliding = false;
      button.classList.add("sh-active");
      holdStart = Date.now();
      stopTimer();
      timer = setInterval(function () {
        setProgress((Date.now() - holdStart) / holdMs);
        if (p >= 1) fire();
      }, reduced ? 40 : 16);
    }

    function tap() { return button.classList.contains("sh-tap"); }

    button.addEventListener("pointerdown", function (e) {
      if (e.button !== 0 || tap() || button.disabled || firing) return;
      try { if (button.setPointerCapture && e.pointerId !== undefined) button.setPointerCapture(e.pointerId); } catch (err) {}
      downX = e.clientX;
      setProgress(0);
      startHold();
    });
    button.addEventListener("pointermove", function (e) {
      if (!pressed || reduced || tap()) return;
      var dx = e.clientX - downX;
      if (!sliding) {
        if (Math.abs(dx) <= 6) return;
        sliding = true;
        stopTimer();
        slideBase = p;
      }
      setProgress(slideBase + dx / track());
    });
    button.addEventListener("pointerup", function () {
      if (!pressed) return;
      stopTimer();
      pressed = false;
      button.classList.remove("sh-active");
      if (p >= threshold) fire(); else reset();
    });
    button.addEventListener("pointercancel", function () { if (pressed) reset(); });
    button.addEventListener("lostpointercapture", function () { if (pressed) reset(); });
    button.addEventListener("keydown", function (e) {
      if (tap() || (e.key !== "Enter" && e.key !== " " && e.key !== "Spacebar")) return;
      e.preventDefault();
      if (e.repeat || pressed || button.disabled || firing) return;
      setProgress(0);
      startHold();
    });
    button.addEventListener("keyup", function (e) {
      if (tap() || (e.key !== "Enter" && e.key !== " " && e.key !== "Spacebar")) return;
      e.preventDefault();
      if (!pressed) return;
      stopTimer();
      pressed = false;
      button.classList.remove("sh-active");
      if (p >= threshold) fire(); else reset();
    });
    button.addEventListener("contextmenu", function (e) { e.preventDefault(); });

    var control = {
      el: button,
      setLabel: function (t) {
        label.textContent = text(t);
        button.setAttribute("aria-label", text(t));
      },
      setDisabled: function (flag) {
        button.disabled = !!flag;
        reset();
      },
      reset: reset
    };
    control.setLabel(initial);
    setProgress(0);
    button.__slideHold = control;
    return control;
  }

  // ---- the sheet ----

  var sheet = null;        // the built elements
  var mode = null;         // "review", "wait" or "done"
  var resolvers = [];      // promises the visible review or done view will settle
  var link = "";           // explorer link of the done view
  var viewSeq = 0;         // counts views, so a late poll answer never covers a newer sheet

  function build() {
    if (sheet) return sheet;
    ensureStyle();
    var root = document.createElement("div");
    root.className = "ombrix-signsheet";
    root.hidden = true;
    var backdrop = document.createElement("div");
    backdrop.className = "ombrix-signsheet-backdrop";
    var panel = document.createElement("div");
    panel.className = "ombrix-signsheet-panel";
    panel.setAttribute("role", "dialog");
    panel.setAttribute("aria-modal", "true");
    panel.tabIndex = -1;
    var grab = document.createElement("div");
    grab.className = "ombrix-signsheet-grab";
    var kicker = document.createElement("div");
    kicker.className = "ombrix-signsheet-kicker";
    var title = document.createElement("h2");
    title.className = "ombrix-signsheet-title";
    title.id = "ombrix-signsheet-title";
    panel.setAttribute("aria-labelledby", title.id);
    var lede = document.createElement("p");
    lede.className = "ombrix-signsheet-lede";
    var anim = document.createElement("div");
    anim.className = "ombrix-signsheet-anim";
    anim.hidden = true;
    var art = svgEl("svg", { viewBox: "0 0 88 36", "aria-hidden": "true" });
    art.appendChild(svgEl("path", { "class": "stroke", d: "M4 26c8-10 14-12 18-4s8 6 14-2 10-8 14 0 8 8 14 0 8-6 20-2" }));
    var pen = svgEl("g", { "class": "pen" });
    pen.appendChild(svgEl("path", { d: "M4 26l3-9 9-9 3 3-9 9z" }));
    art.appendChild(pen);
    var cap = document.createElement("div");
    cap.className = "ombrix-signsheet-cap";
    cap.textContent = "Signing on this device";
    anim.appendChild(art);
    anim.appendChild(cap);
    var rows = document.createElement("div");
    rows.className = "ombrix-signsheet-rows";
    var err = document.createElement("div");
    err.className = "ombrix-signsheet-err";
    err.setAttribute("role", "alert");
    err.hidden = true;
    var confirmBtn = document.createElement("button");
    confirmBtn.type = "button";
    confirmBtn.className = "ombrix-signsheet-confirm";
    confirmBtn.textContent = "Sign";
    var second = document.createElement("button");
    second.type = "button";
    second.className = "ombrix-signsheet-second";
    second.textContent = "Reject";
    [grab, kicker, title, lede, anim, rows, err, confirmBtn, second].forEach(function (el) { panel.appendChild(el); });
    root.appendChild(backdrop);
    root.appendChild(panel);
    (document.body || document.documentElement).appendChild(root);

    var control = bindSlideHold(confirmBtn, { onConfirm: onConfirm });
    confirmBtn.addEventListener("click", function () { if (confirmBtn.classList.contains("sh-tap")) onConfirm(); });
    second.addEventListener("click", onReject);
    backdrop.addEventListener("click", onReject);
    document.addEventListener("keydown", function (e) {
      if (e.key === "Escape" && !root.hidden) {
        e.preventDefault();
        e.stopImmediatePropagation();
        onReject();
      }
    }, true);

    sheet = { root: root, panel: panel, kicker: kicker, title: title, lede: lede, anim: anim, rows: rows, err: err,
              confirm: control, second: second };
    return sheet;
  }

  function settle(value) {
    var list = resolvers;
    resolvers = [];
    list.forEach(function (r) { r(value); });
  }

  function hide() {
    if (sheet) sheet.root.hidden = true;
  }

  function onConfirm() {
    if (mode === "review") {
      hide();
      settle(true);
    } else if (mode === "done") {
      var l = link;
      hide();
      if (l) go(l);
      settle(true);
    }
  }

  function onReject() {
    if (mode === "done") {
      hide();
      settle(true);
    } else if (mode === "review") {
      hide();
      settle(false);
    } else {
      hide();   // wait: the transaction stays pending, nothing settles
    }
  }

  function show(newMode, spec) {
    var s = build();
    spec = spec || {};
    // A review that is replaced without an answer counts as rejected; a done view that is replaced
    // by something other than another outcome counts as closed.
    if (mode === "review" && resolvers.length) settle(false);
    else if (mode === "done" && newMode !== "done" && resolvers.length) settle(true);
    mode = newMode;
    viewSeq++;

    s.kicker.textContent = text(spec.kicker) || "This device signs";
    s.title.textContent = text(spec.title) || "Sign";
    s.lede.textContent = text(spec.lede);
    s.rows.textContent = "";
    (Array.isArray(spec.rows) ? spec.rows : []).forEach(function (r) {
      if (!r || !r.k) return;
      var row = document.createElement("div");
      row.className = "ombrix-signsheet-row";
      var k = document.createElement("span");
      k.className = "k";
      k.textContent = text(r.k);
      var v = document.createElement("span");
      v.className = "v";
      v.textContent = text(r.v) || "—";
      if (/^0x[0-9a-fA-F]{16,}$/.test(v.textContent)) v.classList.add("hex");
      row.appendChild(k);
      row.appendChild(v);
      s.rows.appendChild(row);
    });
    var e = text(spec.error);
    s.err.textContent = e;
    s.err.hidden = !e;

    var btn = s.confirm.el;
    if (newMode === "review") {
      s.anim.hidden = true;
      s.anim.classList.remove("run");
      btn.classList.remove("sh-tap");
      s.confirm.setDisabled(false);
      s.confirm.setLabel(text(spec.confirmLabel) || "Sign and send");
      s.second.textContent = "Reject";
      link = "";
    } else if (newMode === "wait") {
      s.anim.hidden = false;
      s.anim.classList.remove("run");
      if (!reducedMotion()) {
        void s.anim.offsetWidth;   // restart the drawing
        s.anim.classList.add("run");
      }
      btn.classList.remove("sh-tap");
      s.confirm.setDisabled(true);
      s.confirm.setLabel("Signing…");
      s.second.textContent = "Hide";
      link = "";
    } else {
      s.anim.hidden = true;
      s.anim.classList.remove("run");
      link = text(spec.txUrl);
      btn.classList.add("sh-tap");
      s.confirm.setDisabled(false);
      s.confirm.setLabel(link ? "Open explorer" : "Done");
      s.second.textContent = link ? "Done" : "Close";
    }
    s.root.hidden = false;
    try { (newMode === "wait" ? s.second : btn).focus({ preventScroll: true }); } catch (err) {}
    return viewSeq;
  }

  function withDefaults(spec, defaults) {
    var out = {};
    var k;
    spec = spec || {};
    for (k in spec) out[k] = spec[k];
    for (k in defaults) if (out[k] === undefined || out[k] === null || out[k] === "") out[k] = defaults[k];
    return out;
  }

  function reviewTx(spec) {
    return new Promise(function (resolve) {
      show("review", withDefaults(spec, { lede: "Read it. Then sign. You get a hash or it failed." }));
      resolvers.push(resolve);
    });
  }

  function waitTx(spec) {
    show("wait", withDefaults(spec, { lede: "Broadcasting. Do not close this." }));
  }

  function showTx(spec) {
    spec = spec || {};
    var hash = text(spec.tx);
    var d = spec.ok
      ? withDefaults(spec, { title: "Sent", lede: "On chain. Hash below." })
      : withDefaults(spec, { title: "Not sent", lede: "Nothing was broadcast, or the chain rejected it." });
    if (spec.ok && hash) d.rows = (Array.isArray(spec.rows) ? spec.rows : []).concat([{ k: "Tx", v: hash }]);
    return new Promise(function (resolve) {
      show("done", d);
      resolvers.push(resolve);
    });
  }

  function publishPending(spec) { O.pendingTx = spec; }

  function beginTx(spec) {
    if (O.pendingTx) return Promise.resolve(false);
    spec = spec || {};
    return reviewTx(spec).then(function (ok) {
      if (!ok) return false;
      publishPending(spec);
      waitTx({ title: spec.title, kicker: spec.kicker, rows: spec.rows, explorer: spec.explorer });
      return true;
    });
  }

  function txUrl(tx, explorer) {
    tx = text(tx);
    if (!tx) return "";
    var base = text(explorer) || TESTNET_EXPLORER;
    if (base.charAt(base.length - 1) === "/") base = base.slice(0, -1);
    return base + "/tx/" + tx;
  }

  // Follows a hash through the local status route until its receipt is final, then shows the
  // outcome unless a newer sheet has taken the place of this one meanwhile.
  function poll(hash, chain, base, seq) {
    var count = 0;
    var mySeq = seq;
    function visibleIsMine() { return !sheet || sheet.root.hidden || viewSeq === mySeq; }
    function finalView(spec) {
      if (!visibleIsMine()) return;
      showTx(spec).then(function () {});
    }
    function next(delay) {
      if (count >= POLL_MAX) return;
      setTimeout(function () {
        count++;
        var url = STATUS_ROUTE + encodeURIComponent(String(chain)) + "/" + encodeURIComponent(hash);
        O.fetchJson(url)
          .then(function (j) {
            var st = j && typeof j === "object" ? j.tx_status : "";
            if (st === "confirmed") {
              finalView({ ok: true, tx: hash, txUrl: base.link, title: base.doneTitle || "Confirmed",
                          lede: "Confirmed on chain.", rows: base.rows, kicker: base.kicker });
            } else if (st === "reverted") {
              finalView({ ok: false, tx: hash, txUrl: base.link, title: "Transaction reverted",
                          lede: REVERTED, rows: base.rows, kicker: base.kicker });
            } else {
              next(POLL_NEXT_MS);
            }
          }, function () { next(POLL_NEXT_MS); });
      }, delay);
    }
    next(POLL_FIRST_MS);
  }

  function finishTx(ok, extra) {
    extra = extra || {};
    var spec = O.pendingTx || {};
    publishPending(null);
    var hash = text(extra.tx);
    var l = text(extra.txUrl) || text(extra.tx_url);
    if (!l && hash) l = txUrl(hash, spec.explorer || extra.explorer);
    var already = !!extra.already && !hash;
    var status = text(extra.tx_status);
    var rows = Array.isArray(spec.rows) && spec.rows.length ? spec.rows : (Array.isArray(extra.rows) ? extra.rows : []);

    if (hash && status !== "confirmed" && status !== "reverted") {
      var pendingRows = rows.concat([{ k: "Tx", v: hash }]);
      var p = showTx({ ok: false, tx: hash, txUrl: l, title: "Pending confirmation", lede: PENDING_LEDE,
                       rows: pendingRows, kicker: spec.kicker });
      var chain = extra.tx_chain_id ? extra.tx_chain_id : DEFAULT_CHAIN;
      poll(hash, chain, { link: l, doneTitle: spec.doneTitle, rows: rows, kicker: spec.kicker }, viewSeq);
      return p;
    }

    var error = "";
    if (status === "reverted") { ok = false; error = REVERTED; }
    if (!error) error = text(extra.error) || text(extra.msg) || (ok ? "" : "failed");
    var title = text(extra.title);
    if (!title) title = ok ? (already ? "Already on chain" : (spec.doneTitle || "Sent")) : (spec.failTitle || "Not sent");
    var lede = text(extra.lede);
    if (!lede && ok && already) lede = "This device already owns it. No new tx.";
    return showTx({ ok: !!ok, tx: hash, txUrl: l, title: title, lede: lede, error: error, rows: rows, kicker: spec.kicker });
  }

  function signAndWait(spec, job) {
    return O.beginTx(spec).then(function (confirmed) {
      if (!confirmed) return { rejected: true };
      return Promise.resolve().then(job).then(function (res) {
        res = res && typeof res === "object" ? res : {};
        var rc = res.receipt && typeof res.receipt === "object" ? res.receipt : {};
        var hash = text(res.tx) || text(rc.tx);
        var l = text(res.tx_url) || text(res.txUrl) || text(rc.tx_url);
        var error = res.ok === false ? (text(res.error) || text(res.msg) || "failed") : "";
        var already = !!(res.already || rc.already);
        if (!error && !hash && !already && (res.onchain || rc.onchain)) already = true;
        var success = !error && (!!hash || already);
        if (!success && !error) error = "No hash. Nothing was broadcast.";
        O.finishTx(success, { tx: hash, tx_url: l, already: already, error: error,
                              tx_status: res.tx_status || rc.tx_status, tx_chain_id: res.tx_chain_id || rc.tx_chain_id });
        return res;
      }, function (e) {
        var m = (e && e.message) ? String(e.message) : "failed";
        O.finishTx(false, { error: m });
        return { ok: false, error: m };
      });
    });
  }

  // For a page that settles wallet errors itself: the shell follows every wallet error with its
  // own ombrix.finishTx(false, ...) in the same script. After this, ombrix.finishTx drops that
  // trailing call once the page's claim() has run in the current turn. Answers { finish, claim }:
  // finish is the sheet's own finishTx, which the page calls to end a transaction.
  function ownFinishTx() {
    var inner = O.finishTx;
    var swallow = false;
    O.finishTx = function () {
      if (swallow) { swallow = false; return Promise.resolve(false); }
      return inner.apply(O, arguments);
    };
    return {
      finish: function () { return inner.apply(O, arguments); },
      claim: function () {
        swallow = true;
        Promise.resolve().then(function () { swallow = false; });
      }
    };
  }

  O.bindSlideHold = bindSlideHold;
  O.reviewTx = reviewTx;
  O.waitTx = waitTx;
  O.showTx = showTx;
  O.beginTx = beginTx;
  O.finishTx = finishTx;
  O.ownFinishTx = ownFinishTx;
  O.signAndWait = signAndWait;
  O.txUrl = txUrl;
  if (!("pendingTx" in O)) O.pendingTx = null;
})();
