// Name nodes against ethers' namehash, and the name, handle and recipient rules through
// `ombrix-dev`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { namehash } from 'ethers';

const dev = process.env.OMBRIX_DEV;
function run(cmd, input) {
  const r = spawnSync(dev, [cmd], { input: JSON.stringify(input) });
  assert.equal(r.status, 0, `${cmd} failed: ${r.stderr}`);
  return JSON.parse(r.stdout.toString());
}

test('hood_namehash equals ethers namehash, also for unclean spellings', () => {
  const clean = ['alice.hood', 'a-b.hood', '123.hood', 'x.y.hood', 'hood', 'deep.sub.name.hood'];
  const got = run('hood-namehash', clean);
  clean.forEach((n, i) => assert.equal(got[i], namehash(n), n));
  const unclean = [['..Alice.HOOD', 'alice.hood'], ['alice..hood', 'alice.hood'], ['  ALICE.hood ', 'alice.hood']];
  const got2 = run('hood-namehash', unclean.map((u) => u[0]));
  unclean.forEach(([u, c], i) => assert.equal(got2[i], namehash(c), u));
  assert.equal(run('hood-namehash', [''])[0], '0x' + '00'.repeat(32));
});

const RESERVED = ['www', 'ens', 'eth', 'nic', 'qns', 'mail', 'root', 'hood', 'email', 'qxmail', 'admin', 'ombrix',
  'qoxmail', 'support', 'registry', 'resolver', 'official', 'localhost'];

test('the 18 reserved labels in any case and with the suffix are refused as reserved', () => {
  const inputs = RESERVED.flatMap((l) => [l, l.toUpperCase(), `${l[0].toUpperCase()}${l.slice(1)}.HOOD`, `@${l}.hood`]);
  const got = run('hood-normalize', inputs);
  got.forEach((g, i) => assert.deepEqual(g, { error: 'that .hood is reserved' }, inputs[i]));
  // One more letter and the label is free.
  assert.deepEqual(run('hood-normalize', ['wwww'])[0], { name: 'wwww.hood' });
});

test('names, handles and recipients: one table', () => {
  const bad = { error: 'bad .hood name' };
  const names = [
    ['  @@Alice.HOOD ', { name: 'alice.hood' }], ['alice', { name: 'alice.hood' }], ['123', { name: '123.hood' }],
    ['a--b', { name: 'a--b.hood' }], ['ab', bad], ['a'.repeat(33), bad], ['a'.repeat(32), { name: 'a'.repeat(32) + '.hood' }],
    ['0xabc', bad], ['a.b', bad], ['-ab', bad], ['ab-', bad], ['a_b', bad], ['.hood', bad], ['@@@', bad],
    ['x.hood.hood', bad], ['café', bad], ['', bad],
  ];
  run('hood-normalize', names.map((n) => n[0])).forEach((g, i) => assert.deepEqual(g, names[i][1], names[i][0]));

  const addr = 'ABCDEF0123456789ABCDEF0123456789ABCDEF01';
  const recips = [
    [`  @@0X${addr}`, { kind: 'account', text: '0x' + addr.toLowerCase() }],
    [`0X${addr.slice(1)}`, { error: 'bad 0x address' }],
    [`0x${addr.slice(0, 39)}g`, { error: 'bad 0x address' }],
    ['Bob.HOOD', { kind: 'hood', text: 'bob.hood' }],
    ['mail.hood', { error: 'that .hood is reserved' }],
    ['b.hood', { error: 'bad .hood name' }],
    ['@@Ali_ce.x', { kind: 'handle', text: 'ali_ce.x' }],
    ['ab', { error: 'bad handle' }], ['a'.repeat(33), { error: 'bad handle' }],
    ['', { error: 'bad handle' }], ['@', { error: 'bad handle' }], ['q1234abcd', { kind: 'handle', text: 'q1234abcd' }],
  ];
  run('read-recipient', recips.map((r) => r[0])).forEach((g, i) => assert.deepEqual(g, recips[i][1], recips[i][0]));
});

test('inbox keys: five for a named device with an address, two for a bare one', () => {
  const a = '0x' + '1'.repeat(40);
  assert.deepEqual(run('inbox-keys', { handle: 'qabc12345', hood: 'zed.hood', address: a }),
    [a, '@' + a, '@qabc12345', '@zed.hood', 'zed.hood']);
  assert.deepEqual(run('inbox-keys', { handle: 'qabc12345' }), ['@qabc12345', 'qabc12345']);
});
