// The desk pages, the memory page and the identity page rendered by Debian's chromium with a
// snapshot of a busy desk: no script error, nothing fetched from outside the local server, and a
// screenshot of each in build/screenshots/desk/ for a person to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { webFile } from '../web/harness.mjs';

const root = process.env.OMBRIX_SOURCE_DIR || process.cwd();
const shots = path.join(process.env.OMBRIX_BUILD_DIR || path.join(root, 'build'), 'screenshots', 'desk');

function serve() {
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '');
    const file = webFile(rel);  // ipc.js as the build embeds it
    if (!file || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    const type = rel.endsWith('.css') ? 'text/css' : rel.endsWith('.js') ? 'application/javascript'
      : rel.endsWith('.png') ? 'image/png' : rel.endsWith('.svg') ? 'image/svg+xml' : 'text/html; charset=utf-8';
    res.writeHead(200, { 'Content-Type': type });
    res.end(fs.readFileSync(file));
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}

const t = Math.floor(Date.now() / 1000);
const hosts = ['news.example.com', 'shop.example.org', 'docs.example.net', 'video.example.tv', 'mail.example.io'];
const desk = {
  opt_in: true, kyc_proven: false, install_id: '0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0', earn_error: null,
  kyc_url: 'https://tallyx.id/start',
  history: hosts.flatMap((h, i) => [0, 1].map((k) => ({
    url: `https://${h}/article/${i}${k}`, title: `A page on ${h} <em>${k}</em>`, host: h.split('.').slice(-2).join('.'),
    ts: t - (i * 7 + k) * 3600 * 5, starred: k === 0, display: `${h}/article/${i}${k}`,
  }))),
  bookmarks: hosts.map((h, i) => ({ url: `https://${h}/`, title: `Starred ${h}`, ts: t - i * 86400 * 3,
    host: h.split('.').slice(-2).join('.'), display: h, starred: true })),
  window: { visits: 14, hosts: 5, host_list: hosts, https: 12, from: t - 7200, to: t - 60, qusd_minor: 14000, qusd: '0.014' },
  receipts: [2, 1].map((id) => ({ id, ts: t - id * 86400, from: t - id * 90000, to: t - id * 86400, visits: 20 + id,
    hosts: 15, https: 18, host_list: Array.from({ length: 15 }, (_, i) => `site${i}.example`), usdg_minor: (20 + id) * 1000,
    qusd_minor: (20 + id) * 1000, status: id === 2 ? 'held' : 'queued',
    hash: 'a3f9c1d2e4b5a6978812ab34cd56ef7890123456789abcdef0123456789abcde' })),
};
const blobs = { quota: 67108864, used: 18234, preloaded: 1, chain: 'off', note: 'local encrypted CID store. 4663 lease later.',
  blobs: [{ name: 'desk', kind: 'memory', bytes: 18234, ts: t, cid: 'b' + '7e'.repeat(32) }] };

test('desk pages render in chromium', async () => {
  fs.mkdirSync(shots, { recursive: true });
  const server = await serve();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrix-desk-chromium-'));
  const ctx = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, viewport: { width: 1100, height: 760 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const outside = [];
  ctx.on('request', (r) => { if (!r.url().startsWith(origin)) outside.push(r.url()); });
  await ctx.addInitScript(() => {
    window.__sent = [];
    window.ipc = Object.freeze({ postMessage: (text) => window.__sent.push(JSON.parse(text)) });
  });
  try {
    for (const [name, fill] of [['history.html', 'desk'], ['bookmarks.html', 'desk'], ['earn.html', 'desk'],
      ['memory.html', 'blobs'], ['id.html', null]]) {
      const page = await ctx.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.goto(`${origin}/${name}`);
      if (fill === 'desk') await page.evaluate((d) => window.__setDesk(d), desk);
      if (fill === 'blobs') await page.evaluate((b) => window.__setBlobs(b), blobs);
      await page.screenshot({ path: path.join(shots, name.replace('.html', '.png')), fullPage: true });
      assert.deepEqual(errors, [], name);
      const height = await page.evaluate(() => document.body.scrollHeight);
      assert.ok(height > 200, `${name} rendered ${height}px`);
      // Titles with markup stay text.
      assert.equal(await page.evaluate(() => document.querySelectorAll('main em').length), 0, name);
      await page.close();
    }
    assert.deepEqual(outside, []);
  } finally {
    await ctx.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
});
