// The init code compiled into the program is what the pinned solc makes of the sources.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const root = process.env.OMBRIX_SOURCE_DIR ?? process.cwd();

test('contracts/*.hex are the compiler output of contracts/*.sol, byte for byte', () => {
  const r = spawnSync('node', [path.join(root, 'contracts/compile.cjs')], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const compiled = JSON.parse(r.stdout);
  for (const [name, hex] of Object.entries(compiled)) {
    const file = fs.readFileSync(path.join(root, 'contracts', `${name.toLowerCase()}.hex`), 'utf8');
    assert.equal(file, hex + '\n', name);
  }
  assert.ok(compiled.Market.length > 1000);
  const abi = spawnSync('node', [path.join(root, 'contracts/compile.cjs'), '--abi'], { encoding: 'utf8' });
  assert.equal(abi.status, 0, abi.stderr);
  assert.equal(fs.readFileSync(path.join(root, 'contracts/abi.json'), 'utf8'), abi.stdout, 'abi.json');
});
