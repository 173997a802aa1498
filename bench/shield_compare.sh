#!/usr/bin/env bash
# The Shield's filter engine beside @gorhill/ubo-core and @ghostery/adblocker: the same lists
# (EasyList + EasyPrivacy + uBO filters) and the same request set; prints each engine's figures
# and our ratios, then our engine's serialized form (size, encode and load times, the check from
# it, and the memory of one form mapped by several processes). Run by scripts/bench after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OMBRIX_BUILD_DIR:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node --input-type=module -e "
  import fs from 'node:fs';
  import { readLists, preprocess, makeCases } from './tests/shield/cases.mjs';
  const texts = readLists(['easylist', 'easyprivacy', 'ubo-filters']).map((l) => preprocess(l.raw));
  fs.writeFileSync('$work/cases.json', JSON.stringify(makeCases(texts, 10000, 7)));
"
"$build/bench/shield_bench" --compare "$work/cases.json" > "$work/ombrix.json"
node bench/shield_peers.mjs ubo "$work/cases.json" > "$work/ubo.json"
node bench/shield_peers.mjs ghostery "$work/cases.json" > "$work/ghostery.json"
node --input-type=module -e "
  import fs from 'node:fs';
  const r = ['ombrix', 'ubo', 'ghostery'].map((n) => JSON.parse(fs.readFileSync('$work/' + n + '.json', 'utf8')));
  const f = (x, d = 1) => Number(x).toFixed(d);
  console.log('engine                 cases blocked  build ms  check median ns  p99 ns  mean ns  RSS MB (engine)');
  for (const e of r) console.log(e.engine.padEnd(22), String(e.cases).padStart(5), String(e.blocked).padStart(7),
    f(e.build_ms_median).padStart(9), f(e.check_ns_median).padStart(16), f(e.check_ns_p99, 0).padStart(7),
    f(e.check_ns_mean).padStart(8), (f(e.rss_mb_after_build) + ' (' + f(e.rss_mb_engine) + ')').padStart(16));
  const [o, ...peers] = r;
  const fastest = peers.reduce((a, b) => (a.check_ns_median < b.check_ns_median ? a : b));
  console.log('median check: ombrix / fastest peer (' + fastest.engine + ') = ' + f(o.check_ns_median / fastest.check_ns_median, 3) + ' (goal <= 0.25)');
  const fastest99 = peers.reduce((a, b) => (a.check_ns_p99 < b.check_ns_p99 ? a : b));
  console.log('p99 check: ombrix / fastest peer (' + fastest99.engine + ') = ' + f(o.check_ns_p99 / fastest99.check_ns_p99, 3) + ' (goal <= 0.5)');
  for (const p of peers) console.log('vs ' + p.engine + ': median x' + f(p.check_ns_median / o.check_ns_median, 1) +
    ' faster, p99 x' + f(p.check_ns_p99 / o.check_ns_p99, 1) + ', build x' + f(p.build_ms_median / o.build_ms_median, 1));
  console.log('build ' + f(o.build_ms_median) + ' ms (goal < 300 ms)');
  console.log('serialized form: ' + f(o.form_mb, 2) + ' MB, encode ' + f(o.form_encode_ms_median, 2) + ' ms, load from its file ' +
    f(o.form_load_ms_median, 2) + ' ms, first check answered ' + f(o.form_first_check_ms_median, 2) + ' ms after the load began (goal <= 5 ms); building from text ' +
    f(o.build_ms_median) + ' ms');
  console.log('the form checked whole on load instead: load ' + f(o.form_whole_load_ms_median, 2) + ' ms, first check answered ' +
    f(o.form_whole_first_check_ms_median, 2) + ' ms after the load began');
  console.log('check from the form: median ' + f(o.form_check_ns_median) + ' ns, p99 ' + f(o.form_check_ns_p99, 0) + ' ns; verdicts equal the built engine\'s on ' +
    o.form_same_verdicts + ' of ' + o.cases + ' cases');
  // The browser's web processes check from the form: its figure is the product's.
  console.log('check from the form: ombrix / fastest peer = ' + f(o.form_check_ns_median / fastest.check_ns_median, 3) + ' (goal <= 0.25), p99 ' + f(o.form_check_ns_p99 / fastest99.check_ns_p99, 3) + ' (goal <= 0.5)');
  console.log('one form file mapped by 4 processes: ' + f(o.form_pss_mb_4_processes, 2) + ' MB PSS in all (the form is ' + f(o.form_mb, 2) + ' MB)');
"
