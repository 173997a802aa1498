// The Shield in Debian's Chromium: every selector the engine hands out for the real lists parses
// (each one through document.querySelector, and joined the way the style sheet joins them), the
// cosmetic page script hides what it should, and the Shield page renders its switches and count.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { webFile } from '../web/harness.mjs';
import { LISTS } from './cases.mjs';

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });
});
after(async () => { await browser?.close(); });

test('every output selector is valid CSS in Chromium', async () => {
  const out = JSON.parse(execFileSync(process.env.OMBRIX_DEV, ['shield-cosmetic', '--all', ...Object.values(LISTS)], {
    maxBuffer: 1 << 28,
  }));
  const selectors = out.selectors;
  assert.ok(selectors.length > 20000, `only ${selectors.length} selectors`);

  {
    const page = await browser.newPage();
    await page.setContent('<!doctype html><html><head></head><body><div class="ad"></div></body></html>');
    const result = await page.evaluate(({ selectors, base }) => {
      const bad = [];
      for (const s of selectors) {
        try { document.querySelector(s); } catch (e) { bad.push(s); }
      }
      // joined rules: one invalid member would drop the whole rule from the sheet
      const style = document.createElement('style');
      document.head.appendChild(style);
      const chunks = [];
      for (let i = 0; i < selectors.length; i += 2500) chunks.push(selectors.slice(i, i + 2500).join(','));
      style.textContent = base + chunks.map((c) => `\n${c}{display:none!important}`).join('');
      return { bad, rules: style.sheet.cssRules.length, chunks: chunks.length };
    }, { selectors, base: out.base_css });
    assert.deepEqual(result.bad, []);
    assert.equal(result.rules, result.chunks + 1, 'a joined rule was dropped');
  }
});

test('the cosmetic page script hides the page\'s ad slots and reports its names', async () => {
  const out = JSON.parse(execFileSync(process.env.OMBRIX_DEV, ['shield-cosmetic', LISTS.easylist, 'https://news.example.org/'], {
    maxBuffer: 1 << 28,
  }));
  {
    const page = await browser.newPage();
    await page.setContent('<!doctype html><html><head></head><body><div class="ad-slot">x</div><div id="content" class="story">y</div>' +
      '<ins class="adsbygoogle">z</ins></body></html>');
    const seen = await page.evaluate((script) => {
      const posted = [];
      window.ipc = { postMessage: (m) => posted.push(JSON.parse(m)) };
      (0, eval)(script);
      const shown = (sel) => getComputedStyle(document.querySelector(sel)).display !== 'none';
      return { slot: shown('.ad-slot'), ins: shown('ins'), story: shown('.story'), posted,
        rules: document.getElementById('ombrix-shield').sheet.cssRules.length };
    }, out.script);
    assert.equal(seen.slot, false);
    assert.equal(seen.ins, false);
    assert.equal(seen.story, true);
    assert.ok(seen.rules >= 2, `${seen.rules} rules`);
    assert.equal(seen.posted[0].cmd, 'shield-dom');
    assert.deepEqual(seen.posted[0].ids, ['content', 'ombrix-shield']);  // its own style element too
    assert.deepEqual(seen.posted[0].classes, ['ad-slot', 'story', 'adsbygoogle']);
  }
});

test('the Shield page renders its switches and count (screenshot)', async () => {
  {
    const page = await browser.newPage({ viewport: { width: 900, height: 760 } });
    await page.route('http://shield.test/**', (route) => {
      const name = new URL(route.request().url()).pathname.slice(1);
      const file = webFile(name);  // ipc.js as the build embeds it
      if (!file || !fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
      const type = name.endsWith('.css') ? 'text/css' : name.endsWith('.js') ? 'text/javascript' : 'text/html';
      return route.fulfill({ status: 200, contentType: type, body: fs.readFileSync(file) });
    });
    await page.addInitScript(() => { window.ombrix = { sent: [], send(m) { this.sent.push(m); return true; }, go() {} }; });
    await page.goto('http://shield.test/shield.html');
    await page.evaluate(() => window.__setDesk({ shield: { enabled: true, privacy: true, annoyances: false, cosmetic: true,
      blocked: 1287, ready: true, last: 'securepubads.g.doubleclick.net' } }));
    assert.equal(await page.textContent('#count'), '1287');
    assert.equal(await page.getAttribute('#sw-annoyances', 'aria-checked'), 'false');
    const shot = path.join(process.env.OMBRIX_BUILD_DIR ?? '.', 'shield-page.png');
    await page.screenshot({ path: shot, fullPage: true });
    assert.ok(fs.statSync(shot).size > 1000);
  }
});
