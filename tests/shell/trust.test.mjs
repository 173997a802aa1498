// Page trust against independent references: is_internal_url and internal_path against Node's URL
// (WHATWG) with the local origin, and the token script run in a sandbox that stands in for a page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import vm from 'node:vm';

const dev = process.env.OMBRIX_DEV;

function run(args, input) {
  const r = spawnSync(dev, args, { input: input === undefined ? '' : JSON.stringify(input), maxBuffer: 16 << 20 });
  assert.equal(r.status, 0, `ombrix-dev ${args.join(' ')} failed: ${r.stderr}`);
  return JSON.parse(r.stdout.toString());
}

// The reference: the local origin is scheme "ombrix", host "ombrix.localhost", no port, no user.
function reference(text) {
  let u;
  try { u = new URL(text); } catch { return { internal: false, path: null }; }
  const internal = u.protocol === 'ombrix:' && u.hostname === 'ombrix.localhost' && u.port === '' &&
    u.username === '' && u.password === '';
  return { internal, path: internal ? u.pathname : null };
}

const L = 'ombrix://ombrix.localhost';
const urlCases = [
  `${L}`, `${L}/`, `${L}/home.html`, `${L}/home.html?v=wordmark`, `${L}/pay.html?a=b#frag`, `${L}/a/../b.html`,
  `${L}/a/%2e%2e/b.html`, `${L}//x`, `${L}/wallet.html#`, `${L}?q`, `${L}#f`, `${L}/Wallet.html`,
  'OMBRIX://ombrix.localhost/home.html', 'Ombrix://ombrix.localhost/x', 'ombrix://OMBRIX.LOCALHOST/home.html',
  'ombrix://Ombrix.localhost/home.html', `${L}:80/home.html`, `${L}:8080/home.html`, `${L}:/home.html`,
  `${L}:0/x`, 'ombrix://user@ombrix.localhost/home.html', 'ombrix://:pw@ombrix.localhost/home.html',
  'ombrix://user:pw@ombrix.localhost/x', 'ombrix://@ombrix.localhost/x', 'ombrix://ombrix.localhost.evil/x',
  'ombrix://evil.ombrix.localhost/x', 'ombrix://ombrix.localhost./x', 'ombrix://ombrix.localhost%2e/x',
  'ombrix://ombrix%2elocalhost/x', 'ombrix://app/home.html', 'ombrix:///home.html', 'ombrix:home.html',
  'ombrix:/ombrix.localhost/x', 'ombrix:\\\\ombrix.localhost\\x', 'ombrix://ombrix.localhost\\x',
  ' ombrix://ombrix.localhost/x', 'ombrix://ombrix.localhost/x ', '\tombrix://ombrix.localhost/x',
  'ombr\nix://ombrix.localhost/x', 'ombrix://ombrix.loc\talhost/x', 'ombrix://ombrix.localhost/\u00e9',
  'ombrix://ombrix.localhost/%zz', 'ombrix://[::1]/x', 'ombrix://127.0.0.1/x', 'http://ombrix.localhost/x',
  'https://ombrix.localhost/x', 'http://ombrix.localhost:80/x', 'file:///home.html', 'javascript:alert(1)',
  'data:text/html,hi', 'about:blank', 'ombrix.localhost/home.html', '//ombrix.localhost/x', '', ' ', 'not a url',
  'ombrix://ombrix.localhost/x?next=ombrix://evil', 'ombrix://ombrix.localhost/x#ombrix://y@z',
];

test('is_internal_url and internal_path agree with Node URL on every case', () => {
  const ours = run(['is-internal-url'], urlCases);
  assert.equal(ours.length, urlCases.length);
  const mismatches = [];
  urlCases.forEach((c, i) => {
    const want = reference(c);
    if (ours[i].internal !== want.internal || ours[i].path !== want.path) mismatches.push({ c, ours: ours[i], want });
  });
  assert.deepEqual(mismatches, []);
  // Sanity: the table covers both verdicts.
  assert.ok(ours.some((o) => o.internal) && ours.some((o) => !o.internal));
});

// A page stand-in: the location, crypto, and a fetch that records the Request it is given.
function sandbox(href) {
  const loc = new URL(href);
  const calls = [];
  const g = {
    location: { href, origin: `${loc.protocol}//${loc.host}`, protocol: loc.protocol, host: loc.host },
    crypto: { randomUUID: () => '0123abcd-0000-4000-8000-00000000beef' },
    URL, Headers,
    Request: class extends Request {
      constructor(input, init) { super(typeof input === 'string' ? new URL(input, href) : input, init); }
    },
    calls,
  };
  g.window = g;
  g.fetch = function (req) { calls.push(req); return Promise.resolve('sent'); };
  vm.createContext(g);
  return g;
}

test('the token script wraps fetch for /api paths of the local origin only', async () => {
  const { script, token } = run(['token-script']);
  assert.match(token, /^[0-9a-f]{64}$/);
  const g = sandbox(`${L}/wallet.html`);
  vm.runInContext(script, g);

  const d = Object.getOwnPropertyDescriptor(g, '__ombrixDocument');
  assert.deepEqual(d, { value: '0123abcd-0000-4000-8000-00000000beef', writable: false, enumerable: false, configurable: false });

  const cases = [
    { url: '/liq/api/x', tagged: true },
    { url: `${L}/scan/api/head?x=1`, tagged: true },
    { url: '/wallet/apiary', tagged: true },           // "/api" anywhere in the path
    { url: '/wallet.html', tagged: false },
    { url: '/home.html?p=/api', tagged: false },       // only the path counts
    { url: 'https://example.com/api/x', tagged: false },
    { url: 'ombrix://other/api/x', tagged: false },
  ];
  for (const c of cases) {
    await vm.runInContext(`fetch(${JSON.stringify(c.url)}, { headers: { 'X-Page': '1' } })`, g);
    const req = g.calls.at(-1);
    assert.equal(req.headers.get('x-page'), '1', c.url);
    assert.equal(req.headers.get('x-ombrix-client'), c.tagged ? token : null, c.url);
    assert.equal(req.headers.get('x-ombrix-document'), c.tagged ? '0123abcd-0000-4000-8000-00000000beef' : null, c.url);
    assert.equal(req.redirect, c.tagged ? 'error' : 'follow', c.url);
  }
  // A POST keeps its method and body.
  await vm.runInContext(`fetch('/liq/api/x', { method: 'POST', body: '{"a":1}' })`, g);
  const post = g.calls.at(-1);
  assert.equal(post.method, 'POST');
  assert.equal(await post.text(), '{"a":1}');
});

test('outside documents get no document id and an untouched fetch', async () => {
  const { script } = run(['token-script']);
  for (const href of ['https://example.com/', 'http://127.0.0.1:8080/x', `${L}:8080/x`, 'ombrix://app/x']) {
    const g = sandbox(href);
    const own = g.fetch;
    vm.runInContext(script, g);
    assert.equal(g.__ombrixDocument, undefined, href);
    assert.equal(g.fetch, own, href);
  }
});
