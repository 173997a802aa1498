// The general page script and ipc.js in jsdom: what they post for keys and Ctrl+wheel, paint
// gating, the page-cache return, the Boost hooks, the faucet provider shim, and ipc.js's send.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { webFile } from '../web/harness.mjs';

const dev = process.env.OMBRIX_DEV;
const { script: general, faucet_host: faucetHost } = JSON.parse(spawnSync(dev, ['general-script']).stdout.toString());
const ipcJs = readFileSync(webFile('ipc.js'), 'utf8');  // as the build embeds it

// A document at `url` with the general script run at its start and a recording window.ipc.
function page(url, { doc, withIpcJs = false } = {}) {
  const dom = new JSDOM('<!doctype html><html><head></head><body></body></html>', { url, runScripts: 'outside-only' });
  const w = dom.window;
  const posted = [];
  w.ipc = { postMessage: (t) => posted.push(JSON.parse(t)) };
  if (doc) Object.defineProperty(w, '__ombrixDocument', { value: doc });
  w.eval(general);
  if (withIpcJs) w.eval(ipcJs);
  return { w, posted };
}

function key(w, k, mods = {}) {
  w.document.dispatchEvent(new w.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...mods }));
}

const DOC = '0123abcd-0000-4000-8000-00000000beef';

test('keyboard shortcuts post their commands, with the document token on built-in pages', () => {
  const { w, posted } = page('http://ombrix.localhost/home.html', { doc: DOC });
  const cases = [
    [['Tab', { ctrlKey: true }], { cmd: 'nexttab' }], [['Tab', { ctrlKey: true, shiftKey: true }], { cmd: 'prevtab' }],
    [['1', { ctrlKey: true }], { cmd: 'selecttabi', i: 0 }], [['8', { metaKey: true }], { cmd: 'selecttabi', i: 7 }],
    [['9', { ctrlKey: true }], { cmd: 'selecttabi', i: 8 }], [['T', { ctrlKey: true }], { cmd: 'newtab' }],
    [['w', { ctrlKey: true }], { cmd: 'closetab' }], [['l', { ctrlKey: true }], { cmd: 'focusurl' }],
    [['r', { ctrlKey: true }], { cmd: 'reload' }], [['f', { ctrlKey: true }], { cmd: 'showfind' }],
    [['d', { ctrlKey: true }], { cmd: 'star' }], [['h', { ctrlKey: true }], { cmd: 'pane', id: 'history' }],
    [['+', { ctrlKey: true }], { cmd: 'zoomin' }], [['=', { ctrlKey: true }], { cmd: 'zoomin' }],
    [['-', { ctrlKey: true }], { cmd: 'zoomout' }], [['0', { ctrlKey: true }], { cmd: 'zoomreset' }],
    [['ArrowLeft', { altKey: true }], { cmd: 'back' }], [['ArrowRight', { altKey: true }], { cmd: 'forward' }],
  ];
  for (const [[k, mods], want] of cases) {
    posted.length = 0;
    key(w, k, mods);
    assert.deepEqual(posted, [{ ...want, document: DOC }], `${k} ${JSON.stringify(mods)}`);
  }
  posted.length = 0;
  key(w, 't');
  key(w, 'x', { ctrlKey: true });
  assert.deepEqual(posted, []);
});

test('a shortcut pressed in a frame of the same origin goes out through the page around it', () => {
  const { w, posted } = page('http://ombrix.localhost/didavod.html', { doc: DOC });
  const frame = w.document.createElement('iframe');
  w.document.body.appendChild(frame);
  const fw = frame.contentWindow;
  const fromFrame = [];
  fw.ipc = { postMessage: (t) => fromFrame.push(JSON.parse(t)) };  // a frame's messages never arrive
  fw.eval(general);
  key(fw, 'l', { ctrlKey: true });
  key(fw, 't', { ctrlKey: true });
  assert.deepEqual(posted, [{ cmd: 'focusurl', document: DOC }, { cmd: 'newtab', document: DOC }]);
  assert.deepEqual(fromFrame, []);
});

test('Ctrl+comma opens settings, or goes home from the settings pane', () => {
  const { w, posted } = page('http://ombrix.localhost/home.html', { doc: DOC });
  w.localStorage.setItem('ombrix.pane', 'home');
  key(w, ',', { ctrlKey: true });
  w.localStorage.setItem('ombrix.pane', 'settings');
  key(w, ',', { ctrlKey: true });
  assert.deepEqual(posted.map((p) => p.cmd), ['settings', 'home']);
});

test('outside pages post without a document member; Ctrl+wheel zooms unless switched off', () => {
  const { w, posted } = page('https://example.com/');
  key(w, 'r', { ctrlKey: true });
  assert.deepEqual(posted, [{ cmd: 'reload' }]);
  posted.length = 0;
  const wheel = (deltaY, ctrlKey) => w.document.dispatchEvent(new w.WheelEvent('wheel', { deltaY, ctrlKey, cancelable: true }));
  wheel(-100, true);
  wheel(100, true);
  wheel(-100, false);
  w.__ombrixCtrlScroll = false;
  wheel(-100, true);
  assert.deepEqual(posted.map((p) => p.cmd), ['zoomin', 'zoomout']);
  assert.equal(w.document.documentElement.getAttribute('data-theme'), null, 'no theme on outside pages');
  assert.equal(w.document.getElementById('ombrix-cursor'), null, 'no cursor on outside pages');
});

test('built-in pages get the theme before paint and the cursor style once', () => {
  const { w } = page('http://ombrix.localhost/home.html');
  assert.equal(w.document.documentElement.getAttribute('data-theme'), 'dark');
  assert.ok(w.document.getElementById('ombrix-cursor'));
  w.eval(general);
  assert.equal(w.document.querySelectorAll('#ombrix-cursor').length, 1);
  w.localStorage.setItem('ombrix.theme', 'light');
  const again = page('http://ombrix.localhost/home.html');
  again.w.localStorage.setItem('ombrix.theme', 'light');
  again.w.eval(general);
  assert.equal(again.w.document.documentElement.getAttribute('data-theme'), 'light');
});

test('paint waits for prerendering to end and for a hidden document to show', () => {
  const { w } = page('https://example.com/');
  const doc = w.document;
  const runs = [];
  w.__ombrixWhenPaint(() => runs.push('shown'));
  let visibility = 'hidden';
  let prerendering = true;
  Object.defineProperty(doc, 'visibilityState', { configurable: true, get: () => visibility });
  Object.defineProperty(doc, 'prerendering', { configurable: true, get: () => prerendering });
  w.__ombrixWhenPaint(() => runs.push('later'));
  doc.dispatchEvent(new w.Event('visibilitychange'));
  assert.deepEqual(runs, ['shown'], 'nothing while prerendering');
  prerendering = false;
  doc.dispatchEvent(new w.Event('prerenderingchange'));
  doc.dispatchEvent(new w.Event('visibilitychange'));
  assert.deepEqual(runs, ['shown'], 'nothing while hidden');
  visibility = 'visible';
  doc.dispatchEvent(new w.Event('visibilitychange'));
  doc.dispatchEvent(new w.Event('visibilitychange'));
  assert.deepEqual(runs, ['shown', 'later'], 'once when shown');
});

test('a built-in page shown again from the page cache asks for the desk', () => {
  const cases = [
    ['http://ombrix.localhost/home.html', true, [{ cmd: 'desk', document: DOC }]],
    ['http://ombrix.localhost/home.html', false, []],
    ['https://example.com/', true, []],
  ];
  for (const [url, persisted, want] of cases) {
    const { w, posted } = page(url, { doc: DOC });
    w.dispatchEvent(new w.PageTransitionEvent('pageshow', { persisted }));
    assert.deepEqual(posted, want, `${url} ${persisted}`);
  }
});

test('Boost warm adds hints for six origins and rules for eight and two addresses', () => {
  const { w } = page('http://ombrix.localhost/home.html');
  assert.equal(w.__ombrixBoostWarm([]), 0);
  const urls = [];
  for (let i = 0; i < 10; i++) urls.push(`https://s${i % 3}.example/p${i}`);
  assert.equal(w.__ombrixBoostWarm(urls), 10);
  assert.equal(w.document.querySelectorAll('link[data-ombrix-boost]').length, 6);
  const spec = JSON.parse(w.document.getElementById('ombrix-boost-spec').textContent);
  assert.equal(spec.prefetch[0].urls.length, 8);
  assert.equal(spec.prerender[0].urls.length, 2);
  assert.equal(spec.prefetch[0].eagerness, 'moderate');
  assert.equal(spec.prerender[0].eagerness, 'conservative');
  const many = Array.from({ length: 9 }, (_, i) => `https://o${i}.example/`);
  w.__ombrixBoostWarm(many);
  assert.equal(w.document.querySelectorAll('link[data-ombrix-boost]').length, 12, 'six origins at most');
  w.__ombrixBoostClear();
  assert.equal(w.document.querySelectorAll('link[data-ombrix-boost]').length, 0);
  assert.equal(w.document.getElementById('ombrix-boost-spec'), null);
});

test('the faucet site gets a queueing provider until the faucet script goes live', async () => {
  assert.ok(faucetHost.length > 0);
  const { w } = page(`https://${faucetHost}/`);
  const eth = w.ethereum;
  assert.equal(eth.isOmbrix, true);
  assert.equal(eth.chainId, '0xb626');
  assert.equal(eth.networkVersion, '46630');
  const pending = eth.request({ method: 'eth_chainId' });
  eth._live = (a) => Promise.resolve('live:' + a.method);
  eth._flush();
  assert.equal(await pending, 'live:eth_chainId');
  assert.equal(page('https://example.com/').w.ethereum, undefined);
});

test('ipc.js send adds the document token and refuses text that is not JSON', () => {
  const { w, posted } = page('http://ombrix.localhost/home.html', { doc: DOC, withIpcJs: true });
  assert.equal(w.ombrix.send({ cmd: 'zoomin' }), true);
  assert.equal(w.ombrix.send('{"cmd":"home"}'), true);
  assert.equal(w.ombrix.send('{nope'), false);
  assert.deepEqual(posted, [{ cmd: 'zoomin', document: DOC }, { cmd: 'home', document: DOC }]);
  assert.equal(w.localStorage.getItem('ombrix.pane'), 'home');
});
