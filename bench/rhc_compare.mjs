// The work of build/bench/rhc_bench on Node: ethers signing the same ERC-20 transfer, and
// @noble/hashes keccak_256 on 64 B and 1 MiB. Reads our figures (Google Benchmark JSON) from the
// file named by the first argument and prints both with the ratio ours / theirs.
import { readFileSync } from 'node:fs';
import { Wallet, Transaction, Interface } from 'ethers';
import { keccak_256 } from '@noble/hashes/sha3.js';

const ours = JSON.parse(readFileSync(process.argv[2], 'utf8')).benchmarks;
const find = (name) => ours.find((b) => b.name === name && (b.run_type ?? 'iteration') === 'iteration');

// Runs fn repeatedly for about `ms` milliseconds (after a warm-up) and returns calls per second.
function rate(fn, ms = 1500) {
  for (let i = 0; i < 50; i++) fn();
  let n = 0;
  const t0 = process.hrtime.bigint();
  let t = t0;
  while (t - t0 < BigInt(ms) * 1_000_000n) {
    for (let i = 0; i < 20; i++) fn();
    n += 20;
    t = process.hrtime.bigint();
  }
  return n / (Number(t - t0) / 1e9);
}

const wallet = new Wallet('0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318');
const data = new Interface(['function transfer(address,uint256)']).encodeFunctionData('transfer', [
  '0x2222222222222222222222222222222222222222', 1_000_000n]);
const fields = {
  type: 2, chainId: 4663n, nonce: 42, maxPriorityFeePerGas: 1_000_000n, maxFeePerGas: 3_000_000_000n,
  gasLimit: 65_000n, to: '0x1111111111111111111111111111111111111111', value: 0n, data,
};
// What Wallet.signTransaction does once the fields are resolved: hash, sign, serialise.
const sign = () => {
  const tx = Transaction.from(fields);
  tx.signature = wallet.signingKey.sign(tx.unsignedHash);
  return tx.serialized;
};

const rows = [];
const sigOurs = find('BM_Sign1559Erc20Transfer').items_per_second;
const sigNode = rate(sign);
rows.push(['sign-1559 ERC-20 transfer', `${sigOurs.toFixed(0)}/s`, `${sigNode.toFixed(0)}/s`, sigOurs / sigNode]);
for (const [size, label] of [[64, '64 B'], [1 << 20, '1 MiB']]) {
  const buf = new Uint8Array(size).fill(0xa5);
  const oursMBs = find(`BM_Keccak256/${size}`).bytes_per_second / 1e6;
  const nodeMBs = (rate(() => keccak_256(buf), size > 1000 ? 3000 : 1500) * size) / 1e6;
  rows.push([`keccak256 ${label}`, `${oursMBs.toFixed(1)} MB/s`, `${nodeMBs.toFixed(1)} MB/s`, oursMBs / nodeMBs]);
}
console.log('work'.padEnd(28), 'ours'.padStart(14), 'node'.padStart(14), 'ours/node'.padStart(10));
for (const [w, a, b, r] of rows) console.log(w.padEnd(28), a.padStart(14), b.padStart(14), r.toFixed(2).padStart(10));
