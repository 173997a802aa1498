// The wallet page's elements: builders that insert every outside text as text, the identicon, the
// toast and copying, browser storage that may refuse, and the rows of the activity list.
import { go } from "./wallet-shell.js";
import { str, sym, inbound, groupTitle, groupLine, sign, dayLabel } from "./wallet-values.js";

// ---- small helpers ----

export function $(id) { return document.getElementById(id); }
export function lsGet(k) { try { return window.localStorage.getItem(k); } catch (e) { return null; } }
export function lsSet(k, v) { try { window.localStorage.setItem(k, v); } catch (e) {} }
export function el(tag, cls, text) {
  var e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text != null) e.textContent = String(text);
  return e;
}
export function setText(id, t) { var e = $(id); if (e) e.textContent = str(t); }
export function isLight() { return document.documentElement.getAttribute("data-theme") === "light"; }

// ---- identicon ----

export function drawIdenticon(canvas, addr, size) {
  if (!canvas || typeof canvas.getContext !== "function") return false;
  var ctx = null;
  try { ctx = canvas.getContext("2d"); } catch (e) { ctx = null; }
  if (!ctx) return false;
  var dpr = window.devicePixelRatio || 1;
  canvas.width = Math.round(size * dpr);
  canvas.height = Math.round(size * dpr);
  if (typeof ctx.setTransform === "function") ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  if (typeof ctx.clearRect === "function") ctx.clearRect(0, 0, size, size);
  addr = str(addr);
  if (!addr) return false;
  var light = isLight();
  ctx.fillStyle = light ? "#f3f5f0" : "#0e0e0e";
  ctx.fillRect(0, 0, size, size);
  var margin = Math.round(size * 0.12);
  var pitch = (size - 2 * margin) / 5;
  ctx.fillStyle = light ? "#4d8a00" : "#c0f800";
  for (var y = 0; y < 5; y++) {
    for (var x = 0; x < 3; x++) {
      var i = (3 * y + x + 2) * 2;
      var b = parseInt(addr.substr(i, 2), 16);
      if (!(b & 1)) continue;
      ctx.fillRect(margin + x * pitch, margin + y * pitch, pitch - 1.5, pitch - 1.5);
      if (x !== 2) ctx.fillRect(margin + (4 - x) * pitch, margin + y * pitch, pitch - 1.5, pitch - 1.5);
    }
  }
  return true;
}

// ---- copying and the toast ----

export var toastTimer = null;
export function toast(t) {
  var e = $("toast");
  e.textContent = t;
  e.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(function () { e.hidden = true; }, 1400);
}

export function copy(t) {
  t = str(t);
  if (!t) return;
  var done = function () { toast("Copied"); };
  try {
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(t).then(done, function () { fallbackCopy(t) && done(); });
      return;
    }
  } catch (e) {}
  if (fallbackCopy(t)) done();
}

export function fallbackCopy(t) {
  try {
    var ta = el("textarea");
    ta.value = t;
    ta.style.position = "fixed";
    ta.style.opacity = "0";
    document.body.appendChild(ta);
    ta.select();
    var ok = document.execCommand && document.execCommand("copy");
    ta.remove();
    return !!ok;
  } catch (e) { return false; }
}

export function banner(title, text, onClick) {
  var b = el("button", "w-banner");
  b.type = "button";
  b.appendChild(el("b", null, title));
  b.appendChild(el("span", null, text));
  b.addEventListener("click", onClick);
  return b;
}

export var ARROWS = { in: "M12 5v14M6 13l6 6 6-6", out: "M12 19V5M6 11l6-6 6 6", swap: "M7 7h12l-4-4M17 17H5l4 4",
               pending: "M21 12a9 9 0 1 1-18 0 9 9 0 0 1 18 0zM12 7v5l3 2" };

export function groupEl(g) {
  var b = el("button", "w-row");
  b.type = "button";
  var kind = g.pending ? "pending" : g.swap ? "swap" : inbound(g.legs[0]) ? "in" : "out";
  var ic = el("span", "w-arrow " + kind);
  var svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("aria-hidden", "true");
  var path = document.createElementNS("http://www.w3.org/2000/svg", "path");
  path.setAttribute("d", ARROWS[kind]);
  path.setAttribute("fill", "none");
  path.setAttribute("stroke", "currentColor");
  path.setAttribute("stroke-width", "2");
  path.setAttribute("stroke-linecap", "round");
  path.setAttribute("stroke-linejoin", "round");
  svg.appendChild(path);
  ic.appendChild(svg);
  b.appendChild(ic);
  var mid = el("div", "mid");
  mid.appendChild(el("span", "t", groupTitle(g)));
  mid.appendChild(el("span", "s", groupLine(g)));
  b.appendChild(mid);
  var end = el("div", "end");
  if (g.pending) {
    end.appendChild(el("span", "a", "…"));
  } else if (g.swap) {
    g.legs.slice(0, 2).forEach(function (l) {
      end.appendChild(el("span", "a" + (inbound(l) ? " in" : ""),
                         (sign(l) + str(l.amount) + " " + sym(l.symbol)).trim()));
    });
  } else if (g.legs[0].status === "reverted") {
    end.appendChild(el("span", "a", "failed"));
  } else if (str(g.legs[0].amount)) {
    var first = g.legs[0];
    end.appendChild(el("span", "a" + (inbound(first) ? " in" : ""), sign(first) + str(first.amount)));
    if (g.legs.length > 1) end.appendChild(el("span", "u", g.legs.length + " transfers"));
  }
  b.appendChild(end);
  b.addEventListener("click", function () { if (g.url) go(g.url); });
  return b;
}

export function renderGroups(box, groups, headings) {
  box.textContent = "";
  var last = null;
  groups.forEach(function (g) {
    if (headings) {
      var d = dayLabel(g.time);
      if (d !== last) { box.appendChild(el("div", "w-day", d)); last = d; }
    }
    box.appendChild(groupEl(g));
  });
}
