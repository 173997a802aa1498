// The radio strip: shuffling, playing, skipping failed tracks, the layout state in browser storage and
// the radio-layout command. The media element is a stand-in that records what the strip asks of it.
import test from "node:test";
import assert from "node:assert/strict";
import { openPage, settle } from "./harness.mjs";

// A media element stand-in; `refuse` makes play() reject like a browser that blocks playback.
function installAudio(window, log, holder) {
  class FakeAudio extends window.EventTarget {
    constructor() {
      super();
      this.src = ""; this.preload = ""; this.playsInline = false; this.paused = true;
      this.duration = NaN; this.currentTime = 0; this.refuse = false;
      holder.audio = this;
    }
    setAttribute() {}
    load() { log.push(["load", this.src]); }
    play() {
      log.push(["play", this.src]);
      if (this.refuse) return Promise.reject(new window.DOMException("blocked", "NotAllowedError"));
      this.paused = false;
      return Promise.resolve();
    }
    pause() { this.paused = true; log.push(["pause"]); }
    fire(type) { this.dispatchEvent(new window.Event(type)); }
  }
  window.Audio = FakeAudio;
}

async function openRadio(opts = {}) {
  const log = [];
  const holder = {};
  const p = await openPage("radio.html", Object.assign({
    before(w) {
      installAudio(w, log, holder);
      let seed = 1;
      w.Math.random = () => { seed = (seed * 16807) % 2147483647; return (seed - 1) / 2147483646; };
    }
  }, opts));
  const inner = p.window.__radio;
  // the page's objects belong to its own realm: copy them into plain ones for comparison
  const radio = { state: () => JSON.parse(JSON.stringify(inner.state())) };
  const audio = holder.audio;
  const catalogue = p.window.OMBRIX_CANTOR;
  const origin = p.window.ombrix.sites.catalogue;
  const trackAt = (pos) => catalogue[radio.state().order[pos]];
  return { p, radio, audio, log, catalogue, origin, trackAt };
}

test("radio: 44 tracks in a shuffled order, nothing loaded before the first play", async () => {
  const { p, radio, catalogue, log } = await openRadio();
  assert.equal(catalogue.length, 44);
  for (const t of catalogue) {
    assert.deepEqual(Object.keys(t).sort(), ["artist", "color", "image", "suno", "title"]);
  }
  const { order, pos, loaded } = radio.state();
  const identity = [...Array(44).keys()];
  assert.deepEqual([...order].sort((a, b) => a - b), identity, "a permutation of the catalogue");
  assert.notDeepEqual(order, identity);
  assert.equal(pos, 0);
  assert.equal(loaded, false);
  assert.equal(p.$(".mp-title").textContent, "Shuffle");
  assert.equal(p.$(".mp-artist").textContent, "44 tracks");
  assert.deepEqual(log, [], "no audio is fetched at start");
  assert.ok(p.$(".mp-art img").hidden, "no artwork is fetched at start");
});

test("radio: play loads the current track from the catalogue origin, then pauses and resumes", async () => {
  const { p, audio, origin, trackAt, log } = await openRadio();
  p.click(".mp-play");
  await settle();
  const t = trackAt(0);
  assert.equal(audio.src, origin + "/api/cantor/audio/" + encodeURIComponent(t.suno));
  assert.equal(audio.preload, "auto");
  assert.equal(audio.playsInline, true);
  assert.equal(p.$(".mp-title").textContent, t.title);
  assert.equal(p.$(".mp-artist").textContent, t.artist);
  const img = p.$(".mp-art img");
  assert.equal(img.src, t.image.startsWith("http") ? t.image : origin + t.image);
  assert.equal(p.$(".mp-play").title, "Pause");
  p.click(".mp-play");
  assert.equal(p.$(".mp-play").title, "Play");
  log.length = 0;
  p.click(".mp-play");
  assert.deepEqual(log, [["play", audio.src]], "resumes without reloading");
});

test("radio: artwork beginning with http is used as it is, other paths go below the origin", async () => {
  const { p, radio, catalogue, origin } = await openRadio();
  const absolute = catalogue.findIndex((t) => t.image.startsWith("http"));
  const relative = catalogue.findIndex((t) => !t.image.startsWith("http"));
  assert.ok(absolute >= 0 && relative >= 0, "the catalogue holds both forms");
  const order = radio.state().order;
  for (const [idx, want] of [[absolute, catalogue[absolute].image], [relative, origin + catalogue[relative].image]]) {
    while (order[radio.state().pos] !== idx) p.click(".mp-next");
    assert.equal(p.$(".mp-art img").src, want);
  }
});

test("radio: a refused play returns the button to play", async () => {
  const { p, audio } = await openRadio();
  audio.refuse = true;
  p.click(".mp-play");
  assert.equal(p.$(".mp-play").title, "Pause");
  await settle();
  assert.equal(p.$(".mp-play").title, "Play");
});

test("radio: next and previous wrap, ended moves on, failed tracks are skipped, all failed stops", async () => {
  const { p, radio, audio, trackAt } = await openRadio();
  p.click(".mp-prev");
  assert.equal(radio.state().pos, 43, "previous from the first wraps to the last");
  p.click(".mp-next");
  assert.equal(radio.state().pos, 0);
  p.click(".mp-play");
  audio.fire("ended");
  assert.equal(radio.state().pos, 1);
  assert.equal(radio.state().playing, true);
  assert.equal(audio.src.endsWith(encodeURIComponent(trackAt(1).suno)), true);

  audio.fire("error");
  assert.deepEqual(radio.state().failedPositions, [1]);
  assert.equal(radio.state().pos, 2, "a failing track is skipped");
  p.click(".mp-prev");
  assert.equal(radio.state().pos, 0, "previous skips the failed track");

  // every track but the first one fails: each failure moves on to the next, the last wraps to 0
  p.click(".mp-next");
  assert.equal(radio.state().pos, 2);
  for (let i = 2; i < 44; i++) audio.fire("error");
  assert.equal(radio.state().pos, 0);
  assert.equal(radio.state().failedPositions.length, 43);
  p.click(".mp-next");
  assert.equal(radio.state().pos, 0, "next keeps the one track left");
  assert.equal(radio.state().playing, true);
  audio.fire("error");
  assert.equal(radio.state().failedPositions.length, 44);
  assert.equal(radio.state().playing, false, "with every track failed playing stops");
  assert.equal(p.$(".mp-play").title, "Play");
});

test("radio: the bar follows the time each frame and a click seeks", async () => {
  const { p, audio } = await openRadio();
  p.click(".mp-play");
  audio.duration = 200; audio.currentTime = 50;
  p.clock.tick(20);
  assert.equal(p.$(".mp-fill").style.width, "25%");
  audio.currentTime = 260;
  p.clock.tick(20);
  assert.equal(p.$(".mp-fill").style.width, "100%", "at most the whole bar");
  const bar = p.$(".mp-bar");
  bar.getBoundingClientRect = () => ({ left: 100, width: 400, top: 0, height: 3 });
  p.click(bar, { clientX: 200 });
  assert.equal(audio.currentTime, 50);
});

test("radio: at rest no frame runs; while a track plays the hue advances 0.35 degrees a frame", async () => {
  const frames = (p) => p.clock.queue.length;
  const { p, radio } = await openRadio();
  p.clock.tick(16 * 10);
  assert.equal(radio.state().hue, 280);
  assert.equal(frames(p), 0, "nothing is scheduled while nothing plays");
  p.click(".mp-play");
  await settle();
  p.clock.tick(16 * 10);
  assert.ok(Math.abs(radio.state().hue - 283.5) < 1e-9);
  assert.equal(p.$(".mp").style.getPropertyValue("--mp-h"), "283.50");
  p.click(".mp-play");
  assert.equal(frames(p), 0, "pausing ends the frame loop");
  p.clock.tick(16 * 10);
  assert.ok(Math.abs(radio.state().hue - 283.5) < 1e-9);

  const still = await openRadio({ reducedMotion: true });
  still.p.click(".mp-play");
  await settle();
  still.p.clock.tick(16 * 10);
  assert.equal(still.radio.state().hue, 280, "no colour drift with reduced motion");
  assert.equal(frames(still.p), 0, "with reduced motion no frame loop runs while playing");
  still.audio.duration = 100; still.audio.currentTime = 40;
  still.audio.fire("timeupdate");
  assert.equal(still.p.$(".mp-fill").style.width, "40%", "the bar follows the media element's time updates");
});

test("radio: the brand opens the catalogue's player page", async () => {
  const { p, origin } = await openRadio();
  p.take();
  p.click(".mp-brand");
  assert.deepEqual(p.take(), [{ cmd: "go", url: origin + "/cantor-play" }]);
});

test("radio: layout state is stored and sent at start and after every change", async () => {
  const { p } = await openRadio();
  const layout = (mode, corner, collapsed) => ({ cmd: "radio-layout", mode, corner, collapsed });
  assert.deepEqual(p.take(), [layout("dock", "br", false)], "once at start");
  const stored = () => JSON.parse(p.window.localStorage.getItem("ombrix.cantorDock"));
  assert.deepEqual(stored(), { mode: "dock", corner: "br", collapsed: false });

  p.click(".mp-collapse");
  p.click(".mp-move");
  assert.deepEqual(p.take(), [layout("dock", "br", true), layout("float", "br", false)],
    "move turns a docked, collapsed strip into a floating, expanded one at bottom right");
  for (let i = 0; i < 4; i++) p.click(".mp-move");
  assert.deepEqual(p.take().map((m) => m.corner), ["bl", "tl", "tr", "br"]);
  p.click(".mp-collapse");
  p.click(".mp-undock");
  p.click(".mp-undock");
  assert.deepEqual(p.take(), [layout("float", "br", true), layout("dock", "br", true), layout("float", "br", false)],
    "undocking always expands");
  assert.deepEqual(stored(), { mode: "float", corner: "br", collapsed: false });
});

test("radio: stored layout is read at start, unknown values keep their defaults", async () => {
  const cases = [
    [{ mode: "float", corner: "tl", collapsed: true }, ["float", "tl", true]],
    [{ mode: "float", corner: "xx", collapsed: "yes" }, ["float", "br", false]],
    [{ mode: "Float", corner: "bl" }, ["dock", "bl", false]],
    ["not json", ["dock", "br", false]]
  ];
  for (const [value, [mode, corner, collapsed]] of cases) {
    const raw = typeof value === "string" ? value : JSON.stringify(value);
    const { p } = await openRadio({ storage: { "ombrix.cantorDock": raw } });
    assert.deepEqual(p.take(), [{ cmd: "radio-layout", mode, corner, collapsed }], raw);
    p.close();
  }
});

test("radio: with unreadable storage it keeps the defaults and still resizes the view", async () => {
  const { p } = await openRadio({ storageThrows: true });
  assert.deepEqual(p.take(), [{ cmd: "radio-layout", mode: "dock", corner: "br", collapsed: false }]);
  p.click(".mp-collapse");
  assert.deepEqual(p.take(), [{ cmd: "radio-layout", mode: "dock", corner: "br", collapsed: true }]);
});

test("radio: in a host page the slot's height follows the layout and nothing is sent", async () => {
  const html = '<!doctype html><html><body><div id="r"></div><div id="slot"></div>' +
    '<script src="/ipc.js"></script><script src="/icons.js"></script><script src="/radio.js"></script>' +
    '<script>window.__radio = startRadio(document.getElementById("r"), { slot: document.getElementById("slot") });</script></body></html>';
  const { p } = await openRadio({ html });
  const slot = p.$("#slot");
  assert.equal(slot.style.height, "78px");
  p.click(".mp-collapse");
  assert.equal(slot.style.height, "56px");
  p.click(".mp-undock");
  assert.equal(slot.style.height, "0px");
  assert.deepEqual(p.take(), []);
});
