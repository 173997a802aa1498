#!/usr/bin/env node
// Draws the raster images of web/ (the rail's mascot and the home page's wordmark) from the vector
// drawings below, rendered by Debian's chromium at twice their largest display size. The PNGs are
// kept in git; run this again after changing a drawing:  node scripts/draw-web-images.mjs
// (needs the configured build's web/fonts/Sora-SemiBold.ttf for the wordmark's letters).
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const web = path.join(root, "web");
const font = fs.readFileSync(path.join(web, "fonts", "Sora-SemiBold.ttf")).toString("base64");

const mascot = `
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="bg" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#d4ff3a"/><stop offset="1" stop-color="#8fc400"/>
    </linearGradient>
    <linearGradient id="hood" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#1c2108"/><stop offset="1" stop-color="#0e0e0e"/>
    </linearGradient>
  </defs>
  <rect x="0" y="0" width="256" height="256" rx="64" fill="url(#bg)"/>
  <path d="M54 214 C54 128 78 56 128 40 C178 56 202 128 202 214 C188 202 176 202 164 214 C152 202 140 202 128 214
           C116 202 104 202 92 214 C80 202 68 202 54 214 Z" fill="url(#hood)"/>
  <path d="M84 132 C84 104 104 86 128 86 C152 86 172 104 172 132 C172 156 152 170 128 170 C104 170 84 156 84 132 Z"
        fill="#2a3800"/>
  <ellipse cx="108" cy="130" rx="10" ry="14" fill="#c0f800"/>
  <ellipse cx="148" cy="130" rx="10" ry="14" fill="#c0f800"/>
  <ellipse cx="111" cy="125" rx="3" ry="4" fill="#f2ffd0"/>
  <ellipse cx="151" cy="125" rx="3" ry="4" fill="#f2ffd0"/>
</svg>`;

const wordmark = `
<svg xmlns="http://www.w3.org/2000/svg" width="840" height="224" viewBox="0 0 840 224">
  <defs>
    <style>@font-face{font-family:W;src:url(data:font/ttf;base64,${font}) format("truetype");font-weight:600}</style>
    <linearGradient id="ink" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#d8ff4d"/><stop offset="1" stop-color="#a6d800"/>
    </linearGradient>
  </defs>
  <text x="420" y="152" text-anchor="middle" font-family="W" font-weight="600" font-size="148"
        letter-spacing="14" fill="url(#ink)">OMBRIX</text>
  <rect x="330" y="184" width="180" height="8" rx="4" fill="#c0f800" opacity="0.55"/>
</svg>`;

const shots = [
  ["mascot.png", mascot, 256, 256],
  ["logo.png", wordmark, 840, 224]
];

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "ombrix-draw-"));
const ctx = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"]
});
try {
  const page = await ctx.newPage();
  for (const [name, svg, w, h] of shots) {
    await page.setViewportSize({ width: w, height: h });
    await page.setContent(`<html><body style="margin:0;background:transparent">${svg}</body></html>`);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: path.join(web, name), omitBackground: true, clip: { x: 0, y: 0, width: w, height: h } });
    console.log("wrote web/" + name);
  }
} finally {
  await ctx.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
