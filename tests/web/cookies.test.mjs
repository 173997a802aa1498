// The cookie page under jsdom with the real page library: it asks for the jar, groups the cookies
// the shell pushes by site, and sends the deletions the shell's cookie commands take.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./harness.mjs";

const EVIL = '<img src=x onerror="window.pwned=1">';
const jar = (cookies, extra = {}) => ({ ok: true, count: cookies.length, page: "ombrix://ombrix.localhost/cookies.html", cookies, profile: "/home/u/ombrix/edge", ...extra });
const cookie = (name, domain, more = {}) => ({ name, value: "v", domain, path: "/", http_only: false, secure: false, session: true, same_site: "", expires: null, ...more });

test("cookie page asks for the jar and waits for it", async () => {
  const p = await openPage("cookies.html");
  assert.deepEqual(p.take(), [{ cmd: "cookies" }]);
  assert.equal(p.$("#list").textContent, "Reading the jar\u2026");
  p.window.__setCookies(jar([]));
  assert.equal(p.$("#list").textContent, "No cookies stored.");
  assert.equal(p.$("#summary").textContent, "0 cookies from 0 sites");
  assert.equal(p.$("#profile").textContent, "Profile folder: /home/u/ombrix/edge");
  assert.deepEqual(p.errors, []);
});

test("cookies are grouped by site, with their flags, and outside texts stay text", async () => {
  const p = await openPage("cookies.html");
  p.take();
  p.window.__setCookies(jar([
    cookie("sid", "shop.example", { http_only: true, secure: true, same_site: "Lax", session: false, expires: 1893456000, path: "/cart" }),
    cookie(EVIL, "news.org", { value: EVIL }),
    cookie("ombrix", "ombrix.localhost", { value: "1p", same_site: "Lax" }),
    cookie("pref", "Shop.Example", {}),
    cookie("old", "news.org", { session: false, expires: 0 }),
  ]));
  assert.deepEqual(p.$$(".site .host").map((e) => e.textContent), ["news.org", "ombrix.localhost", "shop.example"]);
  assert.deepEqual(p.$$(".site .count").map((e) => e.textContent), ["2 cookies", "1 cookie", "2 cookies"]);
  assert.equal(p.$("#summary").textContent, "5 cookies from 3 sites");
  const rows = p.$$(".cookie");
  assert.deepEqual(rows.map((r) => r.querySelector(".title").textContent), [EVIL, "old", "ombrix", "sid", "pref"]);
  assert.equal(rows[0].querySelector(".value").textContent, EVIL);
  assert.equal(p.$$("img").length, 0);
  assert.equal(p.window.pwned, undefined);
  const flags = (r) => [...r.querySelectorAll(".flag")].map((e) => e.textContent);
  assert.deepEqual(flags(rows[1]), ["Expired", "Path /"]);
  assert.deepEqual(flags(rows[2]), ["Session", "Path /", "SameSite Lax"]);
  const sid = flags(rows[3]);
  assert.match(sid[0], /^Expires .*2030/);
  assert.deepEqual(sid.slice(1), ["Path /cart", "HttpOnly", "Secure", "SameSite Lax"]);
});

test("deleting one cookie, a site and the whole jar sends the shell's cookie commands", async () => {
  const p = await openPage("cookies.html", { confirm: false });
  p.take();
  p.window.__setCookies(jar([cookie("sid", ".Shop.Example", { path: "/cart" }), cookie("x", "", { path: "" })]));
  const [noDomain, shop] = p.$$(".site");
  assert.equal(noDomain.querySelector(".host").textContent, "(no domain)");
  // No site button for cookies without a domain: an empty host would clear every cookie.
  assert.equal(noDomain.querySelector(".del"), null);
  p.click(shop.querySelector(".del"));
  assert.deepEqual(p.take(), [{ cmd: "cookie-del", host: "shop.example" }]);
  const rows = p.$$(".cookie");
  p.click(rows[1].querySelector(".del"));
  assert.deepEqual(p.take(), [{ cmd: "cookie-del", name: "sid", domain: ".Shop.Example", path: "/cart" }]);
  p.click(rows[0].querySelector(".del"));
  assert.deepEqual(p.take(), [{ cmd: "cookie-del", name: "x", domain: "", path: "/" }]);
  // "Delete all" asks first; refused, nothing is sent.
  p.click("#clear");
  assert.deepEqual(p.take(), []);
  p.window.confirm = () => true;
  p.click("#clear");
  assert.deepEqual(p.take(), [{ cmd: "clear", what: "cookies" }]);
  // The shell's fresh list after a clear replaces the old one.
  p.window.__setCookies(jar([cookie("ombrix", "ombrix.localhost")]));
  assert.deepEqual(p.$$(".cookie .title").map((e) => e.textContent), ["ombrix"]);
});

test("search filters by name, domain, path and value; a huge jar is drawn in part", async () => {
  const p = await openPage("cookies.html");
  const many = Array.from({ length: 1500 }, (_, i) => cookie("c" + i, "bulk.test"));
  p.window.__setCookies(jar([cookie("token", "a.test", { value: "needle-123" }), ...many, null, "junk"]));
  assert.equal(p.$$(".cookie").length, 1000);
  assert.match(p.$$(".empty").at(-1).textContent, /^And 501 more cookies\./);
  const q = p.$("#q");
  q.value = "NEEDLE";
  q.dispatchEvent(new p.window.Event("input"));
  assert.deepEqual(p.$$(".cookie .title").map((e) => e.textContent), ["token"]);
  q.value = "nowhere";
  q.dispatchEvent(new p.window.Event("input"));
  assert.equal(p.$("#list").textContent, "Nothing matches.");
  // A malformed push shows an empty jar rather than failing.
  p.window.__setCookies({ ok: true, cookies: "x" });
  assert.equal(p.$("#list").textContent, "No cookies stored.");
});
