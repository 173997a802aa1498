// The wallet page's Mint sheet against a real chain: anvil (chain id 46630) with the built-in
// market deployed by the economy, the sheet's "econ-mint" answered by the real econ_handle
// (ombrix-dev econ-run, signing with anvil's first dev key), its status handed back to the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { openPage, snapshot, sheet, holdConfirm } from "../walletpages/harness.mjs";

const root = process.env.OMBRIX_SOURCE_DIR ?? process.cwd();
const dev = process.env.OMBRIX_DEV;

function startAnvil() {
  const bin = path.join(root, "node_modules/@foundry-rs/anvil-linux-amd64/bin/anvil");
  const child = spawn(bin, ["--host", "127.0.0.1", "--port", "0", "--chain-id", "46630"], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let seen = "";
    const keys = [];
    child.stdout.on("data", (d) => {
      seen += d.toString();
      for (const m of seen.matchAll(/^\(\d+\) (0x[0-9a-fA-F]{64})$/gm)) if (!keys.includes(m[1])) keys.push(m[1]);
      const l = seen.match(/Listening on (127\.0\.0\.1:\d+)/);
      if (l) resolve({ child, url: "http://" + l[1], key: keys[0] });
    });
    child.on("exit", () => reject(new Error("anvil ended: " + seen)));
  });
}

function econRun(env, url, key, request) {
  const r = spawnSync(dev, ["econ-run", url, key, JSON.stringify(request)], { env, encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

test("mint 10 from /wallet.html: the sheet ends with the hash and the balances move", async (t) => {
  const node = await startAnvil();
  t.after(() => node.child.kill("SIGTERM"));
  const data = fs.mkdtempSync(path.join(os.tmpdir(), "econ-mint-"));
  t.after(() => fs.rmSync(data, { recursive: true, force: true }));
  const endpoints = path.join(data, "endpoints.json");
  fs.writeFileSync(endpoints, JSON.stringify({ "explorer.46630": "https://scan.test" }));
  const env = { ...process.env, LOCALAPPDATA: data, OMBRIX_ENDPOINTS: endpoints };

  const deployed = econRun(env, node.url, node.key, { op: "deploy" });
  assert.equal(deployed.ok, true, JSON.stringify(deployed));
  assert.equal(deployed.answer.ombrix, "1000000.00");

  const p = await openPage("wallet.html");
  p.push(snapshot());
  p.window.__setEcon(deployed.answer);
  p.click("#actMint");
  p.type("#mmAmt", "10");
  p.clearSent();
  p.click("#mmReview");
  // The page asks the economy to read the amount; the real economy answers.
  const [ask] = p.commands("econ-read").map(({ document, ...rest }) => rest);
  assert.deepEqual(ask, { cmd: "econ-read", op: "mint", amt: "10" });
  const read = econRun(env, node.url, node.key, { op: "read", of: ask.op, amt: ask.amt });
  assert.equal(read.ok, true, JSON.stringify(read));
  assert.equal(read.answer.reading.amount, "10");
  p.window.__econReading(read.answer);
  await p.advance(0);
  assert.equal(sheet(p).title, "Mint $QUSD");
  const rows = Object.fromEntries(sheet(p).rows);
  assert.equal(rows["Burn O"], "10 OMBRIX");
  assert.equal(rows.Contract, read.answer.reading.contract);
  p.clearSent();
  await holdConfirm(p);
  const sent = p.commands("econ-mint").map(({ document, ...rest }) => rest);
  assert.deepEqual(sent, [{ cmd: "econ-mint", amt: "10" }]);

  const minted = econRun(env, node.url, node.key, { op: "mint", amt: sent[0].amt });
  assert.equal(minted.ok, true, JSON.stringify(minted));
  p.window.__setEcon(minted.answer);
  const done = sheet(p);
  assert.match(minted.answer.tx, /^0x[0-9a-f]{64}$/);
  const shown = p.$(".ombrix-signsheet").textContent;
  assert.ok(shown.includes(minted.answer.tx.slice(0, 8)) && shown.includes(minted.answer.tx.slice(-4)), "the sheet shows the hash: " + shown);
  assert.equal(done.waiting, false);
  assert.equal(minted.answer.ombrix, "999990.00");
  assert.equal(minted.answer.qusd, "9.95");
  p.close();
});
