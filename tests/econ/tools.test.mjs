// The economy's ombrix-dev subcommands: JSON in, JSON out, a one-line error on bad input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const dev = process.env.OMBRIX_DEV;
function run(...args) {
  const r = spawnSync(dev, args, { encoding: 'utf8' });
  return { status: r.status, out: r.status === 0 ? JSON.parse(r.stdout) : null, err: r.stderr };
}

test('pure subcommands', () => {
  const cases = [
    [['econ-parse-amount', '1,000.5'], { ok: true, units: '1000500000000000000000' }],
    [['econ-parse-amount', '1e3'], { ok: false, error: 'bad amount' }],
    [['econ-fmt-amount', '5000000000000000'], '0.005'],
    [['revert-map', '{"kind":"rpc","message":"execution reverted: TINY"}'], 'amount too small'],
    [['revert-map', '{"kind":"transport"}'], 'The chain node could not be reached (transport).'],
    [['kelly', '{"windows":[[1,2],[1,0.5]],"iterations":5}'], [0.5, 0.5]],
    [['simplex-project', '[2,0]'], [1, 0]],
    [['best-asset', '[[1,1],[1,1]]'], [1, 0]],
  ];
  for (const [args, want] of cases) {
    const r = run(...args);
    assert.equal(r.status, 0, r.err);
    assert.deepEqual(r.out, want, args.join(' '));
  }
});

test('market-cfg and treasury-pass report what would be written', () => {
  const fresh = run('market-cfg', '{"file":null}');
  assert.equal(fresh.out.writes, true);
  assert.equal(fresh.out.config.gen, 5);
  assert.equal(fresh.out.text.startsWith('{\n  "gen": 5,\n  "market": "",'), true);
  const again = run('market-cfg', JSON.stringify({ file: fresh.out.text }));
  assert.equal(again.out.writes, false);
  assert.equal(again.out.text, null);
  assert.equal(run('market-cfg', '{"file":"{oops"}').out.unreadable, true);

  const t = run('treasury-pass', JSON.stringify({ book: null, snapshot: { ok: true, tokens: [
    { address: '0x' + '1'.repeat(40), symbol: 'ABC', price_usd: 2, tvl_usd: 5 }] } }));
  assert.equal(t.out.writes, true);
  assert.equal(t.out.summary.n, 2);
  assert.deepEqual(JSON.parse(t.out.book).assets.map((a) => a.id), ['usdg', 'abc']);
});

test('bad input is a one-line error', () => {
  for (const args of [['econ-fmt-amount', '-1'], ['kelly', '{"windows":3,"iterations":1}'], ['revert-map', '{"kind":"x"}']]) {
    const r = run(...args);
    assert.notEqual(r.status, 0);
    assert.match(r.err, /^ombrix-dev [a-z-]+: .*\n$/);
  }
});

test('house-seed, vault-steps and keeper-rule', () => {
  const low = '0x' + '1'.repeat(40), high = '0x' + 'f'.repeat(40);
  const e18 = '000000000000000000';
  for (const [wgo, qusd, first] of [[low, high, true], [high, low, false]]) {
    const r = run('house-seed', '100' + e18, '100' + e18, wgo, qusd);
    assert.equal(r.status, 0, r.err);
    assert.equal(r.out.ok, true);
    assert.equal(r.out.wgo_token0, first);
    assert.equal(r.out.sqrt_price_x96, (2n ** 96n).toString());
    assert.equal(r.out.calldata.length, 2 + 2 * 196);
    assert.equal(r.out.calldata.slice(2 + 8 + 128, 2 + 8 + 192), 'f'.repeat(58) + 'fff8bc');
  }
  assert.deepEqual(run('house-seed', '0', '1', low, high).out, { ok: false, error: 'amount too small' });
  const refused = { ok: false, error: 'Steps must be a whole number from 1 to 16.' };
  assert.deepEqual([' +5 ', '', 'abc', '99', '0'].map((t) => run('vault-steps', t).out), [5, 8, refused, refused, refused]);
  const figures = { health: '1.05', util: '10', collat_o: '0', debt: '1,000.00', room: '0', cash: '0', qusd: '0', ombrix: '0' };
  assert.deepEqual(run('keeper-rule', JSON.stringify(figures)).out, { rule: 1, op: 'repay', amt: '15', note: 'repay' });
  assert.equal(run('keeper-rule', JSON.stringify({ ...figures, health: '2' })).out, null);
  for (const args of [['house-seed', '1', '1', 'x', high], ['keeper-rule', '{"qusd":1}']]) {
    const r = run(...args);
    assert.notEqual(r.status, 0);
    assert.match(r.err, /^ombrix-dev [a-z-]+: .*\n$/);
  }
});

// Every request the economy worker knows can be run from outside: each form that `help econ-run`
// lists reaches the worker (a closed node makes it answer its failure, not a usage error), and the
// host request runs the browser's own API handlers.
test('econ-run takes every economy request; host-request reaches the API handlers', (t) => {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrix-econ-run-'));
  t.after(() => fs.rmSync(data, { recursive: true, force: true }));
  const closed = 'http://127.0.0.1:1';
  const endpoints = path.join(data, 'endpoints.json');
  fs.writeFileSync(endpoints, JSON.stringify({ 'rpc.4663': closed, 'rpc.46630': closed, 'explorer.4663': closed, 'explorer.46630': closed }));
  const env = { ...process.env, LOCALAPPDATA: data, OMBRIX_ENDPOINTS: endpoints };
  const runIn = (...args) => {
    const r = spawnSync(dev, args, { encoding: 'utf8', env });
    return { status: r.status, out: r.status === 0 ? JSON.parse(r.stdout) : null, err: r.stderr };
  };
  const usage = run('help', 'econ-run');
  assert.equal(usage.status, 0, usage.err);
  const forms = usage.out['econ-run'].split('\n').slice(1).map((l) => l.trim().split(':')[0]);
  assert.equal(forms.length, 23, forms.join(' '));
  const key = '11'.repeat(32);
  for (const op of forms) {
    const r = runIn('econ-run', closed, key, JSON.stringify({ op, amt: '1' }));
    assert.equal(r.status, 0, op + ': ' + r.err);
    if (r.out.ok) continue;  // a read (the status) answers even with the node closed
    assert.equal(typeof r.out.op, 'string', op);
    assert.ok(r.out.error, op);
  }
  assert.equal(runIn('econ-run', closed, key, '{"op":"bogus"}').status, 2);

  const scan = runIn('host-request', 'GET', '/scan/api/gas');
  assert.equal(scan.status, 0, scan.err);
  assert.notEqual(scan.out.body.error, 'unknown', JSON.stringify(scan.out));
});
