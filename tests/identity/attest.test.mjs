// The attestation check against signatures made by ethers: random records signed as EIP-191
// personal messages by random keys verify through `ombrix-dev attest-check`; the refusals (v of
// 27, high s, expired, untrusted, no issuers, bad hex) hold for the same signatures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes, randomInt } from 'node:crypto';
import { Wallet, hashMessage, Signature } from 'ethers';

const dev = process.env.OMBRIX_DEV;
const N = 0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141n;

function check(input) {
  const r = spawnSync(dev, ['attest-check'], { input: JSON.stringify(input) });
  assert.equal(r.status, 0, `attest-check failed: ${r.stderr}`);
  return JSON.parse(r.stdout.toString());
}

const secs = (iso) => Math.floor(Date.parse(iso) / 1000);

// The signed text, built here independently of the program.
function message(rec) {
  const claim = (c) => (typeof c === 'string' ? c : 'Jurisdiction' in c ? `Jurisdiction:${c.Jurisdiction}` : Object.keys(c)[0]);
  return ['Tallyx Attestation', `id:${rec.id}`, `handle:${rec.subject_handle}`, `trustLevel:${rec.trust_level}`,
    `nullifier:${rec.nullifier}`, `claims:${rec.claims.map(claim).join(',')}`, `issuedAt:${secs(rec.issued_at)}`,
    `expiresAt:${rec.expires_at ? secs(rec.expires_at) : 0}`].join('\n');
}

const pieces = ['a', 'Z', '9', ' ', '\u00e9', '\u4e2d', '\u{1F600}', ',', ':', '\n', '"', '\\'];
const randomText = (n) => Array.from({ length: n }, () => pieces[randomInt(pieces.length)]).join('');

function randomRecord() {
  const claims = [['AgeOver18', { UniqueHuman: null }, { Jurisdiction: 'GB' }, 'SanctionsClear'][randomInt(4)]];
  if (randomInt(2)) claims.push('AgeOver18');
  else claims.push({ UniqueHuman: null });
  const rec = {
    id: 'att-' + randomBytes(6).toString('hex') + randomText(3),
    subject_handle: 'h' + randomText(randomInt(1, 12)),
    claims,
    trust_level: randomInt(256),
    nullifier: '0x' + randomBytes(16).toString('hex'),
    issuer: 'whoever',
    issued_at: new Date(Date.UTC(2020 + randomInt(10), randomInt(12), 1 + randomInt(28), randomInt(24), randomInt(60), randomInt(60))).toISOString(),
    sig: '',
  };
  if (randomInt(2)) rec.expires_at = '2099-01-01T00:00:00+02:00';
  return rec;
}

function sign(wallet, rec) {
  const sig = Signature.from(wallet.signingKey.sign(hashMessage(message(rec))));
  return { r: BigInt(sig.r), s: BigInt(sig.s), v: sig.yParity };
}
const hex32 = (x) => x.toString(16).padStart(64, '0');
const sigHex = ({ r, s, v }) => hex32(r) + hex32(s) + v.toString(16).padStart(2, '0');

test('random records signed by ethers verify, and the digest is the EIP-191 one', () => {
  for (let i = 0; i < 40; i++) {
    const wallet = Wallet.createRandom();
    const rec = randomRecord();
    const sig = sign(wallet, rec);
    assert.ok(sig.s <= N / 2n, 'ethers signs low-s');
    rec.sig = ['', '0x', '0x0x'][i % 3] + sigHex(sig);
    if (i % 4 === 0) rec.sig = '  ' + rec.sig + '\t';
    const out = check({ record: rec, issuers: [wallet.address.toUpperCase().replace('0X', '0x')] });
    assert.equal(out.message, message(rec));
    assert.equal(out.digest, hashMessage(message(rec)));
    assert.equal(out.verdict, 'ok', JSON.stringify({ rec, out }));
    assert.equal(out.subject_handle, rec.subject_handle);
    assert.equal(out.id, rec.id);
  }
});

test('the refusals hold for signatures that otherwise pass', () => {
  const wallet = Wallet.createRandom();
  const rec = randomRecord();
  delete rec.expires_at;
  const sig = sign(wallet, rec);
  const issuers = [wallet.address.toLowerCase()];
  const run = (patch, list = issuers) => check({ record: { ...rec, ...patch }, issuers: list }).verdict;

  assert.equal(run({ sig: sigHex(sig) }), 'ok');
  // v written as 27/28, as many signers do, is out of range.
  assert.equal(run({ sig: sigHex({ ...sig, v: sig.v + 27 }) }), 'BadSignature');
  assert.equal(run({ sig: sigHex({ ...sig, v: 4 }) }), 'BadSignature');
  // The high-s twin recovers the same key but is refused.
  assert.equal(run({ sig: sigHex({ r: sig.r, s: N - sig.s, v: sig.v ^ 1 }) }), 'BadSignature');
  assert.equal(run({ sig: '0X' + sigHex(sig) }), 'BadSignature');
  assert.equal(run({ sig: sigHex(sig).slice(0, 128) }), 'BadSignature');
  assert.equal(run({ sig: sigHex(sig) + '00' }), 'BadSignature');
  assert.equal(run({ sig: sigHex(sig).slice(0, 129) }), 'BadSignature');
  assert.equal(run({ sig: hex32(0n) + hex32(sig.s) + '00' }), 'BadSignature');
  assert.equal(run({ sig: hex32(N) + hex32(sig.s) + '00' }), 'BadSignature');
  // Another signer, a list without the prefix, or no list at all.
  assert.equal(run({ sig: sigHex(sig) }, [Wallet.createRandom().address]), 'UntrustedSigner');
  assert.equal(run({ sig: sigHex(sig) }, [wallet.address.toLowerCase().slice(2)]), 'UntrustedSigner');
  assert.equal(run({ sig: sigHex(sig) }, []), 'NoIssuers');
  // The issuer field plays no part.
  assert.equal(run({ sig: sigHex(sig), issuer: Wallet.createRandom().address }), 'ok');
  // Changing any signed field breaks the signature.
  assert.equal(run({ sig: sigHex(sig), trust_level: (rec.trust_level + 1) % 256 }), 'UntrustedSigner');
  // Expiry: equal to now passes, a nanosecond earlier fails; the check order puts it first.
  const exp = '2030-01-01T00:00:00.000000001Z';
  const signedExp = { ...rec, expires_at: exp };
  const expSig = sigHex(sign(wallet, signedExp));
  assert.equal(check({ record: { ...signedExp, sig: expSig }, issuers, now: exp }).verdict, 'ok');
  assert.equal(check({ record: { ...signedExp, sig: expSig }, issuers, now: '2030-01-01T00:00:00.000000002Z' }).verdict,
    'Expired');
  assert.equal(check({ record: { ...signedExp, sig: 'zz' }, issuers: [], now: '2031-01-01T00:00:00Z' }).verdict, 'Expired');
  // Incomplete records fail before anything else.
  assert.equal(run({ sig: sigHex(sig), subject_handle: '   ' }), 'Incomplete');
  assert.equal(run({ sig: sigHex(sig), claims: ['SanctionsClear', { Jurisdiction: 'GB' }] }), 'Incomplete');
  assert.equal(run({ sig: sigHex(sig), claims: ['agEOver18'] }), 'unreadable');
});
