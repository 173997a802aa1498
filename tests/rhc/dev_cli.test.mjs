// The rlp, rlp-decode, abi-encode and abi-decode subcommands against ethers on random inputs, and
// bad input answered with a one-line error and exit code 2.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes, randomInt } from 'node:crypto';
import { encodeRlp, decodeRlp, AbiCoder, id, hexlify, toUtf8Bytes, getAddress } from 'ethers';

const dev = process.env.OMBRIX_DEV;
const hex = (b) => '0x' + Buffer.from(b).toString('hex');

function run(cmd, input) {
  const r = spawnSync(dev, [cmd], { input: JSON.stringify(input), encoding: 'utf8', maxBuffer: 64 << 20 });
  return { status: r.status, out: r.status === 0 ? JSON.parse(r.stdout) : null, err: r.stderr };
}
function ok(cmd, input) {
  const r = run(cmd, input);
  assert.equal(r.status, 0, `${cmd} ${JSON.stringify(input).slice(0, 200)}: ${r.err}`);
  return r.out;
}

function randomTree(depth) {
  if (depth > 2 || randomInt(3) === 0) {
    const sizes = [0, 1, 1, 2, 55, 56, 57, 255, 256, 1024];
    const n = sizes[randomInt(sizes.length)];
    if (n === 1 && randomInt(2)) return hex([randomInt(256)]);
    return hex(randomBytes(n));
  }
  const kids = [];
  const n = depth === 0 ? [0, 1, 20][randomInt(3)] : [0, 1, 2, 5][randomInt(4)];
  for (let i = 0; i < n; i++) kids.push(randomTree(depth + 1));
  return kids;
}

test('rlp of random trees equals ethers encodeRlp, and decodes back', () => {
  // One list of 100 random trees: its encoding is the concatenation of theirs under one header.
  const trees = [];
  for (let i = 0; i < 100; i++) trees.push(randomTree(0));
  const want = encodeRlp(trees);
  assert.equal(ok('rlp', trees).rlp, want);
  assert.deepEqual(ok('rlp-decode', want).tree, decodeRlp(want));
  for (const t of ['0x', '0x00', '0x7f', '0x80', [], [[]], ['0x'.padEnd(2 + 112, 'ab')]]) {
    assert.equal(ok('rlp', t).rlp, encodeRlp(t), JSON.stringify(t));
  }
});

test('abi-encode of the supported shapes equals ethers AbiCoder', () => {
  const coder = AbiCoder.defaultAbiCoder();
  const addr = () => getAddress(hex(randomBytes(20)));
  const amount = () => (BigInt(hex(randomBytes(16))) >> BigInt(randomInt(128))).toString();
  const text = () => Buffer.from(randomBytes(randomInt(80))).toString('base64');
  const shapes = [
    ['address', addr], ['uint256', amount], ['bytes32', () => hex(randomBytes(32))],
    ['bytes', () => hex(randomBytes(randomInt(100)))], ['string', text],
  ];
  const pick = (t) => shapes.find((s) => s[0] === t)[1]();
  const sigs = [
    ['totalSupply', []], ['snapshot', ['address']], ['stake', ['uint256']], ['f', ['bytes32']], ['g', ['bytes']],
    ['h', ['string']], ['swap', ['uint256', 'uint256']], ['allowance', ['address', 'address']],
    ['approve', ['address', 'uint256']], ['k', ['bytes32', 'address']], ['register', ['string', 'bytes32']],
    ['bid', ['string', 'string', 'uint256']], ['list', ['address', 'address', 'string', 'string', 'string', 'uint256']],
  ];
  const reqs = [], wants = [];
  for (let round = 0; round < 20; round++) {
    for (const [name, types] of sigs) {
      const sig = `${name}(${types.join(',')})`;
      const args = types.map(pick);
      reqs.push({ sig, args });
      wants.push(id(sig).slice(0, 10) + coder.encode(types, args).slice(2));
    }
  }
  const got = ok('abi-encode', reqs);
  assert.equal(got.length, reqs.length);
  reqs.forEach((r, i) => assert.equal(got[i].data, wants[i], `${r.sig} ${JSON.stringify(r.args)}`));
});

test('abi-decode reads what ethers encoded and saturates large words', () => {
  const coder = AbiCoder.defaultAbiCoder();
  const s = 'héllo wörld';
  assert.equal(ok('abi-decode', { kind: 'string', data: coder.encode(['string'], [s]) }).value, s);
  const big = coder.encode(['uint256'], [1n << 200n]);
  assert.equal(ok('abi-decode', { kind: 'u128', data: big, index: 0 }).value, ((1n << 128n) - 1n).toString());
  const revert = '0x08c379a0' + coder.encode(['string'], ['not enough']).slice(2);
  assert.equal(ok('abi-decode', { kind: 'revert', data: revert }).value, 'not enough');
  assert.equal(ok('abi-decode', { kind: 'string', data: big.slice(0, 40) }).value, null);
  assert.equal(ok('abi-decode', { kind: 'u128', data: '0x', index: 0 }).value, null);
});

test('bad input is a one-line error with exit code 2', () => {
  const bad = [
    ['rlp', { a: 1 }], ['rlp', '0xabc'], ['rlp-decode', '0x8100'], ['rlp-decode', '0xc2'],
    ['abi-encode', { sig: 'f(uint8)', args: [1] }], ['abi-encode', { sig: 'f(address)', args: ['0x12'] }],
    ['abi-encode', { sig: 'f(uint256)', args: [(1n << 128n).toString()] }], ['abi-encode', { sig: 'f' }],
    ['abi-decode', { kind: 'u128', data: '0x1' }], ['abi-decode', { kind: 'what', data: '0x' }],
    ['checksum-address', '0x1234'], ['checksum-address', 5], ['keccak', '0xz0'],
  ];
  for (const [cmd, input] of bad) {
    const r = run(cmd, input);
    assert.equal(r.status, 2, `${cmd} ${JSON.stringify(input)}`);
    assert.equal(r.err.trim().split('\n').length, 1, r.err);
  }
});
