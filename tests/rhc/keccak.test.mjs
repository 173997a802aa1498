// Keccak-256 of ombrix-dev against @noble/hashes on random inputs of every length 0..300 (three
// inputs per length), plus the empty input given as no input at all.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { keccak_256 } from '@noble/hashes/sha3.js';

const dev = process.env.OMBRIX_DEV;
const hex = (b) => '0x' + Buffer.from(b).toString('hex');

function run(args, input) {
  const r = spawnSync(dev, args, { input, encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

test('empty input gives the digest of the empty string', () => {
  assert.equal(run(['keccak'], '').keccak256, '0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470');
});

test('random inputs of every length from 0 to 300 match @noble/hashes', () => {
  const inputs = [];
  for (let n = 0; n <= 300; n++) for (let k = 0; k < 3; k++) inputs.push(randomBytes(n));
  const got = run(['keccak'], JSON.stringify(inputs.map(hex))).keccak256;
  assert.equal(got.length, inputs.length);
  let mismatches = 0;
  inputs.forEach((b, i) => {
    if (got[i] !== hex(keccak_256(b))) mismatches++;
  });
  assert.equal(mismatches, 0, `${mismatches} of ${inputs.length} digests differ`);
});

test('text input hashes its UTF-8 bytes', () => {
  const t = 'transfer(address,uint256) ünï';
  assert.equal(run(['keccak', JSON.stringify({ utf8: t })]).keccak256, hex(keccak_256(Buffer.from(t, 'utf8'))));
});
