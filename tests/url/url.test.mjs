// Differential test of the URL parser and the form encoding against Node's URL and
// URLSearchParams, through `ombrix-dev url-parse`, `form-parse` and `form-serialize`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { urlCases, nodeDeviations, formParseCases, formSerializeCases } from './url_cases.mjs';

const dev = process.env.OMBRIX_DEV;

// Script strings may hold lone surrogates; URL and URLSearchParams read them as U+FFFD (USVString),
// and that is the UTF-8 text the parser gets.
const wellFormed = (_key, v) => (typeof v === 'string' ? v.toWellFormed() : v);

function run(cmd, input) {
  const r = spawnSync(dev, [cmd], { input: JSON.stringify(input, wellFormed), maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, `ombrix-dev ${cmd} failed: ${r.stderr}`);
  return JSON.parse(r.stdout.toString());
}

const FIELDS = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname',
  'search', 'hash', 'origin'];

function nodeParse({ input, base }) {
  try {
    const u = base === undefined ? new URL(input) : new URL(input, base);
    return Object.fromEntries(FIELDS.map((f) => [f, u[f]]));
  } catch {
    return { failure: true };
  }
}

test('URL parser agrees with Node on href and every component', () => {
  const ours = run('url-parse', urlCases);
  assert.equal(ours.length, urlCases.length);
  const mismatches = [];
  urlCases.forEach((c, i) => {
    const want = nodeParse(c);
    try {
      assert.deepStrictEqual(ours[i], want);
    } catch {
      mismatches.push({ case: c, ours: ours[i], node: want });
    }
  });
  // Serialising and parsing again gives the same URL.
  const parsed = ours.filter((o) => !o.failure);
  const again = run('url-parse', parsed.map((o) => ({ input: o.href })));
  parsed.forEach((o, i) => {
    if (again[i].href !== o.href) mismatches.push({ reparse: o.href, ours: again[i] });
  });
  const failures = urlCases.filter((c) => nodeParse(c).failure).length;
  console.log(`url cases: ${urlCases.length} (${failures} failures expected by Node)`);
  assert.deepStrictEqual(mismatches, []);
});

test('where Node departs from the standard, the parser follows the standard', () => {
  const ours = run('url-parse', nodeDeviations.map(({ input, base }) => ({ input, base })));
  nodeDeviations.forEach((c, i) => {
    assert.equal(ours[i].href ?? null, c.href, JSON.stringify(c));
    assert.notEqual(nodeParse(c).href ?? null, c.href, `Node now agrees on ${JSON.stringify(c)}; move it to the table`);
  });
  console.log(`cases where Node departs from the standard: ${nodeDeviations.length}`);
});

test('form-urlencoded parsing agrees with URLSearchParams', () => {
  const ours = run('form-parse', formParseCases.map((input) => ({ input })));
  const mismatches = [];
  formParseCases.forEach((input, i) => {
    const want = [...new URLSearchParams(input)];
    if (JSON.stringify(ours[i].pairs) !== JSON.stringify(want))
      mismatches.push({ input, ours: ours[i].pairs, node: want });
  });
  console.log(`form-parse cases: ${formParseCases.length}`);
  assert.deepStrictEqual(mismatches, []);
});

test('form-urlencoded serialising agrees with URLSearchParams', () => {
  const ours = run('form-serialize', formSerializeCases.map((pairs) => ({ pairs })));
  const mismatches = [];
  formSerializeCases.forEach((pairs, i) => {
    const want = new URLSearchParams(pairs).toString();
    if (ours[i].output !== want) mismatches.push({ pairs, ours: ours[i].output, node: want });
  });
  console.log(`form-serialize cases: ${formSerializeCases.length}`);
  assert.deepStrictEqual(mismatches, []);
});
