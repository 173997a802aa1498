#!/usr/bin/env node
// Draws the raster images of web/ (the rail's mascot, the home page's wordmark, the not-found
// picture, and the video catalogue's wall image, posters and backdrop) from the vector drawings
// below, rendered by Debian's chromium. The PNGs are kept in git; run this again after changing a
// drawing:  node scripts/draw-web-images.mjs
// (needs the configured build's web/fonts/Sora-SemiBold.ttf for the letters).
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

const fontFace = `<style>@font-face{font-family:W;src:url(data:font/ttf;base64,${font}) format("truetype");font-weight:600}</style>`;
const esc = (t) => t.replace(/&/g, "&amp;").replace(/</g, "&lt;");

// The catalogue's artwork: each title gets two colours and one motif, drawn behind its name.
const catalogue = JSON.parse(fs.readFileSync(path.join(web, "quzflix", "catalog.json"), "utf8"));
const palettes = [
  ["#1b2a00", "#c0f800"], ["#2a0e14", "#ff5c7a"], ["#0b1d2e", "#46c2ff"], ["#22102e", "#c77dff"],
  ["#0e2420", "#3ef0c0"], ["#2e1d06", "#ffb347"], ["#141414", "#f2f3f4"], ["#1f2a10", "#9be15d"],
  ["#101a33", "#7aa2ff"], ["#2b1030", "#ff7ad9"], ["#2a2406", "#ffe066"], ["#081418", "#5fd3e0"]
];
function motif(kind, w, h, ink) {
  const parts = [];
  if (kind === 0) for (let i = 0; i < 9; i++) parts.push(`<circle cx="${w * 0.62}" cy="${h * 0.36}" r="${24 + i * 26}" fill="none" stroke="${ink}" stroke-opacity="${0.5 - i * 0.05}" stroke-width="3"/>`);
  if (kind === 1) for (let i = 0; i < 14; i++) { const x = 20 + i * (w - 40) / 14, top = h * (0.2 + 0.45 * Math.abs(Math.sin(i * 1.7))); parts.push(`<rect x="${x}" y="${top}" width="${(w - 40) / 20}" height="${h * 0.7 - top}" rx="3" fill="${ink}" fill-opacity="${0.25 + (i % 3) * 0.15}"/>`); }
  if (kind === 2) for (let i = -6; i < 12; i++) parts.push(`<path d="M${i * 60} 0 L${i * 60 + h * 0.8} ${h}" stroke="${ink}" stroke-opacity="0.28" stroke-width="18"/>`);
  if (kind === 3) for (let r = 0; r < 6; r++) for (let c = 0; c < 5; c++) { const x = 40 + c * (w / 5) + (r % 2) * (w / 10), y = 40 + r * 62; parts.push(`<polygon points="${[0, 1, 2, 3, 4, 5].map((k) => `${x + 26 * Math.cos(k * Math.PI / 3)},${y + 26 * Math.sin(k * Math.PI / 3)}`).join(" ")}" fill="none" stroke="${ink}" stroke-opacity="${0.15 + ((r + c) % 4) * 0.12}" stroke-width="3"/>`); }
  return parts.join("");
}
function poster(t, i) {
  const [bg, ink] = palettes[i % palettes.length];
  const words = t.title.split(" ");
  const lines = words.length > 2 ? [words.slice(0, Math.ceil(words.length / 2)).join(" "), words.slice(Math.ceil(words.length / 2)).join(" ")] : [t.title];
  return `<svg xmlns="http://www.w3.org/2000/svg" width="400" height="600" viewBox="0 0 400 600"><defs>${fontFace}
    <linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${bg}"/><stop offset="1" stop-color="#050505"/></linearGradient></defs>
    <rect width="400" height="600" fill="url(#g)"/>${motif(i % 4, 400, 600, ink)}
    <rect x="0" y="380" width="400" height="220" fill="#050505" fill-opacity="0.55"/>
    ${lines.map((l, k) => `<text x="28" y="${452 + k * 46}" font-family="W" font-weight="600" font-size="40" fill="#f2f3f4">${esc(l)}</text>`).join("")}
    <text x="28" y="${lines.length > 1 ? 550 : 500}" font-family="W" font-size="16" letter-spacing="3" fill="${ink}">${esc(t.kind.toUpperCase())}  ·  ${t.year}</text>
    <text x="372" y="40" text-anchor="end" font-family="W" font-weight="600" font-size="14" letter-spacing="4" fill="${ink}">QUZFLIX</text></svg>`;
}
function backdrop(t, i) {
  const [bg, ink] = palettes[i % palettes.length];
  return `<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="900" viewBox="0 0 1600 900"><defs>
    <radialGradient id="g" cx="0.7" cy="0.4" r="0.8"><stop offset="0" stop-color="${ink}" stop-opacity="0.35"/><stop offset="0.5" stop-color="${bg}"/><stop offset="1" stop-color="#050505"/></radialGradient></defs>
    <rect width="1600" height="900" fill="url(#g)"/>${motif(i % 4, 1600, 900, ink)}
    ${Array.from({ length: 60 }, (_, k) => `<circle cx="${(k * 263) % 1600}" cy="${(k * 149) % 900}" r="${1 + (k % 3)}" fill="#f2f3f4" fill-opacity="0.5"/>`).join("")}</svg>`;
}
const wall = `<svg xmlns="http://www.w3.org/2000/svg" width="960" height="540" viewBox="0 0 960 540"><defs>
  <linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#131a05"/><stop offset="1" stop-color="#050505"/></linearGradient></defs>
  <rect width="960" height="540" fill="url(#g)"/>
  ${catalogue.titles.slice(0, 8).map((t, i) => { const [bg, ink] = palettes[i % palettes.length]; const x = 40 + i * 112, y = 120 + (i % 2) * 36; return `<g transform="rotate(${-8 + i * 2} ${x + 50} ${y + 150})"><rect x="${x}" y="${y}" width="100" height="150" rx="10" fill="${bg}" stroke="${ink}" stroke-width="3"/><circle cx="${x + 50}" cy="${y + 60}" r="26" fill="none" stroke="${ink}" stroke-width="4"/></g>`; }).join("")}
  <rect x="0" y="400" width="960" height="140" fill="#050505" fill-opacity="0.6"/></svg>`;
const notFound = `<svg xmlns="http://www.w3.org/2000/svg" width="640" height="400" viewBox="0 0 640 400"><defs>${fontFace}</defs>
  <rect width="640" height="400" rx="36" fill="#101306"/>
  <text x="320" y="230" text-anchor="middle" font-family="W" font-weight="600" font-size="168" letter-spacing="12" fill="#c0f800" fill-opacity="0.9">404</text>
  <path d="M120 300 Q320 250 520 300" fill="none" stroke="#c0f800" stroke-opacity="0.4" stroke-width="6" stroke-linecap="round"/>
  <ellipse cx="268" cy="150" rx="12" ry="16" fill="#0e0e0e"/><ellipse cx="372" cy="150" rx="12" ry="16" fill="#0e0e0e"/></svg>`;

const heroIndex = catalogue.titles.findIndex((t) => t.slug === catalogue.hero);
const shots = [
  ["mascot.png", mascot, 256, 256],
  ["logo.png", wordmark, 840, 224],
  ["404.png", notFound, 640, 400],
  ["quzflix.png", wall, 960, 540],
  ["quzflix/backdrops/" + catalogue.hero + ".png", backdrop(catalogue.titles[heroIndex], heroIndex), 1600, 900],
  ...catalogue.titles.map((t, i) => ["quzflix/posters/" + t.slug + ".png", poster(t, i), 400, 600])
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
    fs.mkdirSync(path.dirname(path.join(web, name)), { recursive: true });
    await page.screenshot({ path: path.join(web, name), omitBackground: true, clip: { x: 0, y: 0, width: w, height: h } });
    console.log("wrote web/" + name);
  }
} finally {
  await ctx.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
