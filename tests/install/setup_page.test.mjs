// The installer's page: installs at once when nothing is installed, offers "Open" otherwise, and
// shows the installer's failures ready for a new attempt.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { spawnSync } from "node:child_process";
import { openPage, settle, WEB } from "../web/harness.mjs";

// The installer window's own scripts for its page: the bridge, and what it runs on a failure.
function setupScripts(failure) {
  const r = spawnSync(process.env.OMBRIX_DEV, ["setup-scripts"], { input: JSON.stringify({ failure }) });
  assert.equal(r.status, 0, String(r.stderr));
  return JSON.parse(r.stdout);
}
const FAILURE = 'disk "full"';
const SCRIPTS = setupScripts(FAILURE);

const json = (body) => Promise.resolve({ ok: true, status: 200, json: () => Promise.resolve(body) });

async function openSetup(info, replies = {}, hash = "") {
  const fetched = [];
  const p = await openPage("setup.html" + hash, {
    token: false,
    html: fs.readFileSync(path.join(WEB, "setup.html"), "utf8"),
    // The bridge runs at document start, once the root element exists.
    before(w) {
      const start = new w.MutationObserver(() => {
        if (!w.document.documentElement) return;
        start.disconnect();
        w.eval(SCRIPTS.bridge);
      });
      start.observe(w.document, { childList: true });
    },
    fetch: (url) => {
      fetched.push(url);
      const cmd = url.replace("/setup/api/", "");
      if (cmd === "info") return json(info);
      const r = replies[cmd];
      return typeof r === "function" ? r() : json(r || { ok: true });
    }
  });
  await settle();
  return { p, fetched };
}

test("setup: a machine without an installation starts installing with the desktop entry", async () => {
  const { p, fetched } = await openSetup({ installed: false, dest: "/d", version: "1.1.13", install_id: null });
  assert.deepEqual(p.take(), [{ cmd: "setup-install", desktop: true }]);
  assert.deepEqual(fetched, ["/setup/api/info", "/setup/api/install/1"]);
  assert.equal(p.$("#go").textContent, "Installing…");
  assert.equal(p.$("#go").disabled, true);
  assert.equal(p.$("#track").hidden, false);
  assert.equal(p.$("#ver").textContent, "1.1.13");
  assert.equal(p.document.title, "Install ombrix");
  assert.equal(p.document.documentElement.getAttribute("data-theme"), "dark");  // set by the bridge
});

test("setup: an installed copy is offered as Open and nothing starts by itself", async () => {
  const { p, fetched } = await openSetup({ installed: true, dest: "/d", version: "1.1.13" },
    { launch: { ok: false, error: "<b>no</b>" } });
  assert.deepEqual(p.take(), []);
  assert.deepEqual(fetched, ["/setup/api/info"]);
  assert.equal(p.$("#go").textContent, "Open");
  assert.equal(p.$("#desk-row").hidden, true);
  p.$("#form").requestSubmit();
  assert.deepEqual(p.take(), [{ cmd: "setup-launch" }]);
  await settle();
  assert.equal(p.$("#err").textContent, "<b>no</b>");
  assert.equal(p.$("#err").children.length, 0);
  assert.equal(p.$("#go").textContent, "Open");
  assert.equal(p.$("#go").disabled, false);
});

test("setup: after a failure the button starts a new attempt, without the desktop entry when unticked", async () => {
  const { p } = await openSetup({ installed: false, version: "1.1.13" });
  p.take();
  // What the installer runs on a failure.
  p.window.eval(SCRIPTS.failure);
  assert.equal(p.$("#err").textContent, FAILURE);
  assert.equal(p.$("#go").textContent, "Install on this PC");
  p.$("#desk").checked = false;
  p.$("#form").requestSubmit();
  assert.deepEqual(p.take(), [{ cmd: "setup-install", desktop: false }]);
  assert.equal(p.$("#err").textContent, "");
});

test("setup: a failed info request paints the starting state and does nothing more", async () => {
  const p = await openPage("setup.html", { token: false, fetch: () => Promise.reject(new TypeError("down")) });
  await settle();
  assert.equal(p.$("#go").textContent, "Install");
  assert.equal(p.$("#go").disabled, false);
  assert.deepEqual(p.take(), []);
});

test("setup: the removal question removes nothing by itself; Remove and Keep each say so once", async () => {
  for (const [button, cmd, path] of [["#rm", "setup-uninstall", "uninstall"], ["#keep", "setup-quit", "quit"]]) {
    const { p, fetched } = await openSetup({ installed: true, dest: "/home/a/<i>x</i>", version: "1.1.13" }, {}, "#remove");
    assert.deepEqual(p.take(), []);
    assert.deepEqual(fetched, ["/setup/api/info"]);
    assert.equal(p.document.title, "Remove ombrix");
    assert.equal(p.$("#form").hidden, true);
    assert.equal(p.$("#remove").hidden, false);
    assert.equal(p.document.activeElement, p.$("#keep"));
    assert.equal(p.$("#rm-dest").textContent, "/home/a/<i>x</i>");
    assert.equal(p.$("#rm-dest").children.length, 0);
    p.click(button);
    p.click(button);
    assert.deepEqual(p.take(), [{ cmd }]);
    assert.deepEqual(fetched, ["/setup/api/info", "/setup/api/" + path]);
  }
});
