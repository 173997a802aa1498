// The address bar and router checks from outside the suite: ombrix-dev resolve-input and
// route-check, their answers and their refusals of bad input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

const dev = process.env.OMBRIX_DEV;
const L = 'ombrix://ombrix.localhost/';

function run(args, input) {
  return spawnSync(dev, args, { input: input === undefined ? '' : JSON.stringify(input) });
}
function ok(args, input) {
  const r = run(args, input);
  assert.equal(r.status, 0, `ombrix-dev ${args.join(' ')} failed: ${r.stderr}`);
  return JSON.parse(r.stdout.toString());
}

test('resolve-input gives what the field sends and what the shell loads', () => {
  const addr = '0x' + 'c'.repeat(40);
  const out = ok(['resolve-input'], ['@demo.hood', addr, 'swap', 'hello world', 'example.com/x', 'ombrix://lp?x=1']);
  assert.deepEqual(out, [
    { go: 'ombrix://scan?q=demo.hood', load: `${L}explorer.html?q=demo.hood` },
    { go: `ombrix://scan?q=${addr}`, load: `${L}explorer.html?q=${addr}` },
    { go: 'ombrix://swap', load: `${L}swap.html` },
    { go: 'https://duckduckgo.com/?q=hello%20world', load: 'https://duckduckgo.com/?q=hello%20world' },
    { go: 'https://example.com/x', load: 'https://example.com/x' },
    { go: 'ombrix://lp?x=1', load: `${L}qusd.html?tab=house&x=1` },
  ]);
  assert.equal(run(['resolve-input'], [1]).status, 2);
});

test('route-check gives the router decision without running a handler', () => {
  const out = ok(['route-check'], [
    { method: 'GET', path: '/scan/api/head' },
    { method: 'POST', path: '/qoxmail/api/send', body_size: 10 },
    { method: 'GET', path: '/liq/api/tape', body_size: 262145 },
    { path: '/a/../b' },
  ]);
  assert.deepEqual(out, [
    { authorize: false, error: '', route: 'scan', status: 200 },
    { authorize: true, error: '', route: 'qoxmail', status: 200 },
    { authorize: false, error: 'Request too large', route: 'gate', status: 413 },
    { authorize: false, error: 'bad path', route: 'file', status: 400 },
  ]);
  assert.equal(run(['route-check'], { method: 'GET' }).status, 2);
  assert.equal(run(['route-check'], { path: '/', body_size: -1 }).status, 2);
});
