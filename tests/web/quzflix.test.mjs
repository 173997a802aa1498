// The video catalogue page under jsdom with the real page library: the shipped catalogue drawn as
// lanes of poster cards, the hero over its backdrop, the fallback copy when the catalogue cannot
// be read, the trailer player and the details sheet.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openPage, settle, WEB } from "./harness.mjs";

const shipped = JSON.parse(fs.readFileSync(path.join(WEB, "quzflix", "catalog.json"), "utf8"));
const json = (status, body) => Promise.resolve({ ok: status >= 200 && status < 300, status, json: () => Promise.resolve(body) });

async function open(fetchAnswer) {
  const asked = [];
  const p = await openPage("quzflix.html", {
    fetch: (url, init) => { asked.push([String(url), init && init.cache]); return fetchAnswer(String(url)); },
  });
  await p.window.__quzflix.ready;
  await settle();
  return { ...p, asked };
}
const lanes = (p) => p.$$(".qf-lane").map((l) => [l.querySelector("h2").textContent, [...l.querySelectorAll(".qf-card")].map((c) => c.dataset.slug)]);

test("the shipped catalogue: twelve titles, five lanes, a poster and a backdrop for the hero", async () => {
  assert.equal(shipped.titles.length, 12);
  assert.equal(shipped.rows.length, 5);
  for (const t of shipped.titles) {
    for (const k of ["slug", "title", "tag", "kind", "rating", "runtime", "badge"]) assert.equal(typeof t[k], "string", t.slug + "." + k);
    assert.equal(typeof t.year, "number");
    assert.ok(fs.existsSync(path.join(WEB, "quzflix", "posters", t.slug + ".png")), "poster of " + t.slug);
  }
  assert.ok(fs.existsSync(path.join(WEB, "quzflix", "backdrops", shipped.hero + ".png")), "backdrop of the hero");
  for (const r of shipped.rows) for (const s of r.slugs) assert.ok(shipped.titles.some((t) => t.slug === s), r.id + " names " + s);

  const p = await open(() => json(200, shipped));
  assert.deepEqual(p.asked, [["/quzflix/catalog.json", "no-store"]]);
  assert.deepEqual(lanes(p), shipped.rows.map((r) => [r.label, r.slugs]));
  const card = p.$(".qf-card");
  assert.equal(card.querySelector("img").getAttribute("src"), "/quzflix/posters/" + shipped.rows[0].slugs[0] + ".png");
  const hero = shipped.titles.find((t) => t.slug === shipped.hero);
  assert.equal(p.$("#title").textContent, hero.title);
  assert.equal(p.$("#tag").textContent, hero.tag);
  assert.equal(p.$("#badge").textContent, hero.badge);
  assert.equal(p.$("#meta").textContent, [hero.year, hero.rating, hero.kind, hero.runtime].join("  \u00b7  "));
  assert.equal(p.$("#art").style.backgroundImage,
    `url("/quzflix/backdrops/${hero.slug}.png"), url("/quzflix/posters/${hero.slug}.png")`);
  assert.deepEqual(p.errors, []);
});

test("the copy held in the page is the shipped catalogue, and stands in when the file fails", async () => {
  const p0 = await open(() => json(200, shipped));
  assert.deepEqual(JSON.parse(JSON.stringify(p0.window.__quzflix.builtIn)), shipped);
  for (const failing of [() => json(404, { error: "not found" }), () => Promise.reject(new TypeError("offline")),
                         () => json(200, { titles: [] }), () => json(200, [1, 2])]) {
    const p = await open(failing);
    assert.deepEqual(lanes(p), shipped.rows.map((r) => [r.label, r.slugs]));
    assert.equal(p.$("#title").textContent, shipped.titles.find((t) => t.slug === shipped.hero).title);
  }
});

test("unknown slugs are skipped, an unknown hero falls back to the first title, texts stay text", async () => {
  const evil = '<img src=x onerror="window.pwned=1">';
  const cat = {
    brand: "Night " + evil, hero: "nope",
    rows: [{ id: "a", label: evil, slugs: ["two", "ghost", "one", 7] }, { id: "b", label: "Empty", slugs: ["ghost"] }],
    titles: [{ slug: "one", title: evil, tag: "t1", year: 2020, kind: "Film", rating: "G", runtime: "1h", badge: "" },
             { slug: "two", title: "Two", tag: "t2", year: 2021, kind: "Series", rating: "PG", runtime: "2h", badge: "New" },
             { slug: "../../wallet", title: "Escape", tag: "", year: 1, kind: "", rating: "", runtime: "", badge: "" }],
  };
  const p = await open(() => json(200, cat));
  assert.deepEqual(lanes(p), [[evil, ["two", "one"]]]);
  assert.equal(p.$("#title").textContent, evil);
  assert.equal(p.$("#badge").hidden, true);
  assert.equal(p.document.title, "Night " + evil);
  assert.equal(p.window.pwned, undefined);
  assert.ok(!p.$$("img").some((i) => /wallet/.test(i.getAttribute("src") || "")));
});

test("a card becomes the hero; Play loads the trailer and a failed load hides the player", async () => {
  const p = await open(() => json(200, shipped));
  const pick = p.$$(".qf-card").find((c) => c.dataset.slug === "cold-storage");
  let scrolled = null;
  p.window.scrollTo = (o) => { scrolled = o; };
  p.click(pick);
  assert.equal(p.$("#title").textContent, "Cold Storage");
  assert.equal(scrolled.top, 0);

  const video = p.$("#video");
  let played = 0;
  video.play = () => { played++; return Promise.resolve(); };
  video.pause = () => {};
  video.load = () => {};
  p.click("#play");
  assert.equal(played, 1);
  assert.equal(p.$("#player").hidden, false);
  assert.equal(video.getAttribute("src"), p.window.ombrix.sites.catalogue + "/trailers/cold-storage.mp4");
  video.dispatchEvent(new p.window.Event("error"));
  assert.equal(p.$("#player").hidden, true);
  assert.equal(video.getAttribute("src"), null);
  assert.equal(p.$("#note").textContent, "The trailer could not be loaded.");

  // A refused play() (no decoder, blocked) also hides the player.
  video.play = () => Promise.reject(Object.assign(new Error("no"), { name: "NotSupportedError" }));
  p.click("#play");
  await settle();
  assert.equal(p.$("#player").hidden, true);
});

test("the details sheet shows the hero and closes on Escape and on a click outside", async () => {
  const p = await open(() => json(200, shipped));
  p.click("#more");
  const hero = shipped.titles.find((t) => t.slug === shipped.hero);
  assert.equal(p.$("#sheet").hidden, false);
  assert.equal(p.$("#sheet-title").textContent, hero.title);
  assert.equal(p.$("#sheet-badge").textContent, hero.badge);
  assert.equal(p.$("#sheet-poster").getAttribute("src"), "/quzflix/posters/" + hero.slug + ".png");
  p.key("Escape");
  assert.equal(p.$("#sheet").hidden, true);
  p.click("#more");
  p.click(p.$(".qf-sheet h2"));
  assert.equal(p.$("#sheet").hidden, false, "a click inside keeps it");
  p.click("#sheet");
  assert.equal(p.$("#sheet").hidden, true);
});
