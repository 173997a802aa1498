// Every local file the built-in pages name (src and href attributes, stylesheet url()s and quoted
// paths in scripts) is a file under web/, so the embedded table serves it instead of a 404.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { WEB, webFile } from "./harness.mjs";

// Scripts whose root paths are served by another origin (the radio's cover art comes from the
// music server the radio strip plays from).
const OTHER_ORIGIN = new Set(["radio.js"]);
const KINDS = "png|svg|jpg|jpeg|webp|ico|js|mjs|css|html|json|ttf|woff2?|md|txt";
const FORMS = [
  new RegExp(`\\b(?:src|href)="(/[^"#?]*)`, "g"),
  new RegExp(`url\\(["']?(/[^)"'#?]+)`, "g"),
  new RegExp(`["'\`](/[A-Za-z0-9_./-]+\\.(?:${KINDS}))["'\`]`, "g"),
];

function walk(dir, out = []) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) { if (e.name !== "vendor") walk(full, out); }
    else if (/\.(html|js|mjs|css)$/.test(e.name)) out.push(full);
  }
  return out;
}

test("every local path a page, script or stylesheet names is a file under web/", () => {
  const missing = [];
  let seen = 0;
  for (const file of walk(WEB)) {
    const rel = path.relative(WEB, file);
    if (OTHER_ORIGIN.has(rel)) continue;
    const text = fs.readFileSync(file, "utf8");
    for (const form of FORMS) {
      for (const m of text.matchAll(form)) {
        const ref = m[1];
        if (ref === "/" || ref.startsWith("//") || ref.includes("/api")) continue;
        seen++;
        const target = webFile(decodeURIComponent(ref.slice(1)));
        if (!target || !fs.existsSync(target)) missing.push(`${rel} names ${ref}`);
      }
    }
  }
  assert.ok(seen > 100, "the scan found " + seen + " references");
  assert.deepEqual(missing, []);
});

test("the floor's catalogue card shows the catalogue's own wall image and logo", () => {
  const floor = fs.readFileSync(path.join(WEB, "floor.js"), "utf8");
  const card = floor.slice(floor.indexOf("function catalogueCard"), floor.indexOf("function houseCard"));
  assert.match(card, /"\/quzflix\.png"/);
  assert.match(card, /"\/quzflix-logo\.svg"/);
  for (const f of ["quzflix.png", "quzflix-logo.svg", "404.png"]) assert.ok(fs.existsSync(path.join(WEB, f)), f);
});
