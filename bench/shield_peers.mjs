// The peers of the Shield benchmark on Node: uBO's engine (@gorhill/ubo-core) and
// @ghostery/adblocker, on the same lists and request set as bench/shield_bench --compare.
//   node bench/shield_peers.mjs ubo|ghostery CASES.json  -> one JSON object
import fs from 'node:fs';
import { LIST_DIR, LISTS, preprocess } from '../tests/shield/cases.mjs';

const which = process.argv[2];
const cases = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const texts = ['easylist', 'easyprivacy', 'ubo-filters'].map((n) => fs.readFileSync(LISTS[n], 'utf8'));
const rss = () => process.memoryUsage().rss / (1024 * 1024);
const median = (a) => a[Math.floor(a.length / 2)];

let build, check;
const rssBefore = rss();
if (which === 'ubo') {
  const { StaticNetFilteringEngine, pslInit } = await import('@gorhill/ubo-core');
  const snfe = await StaticNetFilteringEngine.create();
  pslInit(fs.readFileSync(`${LIST_DIR}/thirdparties/publicsuffix.org/list/effective_tld_names.dat`, 'utf8'));
  build = async () => snfe.useLists(texts.map((raw, i) => ({ name: `l${i}`, raw: preprocess(raw) })));
  const t = { xhr: 'xmlhttprequest' };
  check = (c) => snfe.matchRequest({ originURL: c.page, url: c.url, type: t[c.type] || c.type }) === 1;
} else if (which === 'ghostery') {
  const { FiltersEngine, Request } = await import('@ghostery/adblocker');
  let engine;
  build = async () => { engine = FiltersEngine.parse(texts.map(preprocess).join('\n')); };
  const t = { xhr: 'xmlhttprequest' };
  check = (c) => engine.match(Request.fromRawDetails({ type: t[c.type] || c.type, url: c.url, sourceUrl: c.page })).match;
} else {
  throw new Error('usage: shield_peers.mjs ubo|ghostery CASES.json');
}

const builds = [];
for (let i = 0; i < 3; i++) {
  const t0 = performance.now();
  await build();
  builds.push(performance.now() - t0);
  if (i === 0) globalThis.__rssAfter = rss();
}
builds.sort((a, b) => a - b);

const now = process.hrtime.bigint;
const empty = [];
for (let i = 0; i < 20000; i++) { const a = now(); const b = now(); empty.push(Number(b - a)); }
empty.sort((a, b) => a - b);
const overhead = median(empty);

let blocked = 0;
const times = [];
for (let round = 0; round < 6; round++) {
  for (const c of cases) {
    const a = now();
    const v = check(c);
    const b = now();
    if (round === 0) { if (v) blocked++; continue; }
    times.push(Math.max(0, Number(b - a) - overhead));
  }
}
times.sort((a, b) => a - b);
console.log(JSON.stringify({
  engine: which === 'ubo' ? '@gorhill/ubo-core' : '@ghostery/adblocker',
  cases: cases.length, blocked,
  build_ms_median: median(builds), build_ms_min: builds[0],
  check_ns_median: median(times), check_ns_p99: times[Math.floor(times.length * 0.99)],
  check_ns_mean: times.reduce((a, b) => a + b, 0) / times.length,
  rss_mb_after_build: globalThis.__rssAfter, rss_mb_engine: globalThis.__rssAfter - rssBefore,
}));
