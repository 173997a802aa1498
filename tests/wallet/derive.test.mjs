// Key and address of recovery phrases against @scure/bip39 + @scure/bip32 (m/44'/60'/0'/0/0, empty
// passphrase), and the import texts' errors, through `ombrix-dev wallet-derive`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import * as bip39 from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english.js';
import { HDKey } from '@scure/bip32';
import { secp256k1 } from '@noble/curves/secp256k1.js';
import { keccak_256 } from '@noble/hashes/sha3.js';

const dev = process.env.OMBRIX_DEV;
const hex = (b) => Buffer.from(b).toString('hex');

function checksum(addrHex) {
  const h = hex(keccak_256(Buffer.from(addrHex)));
  return '0x' + [...addrHex].map((c, i) => (parseInt(h[i], 16) >= 8 ? c.toUpperCase() : c)).join('');
}

function oracle(phrase) {
  const key = HDKey.fromMasterSeed(bip39.mnemonicToSeedSync(phrase)).derive("m/44'/60'/0'/0/0").privateKey;
  const addr = hex(keccak_256(secp256k1.getPublicKey(key, false).slice(1)).slice(12));
  return { key: '0x' + hex(key), address: checksum(addr) };
}

function run(input) {
  const r = spawnSync(dev, ['wallet-derive'], { input: JSON.stringify(input), maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, `ombrix-dev wallet-derive failed: ${r.stderr}`);
  return JSON.parse(r.stdout.toString());
}

test('random 12- and 24-word phrases derive the same key and address', () => {
  const phrases = [];
  for (let i = 0; i < 60; i++) phrases.push(bip39.generateMnemonic(wordlist, i % 2 ? 256 : 128));
  const ours = run(phrases.map((secret) => ({ secret })));
  phrases.forEach((p, i) => {
    const want = oracle(p);
    assert.equal(ours[i].key, want.key, p);
    assert.equal(ours[i].address, want.address, p);
    assert.equal(ours[i].seed, p);
  });
});

test('hex keys and the import errors', () => {
  const key = randomBytes(32);
  const addr = checksum(hex(keccak_256(secp256k1.getPublicKey(key, false).slice(1)).slice(12)));
  const phrase = bip39.generateMnemonic(wordlist, 128);
  const cases = [
    [hex(key), { key: '0x' + hex(key), address: addr, seed: null }],
    ['0x' + hex(key).toUpperCase(), { key: '0x' + hex(key), address: addr, seed: null }],
    ['0X' + hex(key), { key: '0x' + hex(key), address: addr, seed: null }],
    [' \t' + phrase.split(' ').join(' \n\t ') + ' ', { ...oracle(phrase), seed: phrase }],
    ['', { error: 'paste a key or seed' }],
    [phrase.toUpperCase(), { error: 'bad seed phrase' }],
    [bip39.generateMnemonic(wordlist, 160), { error: 'bad key' }],
    [hex(key).slice(2), { error: 'key must be 32 bytes' }],
    [hex(key).slice(1), { error: 'bad key' }],
    ['00'.repeat(32), { error: 'bad key' }],
  ];
  const ours = run(cases.map(([secret]) => ({ secret })));
  cases.forEach(([secret, want], i) => assert.deepEqual(ours[i], want, JSON.stringify(secret)));
});
