// The Scan page's elements: element and SVG builders that insert every outside text as a text node
// or an attribute value, never as markup, and the view's shared pieces (tables, tiles, wide lists,
// skeletons, the toast, age stamps, identicons, copying).
import { DASH, WARM, lower, seconds, ago, iso } from "./scan-values.js";

export const $ = (id) => document.getElementById(id);
export const SVG_NS = "http://www.w3.org/2000/svg";

// ---- elements --------------------------------------------------------------------------------

export function el(tag, attrs, ...kids) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === "class") e.className = v;
    else if (k === "on") for (const [ev, fn] of Object.entries(v)) e.addEventListener(ev, fn);
    else e.setAttribute(k, v === true ? "" : String(v));
  }
  add(e, kids);
  return e;
}
export function add(e, kids) {
  for (const k of kids) {
    if (k === undefined || k === null || k === false) continue;
    if (Array.isArray(k)) add(e, k);
    else e.appendChild(typeof k === "object" ? k : document.createTextNode(String(k)));
  }
  return e;
}
export function svg(tag, attrs, ...kids) {
  const e = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === undefined || v === null) continue;
    if (k === "on") for (const [ev, fn] of Object.entries(v)) e.addEventListener(ev, fn);
    else e.setAttribute(k, String(v));
  }
  for (const k of kids) if (k !== null && k !== undefined) e.appendChild(typeof k === "object" ? k : document.createTextNode(String(k)));
  return e;
}
export const btn = (label, fn, attrs) => el("button", Object.assign({ type: "button", on: { click: (e) => { e.stopPropagation(); fn(e); } } }, attrs || {}), label);
export const pill = (label, cls) => el("span", { class: "pill" + (cls ? " " + cls : "") }, label);
export const title = (...kids) => el("h2", { class: "title" }, ...kids);
export const warmNote = () => el("div", { class: "note warm" }, WARM);

export function view() {
  const v = $("view");
  v.textContent = "";
  v.removeAttribute("aria-busy");
  return v;
}
export function skel(label) {
  const v = view();
  v.setAttribute("aria-busy", "true");
  if (label) v.appendChild(el("div", { class: "caption" }, label));
  const tiles = el("div", { class: "stiles" });
  for (let i = 0; i < 6; i++) tiles.appendChild(el("div", { class: "skel" }));
  const cols = el("div", { class: "cols" });
  for (let c = 0; c < 2; c++) {
    const col = el("div", { class: "box" });
    for (let i = 0; i < 6; i++) col.appendChild(el("div", { class: "skline" }));
    cols.appendChild(col);
  }
  v.append(tiles, cols);
}

let toastTimer = 0;
export function toast(msg) {
  $("toast").textContent = msg;
  if (toastTimer) clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { $("toast").textContent = ""; toastTimer = 0; }, 1100);
}

// Age elements carry their timestamp; the 1000 ms clock refreshes them.
export function ageEl(ts) {
  return el("span", { class: "age", "data-ts": seconds(ts) || null, title: iso(ts) || null }, ago(ts));
}
export async function copyText(text) {
  let done = false;
  try {
    if (navigator.clipboard && navigator.clipboard.writeText) { await navigator.clipboard.writeText(text); done = true; }
  } catch (_) { done = false; }
  if (!done) {
    try {
      const t = el("textarea", { style: "position:fixed;left:-9999px;top:0", "aria-hidden": "true" });
      t.value = text;
      document.body.appendChild(t);
      t.select();
      done = document.execCommand("copy");
      t.remove();
    } catch (_) { done = false; }
  }
  toast(done ? "copied" : "copy failed");
}
export function identicon(addr) {
  const hex = (lower(addr).replace(/^0x/, "") + "0".repeat(25));
  const box = el("span", { class: "idn", "aria-hidden": "true" });
  for (let i = 0; i < 25; i++) {
    const d = parseInt(hex[i % hex.length], 16);
    box.appendChild(el("i", { class: d > 7 ? "on" : null }));
  }
  return box;
}
// A table; each row is [cells, open] where open (optional) makes the row a focusable link.
export function table(cols, rows) {
  const t = el("table", { class: "t" });
  t.appendChild(el("thead", {}, el("tr", {}, cols.map((c) => el("th", {}, c)))));
  const body = el("tbody");
  for (const [cells, go] of rows) {
    const tr = el("tr", go ? { class: "go", tabindex: "0" } : {});
    for (const c of cells) tr.appendChild(el("td", {}, c));
    if (go) {
      tr.addEventListener("click", (e) => { if (!e.target.closest("button")) go(); });
      tr.addEventListener("keydown", (e) => {
        if ((e.key === "Enter" || e.key === " ") && !e.target.closest("button")) { e.preventDefault(); e.stopPropagation(); go(); }
      });
    }
    body.appendChild(tr);
  }
  t.appendChild(body);
  return t;
}
export function box(heading, ...kids) { return el("section", { class: "box" }, heading ? el("h3", {}, heading) : null, ...kids); }
// A wide list of [label, value] rows; a row of one text is a section heading.
export function wide(rows) {
  const dl = el("dl", { class: "wide" });
  for (const r of rows) {
    if (!r) continue;
    if (r.length === 1) { dl.appendChild(el("div", { class: "sect" }, r[0])); continue; }
    const v = r[1];
    const empty = v === undefined || v === null || v === "" || (Array.isArray(v) && !v.length);
    dl.append(el("dt", {}, r[0]), el("dd", {}, empty ? DASH : v));
  }
  return dl;
}
export function tile(label, value, go) {
  return el("div", Object.assign({ class: "stile" + (go ? " go" : ""), "data-k": label }, go ? { title: "Liquidity", tabindex: "0", on: { click: go } } : {}),
    el("span", { class: "k" }, label), el("span", { class: "v" }, value));
}
export function tiles(items) { return el("div", { class: "stiles" }, items.filter(Boolean).map(([k, v, go]) => tile(k, v, go))); }
