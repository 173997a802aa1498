// The faucet site's provider in jsdom: which addresses the shell runs it on, the shim's queued
// calls answered once it goes live, the read-only method table, reads forwarded to the node, the
// address filled into the site's fields, and a second run in the same document installing nothing
// twice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { JSDOM } from 'jsdom';

const dev = process.env.OMBRIX_DEV;
const ADDR = '0x9858EfFD232B4033E47d90003D41EC34EcaEda94';
const RPC = 'http://127.0.0.1:9/rpc';

function tool(args) {
  const r = spawnSync(dev, args);
  assert.equal(r.status, 0, r.stderr.toString());
  return JSON.parse(r.stdout.toString());
}
const { script: general, faucet_host: host } = tool(['general-script']);
const faucet = (address = ADDR, urls = []) => tool(['faucet-script', JSON.stringify({ address, rpc: RPC, urls })]);
const { script: live } = faucet();

// A faucet-site document with the general script run at its start; `rpc` answers forwarded calls.
function site(body = '', { url = `https://${host}/`, rpc = () => ({ jsonrpc: '2.0', id: 1, result: '0x1' }) } = {}) {
  const dom = new JSDOM(`<!doctype html><html><head></head><body>${body}</body></html>`, { url, runScripts: 'outside-only' });
  const w = dom.window;
  const fetches = [];
  w.fetch = async (u, init) => {
    fetches.push({ url: u, init, body: JSON.parse(init.body) });
    return { json: async () => rpc(JSON.parse(init.body)) };
  };
  const announced = [];
  w.addEventListener('eip6963:announceProvider', (e) => announced.push(e.detail));
  w.eval(general);
  return { w, fetches, announced };
}

// Values from the page's realm, as plain values of this one.
const plain = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));

async function rejection(p) {
  try {
    await p;
  } catch (e) {
    return { code: e.code, message: e.message };
  }
  return 'resolved';
}

test('it runs on the faucet host and its subdomains only', () => {
  assert.ok(host.length > 0);
  const cases = [
    [`https://${host}/`, true], [`https://${host.toUpperCase()}/claim?x=1`, true], [`https://app.${host}/`, true],
    [`http://${host}:8080/`, true], [`https://x${host}/`, false], [`https://${host}.evil.example/`, false],
    ['https://example.com/', false], ['ombrix://ombrix.localhost/wallet.html', false], ['about:blank', false],
    ['data:text/html,hi', false], ['not a url', false], ['', false],
  ];
  const { runs } = faucet(ADDR, cases.map((c) => c[0]));
  assert.deepEqual(runs.map((r, i) => [cases[i][0], r]), cases);
});

test('calls made before it runs wait in the shim and are answered once it is live', async () => {
  const { w, announced } = site();
  const shim = w.ethereum;
  const events = [];
  shim.on('accountsChanged', (a) => events.push(['accountsChanged', a]));
  shim.on('connect', (c) => events.push(['connect', c.chainId]));
  let early = null;
  const pending = shim.request({ method: 'eth_requestAccounts' }).then((r) => (early = r));
  await Promise.resolve();
  assert.equal(early, null, 'the shim holds the call');
  assert.equal(w.eval(live), 1);
  assert.deepEqual(plain(await pending), [ADDR]);
  assert.equal(w.ethereum, shim, 'the shim object is reused');
  assert.equal(shim.selectedAddress, ADDR);
  assert.equal(shim.providers.length, 1);
  assert.equal(shim.providers[0], shim);
  assert.equal(await shim._metamask.isUnlocked(), true);
  assert.ok(events.some((e) => e[0] === 'accountsChanged' && e[1][0] === ADDR));
  assert.ok(events.some((e) => e[0] === 'connect' && e[1] === '0xb626'));

  // A second run in the same document (the next load event) announces again but installs no
  // second announcer or observer.
  const obs = w.__ombrixFaucetObs;
  assert.equal(w.eval(live), 1);
  assert.equal(w.__ombrixFaucetObs, obs);
  announced.length = 0;
  w.dispatchEvent(new w.Event('eip6963:requestProvider'));
  const ours = announced.filter((d) => d.info.name === 'ombrix');
  assert.ok(ours.length >= 1 && ours.length <= 2, 'the shim and the live script answer at most once each');
  assert.ok(ours.every((d) => d.provider === shim && d.info.uuid === announced[0].info.uuid));
});

test('the live provider answers chain questions here, refuses signing and forwards reads', async () => {
  const { w, fetches } = site('', {
    rpc: (req) => req.method === 'eth_call' ? { jsonrpc: '2.0', id: 1, error: { code: 3, message: 'execution reverted' } }
      : req.method === 'eth_getCode' ? { jsonrpc: '2.0', id: 1, error: { code: -32000 } }
      : { jsonrpc: '2.0', id: 1, result: '0x2a' },
  });
  w.eval(live);
  const eth = w.ethereum;
  const answers = [
    [{ method: 'eth_accounts' }, [ADDR]], [{ method: 'eth_chainId' }, '0xb626'], [{ method: 'net_version' }, '46630'],
    [{ method: 'eth_coinbase' }, ADDR], [{ method: 'wallet_getPermissions' }, [{ parentCapability: 'eth_accounts' }]],
    [{ method: 'wallet_requestPermissions', params: [{ eth_accounts: {} }] }, [{ parentCapability: 'eth_accounts' }]],
    [{ method: 'wallet_switchEthereumChain', params: [{ chainId: '0xB626' }] }, null],
    [{ method: 'wallet_switchEthereumChain', params: [{ chainId: 46630 }] }, null],
    [{ method: 'wallet_addEthereumChain', params: [{ chainId: '0xb626' }] }, null],
    [{ method: 'wallet_addEthereumChain' }, null], [{ method: 'wallet_watchAsset', params: {} }, true],
    [{ method: 'eth_blockNumber' }, '0x2a'], [{ method: 'net_listening' }, '0x2a'],
  ];
  for (const [args, want] of answers) assert.deepEqual(plain(await eth.request(args)), want, JSON.stringify(args));

  const refusals = [
    [{ method: 'wallet_switchEthereumChain', params: [{ chainId: '0x1' }] }, 4902, 'Unrecognized chain'],
    [{ method: 'wallet_switchEthereumChain' }, 4902, 'Unrecognized chain'],
    [{ method: 'wallet_addEthereumChain', params: [{ chainId: 4663 }] }, 4902, 'Unrecognized chain'],
    ...['eth_sendTransaction', 'eth_signTransaction', 'eth_sign', 'personal_sign', 'eth_signTypedData_v4'].map(
      (m) => [{ method: m, params: [{}] }, 4001, 'Sign in ombrix Wallet, not the faucet page.']),
    [{ method: 'wallet_scanQRCode' }, 4200, 'unsupported wallet_scanQRCode'],
    [{ method: 'eth_call', params: [{}, 'latest'] }, 3, 'execution reverted'],
    [{ method: 'eth_getCode', params: [ADDR] }, -32000, 'rpc'],
  ];
  for (const [args, code, message] of refusals)
    assert.deepEqual(await rejection(eth.request(args)), { code, message }, JSON.stringify(args));

  const sent = fetches.map((f) => [f.url, f.init.method, f.init.headers['Content-Type'], f.body]);
  assert.deepEqual(sent.slice(0, 2), [
    [RPC, 'POST', 'application/json', { jsonrpc: '2.0', id: 1, method: 'eth_blockNumber', params: [] }],
    [RPC, 'POST', 'application/json', { jsonrpc: '2.0', id: 1, method: 'net_listening', params: [] }],
  ]);
  assert.ok(!fetches.some((f) => /sign|send/i.test(f.body.method)), 'nothing that signs reaches the node');

  // The legacy entry points.
  assert.deepEqual(plain(await eth.enable()), [ADDR]);
  assert.equal(await eth.send('eth_chainId', []), '0xb626');
  const viaCallback = await new Promise((res) => eth.sendAsync({ id: 7, method: 'eth_accounts' }, (e, r) => res([e, r])));
  assert.deepEqual(plain(viaCallback), [null, { jsonrpc: '2.0', id: 7, result: [ADDR] }]);
});

test('it fills address fields only, through the native setter, and fields added later', async () => {
  const body = `
    <input id="a" placeholder="Your wallet address">
    <input id="b" name="email">
    <input id="c" type="password" name="address">
    <input id="d" type="hidden" name="address">
    <input id="e" type="checkbox" name="wallet">
    <input id="f" type="radio" name="wallet">
    <input id="g" type="file" aria-label="wallet file">
    <input id="h" name="address" value="0x00000000000000000000000000000000000000aa">
    <textarea id="i" aria-label="0x recipient"></textarea>
    <input id="j" name="to_address" value="0x12">`;
  const { w } = site(body);
  const $ = (id) => w.document.getElementById(id);
  const seen = [];
  $('a').addEventListener('input', () => seen.push('input'));
  $('a').addEventListener('change', () => seen.push('change'));
  w.document.body.addEventListener('input', (e) => seen.push('bubbled:' + e.target.id));
  let tracked = null;
  $('a')._valueTracker = { setValue: (v) => (tracked = v) };
  w.eval(live);
  const values = Object.fromEntries('abcdefghij'.split('').map((id) => [id, $(id).value]));
  assert.equal(values.a, ADDR);
  assert.equal(values.i, ADDR);
  assert.equal(values.j, ADDR, 'a field holding no full address is filled');
  assert.equal(values.b, '');
  assert.equal(values.h, '0x00000000000000000000000000000000000000aa', 'an address already there stays');
  for (const id of 'cdefg') assert.notEqual($(id).value, ADDR, `#${id} is never filled`);
  assert.deepEqual(seen.slice(0, 3), ['input', 'bubbled:a', 'change']);
  assert.equal(tracked, '');

  const late = w.document.createElement('input');
  late.placeholder = '0x…';
  w.document.body.appendChild(late);
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(late.value, ADDR, 'the observer fills fields the site adds later');
});

test('without a full address or off the faucet site it does nothing; on a subdomain it makes its own provider', () => {
  for (const bad of ['', '0x1234']) {
    const { w } = site('<input placeholder="wallet address">');
    const shim = w.ethereum;
    assert.equal(w.eval(faucet(bad).script), 0);
    assert.equal(w.ethereum, shim);
    assert.equal(w.document.querySelector('input').value, '');
    assert.equal(w.__ombrixFaucetObs, undefined);
  }
  // A document of another site still showing when a faucet load starts gets nothing.
  for (const url of ['https://evil.example/', `https://x${host}/`, 'ombrix://ombrix.localhost/home.html']) {
    const { w } = site('<input placeholder="wallet address">', { url });
    assert.equal(w.eval(live), 0, url);
    assert.equal(w.ethereum, undefined, url);
    assert.equal(w.document.querySelector('input').value, '', url);
  }
  const { w, announced } = site('', { url: `https://app.${host}/` });
  assert.equal(w.ethereum, undefined, 'the shim is for the faucet host itself');
  assert.equal(w.eval(live), 1);
  assert.equal(w.ethereum.isOmbrix, true);
  assert.equal(w.ethereum.selectedAddress, ADDR);
  assert.equal(announced.length, 1);
  assert.equal(announced[0].info.name, 'ombrix');
  assert.equal(announced[0].info.rdns.length > 0, true);
});

test('the node address reaches the provider as text, whatever characters it holds', async () => {
  const odd = 'http://127.0.0.1:9/rpc?q="+(globalThis.spliced=1)+"\u2028\'</script>\\';
  const { w, fetches } = site();
  assert.equal(w.eval(tool(['faucet-script', JSON.stringify({ address: ADDR, rpc: odd })]).script), 1);
  await w.ethereum.request({ method: 'eth_blockNumber' });
  assert.equal(fetches.at(-1).url, odd);
  assert.equal(w.spliced, undefined);
});
