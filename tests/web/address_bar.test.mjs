// The address bar resolves typed text twice: in the page library (ombrix.resolve, what the "go"
// command carries) and in the shell (go_address, through ombrix-dev resolve-input). Both get the
// same table of typed texts (typed_addresses.json) and must give its answer.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { openPage } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const table = JSON.parse(fs.readFileSync(path.join(here, "typed_addresses.json"), "utf8"));
const cases = Object.entries(table).flatMap(([group, rows]) => rows.map(([typed, go]) => ({ group, typed, go })));
const FIXTURE = '<!doctype html><html><head><script src="/ipc.js"></script></head><body></body></html>';

function shellAnswers(texts) {
  const r = spawnSync(process.env.OMBRIX_DEV, ["resolve-input"], { input: JSON.stringify(texts) });
  assert.equal(r.status, 0, String(r.stderr));
  return JSON.parse(r.stdout.toString()).map((a) => a.go);
}

test("the page library and the shell send the same address for every typed text", async () => {
  const p = await openPage("fixture.html", { html: FIXTURE });
  const shell = shellAnswers(cases.map((c) => c.typed));
  cases.forEach((c, i) => {
    const label = `${c.group}: ${JSON.stringify(c.typed)}`;
    assert.equal(shell[i], c.go, "shell, " + label);
    assert.equal(p.window.ombrix.resolve(c.typed), c.go, "page library, " + label);
  });
  p.close();
});
