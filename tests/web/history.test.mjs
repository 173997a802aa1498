// The history page: one row per page, folded from the desk's list (newest first), with every outside
// text shown as text.
import test from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./harness.mjs";

test("history: a page visited again shows once, at its newest visit", async () => {
  const p = await openPage("history.html");
  assert.deepEqual(p.take(), [{ cmd: "desk" }]);
  const now = Date.now();
  const row = (url, title, ago) => ({ url, title, host: new URL(url).host, display: url, ts: Math.floor((now - ago) / 1000) });
  p.window.__setDesk({ history: [
    row("https://a.example/", "A again", 10e3),
    row("https://b.example/x", "<b>B</b>", 20e3),
    row("https://a.example/", "A first", 30e3),
    row("https://c.example/", "C", 40e3),
    row("https://b.example/x", "B first", 50e3),
  ] });
  const titles = p.$$("#list .row .title").map((e) => e.textContent);
  assert.deepEqual(titles, ["A again", "<b>B</b>", "C"]);
  assert.equal(p.$("#list .row .title b"), null, "titles are text");
  p.click(p.$$("#list .row")[1]);
  assert.deepEqual(p.take(), [{ cmd: "go", url: "https://b.example/x" }]);
  p.$("#q").value = "first";
  p.$("#q").dispatchEvent(new p.window.Event("input"));
  assert.equal(p.$("#list .empty").textContent, "Nothing matches.", "a folded older visit's title is not a row");
});
