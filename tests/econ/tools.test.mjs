// The economy's ombrix-dev subcommands: JSON in, JSON out, a one-line error on bad input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

const dev = process.env.OMBRIX_DEV;
function run(...args) {
  const r = spawnSync(dev, args, { encoding: 'utf8' });
  return { status: r.status, out: r.status === 0 ? JSON.parse(r.stdout) : null, err: r.stderr };
}

test('pure subcommands', () => {
  const cases = [
    [['econ-parse-amount', '1,000.5'], { ok: true, units: '1000500000000000000000' }],
    [['econ-parse-amount', '1e3'], { ok: false, error: 'amount too small' }],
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
  assert.deepEqual([' +5 ', 'abc', '99'].map((t) => run('vault-steps', t).out), [5, 8, 16]);
  const figures = { health: '1.05', util: '10', collat_o: '0', debt: '1,000.00', room: '0', cash: '0', qusd: '0', ombrix: '0' };
  assert.deepEqual(run('keeper-rule', JSON.stringify(figures)).out, { rule: 1, op: 'repay', amt: '15', note: 'repay' });
  assert.equal(run('keeper-rule', JSON.stringify({ ...figures, health: '2' })).out, null);
  for (const args of [['house-seed', '1', '1', 'x', high], ['keeper-rule', '{"qusd":1}']]) {
    const r = run(...args);
    assert.notEqual(r.status, 0);
    assert.match(r.err, /^ombrix-dev [a-z-]+: .*\n$/);
  }
});
