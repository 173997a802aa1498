// The decoding work of build/bench/scan_bench on Node: ethers' Interface.parseLog over the same
// 1,000 receipt logs, with the amount texts (formatUnits and the token's symbol), and
// Interface.parseTransaction of the same ERC-20 transfer call data. Reads our figures (Google
// Benchmark JSON, first argument) and the logs (second argument) and prints both with the ratio.
import { readFileSync } from 'node:fs';
import { Interface, formatUnits } from 'ethers';

const ours = JSON.parse(readFileSync(process.argv[2], 'utf8')).benchmarks;
const input = JSON.parse(readFileSync(process.argv[3], 'utf8'));
const find = (name) => ours.find((b) => b.name === name && (b.run_type ?? 'iteration') === 'iteration');

function rate(fn, ms = 1500) {
  for (let i = 0; i < 20; i++) fn();
  let n = 0;
  const t0 = process.hrtime.bigint();
  let t = t0;
  while (t - t0 < BigInt(ms) * 1_000_000n) {
    fn();
    n += 1;
    t = process.hrtime.bigint();
  }
  return n / (Number(t - t0) / 1e9);
}

const erc20 = new Interface([
  'event Transfer(address indexed from, address indexed to, uint256 value)',
  'event Approval(address indexed owner, address indexed spender, uint256 value)',
  'function transfer(address to, uint256 amount)',
]);
const meta = input.meta;
const decodeAll = () => {
  const rows = [];
  for (const log of input.logs) {
    const parsed = erc20.parseLog({ topics: log.topics, data: log.data });
    if (!parsed) {
      rows.push(null);
      continue;
    }
    const m = meta[log.address.toLowerCase()];
    const amount = m ? `${formatUnits(parsed.args[2], m.decimals)} ${m.symbol}` : parsed.args[2].toString();
    rows.push([parsed.name, parsed.args[0], parsed.args[1], amount]);
  }
  return rows;
};
const parseCall = () => erc20.parseTransaction({ data: input.calldata });

const rows = [];
const logsOurs = find('BM_DecodeLogs1000').items_per_second;
const logsNode = rate(decodeAll) * input.logs.length;
rows.push(['decode 1,000 logs (per log)', `${logsOurs.toFixed(0)}/s`, `${logsNode.toFixed(0)}/s`, logsOurs / logsNode]);
const callOurs = find('BM_DecodeCalldataTransfer').items_per_second;
const callNode = rate(parseCall, 1500);
rows.push(['decode transfer call data', `${callOurs.toFixed(0)}/s`, `${callNode.toFixed(0)}/s`, callOurs / callNode]);
console.log('work'.padEnd(30), 'ours'.padStart(14), 'node'.padStart(14), 'ours/node'.padStart(10));
for (const [w, a, b, r] of rows) console.log(w.padEnd(30), a.padStart(14), b.padStart(14), r.toFixed(2).padStart(10));
