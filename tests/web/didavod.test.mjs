// The built-in documentation under jsdom with the real page library: every topic page carries an
// article and the site's rail, the search finds sections across all topics (fetched from the local
// origin) and shows them as text, the theme switch changes the browser's theme, and links into the
// browser go through the page library instead of loading in the frame.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openPage, settle, WEB } from "./harness.mjs";

// The local origin's answers for the site's pages, read from web/.
function serveWeb(asked = []) {
  return (url) => {
    asked.push(String(url));
    const rel = new URL(String(url), "http://ombrix.localhost").pathname.slice(1);
    const file = path.join(WEB, rel);
    if (!file.startsWith(WEB + path.sep) || !fs.existsSync(file))
      return Promise.resolve({ ok: false, status: 404, text: () => Promise.resolve("not found") });
    return Promise.resolve({ ok: true, status: 200, text: () => Promise.resolve(fs.readFileSync(file, "utf8")) });
  };
}

async function search(p, q) {
  const input = p.$("#dv-q");
  input.value = q;
  input.dispatchEvent(new p.window.Event("input"));
  await p.window.didavod.search(q);
  await settle();
  return p.$$("#dv-results a").map((a) => [a.querySelector(".where").textContent, a.getAttribute("href")]);
}

test("every topic page exists, has its article and headings with anchors, and lists every topic", async () => {
  const p0 = await openPage("didavod/index.html", { fetch: serveWeb() });
  const topics = p0.window.didavod.topics;
  assert.ok(topics.length >= 9);
  const onDisk = fs.readdirSync(path.join(WEB, "didavod")).filter((f) => f.endsWith(".html")).sort();
  assert.deepEqual(Array.from(topics, (t) => t.file).sort(), onDisk, "every page of the site is a topic, every topic a page");
  for (const t of topics) {
    const p = await openPage("didavod/" + t.file, { fetch: serveWeb() });
    assert.deepEqual(p.errors, [], t.file);
    assert.ok(p.$("article h1").textContent.length > 3, t.file);
    assert.ok(p.$("article").textContent.length > 800, t.file + " has real content");
    assert.deepEqual(p.$$(".dv-nav a").map((a) => a.getAttribute("href")), Array.from(topics, (x) => "/didavod/" + x.file));
    assert.equal(p.$(".dv-nav a.on").getAttribute("href"), "/didavod/" + t.file);
    for (const h of p.$$("article h2")) assert.equal(h.id, p.window.didavod.slug(h.textContent));
    p.close();
  }
});

test("search finds sections across topics, headings first, and shows them as text", async () => {
  const asked = [];
  const p = await openPage("didavod/index.html", { fetch: serveWeb(asked) });
  assert.deepEqual(asked, [], "nothing is fetched before a search");
  const passcode = await search(p, "passcode");
  assert.deepEqual(passcode[0], ["Wallet \u203a The passcode", "/didavod/wallet.html#the-passcode"]);
  assert.ok(passcode.length > 1);
  // Every word must match; case and blanks do not matter.
  const both = await search(p, "  COOKIE   jar ");
  assert.ok(both.length >= 1);
  assert.ok(both.every(([where]) => /Privacy|Keys/.test(where)), JSON.stringify(both));
  assert.deepEqual(both[0], ["Privacy and your data \u203a Cookies", "/didavod/privacy.html#cookies"]);
  const mark = p.$("#dv-results mark");
  assert.equal(mark.textContent.toLowerCase(), "cookie");
  assert.equal((await search(p, "zzqx")).length, 0);
  assert.equal(p.$("#dv-results").textContent, "Nothing in the book matches.");
  assert.equal((await search(p, "")).length, 0);
  assert.equal(p.$("#dv-results").textContent, "");
  // The pages were read once, however many searches ran.
  assert.equal(asked.length, p.window.didavod.topics.length);
  assert.ok(asked.every((u) => u.startsWith("/didavod/")));
  // Results are at most twelve.
  assert.ok((await search(p, "the")).length <= 12);
  // Enter opens the first result; Escape clears.
  await search(p, "gas");
  const first = p.$("#dv-results a").getAttribute("href");
  assert.match(first, /^\/didavod\/scan\.html#gas$/);
  p.key("Escape", {}, p.$("#dv-q"));
  assert.equal(p.$("#dv-q").value, "");
  assert.equal(p.$("#dv-results").textContent, "");
});

test("a topic that cannot be read leaves the others searchable", async () => {
  const serve = serveWeb();
  const p = await openPage("didavod/index.html", {
    fetch: (url) => (String(url).endsWith("/wallet.html") ? Promise.reject(new TypeError("gone")) : serve(url)),
  });
  const hits = await search(p, "passcode");
  assert.ok(hits.length > 0);
  assert.ok(hits.every(([, href]) => !href.includes("wallet.html")));
});

test("the theme switch sets the browser's theme and follows it", async () => {
  const p = await openPage("didavod/wallet.html", { fetch: serveWeb(), storage: { "ombrix.theme": "dark" } });
  p.take();
  const button = p.$("#dv-theme");
  assert.equal(button.textContent, "Light theme");
  p.click(button);
  assert.equal(p.document.documentElement.getAttribute("data-theme"), "light");
  assert.equal(p.window.localStorage.getItem("ombrix.theme"), "light");
  assert.deepEqual(p.take(), [{ cmd: "pref", key: "theme", value: "light" }]);
  assert.equal(button.textContent, "Dark theme");
  p.window.__applyTheme("dark");
  assert.equal(button.textContent, "Light theme");
});

test("links into the browser go through the page library; the pane frames the book", async () => {
  const p = await openPage("didavod/wallet.html", { fetch: serveWeb() });
  p.take();
  p.click(p.$('a[data-go="ombrix://wallet"]'));
  assert.deepEqual(p.take(), [{ cmd: "go", url: "ombrix://wallet" }]);
  const pane = await openPage("didavod.html");
  const frame = pane.$("iframe#book");
  assert.equal(frame.getAttribute("src"), "/didavod/index.html");
});
