// The Shield page in jsdom, with the shell's real ipc.js: what it shows for a desk snapshot and
// what it sends.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openPage, strip, DOC_TOKEN } from '../web/harness.mjs';

async function load() {
  const p = await openPage('shield.html');
  const doc = p.document;
  const sw = (id) => doc.getElementById(id);
  const state = () => ['sw-master', 'sw-trackers', 'sw-annoyances', 'sw-cosmetic'].map((id) => sw(id).classList.contains('on'));
  return {
    win: p.window, doc, sw, state, count: () => doc.getElementById('count').textContent,
    line: () => doc.getElementById('count-line').textContent,
    // What the page posted, each with the document's token (checked here, left out for comparing).
    get sent() {
      for (const m of p.sent) assert.equal(m.document, DOC_TOKEN, JSON.stringify(m));
      assert.deepEqual(p.errors, []);
      return p.sent.map(strip);
    },
  };
}

test('asks for the desk once and shows the fixed texts', async () => {
  const p = await load();
  assert.deepEqual(p.sent, [{ cmd: 'desk' }]);
  assert.equal(p.doc.title, 'Shield');
  assert.match(p.doc.body.textContent, /SHIELD\s+Ad block\.\s+Ad block on before the page paints\. EasyList, EasyPrivacy, uBlock Origin\./);
  assert.equal(p.count(), '0');
  assert.equal(p.line(), 'blocked this session');
});

test('a snapshot without shield shows every switch on and the count 0', async () => {
  const p = await load();
  p.win.__setDesk({ prefs: {} });
  assert.deepEqual(p.state(), [true, true, true, true]);
  assert.equal(p.count(), '0');
  assert.equal(p.line(), 'blocked this session. Core list on. Full EasyList loading\u2026');
});

test('switches follow the status; only exactly false is off', async () => {
  const p = await load();
  p.win.__setDesk({ shield: { enabled: true, privacy: false, annoyances: 0, cosmetic: false, blocked: 1234, ready: true, last: 'ads.example.net' } });
  assert.deepEqual(p.state(), [true, false, true, false]);
  assert.equal(p.sw('sw-trackers').getAttribute('aria-checked'), 'false');
  assert.equal(p.count(), '1234');
  assert.equal(p.line(), 'blocked this session. EasyList + EasyPrivacy + uBlock loaded. Last: ads.example.net.');
  p.win.__setDesk();  // ignored without an argument
  assert.equal(p.count(), '1234');
});

test('a click sends the opposite value and leaves the switch to the next snapshot', async () => {
  const p = await load();
  p.win.__setDesk({ shield: { privacy: false } });
  p.sw('sw-master').click();
  p.sw('sw-trackers').click();
  p.sw('sw-cosmetic').click();
  assert.deepEqual(p.sent.slice(1), [
    { cmd: 'pref', key: 'adblock', value: false },
    { cmd: 'pref', key: 'adblock_privacy', value: true },
    { cmd: 'pref', key: 'adblock_cosmetic', value: false },
  ]);
  assert.deepEqual(p.state(), [true, false, true, true]);
  p.sw('sw-annoyances').click();
  assert.deepEqual(p.sent.at(-1), { cmd: 'pref', key: 'adblock_annoyances', value: false });
});

test('outside text is shown as text, never as markup', async () => {
  const p = await load();
  const evil = '<img src=x onerror="window.pwned=1">';
  p.win.__setDesk({ shield: { last: evil, blocked: '<b>9</b>' } });
  assert.equal(p.doc.querySelectorAll('img, b').length, 0);
  assert.ok(p.line().endsWith(` Last: ${evil}.`));
  assert.equal(p.count(), '<b>9</b>');
  assert.equal(p.win.pwned, undefined);
});

test('after the downloads the line says which lists failed and why, in place of loading for ever', async () => {
  const failed = [{ list: 'EasyList', why: 'could not be reached' }, { list: 'EasyPrivacy', why: 'answered with status 404' }];
  const cases = [
    // [status, line]
    [{ ready: false, tried: false, failed: [] }, 'blocked this session. Core list on. Full EasyList loading\u2026'],
    [{ ready: false, tried: true, failed },
     'blocked this session. Core list on. Full lists not loaded. Failed: EasyList (could not be reached); EasyPrivacy (answered with status 404).'],
    [{ ready: true, tried: true, failed: failed.slice(0, 1), last: 'ads.example.net' },
     'blocked this session. EasyList + EasyPrivacy + uBlock loaded. Not refreshed: EasyList (could not be reached). Last: ads.example.net.'],
    [{ ready: true, tried: true, failed: [] }, 'blocked this session. EasyList + EasyPrivacy + uBlock loaded.'],
    [{ ready: false, tried: true, failed: [{ list: '<b>x</b>', why: '' }, 'junk'] }, 'blocked this session. Core list on. Full lists not loaded. Failed: <b>x</b>.'],
  ];
  for (const [shield, line] of cases) {
    const p = await load();
    p.win.__setDesk({ shield });
    assert.equal(p.line(), line, JSON.stringify(shield));
    assert.equal(p.doc.querySelectorAll('b').length, 0);
  }
});
