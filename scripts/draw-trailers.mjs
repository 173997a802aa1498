#!/usr/bin/env node
// Makes the video catalogue's trailers: for each title a short clip (3 s, 12 frames a second,
// 320x180) that pans down the title's own poster from web/quzflix/posters/, fading in and out, as
// Motion-JPEG in an MP4 file. The catalogue site serves them at "/trailers/<slug>.mp4"; they are
// not embedded in the browser. Frames are cut by ImageMagick's convert; the MP4 boxes are written
// here (one video track, one chunk, the movie box ahead of the media data so that a player can
// start before the whole file is in).
//   node scripts/draw-trailers.mjs OUT_DIR [slug ...]     (no slug: every title of the catalogue)
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const web = path.join(root, "web");
const W = 320, H = 180, FPS = 12, FRAMES = 36;

function u32(n) { const b = Buffer.alloc(4); b.writeUInt32BE(n >>> 0); return b; }
function u16(n) { const b = Buffer.alloc(2); b.writeUInt16BE(n & 0xffff); return b; }
function box(type, ...parts) {
  const body = Buffer.concat(parts);
  return Buffer.concat([u32(8 + body.length), Buffer.from(type, "latin1"), body]);
}
// A "full box": version 0 and the given flags ahead of the body.
function fullBox(type, flags, ...parts) { return box(type, u32(flags), ...parts); }
const zeros = (n) => Buffer.alloc(n);
const matrix = Buffer.concat([0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000].map(u32));

// The MP4 file around `frames` (JPEG images of W x H, FPS a second).
export function mp4(frames) {
  const ms = Math.round((frames.length * 1000) / FPS);
  const entry = box("jpeg", zeros(6), u16(1), zeros(16), u16(W), u16(H), u32(0x480000), u32(0x480000), u32(0),
    u16(1), Buffer.concat([Buffer.from([10]), Buffer.from("Photo JPEG", "latin1"), zeros(21)]), u16(24), u16(0xffff));
  const moovFor = (dataAt) =>
    box("moov",
      fullBox("mvhd", 0, u32(0), u32(0), u32(1000), u32(ms), u32(0x10000), u16(0x100), zeros(10), matrix, zeros(24), u32(2)),
      box("trak",
        fullBox("tkhd", 3, u32(0), u32(0), u32(1), u32(0), u32(ms), zeros(8), u16(0), u16(0), u16(0), u16(0), matrix,
          u32(W << 16), u32(H << 16)),
        box("mdia",
          fullBox("mdhd", 0, u32(0), u32(0), u32(FPS), u32(frames.length), u16(0x55c4), u16(0)),
          fullBox("hdlr", 0, u32(0), Buffer.from("vide", "latin1"), zeros(12), Buffer.from("VideoHandler\0", "latin1")),
          box("minf",
            fullBox("vmhd", 1, zeros(8)),
            box("dinf", fullBox("dref", 0, u32(1), fullBox("url ", 1))),
            box("stbl",
              fullBox("stsd", 0, u32(1), entry),
              fullBox("stts", 0, u32(1), u32(frames.length), u32(1)),
              fullBox("stsc", 0, u32(1), u32(1), u32(frames.length), u32(1)),
              fullBox("stsz", 0, u32(0), u32(frames.length), ...frames.map((f) => u32(f.length))),
              fullBox("stco", 0, u32(1), u32(dataAt)))))));
  const ftyp = box("ftyp", Buffer.from("isom", "latin1"), u32(0x200), Buffer.from("isomiso2mp41", "latin1"));
  // The chunk's offset is written into the movie box, whose size does not depend on its value.
  const dataAt = ftyp.length + moovFor(0).length + 8;
  return Buffer.concat([ftyp, moovFor(dataAt), box("mdat", ...frames)]);
}

// The frames of one title's trailer: a 16:9 window moving down its poster, faded at both ends.
function frames(slug, tmp) {
  const poster = path.join(web, "quzflix", "posters", slug + ".png");
  if (!fs.existsSync(poster)) throw new Error("no poster for " + slug);
  const tall = Math.round(W * 1.5); // the posters are 2:3
  const out = [];
  for (let i = 0; i < FRAMES; i++) {
    const y = Math.round(((tall - H) * i) / (FRAMES - 1));
    const fade = Math.min(1, (i + 1) / 6, (FRAMES - i) / 6);
    const file = path.join(tmp, `${slug}-${i}.jpg`);
    execFileSync("convert", [poster, "-resize", `${W}x${tall}!`, "-crop", `${W}x${H}+0+${y}`, "+repage",
      "-evaluate", "multiply", fade.toFixed(3), "-strip", "-sampling-factor", "4:2:0", "-quality", "72", file]);
    out.push(fs.readFileSync(file));
  }
  return out;
}

function main() {
  const [outDir, ...asked] = process.argv.slice(2);
  if (!outDir) {
    console.error("usage: draw-trailers.mjs OUT_DIR [slug ...]");
    process.exit(2);
  }
  const catalog = JSON.parse(fs.readFileSync(path.join(web, "quzflix", "catalog.json"), "utf8"));
  const slugs = asked.length ? asked : catalog.titles.map((t) => t.slug);
  fs.mkdirSync(outDir, { recursive: true });
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "trailers-"));
  try {
    for (const slug of slugs) {
      if (!/^[a-z0-9-]+$/.test(slug)) throw new Error("not a slug: " + slug);
      fs.writeFileSync(path.join(outDir, slug + ".mp4"), mp4(frames(slug, tmp)));
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
