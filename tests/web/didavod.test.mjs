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
  // The pages (and the Markdown a page shows) were read once, however many searches ran.
  const topicPages = Array.from(p.window.didavod.topics, (t) => "/didavod/" + t.file);
  assert.deepEqual(asked.filter((u) => u.endsWith(".html")).sort(), topicPages.sort());
  assert.deepEqual(asked.filter((u) => !u.endsWith(".html")), ["/didavod/changes.md"]);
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

test("the Markdown page shows as the book's own elements, its outside text as text", async () => {
  const p = await openPage("didavod/changes.html", { fetch: serveWeb() });
  await settle();
  const article = p.$("article");
  assert.equal(p.$("article h1").textContent, "What's new");
  assert.ok(p.$$("article h2").length >= 3);
  for (const h of p.$$("article h2")) assert.equal(h.id, p.window.didavod.slug(h.textContent));
  assert.ok(p.$$("article ul li").length >= 5);
  assert.equal(p.$("article [data-md]"), null, "the holder is replaced");
  assert.equal(p.$("article .dv-pager").previousElementSibling.tagName, "P", "the pager stays last");
  assert.ok(p.$$("article code").some((c) => c.textContent === "window.open"));
  p.take();
  p.click(p.$('article a[data-go="ombrix://wallet"]'));
  assert.deepEqual(p.take(), [{ cmd: "go", url: "ombrix://wallet" }]);
  assert.ok(article.textContent.length > 800);

  // A made-up Markdown file: what may become an element does, and anything else stays its text.
  const md = [
    "# Title <b>bold</b>",
    "Some `a<b>` and **strong** text",
    "over two lines.",
    "",
    "- [a page](/didavod/wallet.html#the-passcode)",
    "- [outside](https://example.com/x) [script](javascript:alert(1)) <img src=x onerror=alert(1)>",
    "## Next",
  ].join("\n");
  const fake = (url) =>
    String(url).endsWith("/changes.md")
      ? Promise.resolve({ ok: true, status: 200, text: () => Promise.resolve(md) })
      : serveWeb()(url);
  const q = await openPage("didavod/changes.html", { fetch: fake });
  await settle();
  assert.equal(q.$("article h1").textContent, "Title <b>bold</b>");
  assert.equal(q.$$("article b, article img, article script").length, 0);
  const para = q.$("article h1").nextElementSibling;
  assert.equal(para.tagName, "P");
  assert.equal(para.textContent, "Some a<b> and strong text over two lines.");
  assert.deepEqual([para.querySelector("code").textContent, para.querySelector("strong").textContent], ["a<b>", "strong"]);
  const items = q.$$("article ul li");
  assert.equal(items.length, 2);
  assert.deepEqual(Array.from(items[0].querySelectorAll("a"), (a) => a.getAttribute("href")), ["/didavod/wallet.html#the-passcode"]);
  assert.equal(items[1].querySelectorAll("a").length, 0, "no link leaves the book but ombrix:// ones");
  assert.equal(items[1].textContent, "[outside](https://example.com/x) [script](javascript:alert(1)) <img src=x onerror=alert(1)>");
  assert.equal(q.$("article h2").id, "next");
});

test("a Markdown page that cannot be read says so, and the search finds the Markdown's sections", async () => {
  for (const failing of [
    () => Promise.reject(new TypeError("gone")),
    () => Promise.resolve({ ok: false, status: 500, text: () => Promise.resolve("<h1>boom</h1>") }),
  ]) {
    const p = await openPage("didavod/changes.html", {
      fetch: (url) => (String(url).endsWith(".md") ? failing() : serveWeb()(url)),
    });
    await settle();
    assert.equal(p.$("article .dv-md-failed").textContent, "This page could not be loaded. Try again later.");
    assert.equal(p.$$("article h1").length, 0);
  }
  const p = await openPage("didavod/index.html", { fetch: serveWeb() });
  const hits = await search(p, "pop-up");
  assert.deepEqual(hits[0], ["What's new \u203a Browsing", "/didavod/changes.html#browsing"]);
});

test("the icon font: each form holds the icons the stylesheet names", () => {
  const dir = path.join(WEB, "didavod");
  const css = fs.readFileSync(path.join(dir, "didavod.css"), "utf8");
  const points = [...new Set(Array.from(css.matchAll(/content: "\\(e0[0-9a-f]{2})"/g), (m) => parseInt(m[1], 16)))];
  assert.ok(points.length >= 8, "the stylesheet draws its icons from the font");
  const urls = Array.from(css.matchAll(/url\("([^"#?]+)[^"]*"\)/g), (m) => m[1]);
  for (const ext of ["eot", "woff2", "woff", "ttf", "otf", "svg"]) assert.ok(urls.includes("/didavod/dv-icons." + ext), ext);
  for (const u of urls) assert.ok(fs.existsSync(path.join(WEB, u.slice(1))), u);

  // The TrueType form: its cmap (format 4) maps every code point the stylesheet uses.
  const ttf = fs.readFileSync(path.join(dir, "dv-icons.ttf"));
  const tables = new Map();
  for (let i = 0; i < ttf.readUInt16BE(4); i++) {
    const at = 12 + 16 * i;
    tables.set(ttf.toString("latin1", at, at + 4), ttf.readUInt32BE(at + 8));
  }
  const cmap = tables.get("cmap");
  let sub = null;
  for (let i = 0; i < ttf.readUInt16BE(cmap + 2); i++)
    if (ttf.readUInt16BE(cmap + 4 + 8 * i) === 3 && ttf.readUInt16BE(cmap + 6 + 8 * i) === 1) sub = cmap + ttf.readUInt32BE(cmap + 8 + 8 * i);
  assert.ok(sub !== null && ttf.readUInt16BE(sub) === 4);
  const segs = ttf.readUInt16BE(sub + 6) / 2;
  const ends = (k) => ttf.readUInt16BE(sub + 14 + 2 * k), starts = (k) => ttf.readUInt16BE(sub + 16 + 2 * segs + 2 * k);
  for (const cp of points) {
    let found = false;
    for (let k = 0; k < segs; k++) if (starts(k) <= cp && cp <= ends(k) && cp !== 0xffff) found = true;
    assert.ok(found, "U+" + cp.toString(16) + " is in the TrueType form");
  }
  // The Embedded OpenType form carries exactly these TrueType bytes behind its header.
  const eot = fs.readFileSync(path.join(dir, "dv-icons.eot"));
  assert.equal(eot.readUInt32LE(0), eot.length);
  assert.equal(eot.readUInt32LE(4), ttf.length);
  assert.equal(eot.readUInt32LE(8), 0x00020001);
  assert.equal(eot.readUInt16LE(34), 0x504c);
  assert.ok(eot.subarray(eot.length - ttf.length).equals(ttf));
  // The SVG form has a glyph with an outline for each.
  const svg = fs.readFileSync(path.join(dir, "dv-icons.svg"), "utf8");
  for (const cp of points) assert.match(svg, new RegExp('unicode="&#x' + cp.toString(16).toUpperCase() + ';"[^>]* d="M'));
  // The web forms start as their formats require.
  assert.equal(fs.readFileSync(path.join(dir, "dv-icons.woff")).toString("latin1", 0, 4), "wOFF");
  assert.equal(fs.readFileSync(path.join(dir, "dv-icons.woff2")).toString("latin1", 0, 4), "wOF2");
  assert.equal(fs.readFileSync(path.join(dir, "dv-icons.otf")).toString("latin1", 0, 4), "OTTO");
});
