// The page script files under web/inject/: each parses as a classic script, does nothing when a
// page loads it on its own (all that its address on the local origin allows), and is what the
// shell runs, with only a call added that hands it its values as one JSON object.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import vm from 'node:vm';
import { JSDOM } from 'jsdom';

const dev = process.env.OMBRIX_DEV;
const dir = new URL('../../web/inject/', import.meta.url);
const files = readdirSync(dir).filter((f) => f.endsWith('.js')).sort();
const text = (f) => readFileSync(new URL(f, dir), 'utf8');

function tool(args) {
  const r = spawnSync(dev, args);
  assert.equal(r.status, 0, r.stderr.toString());
  return JSON.parse(r.stdout.toString());
}

test('every file parses as a classic script', () => {
  assert.ok(files.length > 0);
  for (const f of files) assert.doesNotThrow(() => new vm.Script(text(f), { filename: f }), f);
});

test('a file run on its own only makes a function: no globals, no document change', () => {
  const { faucet_host: host } = tool(['general-script']);
  for (const url of ['http://ombrix.localhost/home.html', 'https://example.com/', `https://${host}/`]) {
    for (const f of files) {
      const dom = new JSDOM('<!doctype html><html><head></head><body></body></html>', { url, runScripts: 'outside-only' });
      const w = dom.window;
      const names = new Set(Object.getOwnPropertyNames(w));
      const html = w.document.documentElement.outerHTML;
      assert.equal(typeof w.eval(text(f)), 'function', `${f} at ${url}`);
      assert.deepEqual(Object.getOwnPropertyNames(w).filter((n) => !names.has(n)), [], `${f} at ${url}`);
      assert.equal(w.document.documentElement.outerHTML, html, `${f} at ${url}`);
    }
  }
});

// The values the shell's script passes to its file: the script must be the file's text, a line
// break, and one call with a JSON object.
function values(script, file) {
  const own = text(file);
  assert.ok(script.startsWith(own), `${file}: the shell runs the file as it is`);
  const call = /^\n\((\{.*\})\);\n$/s.exec(script.slice(own.length));
  assert.ok(call, `${file}: one call after the file`);
  return JSON.parse(call[1]);
}

test('the shell runs the token, general and faucet files with their values only', () => {
  const { script: token, token: apiToken } = tool(['token-script']);
  assert.deepEqual(values(token, 'token.js'), { sites: tool(['page-sites']), token: apiToken });

  const { script: general, faucet_host: host } = tool(['general-script']);
  const provider = values(general, 'general.js');
  assert.deepEqual(Object.keys(provider).sort(), ['faucetHost', 'providerRdns', 'providerUuid']);
  assert.equal(provider.faucetHost, host);
  assert.match(provider.providerUuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.ok(provider.providerRdns.length > 0);

  const address = '0x9858EfFD232B4033E47d90003D41EC34EcaEda94';
  const rpc = 'http://127.0.0.1:9/rpc';
  const { script: faucet } = tool(['faucet-script', JSON.stringify({ address, rpc })]);
  assert.deepEqual(values(faucet, 'faucet.js'), { ...provider, address, rpc });
});
