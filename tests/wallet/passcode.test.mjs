// The passcode hash against an independent computation with Node's crypto: an iterated
// HMAC-SHA256 keyed by the salt, U1 over the code and the record tag, then U(i+1) over U(i) and i
// as 4 little-endian bytes; the hash is the last U (no exclusive-or). Through `ombrix-dev
// passcode-hash`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHmac, randomBytes, randomInt } from 'node:crypto';

const dev = process.env.OMBRIX_DEV;
const TAG = 'larkin-dew-k4';

function nodeHash(salt, code, iters) {
  let u = createHmac('sha256', salt).update(Buffer.concat([Buffer.from(code), Buffer.from(TAG)])).digest();
  for (let i = 1; i < iters; i++) {
    const n = Buffer.alloc(4);
    n.writeUInt32LE(i);
    u = createHmac('sha256', salt).update(Buffer.concat([u, n])).digest();
  }
  return u.toString('hex');
}

function run(cmd, input) {
  const r = spawnSync(dev, [cmd], { input: JSON.stringify(input) });
  assert.equal(r.status, 0, `ombrix-dev ${cmd} failed: ${r.stderr}`);
  return JSON.parse(r.stdout.toString());
}

test('passcode hash equals the independent HMAC chain', () => {
  const cases = [];
  for (const iters of [1, 2, 3, 17, 1000]) {
    for (let k = 0; k < 6; k++) {
      const salt = randomBytes(k === 0 ? 0 : k === 1 ? 1 : 16 + k * 7);
      cases.push({ salt: salt.toString('hex'), code: String(randomInt(10000)).padStart(4, '0'), iters });
    }
  }
  cases.push({ salt: randomBytes(16).toString('hex'), code: '0000', iters: 120000 });
  const ours = run('passcode-hash', cases);
  cases.forEach((c, i) => {
    assert.equal(ours[i].hash, nodeHash(Buffer.from(c.salt, 'hex'), c.code, c.iters), JSON.stringify(c));
  });
});

test('bad input is refused with exit code 2', () => {
  for (const input of ['{"salt":"abc","code":"1234","iters":1}', '{"salt":"00","code":"1234"}', 'nope']) {
    const r = spawnSync(dev, ['passcode-hash', input]);
    assert.equal(r.status, 2, input);
    assert.match(r.stderr.toString(), /^ombrix-dev passcode-hash: /);
  }
});

test('parse-amount gives the amount or the error text', () => {
  const ours = run('parse-amount', [
    { text: '1,234.5', decimals: 6 },
    { text: '1e3', decimals: 18 },
    { text: '0.1234567', decimals: 6 },
  ]);
  assert.deepEqual(ours, [{ amount: '1234500000' }, { error: 'bad amount' }, { error: 'too many decimals' }]);
});
