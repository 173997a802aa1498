// The boards' ombrix-dev subcommands, and the floor link cleaning's web branch checked against
// Node's own URL parser (the WHATWG URL Standard).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

const dev = process.env.OMBRIX_DEV;
function run(...args) {
  const r = spawnSync(dev, args, { encoding: 'utf8' });
  return { status: r.status, out: r.status === 0 ? JSON.parse(r.stdout) : null, err: r.stderr };
}

const TRACKING = new Set(['utm_source', 'utm_medium', 'utm_campaign', 'utm_term', 'utm_content', 'utm_id', 'fbclid',
  'gclid', 'gbraid', 'wbraid', 'mc_cid', 'mc_eid', 'igshid', 'si', 'ref', 'ref_src', 's']);
const tracking = (k) => {
  const l = k.replace(/[A-Z]/g, (c) => c.toLowerCase());
  return TRACKING.has(l) || (l.length >= 4 && l.startsWith('utm_'));
};

// The web branch of the cleaning written with Node's URL and URLSearchParams.
function cleanWeb(text) {
  const input = text.includes('://') ? text : 'https://' + text;
  let u;
  try { u = new URL(input); } catch { return null; }
  if ((u.protocol !== 'http:' && u.protocol !== 'https:') || !u.hostname) return null;
  let host = u.hostname.replace(/[A-Z]/g, (c) => c.toLowerCase());
  if (host.startsWith('www.')) host = host.slice(4);
  if (host) u.hostname = host;  // an invalid host is ignored by the setter, as the cleaning keeps it
  u.hash = '';
  const kept = [...new URLSearchParams(u.search)].filter(([k]) => !tracking(k));
  u.search = kept.length ? new URLSearchParams(kept).toString() : '';
  let out = u.href;
  if (out.endsWith('/') && u.pathname === '/' && !u.search) out = out.slice(0, -1);
  return Buffer.byteLength(out) > 256 ? null : out;
}

test('clean-url agrees with Node\'s URL on the web branch', () => {
  const inputs = [
    'example.com', 'Example.COM/Path', 'http://WWW.example.com', 'https://www.www.a.io', 'https://example.com/',
    'https://example.com/a/', 'https://example.com:443/', 'http://example.com:80/x', 'https://example.com:8443',
    'example.com/?next=https%3A%2F%2Fa.b', 'https://a.io/p?b=2&utm_x=1&a=1', 'https://a.io/?UTM_source=x&Fbclid=1',
    'https://a.io/p?q=a%20b~&r=%E2%82%AC&e=', 'https://a.io/p?flag&&x=1', 'https://a.io/?s=shoes&si=1&ref=home&k=v',
    'https://a.io/p?q=a+b*c-d._e', 'https://a.io/%7Euser/./x/../y', 'https://bücher.de/straße', 'https://xn--bcher-kva.de',
    'https://0x7f.1/', 'https://192.168.0.1:8080/a', 'https://[::1]/', 'https://user:pw@a.io/', 'https://a.io/#frag',
    'https://a.io/?#', 'https://a.io/p q', 'https://www./x', 'HTTPS://A.IO', 'localhost:8080', 'word:colon',
    'ftp://a.io', 'javascript://a.io/%0aalert(1)', 'example.com/?next=https://a.b', 'https://a.io/' + 'x'.repeat(240),
    'https://a.io/' + 'x'.repeat(243), 'https://a.io/?q=\u00e9', 'https://exa mple.com', 'https://a.io\\b\\c',
  ];
  for (const input of inputs) {
    const r = run('clean-url', input);
    assert.equal(r.status, 0, r.err);
    const want = cleanWeb(input);
    if (want === null) assert.deepEqual(r.out, { ok: false, error: 'need a URL or @handle' }, input);
    else assert.deepEqual(r.out, { ok: true, url: want, href: want }, input);
  }
  assert.deepEqual(run('clean-url', ' @Foo ').out, { ok: true, url: '@foo', href: 'https://x.com/foo' });
});

test('board-check, listing-meta and listing-links', () => {
  const me = '0x00000000000000000000000000000000000000aa';
  const other = '0x00000000000000000000000000000000000000bb';
  const cases = [
    [{ board: 'floor', amount: '105', top: '100', rows: 3, listing: null, me }, { ok: true, charge: '105.00' }],
    [{ board: 'floor', amount: '104', top: '100', rows: 3, listing: null, me }, { ok: false, error: 'need more $QUSD to take #1' }],
    [{ board: 'floor', amount: '61', top: '100', rows: 3, listing: { owner: me, paid: '60' }, me }, { ok: true, charge: '1.00' }],
    [{ board: 'listing', amount: '100', top: '0', rows: 1, listing: { owner: other, paid: '60' }, me }, { ok: false, error: 'already listed' }],
    [{ board: 'listing', amount: '50', top: '0', rows: 256, listing: null, me }, { ok: false, error: 'board is full' }],
  ];
  for (const [input, want] of cases) {
    const r = run('board-check', JSON.stringify(input));
    assert.equal(r.status, 0, r.err);
    assert.deepEqual(r.out, want, JSON.stringify(input));
  }
  assert.notEqual(run('board-check', '{"board":"moon"}').status, 0);
  assert.deepEqual(run('listing-meta', '{"website":"a.io","bio":"hi","x":"@@p"}').out, { ok: true, meta: '{"b":"hi","w":"a.io","x":"p"}' });
  assert.deepEqual(run('listing-meta', '{"l":"data:x"}').out, { ok: false, error: 'need a URL or @handle' });
  assert.deepEqual(run('listing-links', '{"b":"hi","w":"a.io","x":"p"}').out,
    { bio: 'hi', discord: '', logo: '', telegram: '', twitter: 'p', website: 'a.io' });
  assert.deepEqual(run('listing-links', 'not json').out,
    { bio: '', discord: '', logo: '', telegram: '', twitter: '', website: '' });
});
