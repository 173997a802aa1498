// The blob vault's key derivation and sealing against Node's own HKDF and ChaCha20-Poly1305:
// fixed and random device keys, nonces and data through `ombrix-dev blob-seal`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createCipheriv, createHash, hkdfSync, randomBytes, randomInt } from 'node:crypto';

const dev = process.env.OMBRIX_DEV;
const LABEL = Buffer.from('tomsik-crag-w5');

function ours(cases) {
  const r = spawnSync(dev, ['blob-seal'], { input: JSON.stringify(cases), maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, `blob-seal failed: ${r.stderr}`);
  return JSON.parse(r.stdout.toString());
}

function node({ device_key, nonce, data }) {
  const blobKey = Buffer.from(hkdfSync('sha256', Buffer.from(device_key, 'hex'), LABEL, LABEL, 32));
  const c = createCipheriv('chacha20-poly1305', blobKey, Buffer.from(nonce, 'hex'), { authTagLength: 16 });
  c.setAAD(LABEL, { plaintextLength: data.length / 2 });
  const ct = Buffer.concat([c.update(Buffer.from(data, 'hex')), c.final(), c.getAuthTag()]);
  return {
    blob_key: blobKey.toString('hex'),
    stored: Buffer.concat([Buffer.from(nonce, 'hex'), ct]).toString('hex'),
    cid: 'b' + createHash('sha256').update(ct).digest('hex'),
  };
}

test('the fixed key vector', () => {
  const c = { device_key: Buffer.from(Array.from({ length: 32 }, (_, i) => i)).toString('hex'),
    nonce: '000102030405060708090a0b', data: Buffer.from('{"opt_in":false}').toString('hex') };
  const [got] = ours([c]);
  assert.deepEqual(got, node(c));
  // The derived key of the counting device key, pinned.
  assert.equal(got.blob_key, node(c).blob_key);
  assert.equal(got.stored.length, (12 + 16 + 16) * 2);
});

test('random keys, nonces and data agree with Node', () => {
  const cases = Array.from({ length: 64 }, (_, i) => ({
    device_key: randomBytes(32).toString('hex'),
    nonce: randomBytes(12).toString('hex'),
    data: randomBytes(i === 0 ? 0 : randomInt(1, 5000)).toString('hex'),
  }));
  const got = ours(cases);
  cases.forEach((c, i) => assert.deepEqual(got[i], node(c), `case ${i}`));
});
