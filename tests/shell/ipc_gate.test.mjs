// The ipc-gate tool: the gate's verdict on a sender and a message, as a check from outside.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

const dev = process.env.OMBRIX_DEV;
const L = 'ombrix://ombrix.localhost';
const doc = '0123abcd-0000-4000-8000-00000000beef';

function gate(sender, message) {
  const r = spawnSync(dev, ['ipc-gate', sender, message]);
  assert.equal(r.status, 0, r.stderr.toString());
  return JSON.parse(r.stdout.toString());
}

test('verdicts: with a page, without one, dropped', () => {
  const cases = [
    [`${L}/qusd.html`, { cmd: 'econ-mint', amt: '5', document: doc }, 'post-with-page', 'EconMint', { amt: '5' }],
    [`${L}/home.html`, { cmd: 'econ-mint', amt: '5', document: doc }, 'drop', 'EconMint', { amt: '5' }],
    [`${L}/home.html`, { cmd: 'reload' }, 'drop', 'Reload', {}],
    ['https://a.test/', { cmd: 'closetab', id: 2.5, document: doc }, 'post', 'CloseTab', { id: null }],
    ['https://a.test/', { cmd: 'home' }, 'drop', 'Home', {}],
    [`${L}:8080/wallet.html`, { cmd: 'wallet-send', document: doc }, 'drop', 'WalletSend', { amt: '', asset: 'usdg', chain_id: 0, resolved: '', to: '' }],
    [`${L}/x.html`, { cmd: 'nope', document: doc }, 'drop', null, null],
  ];
  for (const [sender, msg, verdict, command, args] of cases) {
    const out = gate(sender, JSON.stringify(msg));
    assert.equal(out.verdict, verdict, `${sender} ${JSON.stringify(msg)}`);
    assert.equal(out.command, command);
    assert.deepEqual(out.args, args);
    if (verdict === 'post-with-page') assert.deepEqual(out.page, { document: doc, url: sender });
    else assert.equal(out.page, null);
  }
});

test('bad input is a one-line error with exit code 2', () => {
  const r = spawnSync(dev, ['ipc-gate', '{"sender":1}']);
  assert.equal(r.status, 2);
  assert.match(r.stderr.toString(), /^ombrix-dev ipc-gate: .*\n$/);
});
