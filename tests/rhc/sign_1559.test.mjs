// EIP-1559 signing of ombrix-dev against ethers: for a table of requests the raw transaction bytes
// are identical, and the sender ethers recovers from them is the key's address.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { Wallet, Transaction, keccak256 } from 'ethers';

const dev = process.env.OMBRIX_DEV;
const U128_MAX = (1n << 128n) - 1n;
const U64_MAX = (1n << 64n) - 1n;
const hex = (b) => '0x' + Buffer.from(b).toString('hex');

const chains = [4663n, 46630n, 1n, 8453n, 42161n, 43114n];
const shapes = [
  { name: 'plain transfer', to: '0x70997970C51812dc3A010C7d01b50e0d17dc79C8', value: 10n ** 18n, data: '0x' },
  { name: 'contract creation', to: null, value: 0n, data: hex(randomBytes(300)) },
  { name: 'largest amounts', to: '0x0000000000000000000000000000000000000000', value: U128_MAX, data: '0x',
    tip: U128_MAX, cap: U128_MAX, gas: U64_MAX },
  { name: 'erc20 transfer', to: '0x1111111111111111111111111111111111111111', value: 0n,
    data: '0xa9059cbb' + '00'.repeat(12) + '22'.repeat(20) + (10n ** 6n).toString(16).padStart(64, '0') },
  { name: 'one zero byte of data', to: '0x2222222222222222222222222222222222222222', value: 1n, data: '0x00' },
  { name: 'long data', to: '0x3333333333333333333333333333333333333333', value: 127n, data: hex(randomBytes(4096)) },
  { name: 'zero fees and gas', to: '0x4444444444444444444444444444444444444444', value: 128n, data: '0x',
    tip: 0n, cap: 0n, gas: 0n },
];

function cases() {
  const out = [];
  let i = 0;
  for (const chainId of chains) {
    for (const s of shapes) {
      const key = hex(randomBytes(32));
      const nonce = [0, 127, 128, 255, 256, 2 ** 53 - 1][i++ % 6];
      out.push({
        name: `${s.name} on ${chainId}`,
        key,
        tx: {
          type: 2, chainId, nonce, to: s.to, value: s.value, data: s.data,
          maxPriorityFeePerGas: s.tip ?? 1_000_000n,
          maxFeePerGas: s.cap ?? 3n * 10n ** 9n,
          gasLimit: s.gas ?? 27_300n,
        },
      });
    }
  }
  return out;
}

test('raw transactions equal those of ethers and recover to the signer', async () => {
  const table = cases();
  const reqs = table.map(({ key, tx }) => ({
    key, chain_id: tx.chainId.toString(), nonce: tx.nonce, to: tx.to, value: tx.value.toString(), data: tx.data,
    max_priority_fee_per_gas: tx.maxPriorityFeePerGas.toString(), max_fee_per_gas: tx.maxFeePerGas.toString(),
    gas_limit: tx.gasLimit.toString(),
  }));
  const r = spawnSync(dev, ['sign-1559'], { input: JSON.stringify(reqs), encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, r.stderr);
  const ours = JSON.parse(r.stdout);
  assert.equal(ours.length, table.length);
  for (let i = 0; i < table.length; i++) {
    const { name, key, tx } = table[i];
    const w = new Wallet(key);
    const want = await w.signTransaction(tx);
    assert.equal(ours[i].raw, want, name);
    assert.equal(ours[i].hash, keccak256(want), name);
    assert.equal(Transaction.from(ours[i].raw).from, w.address, name);
    assert.equal(ours[i].from, w.address.toLowerCase(), name);
  }
});

test('bad requests get a one-line error, not a crash', () => {
  const bad = [
    { key: '0x00', chain_id: 1 },
    { key: '0x' + '00'.repeat(32), chain_id: 1 },
    { key: '0x' + '11'.repeat(32), chain_id: 1, value: (1n << 128n).toString() },
    { key: '0x' + '11'.repeat(32), chain_id: 1, to: '0x1234' },
    { key: '0x' + '11'.repeat(32), chain_id: 1, data: '0xabc' },
    { key: '0x' + '11'.repeat(32) },
  ];
  for (const b of bad) {
    const r = spawnSync(dev, ['sign-1559', JSON.stringify(b)], { encoding: 'utf8' });
    assert.equal(r.status, 2, JSON.stringify(b));
    assert.equal(r.stderr.trim().split('\n').length, 1);
  }
});
