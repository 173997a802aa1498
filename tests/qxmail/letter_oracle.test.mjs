// Letters against an independent sealer and opener written with Node's crypto (X25519,
// HKDF-SHA256, ChaCha20-Poly1305): ours opened by Node, Node's opened by ours, and the same draws
// giving the same bytes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createCipheriv, createDecipheriv, createPrivateKey, createPublicKey, diffieHellman, hkdfSync,
  randomBytes } from 'node:crypto';

const dev = process.env.OMBRIX_DEV;
const LABEL = Buffer.from('bostel-quint-j7');

function run(cmd, input) {
  const r = spawnSync(dev, [cmd], { input: JSON.stringify(input), maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, `${cmd} failed: ${r.stderr}`);
  return JSON.parse(r.stdout.toString());
}

const priv = (secret) => createPrivateKey({ key: Buffer.concat([Buffer.from('302e020100300506032b656e04220420', 'hex'), secret]),
  format: 'der', type: 'pkcs8' });
const pubOf = (secret) => createPublicKey(priv(secret)).export({ format: 'der', type: 'spki' }).subarray(12);
const pubKey = (raw) => createPublicKey({ key: Buffer.concat([Buffer.from('302a300506032b656e032100', 'hex'), raw]),
  format: 'der', type: 'spki' });
const shared = (secret, peer) => diffieHellman({ privateKey: priv(secret), publicKey: pubKey(peer) });
const letterKey = (s, from, to) => Buffer.from(hkdfSync('sha256', s, LABEL, Buffer.from(`${from}|${to}`), 32));
const bare = (t) => t.replace(/^@+/, '');

function nodeSeal({ senderSecret, from, to, toKey, subject, body, eph = randomBytes(32), nonce = randomBytes(12),
  sentAt = '2026-03-01T10:00:00.5Z' }) {
  const key = letterKey(shared(eph, toKey), from, to);
  const c = createCipheriv('chacha20-poly1305', key, nonce, { authTagLength: 16 });
  const plain = Buffer.from(JSON.stringify({ body, subject }));
  const ct = Buffer.concat([c.update(plain), c.final(), c.getAuthTag()]);
  return JSON.stringify({ v: 1, from: '@' + from, to: '@' + to, sent_at: sentAt,
    nonce: nonce.toString('hex'), eph: pubOf(eph).toString('hex'), from_pk: pubOf(senderSecret).toString('hex'),
    ct: ct.toString('hex') });
}

function nodeOpen(secret, packed) {
  const l = JSON.parse(packed);
  const key = letterKey(shared(secret, Buffer.from(l.eph, 'hex')), bare(l.from), bare(l.to));
  const ct = Buffer.from(l.ct, 'hex');
  const d = createDecipheriv('chacha20-poly1305', key, Buffer.from(l.nonce, 'hex'), { authTagLength: 16 });
  d.setAuthTag(ct.subarray(ct.length - 16));
  return JSON.parse(Buffer.concat([d.update(ct.subarray(0, ct.length - 16)), d.final()]).toString());
}

const TEXTS = [['', ''], ['hello', 'hi'], ['ünïcødé ✉', 'line\nbreak "quoted" \\ tab\t'], ['s', 'x'.repeat(70000)]];

test('letters sealed here open with Node', () => {
  const cases = TEXTS.map(([subject, body], i) => {
    const senderSecret = randomBytes(32), toSecret = randomBytes(32);
    return { senderSecret, toSecret, input: { secret: senderSecret.toString('hex'), handle: `sender${i}`,
      hood: i === 2 ? 'alice.hood' : undefined, to: i === 1 ? 'Bob.HOOD' : `rcpt${i}`,
      key: pubOf(toSecret).toString('hex'), subject, body } };
  });
  const got = run('letter-seal', cases.map((c) => c.input));
  got.forEach((g, i) => {
    const l = JSON.parse(g.packed);
    assert.deepEqual(Object.keys(l), ['v', 'from', 'to', 'sent_at', 'nonce', 'eph', 'from_pk', 'ct']);
    assert.equal(l.from, i === 2 ? '@alice.hood' : `@sender${i}`);
    assert.equal(l.to, i === 1 ? '@bob.hood' : `@rcpt${i}`);
    assert.equal(l.from_pk, pubOf(cases[i].senderSecret).toString('hex'));
    assert.deepEqual(nodeOpen(cases[i].toSecret, g.packed), { body: TEXTS[i][1], subject: TEXTS[i][0] });
  });
});

test('letters sealed by Node open here', () => {
  const me = randomBytes(32);
  const inputs = TEXTS.map(([subject, body]) => ({ secret: me.toString('hex'), packed: nodeSeal({ senderSecret: randomBytes(32),
    from: 'carol.hood', to: 'qme123456', toKey: pubOf(me), subject, body }) }));
  run('letter-open', inputs).forEach((g, i) => {
    assert.equal(g.subject, TEXTS[i][0]);
    assert.equal(g.body, TEXTS[i][1]);
    assert.equal(g.from, '@carol.hood');
    assert.equal(g.sent_at, '2026-03-01T10:00:00.500Z');
  });
  // Another identity's secret: "crypto", never garbage.
  assert.deepEqual(run('letter-open', { secret: randomBytes(32).toString('hex'), packed: inputs[1].packed }),
    { error: 'crypto' });
});

test('the same draws give the same letter bytes as Node', () => {
  const eph = randomBytes(32), nonce = randomBytes(12), senderSecret = randomBytes(32), toSecret = randomBytes(32);
  const [g] = run('letter-seal', [{ secret: senderSecret.toString('hex'), handle: 'dave', to: 'erin',
    key: pubOf(toSecret).toString('hex'), subject: 'vec', body: 'tor', eph: eph.toString('hex'),
    nonce: nonce.toString('hex'), sent_at: '2026-03-01T10:00:00.5Z' }]);
  assert.equal(g.packed, nodeSeal({ senderSecret, from: 'dave', to: 'erin', toKey: pubOf(toSecret), subject: 'vec',
    body: 'tor', eph, nonce, sentAt: '2026-03-01T10:00:00.500Z' }));
  const k = run('letter-key', { shared: shared(eph, pubOf(toSecret)).toString('hex'), sender: 'dave', recipient: 'erin' });
  assert.equal(k, letterKey(shared(eph, pubOf(toSecret)), 'dave', 'erin').toString('hex'));
});
