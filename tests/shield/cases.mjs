// Request cases for the filter engine, built from the hosts, paths and sites named in real filter
// lists plus ordinary page traffic. Deterministic: the same lists give the same cases.
import fs from 'node:fs';

export const LIST_DIR = '/usr/share/chromium/extensions/ublock-origin/assets';
export const LISTS = {
  easylist: `${LIST_DIR}/thirdparties/easylist/easylist.txt`,
  easyprivacy: `${LIST_DIR}/thirdparties/easylist/easyprivacy.txt`,
  'ubo-filters': `${LIST_DIR}/ublock/filters.min.txt`,
  'ubo-privacy': `${LIST_DIR}/ublock/privacy.min.txt`,
  'ubo-badware': `${LIST_DIR}/ublock/badware.min.txt`,
  'ubo-quick-fixes': `${LIST_DIR}/ublock/quick-fixes.min.txt`,
  'ubo-unbreak': `${LIST_DIR}/ublock/unbreak.min.txt`,
};

// Keeps the lines of "!#if" branches that hold when every environment token is false, the way
// the engine under test reads lists.
export function preprocess(text) {
  const out = [];
  const stack = [];
  let live = true;
  const evalCond = (expr) => {
    const src = expr.replace(/[A-Za-z_][A-Za-z0-9_]*/g, 'false');
    if (!/^[\sfalse!&|()]*$/.test(src)) return false;
    try { return Boolean(Function(`"use strict"; return (${src});`)()); } catch { return false; }
  };
  for (const line of text.split('\n')) {
    const t = line.trim();
    if (t.startsWith('!#if')) { const c = evalCond(t.slice(4)); stack.push([live, c]); live = live && c; continue; }
    if (t.startsWith('!#else')) { if (stack.length) { const [l, c] = stack.at(-1); live = l && !c; } continue; }
    if (t.startsWith('!#endif')) { if (stack.length) live = stack.pop()[0]; continue; }
    if (live) out.push(line);
  }
  return out.join('\n');
}

function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const ORDINARY_SITES = [
  'www.example.com', 'news.example.org', 'www.bbc.co.uk', 'www.nytimes.com', 'edition.cnn.com', 'www.theguardian.com',
  'www.reddit.com', 'stackoverflow.com', 'github.com', 'www.wikipedia.org', 'en.wikipedia.org', 'www.amazon.com',
  'www.ebay.de', 'www.lemonde.fr', 'www.spiegel.de', 'www.bloomberg.com', 'www.forbes.com', 'www.weather.com',
  'www.imdb.com', 'www.twitch.tv', 'www.dailymail.co.uk', 'www.accuweather.com', 'www.cnet.com', 'www.yahoo.co.jp',
  'shop.example.net', 'blog.example.io', 'www.kino.de', 'www.olx.pl', 'www.samsclub.com', 'www.standard.co.uk',
];
const ORDINARY_PATHS = [
  '/', '/index.html', '/static/js/app.js', '/assets/main.css', '/images/logo.png', '/api/v1/items?page=2',
  '/fonts/inter.woff2', '/video/clip.mp4', '/favicon.ico', '/search?q=weather', '/article/2024/05/story.html',
  '/wp-content/themes/site/style.css', '/js/jquery.min.js', '/cdn-cgi/challenge.js', '/img/banner-home.jpg',
  '/ads.txt', '/static/ads/ad-loader.js', '/tracking/pixel.gif?id=42', '/analytics.js', '/collect?v=1&tid=UA-1',
  '/embed/player.html', '/ws/live', '/beacon', '/gtag/js?id=G-ABC', '/pagead/js/adsbygoogle.js',
];
const TYPES = ['script', 'image', 'stylesheet', 'xhr', 'sub_frame', 'font', 'media', 'ping', 'other', 'websocket'];

function fillPattern(p, pick) {
  // a concrete address part for a filter pattern: wildcards filled, separators made real
  return p.replace(/\*/g, () => pick(['', 'x', 'abc/def', '123'])).replace(/\^/g, () => pick(['/', '?', '/']));
}

export function harvest(texts) {
  const hosts = new Set(), hostPaths = [], paths = [], pageDomains = new Set(), pairs = [];
  for (const text of texts) {
    for (let line of text.split('\n')) {
      line = line.trim();
      if (!line || line.startsWith('!') || line.startsWith('[') || /#[@?$%]*#/.test(line)) continue;
      if (line.startsWith('@@')) line = line.slice(2);
      const d = line.lastIndexOf('$');
      const pat = d >= 0 && !line.startsWith('/') ? line.slice(0, d) : line;
      const opts = d >= 0 ? line.slice(d + 1) : '';
      const m = /(?:^|,)(?:domain|from)=([^,]+)/.exec(opts);
      const dn = /(?:^|,)(?:denyallow|to)=([^,]+)/.exec(opts);
      const ty = /(?:^|,)(script|image|stylesheet|css|xhr|xmlhttprequest|subdocument|frame|font|media|ping|other)(?:,|$)/.exec(opts);
      if (m || dn) {
        const doms = m ? m[1].split('|').map((x) => x.replace(/^~/, '')).filter((x) => /^[a-z0-9-]+(\.[a-z0-9-]+)+$/.test(x)) : [];
        const reqs = dn ? dn[1].split('|').map((x) => x.replace(/^~/, '')).filter((x) => /^[a-z0-9-]+(\.[a-z0-9-]+)+$/.test(x)) : [];
        const hp = /^\|\|([a-z0-9.-]+)(.*)$/.exec(pat);
        pairs.push({ pat, host: hp ? hp[1] : null, rest: hp ? hp[2] : pat, doms, reqs,
          type: ty ? ({ css: 'stylesheet', xmlhttprequest: 'xhr', subdocument: 'sub_frame', frame: 'sub_frame' }[ty[1]] || ty[1]) : null });
      }
      if (m) for (const x of m[1].split('|')) if (/^[a-z0-9-]+(\.[a-z0-9-]+)+$/.test(x) && !/^[0-9.]+$/.test(x)) pageDomains.add(x);
      const h = /^\|\|([a-z0-9.-]+)(\^|\/)?(.*)$/.exec(pat);
      if (h && /^[a-z0-9-]+(\.[a-z0-9-]+)+$/.test(h[1])) {
        hosts.add(h[1]);
        if (h[3] && h[2] === '/') hostPaths.push([h[1], '/' + h[3]]);
        continue;
      }
      if (/^[\/.a-z0-9_-][^|]*$/i.test(pat) && pat.length > 3 && !pat.endsWith('/') && pat.length < 80) paths.push(pat);
    }
  }
  return { hosts: [...hosts], hostPaths, paths, pageDomains: [...pageDomains], pairs };
}

export function makeCases(texts, count = 4000, seed = 1234) {
  const r = rng(seed);
  const pick = (a) => a[Math.floor(r() * a.length)];
  const { hosts, hostPaths, paths, pageDomains, pairs } = harvest(texts);
  const sub = (h) => (r() < 0.3 ? pick(['www.', 'cdn.', 'static.', 'a.', 'ads.']) + h : h);
  const pageOf = () => {
    const x = r();
    if (x < 0.45) return 'https://' + pick(ORDINARY_SITES) + pick(['/', '/news/today.html', '/watch?v=1']);
    if (x < 0.9) return 'https://' + sub(pick(pageDomains)) + '/';
    return 'https://' + pick(hosts) + '/';
  };
  const cases = [];
  const paired = () => {
    // a request aimed at one rule with options: its host or path, from one of its sites
    const p = pick(pairs);
    const site = p.doms.length && r() < 0.8 ? sub(pick(p.doms)) : pick(ORDINARY_SITES);
    const host = p.reqs.length && r() < 0.6 ? sub(pick(p.reqs)) : p.host ? sub(p.host) : r() < 0.5 ? site : pick(hosts);
    let rest = p.host ? fillPattern(p.rest.replace(/\|$/, ''), pick) : fillPattern(p.rest.replace(/^\|+/, '').replace(/\|$/, ''), pick);
    if (/^https?:/.test(rest) || rest.startsWith('/^')) rest = '/';
    if (!rest.startsWith('/')) rest = '/' + rest;
    return { page: `https://${site}/`, url: `https://${host}${rest}`, type: p.type && r() < 0.8 ? p.type : pick(TYPES) };
  };
  for (let i = 0; i < count; i++) {
    if (pairs.length && r() < 0.2) {
      const c = paired();
      try { new URL(c.url); new URL(c.page); } catch { continue; }
      if (c.type === 'websocket') c.url = c.url.replace(/^https:/, 'wss:');
      cases.push(c);
      continue;
    }
    const page = pageOf();
    let pageHost;
    try { pageHost = new URL(page).hostname; } catch { continue; }
    const x = r();
    let url;
    if (x < 0.25) url = `https://${sub(pick(hosts))}${pick(ORDINARY_PATHS)}`;
    else if (x < 0.4) { const [h, p] = pick(hostPaths); url = `https://${sub(h)}${fillPattern(p, pick)}`; }
    else if (x < 0.6) {
      let p = fillPattern(pick(paths), pick).replace(/^\|/, '');
      if (!p.startsWith('/') && !p.startsWith('.') && !p.startsWith('?') && !p.startsWith('&') && !p.startsWith('=')) p = '/' + p;
      url = `https://${r() < 0.5 ? pageHost : pick(ORDINARY_SITES)}${p.startsWith('/') ? p : '/x' + p}`;
    }
    else if (x < 0.8) url = `https://${r() < 0.6 ? pageHost : 'cdn.' + pageHost.replace(/^www\./, '')}${pick(ORDINARY_PATHS)}`;
    else url = `https://${pick(ORDINARY_SITES)}${pick(ORDINARY_PATHS)}`;
    let type = pick(TYPES);
    if (type === 'websocket') url = url.replace(/^https:/, 'wss:');
    cases.push({ page, url, type });
  }
  return cases;
}

export function readLists(names = ['easylist', 'easyprivacy', 'ubo-filters']) {
  return names.map((n) => ({ name: n, file: LISTS[n], raw: fs.readFileSync(LISTS[n], 'utf8') }));
}
