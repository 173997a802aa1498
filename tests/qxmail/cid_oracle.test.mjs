// Content ids against multiformats: CIDv1, raw codec, SHA2-256, base32 text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes, randomInt } from 'node:crypto';
import { CID } from 'multiformats/cid';
import * as raw from 'multiformats/codecs/raw';
import { sha256 } from 'multiformats/hashes/sha2';

const dev = process.env.OMBRIX_DEV;

function ours(blobs) {
  const r = spawnSync(dev, ['cid'], { input: JSON.stringify(blobs.map((b) => b.toString('hex'))), maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, `cid failed: ${r.stderr}`);
  return JSON.parse(r.stdout.toString());
}

async function theirs(bytes) {
  return CID.create(1, raw.code, await sha256.digest(bytes)).toString();
}

test('content ids equal multiformats for empty, small and large blobs', async () => {
  const blobs = [Buffer.alloc(0), Buffer.from('hi'), Buffer.alloc(65536, 0xff),
    ...Array.from({ length: 60 }, () => randomBytes(randomInt(1, 9000)))];
  const got = ours(blobs);
  for (let i = 0; i < blobs.length; i++) {
    assert.equal(got[i], await theirs(blobs[i]), `blob ${i}`);
    assert.equal(got[i].length, 59);
  }
});
