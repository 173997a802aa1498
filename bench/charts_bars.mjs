// The charts page's pure parts under node: grouping 1,000 one-minute bars into every longer frame,
// and the nine indicators on 400 bars. Prints the median of 200 runs of each, in microseconds.
import * as Z from "../web/zezivudiz/core.mjs";

function walk(n, step) {
  let x = 7, px = 2;
  return Array.from({ length: n }, (_, i) => {
    x = (x * 1103515245 + 12345) % 2147483648;
    const open = px, close = Math.max(0.01, px * (1 + (x / 2147483648 - 0.5) * 0.04));
    px = close;
    return { time: 1.7e12 + i * step, open, high: Math.max(open, close) * 1.01, low: Math.min(open, close) * 0.99, close, volume: x % 1000 };
  });
}
function median(fn, runs = 200) {
  for (let i = 0; i < 20; i++) fn();
  const t = [];
  for (let i = 0; i < runs; i++) { const a = process.hrtime.bigint(); fn(); t.push(Number(process.hrtime.bigint() - a) / 1000); }
  t.sort((a, b) => a - b);
  return t[runs >> 1];
}

const ones = walk(1000, 60000), hours = walk(400, 3600000);
const longer = Z.FRAMES.filter((f) => f.len > 60000);
let sink = 0;
const group = median(() => { for (const f of longer) sink += Z.groupBars(ones, f.len).length; });
const inds = median(() => { for (const d of Z.INDICATORS) sink += Object.keys(Z.computeIndicator(d.type, d.inputs, hours)).length; });
console.log(`group 1000 1m bars into ${longer.length} frames: median ${group.toFixed(1)} us`);
console.log(`nine indicators on 400 bars: median ${inds.toFixed(1)} us`);
if (sink < 0) console.log(sink);
