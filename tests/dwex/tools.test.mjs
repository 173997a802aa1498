// The trenches and partner-feed verbs of ombrix-dev from outside the suite: their answers and
// their refusals of bad input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

const dev = process.env.OMBRIX_DEV;
// A video folder that does not exist, so the answers do not depend on the machine.
const env = Object.assign({}, process.env, { OMBRIX_QUZFLIX_DIR: '/nonexistent/quzflix' });

function run(args, input) {
  return spawnSync(dev, args, { input: input === undefined ? '' : JSON.stringify(input), env });
}
function ok(args, input) {
  const r = run(args, input);
  assert.equal(r.status, 0, `ombrix-dev ${args.join(' ')} failed: ${r.stderr}`);
  return JSON.parse(r.stdout.toString());
}

test('trenches-normalise turns a partner answer into rows', () => {
  const rows = ok(['trenches-normalise', 'tokens'], {
    answer: { tokens: [{ token: ' 0xAB ' }, { token: 3 }] },
    liq: { tokens: [{ address: '0xab', price_usd: 0.25 }] }
  });
  assert.equal(rows.length, 1);
  assert.equal(rows[0].token, '0xAB');
  assert.equal(rows[0].mark, 0.25);
  assert.equal(ok(['trenches-normalise', 'status'], { answer: { chain_id: -1 } }).chain_id, 4663);
  assert.deepEqual(ok(['trenches-normalise', 'flow'], { answer: { trades: 5, flow: [1] } }), []);
  assert.equal(run(['trenches-normalise', 'fills'], {}).status, 2);
  assert.equal(run(['trenches-normalise'], {}).status, 2);
});

test('trenches-query, compact-number and chain-label', () => {
  assert.deepEqual(ok(['trenches-query', ' tape/ ', 'limit=0&window=3&stocks=on']),
    { accepted: true, limit: 1, stocks: true, view: 'tape', window: '7d' });
  assert.equal(ok(['trenches-query', 'Tape']).accepted, false);
  assert.equal(ok(['compact-number', '-2500000']), '-2.5M');
  assert.equal(ok(['compact-number', '999999.95']), '1000.0K');
  assert.equal(run(['compact-number', '12 ']).status, 2);
  assert.deepEqual(ok(['chain-label', 'base', '4663']), { label: 'robinhood', rank: 0 });
  assert.deepEqual(ok(['chain-label', ' Ethereum ']), { label: 'eth', rank: 1 });
  assert.equal(run(['chain-label', 'eth', '-1']).status, 2);
});

test('desk-feed builds the feed from the three answers and the liquidity snapshot', () => {
  const out = ok(['desk-feed'], {
    alerts_robinhood: { alerts: [{ id: 'a', token: 'PEPE', tokenAddress: '0xAA', chain: 'robinhood', usdValue: 1234 }] },
    alerts_all: { alerts: [{ id: 'a', token: 'PEPE', tokenAddress: '0xaa', chain: 'robinhood' }] },
    trending: [{ address: '0xbb', symbol: 'X' }],
    keyed: false
  });
  assert.equal(out.feed.source, 'dwex.app');
  assert.deepEqual(out.feed.trending.map((r) => [r.symbol, r.hits, r.vol24]), [['PEPE', 1, '1.2K']]);
  assert.equal(out.feed.feed.length, 1);
  assert.match(out.text, /^\{"ok":true,"source":"dwex.app","chain":"Robinhood Chain",/);
  assert.deepEqual(ok(['desk-feed'], { keyed: true, trending: [{ address: '0xbb', symbol: 'X' }] }).feed.trending[0].symbol, 'X');
  assert.equal(ok(['desk-feed'], {}).feed.trending[0].symbol, 'USDG');
  assert.equal(run(['desk-feed'], { keyed: 'yes' }).status, 2);
});
