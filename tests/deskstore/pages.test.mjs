// The desk pages (history, bookmarks, earn), the memory page and the identity page under jsdom
// with the shell's real ipc.js: what they show for a snapshot, which commands they send, and that
// outside texts stay text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage as openWebPage, strip, DOC_TOKEN } from '../web/harness.mjs';

// Opens the page with the shell's real ipc.js. `sent` is what it posted (each with the document's
// token, checked here and left out for comparing); `opened` the addresses of its "go" commands.
async function openPage(name) {
  const p = await openWebPage(name);
  const $ = (sel) => p.document.querySelector(sel);
  const $$ = (sel) => [...p.document.querySelectorAll(sel)];
  const text = (sel) => $$(sel).map((e) => e.textContent);
  const posted = () => {
    for (const m of p.sent) assert.equal(m.document, DOC_TOKEN, JSON.stringify(m));
    assert.deepEqual(p.errors, []);
    return p.sent.map(strip);
  };
  return {
    window: p.window, doc: p.document, clock: p.clock, $, $$, text,
    get sent() { return posted().filter((m) => m.cmd !== 'go'); },
    get opened() { return posted().filter((m) => m.cmd === 'go').map((m) => m.url); },
  };
}

const now = () => Math.floor(Date.now() / 1000);
const EVIL = '<img src=x onerror="window.pwned=1">';

test('history page: rows, day labels, ages, marks, stars, search and clicks', async () => {
  const p = await openPage('history.html');
  assert.deepEqual(p.sent, [{ cmd: 'desk' }]);
  assert.deepEqual(p.text('.empty'), ['Nothing yet.']);
  assert.equal(p.$('#q').placeholder, 'Search history');
  assert.equal(p.$('h1').textContent, 'This device.');

  const t = now();
  p.window.__setDesk({
    history: [
      { url: 'https://www.example.com/a', title: 'Alpha', host: 'www.example.com', ts: t - 10, starred: false, display: 'www.example.com/a' },
      { url: 'https://news.org/b', title: '', host: 'news.org', ts: t - 5 * 60, starred: true, display: '' },
      { url: 'https://x.com/e', title: EVIL, host: '', ts: t - 3 * 3600, starred: false, display: 'x.com/e' },
      { url: 'https://old.net/c', title: 'Old', host: 'old.net', ts: t - 3 * 86400, starred: false, display: 'old.net/c' },
      { url: 'https://older.net/d', title: 'Older', host: 'older.net', ts: t - 30 * 86400, starred: false, display: 'older.net/d' },
    ],
  });
  assert.equal(p.$$('.row').length, 5);
  assert.deepEqual(p.text('.mark'), ['E', 'N', EVIL[0].toUpperCase(), 'O', 'O']);
  assert.deepEqual(p.text('.title').slice(0, 3), ['Alpha', 'news.org', EVIL]);
  assert.equal(p.text('.display')[1], 'news.org');  // no display form: the host
  const ages = p.text('.age');
  assert.equal(ages[0], 'just now');
  assert.equal(ages[1], '5m ago');
  assert.equal(ages[3], '3d ago');
  assert.ok(!/ago|just now/.test(ages[4]), ages[4]);
  const days = p.text('.day');
  assert.ok(days[0] === 'Today', days.join('|'));
  assert.ok(!days.slice(-1)[0].match(/^(Today|Yesterday)$/));
  // Outside texts are text: no element was created from the title.
  assert.equal(p.doc.querySelector('img'), null);
  assert.equal(p.window.pwned, undefined);

  // The star flips at once and sends "star" with the row's address and title.
  const stars = p.$$('.star');
  assert.equal(stars[0].title, 'Bookmark');
  assert.equal(stars[1].title, 'Remove bookmark');
  stars[1].click();
  assert.deepEqual(p.sent.at(-1), { cmd: 'star', url: 'https://news.org/b', title: '' });
  assert.equal(stars[1].title, 'Bookmark');
  assert.equal(p.opened.length, 0);  // the star does not open the row

  p.$$('.row')[0].click();
  assert.deepEqual(p.opened, ['https://www.example.com/a']);

  const q = p.$('#q');
  q.value = 'NEWS';
  q.dispatchEvent(new p.window.Event('input'));
  assert.deepEqual(p.text('.title'), ['news.org']);
  q.value = 'zzz';
  q.dispatchEvent(new p.window.Event('input'));
  assert.deepEqual(p.text('.empty'), ['Nothing matches.']);

  p.$('#cookies').click();
  assert.deepEqual(p.sent.at(-1), { cmd: 'pane', id: 'cookies' });
});

test('bookmarks page: empty text, rows and removal', async () => {
  const p = await openPage('bookmarks.html');
  assert.deepEqual(p.sent, [{ cmd: 'desk' }]);
  assert.deepEqual(p.text('.empty'), ['No stars yet. Open a page and hit the star, or Ctrl+D.']);
  const t = now();
  p.window.__setDesk({
    bookmarks: [
      { url: 'ombrix://history', title: '', ts: t - 2 * 3600, host: 'ombrix:history', display: 'ombrix://history', starred: true },
      { url: 'https://www.site.io', title: EVIL, ts: t - 9 * 86400, host: '', display: '', starred: true },
    ],
  });
  assert.deepEqual(p.text('.title'), ['ombrix://history', EVIL]);
  assert.deepEqual(p.text('.display'), ['ombrix://history', 'https://www.site.io']);
  assert.equal(p.text('.age')[0], '2h ago');
  assert.ok(!/ago/.test(p.text('.age')[1]));
  assert.equal(p.text('.mark')[0], 'O');
  assert.equal(p.doc.querySelector('img'), null);
  const star = p.$$('.star')[1];
  assert.equal(star.title, 'Remove bookmark');
  star.click();
  assert.deepEqual(p.sent.at(-1), { cmd: 'star', url: 'https://www.site.io', title: EVIL });
  p.$$('.row')[0].click();
  assert.deepEqual(p.opened, ['ombrix://history']);
});

test('earn page: switch, window, status line, receipts and commands', async () => {
  const p = await openPage('earn.html');
  assert.deepEqual(p.sent, [{ cmd: 'desk' }]);
  p.window.__setDesk({ opt_in: false, receipts: [], kyc_proven: false, install_id: null });
  assert.equal(p.$('#state').textContent, 'off');
  assert.deepEqual(p.text('.note'), ['Sharing is off. Nothing is recorded.']);
  assert.equal(p.$('#status').textContent, 'KYC: required for payout');

  p.window.__setDesk({ opt_in: true, window: null, receipts: [], kyc_proven: true, install_id: '0123456789abcdef' });
  assert.deepEqual(p.text('.note'), ['No open window. Browse, then seal.']);
  assert.equal(p.$('#status').textContent, 'KYC: proven · install 01234567');

  const hosts = Array.from({ length: 15 }, (_, i) => `h${i}.com`);
  const hash = 'a'.repeat(16) + 'b'.repeat(40) + 'c'.repeat(8);
  p.window.__setDesk({
    opt_in: true,
    kyc_url: 'https://kyc.example/start',
    earn_error: 'Receipt sealed. Payout needs Tallyx KYC on this install.',
    window: { visits: 3, hosts: 2, host_list: ['a.com', EVIL], https: 1, from: 100, to: 100, qusd_minor: 3000, qusd: '0.003' },
    receipts: [
      { id: 9, status: 'queued', from: 100, to: 5000, visits: 15, hosts: 15, https: 15, host_list: hosts,
        usdg_minor: 15000, qusd_minor: 15000, hash },
      { id: 8, status: 'held', from: 100, to: 100, visits: 1, hosts: 1, https: 0, host_list: ['a.com'], usdg_minor: 1000, qusd_minor: 0, hash: 'ff' },
    ],
  });
  assert.equal(p.$('#status').textContent, 'Receipt sealed. Payout needs Tallyx KYC on this install.');
  assert.deepEqual(p.text('.ticket .name'), ['Open window', 'Receipt 9', 'Receipt 8']);
  assert.deepEqual(p.text('.ticket .pill'), ['open', 'queued', 'held']);
  assert.deepEqual(p.text('.amount'), ['$0.003', '$0.015', '$0.001']);
  assert.equal(p.text('.counts')[1], '15 sessions · 15 hosts · 15 https');
  const spans = p.text('.span');
  assert.ok(!spans[0].includes('\u2013'));
  assert.ok(spans[1].includes(' \u2013 '));
  const chips = p.$$('.ticket')[1].querySelectorAll('.chip');
  assert.equal(chips.length, 13);
  assert.equal(chips[12].textContent, '+3');
  assert.equal(p.doc.querySelector('img'), null);
  assert.equal(p.$$('.hash span')[0].textContent, 'a'.repeat(16) + '\u2026' + 'c'.repeat(8));

  const copied = [];
  Object.defineProperty(p.window.navigator, 'clipboard', { value: { writeText: (t) => copied.push(t) } });
  const copy = p.$$('.hash button')[0];
  copy.click();
  assert.deepEqual(copied, [hash]);
  assert.equal(copy.textContent, 'copied');
  p.clock.tick(1099);
  assert.equal(copy.textContent, 'copied');
  p.clock.tick(1);
  assert.equal(copy.textContent, 'copy');

  p.$('#toggle').click();
  p.$('#seal').click();
  p.$('#kyc').click();
  assert.deepEqual(p.sent.slice(-3), [{ cmd: 'earn-toggle' }, { cmd: 'earn-submit' },
    { cmd: 'open', url: 'https://kyc.example/start' }]);
  p.window.__setDesk({});
  p.$('#kyc').click();
  assert.equal(p.sent.at(-1).url, 'https://tallyx.id/start');
  p.window.close();
});

test('memory page: status, sizes, bar, blob list and the Boost button', async () => {
  const p = await openPage('memory.html');
  assert.deepEqual(p.sent, [{ cmd: 'blobs' }]);
  assert.equal(p.$('#status').textContent, 'loading…');
  assert.equal(p.$('#used').textContent, '0 / 64 MB');
  p.window.__setBlobs({ quota: 67108864, used: 0, preloaded: 0, chain: 'off', blobs: [] });
  assert.equal(p.$('#status').textContent, '0 preloaded · chain off');
  assert.equal(p.$('#used').textContent, '0 B / 64.00 MB');
  assert.deepEqual(p.text('.empty'), ['Empty. Snapshot the desk.']);
  p.window.__setBlobs({ quota: 2048, used: 1536, preloaded: 1,
    blobs: [{ name: 'desk', kind: EVIL, bytes: 1536, cid: 'b' + '0'.repeat(64), ts: 1 }] });
  assert.equal(p.$('#status').textContent, '1 preloaded · chain off');
  assert.equal(p.$('#used').textContent, '1.5 KB / 2.0 KB');
  assert.equal(p.$('#bar').style.width, '75%');
  assert.equal(p.$('.blob div').textContent, `desk · ${EVIL} · 1.5 KB`);
  assert.equal(p.$('.cid').textContent, 'b' + '0'.repeat(64));
  assert.equal(p.doc.querySelector('.blob img'), null);
  p.window.__setBlobs({ quota: 0, used: 5000, blobs: [] });
  assert.equal(p.$('#bar').style.width, '100%');
  p.window.__onBoost({ on: true, quota: 100, used: 10, blobs: [] });
  assert.equal(p.$('#boost').textContent, 'Turn Boost off');
  assert.equal(p.$('#bar').style.width, '10%');
  // A state without the vault's figures only turns the button; the figures stay as they were.
  p.window.__onBoost({ on: false, hosts: [], warm: 0 });
  assert.equal(p.$('#boost').textContent, 'Turn Boost on');
  assert.equal(p.$('#used').textContent, '10 B / 100 B');
  // What the shell runs when Boost goes on: the vault status with the state set over it.
  p.window.eval('window.__onBoost && window.__onBoost({"blobs":[{"bytes":1536,"cid":"b1","kind":"memory","name":"desk","ts":1}],' +
    '"chain":"off","hosts":["a.test"],"on":true,"preloaded":1,"quota":67108864,"used":1536,"warm":1})');
  assert.equal(p.$('#boost').textContent, 'Turn Boost off');
  assert.equal(p.$('#used').textContent, '1.5 KB / 64.00 MB');
  assert.equal(p.$('#status').textContent, '1 preloaded · chain off');
  assert.equal(p.$('.blob div').textContent, 'desk · memory · 1.5 KB');
  p.window.__setBoost(false);
  assert.equal(p.$('#boost').textContent, 'Turn Boost on');
  p.$('#boost').click();
  assert.deepEqual(p.sent.at(-1), { cmd: 'boost' });
});

test('identity page: texts and its three buttons', async () => {
  const p = await openPage('id.html');
  assert.equal(p.doc.title, 'Tallyx');
  assert.equal(p.$('.label').textContent, 'IDENTITY');
  assert.equal(p.$('.lead').textContent, 'Prove a person. We keep a handle, not a passport. Browse-earn payout requires KYC.');
  assert.deepEqual(p.text('.facts b'), ['Earn gate.', 'Handle, not hex.', 'Ad block is Shield.']);
  assert.deepEqual(p.text('.actions button'), ['Start KYC', 'Open Shield', 'Earn']);
  p.$$('.actions button').forEach((b) => b.click());
  assert.deepEqual(p.sent, [{ cmd: 'open', url: 'https://tallyx.id/start' }, { cmd: 'pane', id: 'shield' },
    { cmd: 'pane', id: 'earn' }]);
});
