// Every selector the engine hands out for the real lists must parse in a real browser engine:
// each one through document.querySelector, and joined the way the style sheet joins them.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { LISTS } from './cases.mjs';

test('every output selector is valid CSS in Chromium', async () => {
  const out = JSON.parse(execFileSync(process.env.OMBRIX_DEV, ['shield-cosmetic', '--all', ...Object.values(LISTS)], {
    maxBuffer: 1 << 28,
  }));
  const selectors = out.selectors;
  assert.ok(selectors.length > 20000, `only ${selectors.length} selectors`);

  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu'],
  });
  try {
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
  } finally {
    await browser.close();
  }
});
