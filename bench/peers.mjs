// Start-up and rest of ombrix beside the browsers a user would pick instead: the same loopback page,
// opened from a fresh profile by build/ombrix (its home page set in its own desk file), Debian's
// Chromium, GNOME Web, our bare one-view WebKitGTK program and that program in ombrix's layout
// (a second web process for three empty chrome views). The page's load event sends a beacon;
// exec → beacon is "page loaded". Runs alternate between the browsers; medians and the ratios
// ombrix / peer. At rest: 15 s after exec, the CPU of each process tree over the next 10 s and the
// PSS of all its processes. Every process is stopped by its pid; each run has its own folders.
//
//   node bench/peers.mjs [runs] [rest runs]      (needs a display; bench/peers.sh provides one)
//   PEERS_BROWSERS=ombrix,chromium: only those
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const runs = Number(process.argv[2] ?? 9);
const restRuns = Number(process.argv[3] ?? 3);
const build = process.env.OMBRIX_BUILD_DIR ?? 'build';
const TIMEOUT_MS = 60000;

const loadavg = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const median = (v) => {
  const s = v.filter((x) => x != null).sort((a, b) => a - b);
  return s.length ? s[s.length >> 1] : null;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- the loopback page and its beacon

const beacons = new Map(); // run id → resolve(time)
const server = http.createServer((req, res) => {
  const u = new URL(req.url, 'http://127.0.0.1');
  if (u.pathname === '/loaded') {
    const done = beacons.get(u.searchParams.get('run'));
    if (done) done(performance.now());
    res.writeHead(204).end();
    return;
  }
  if (u.pathname !== '/') return res.writeHead(404).end();
  res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
  res.end(`<!doctype html><html><head><meta charset="utf-8"><title>peer page</title></head>
<body style="background:#0e0e0e;color:#ddd;font:16px sans-serif"><h1>A loopback page</h1><p>Text and a script.</p>
<script>addEventListener('load', () => {
  const q = '/loaded' + location.search;
  if (!navigator.sendBeacon(q)) fetch(q, { method: 'POST', keepalive: true });
});</script></body></html>`);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}/`;

// ---- the browsers

const temp = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrix-peers-'));
let seq = 0;

// Every built-in outside address of ombrix (its endpoints table) sent to a closed loopback port:
// the bench reaches no outside server, and what ombrix does at rest does not hang on the network.
const closedEndpoints = path.join(temp, 'endpoints.json');
fs.writeFileSync(closedEndpoints, JSON.stringify(Object.fromEntries(
  [...fs.readFileSync('src/core/endpoints.cpp', 'utf8').matchAll(/\{"([a-z0-9._-]+)", "https?:\/\//g)]
    .map(([, name]) => [name, `http://127.0.0.1:1/${name}`]))));

// ombrix from `exe`, its home page set in the desk file of its fresh data folder.
function ombrixAt(exe) {
  return (url, dir) => {
    fs.mkdirSync(path.join(dir, 'ombrix'), { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(dir, 'ombrix', 'desk.json'), JSON.stringify({ prefs: { homepage: url } }));
    return { exe, args: [], env: { LOCALAPPDATA: dir, OMBRIX_ENDPOINTS: closedEndpoints }, log: path.join(dir, 'ombrix', 'ombrix.log') };
  };
}

// Each entry: how to start it on `url` in its own fresh profile folder `dir`.
const browsers = {
  ombrix: ombrixAt(`${build}/ombrix`),
  // PEERS_OMBRIX_ALT=path/to/ombrix: a second build beside the first (to weigh a change).
  ...(process.env.PEERS_OMBRIX_ALT ? { 'ombrix-alt': ombrixAt(process.env.PEERS_OMBRIX_ALT) } : {}),
  chromium: (url, dir) => ({
    exe: 'chromium',
    args: [`--user-data-dir=${dir}`, '--no-first-run', '--no-default-browser-check', '--disable-sync',
      '--password-store=basic', '--no-sandbox', url],
    env: {},
  }),
  'gnome-web': (url, dir) => ({
    exe: 'epiphany-browser',
    args: [`--profile=${dir}`, url],
    env: { WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1' },
  }),
  'one-view': (url, dir) => ({
    exe: `${build}/bench/webkit-one-view`,
    args: ['--stay', url],
    env: {},
  }),
  // The floor of ombrix's own layout: the same program with the page view where ombrix's sits and
  // a second web process of three empty views at the places of its chrome views, drawn as ombrix
  // chose to draw on this machine (read from its log).
  'two-process': (url, dir) => ({
    exe: `${build}/bench/webkit-one-view`,
    args: ['--stay', '--chrome-process', ...(drawing.cpuPages ? ['--chrome-on-cpu'] : []), url],
    env: { ...(drawing.cairo ? { GSK_RENDERER: 'cairo' } : {}), ...(drawing.cpuPages ? { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' } : {}) },
  }),
};

// How ombrix drew on this machine, from its log ("window drawn with cairo", "pages painted on the
// CPU": a software GL); until ombrix has run, as on a GPU.
const drawing = { cairo: false, cpuPages: false };
function noteDrawing(log) {
  try {
    const text = fs.readFileSync(log, 'utf8');
    drawing.cairo = text.includes('window drawn with cairo');
    drawing.cpuPages = text.includes('pages painted on the CPU');
  } catch {}
}

// Each run's folders also give the process its own home, cache and configuration, so nothing
// carries over between runs. No accessibility bus for any of them (the test driver starts ombrix
// so too): on a loaded machine starting one costs seconds and would swamp what is measured.
function start(name, url) {
  const dir = path.join(temp, `${name}-${++seq}`);
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const b = browsers[name](url, dir);
  const env = { ...process.env, HOME: dir, XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_CACHE_HOME: path.join(dir, 'cache'), XDG_DATA_HOME: path.join(dir, 'data'),
    GTK_A11Y: 'none', NO_AT_BRIDGE: '1', ...b.env };
  const t0 = performance.now();
  const child = spawn(b.exe, b.args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { if (stderr.length < 4000) stderr += d; });
  child.on('error', (e) => { stderr += String(e); });
  return { name, child, t0, dir, log: b.log, stderr: () => stderr };
}

// ---- processes

function statOf(pid) {
  try {
    const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return s.slice(s.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null;
  }
}

// `root` and every process below it.
function tree(root) {
  const parent = new Map();
  for (const n of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(n)) continue;
    const f = statOf(n);
    if (f) parent.set(Number(n), Number(f[1]));
  }
  const out = [];
  for (const pid of parent.keys())
    for (let p = pid; p > 1; p = parent.get(p) ?? 0)
      if (p === root) { out.push(pid); break; }
  return out;
}

const ticks = 100; // USER_HZ on Linux
function cpuSecs(pid) {
  const f = statOf(pid);
  return f ? (Number(f[11]) + Number(f[12])) / ticks : 0;
}
function pssKb(pid) {
  try {
    const m = /^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// Stops the run: SIGTERM to the root, then SIGKILL to whatever of its tree is left, each by pid.
async function stop(run) {
  const pids = tree(run.child.pid);
  const exited = new Promise((r) => (run.child.exitCode != null || run.child.signalCode != null ? r() : run.child.once('exit', r)));
  try { process.kill(run.child.pid, 'SIGTERM'); } catch {}
  await Promise.race([exited, sleep(5000)]);
  for (const pid of [run.child.pid, ...pids]) {
    try { process.kill(pid, 'SIGKILL'); } catch {}
  }
  await Promise.race([exited, sleep(2000)]);
  // The leftovers' pids may linger a moment as zombies of a reaped parent; wait until they are gone.
  for (let i = 0; i < 100 && pids.some((p) => statOf(p) && statOf(p)[0] !== 'Z'); i++) await sleep(20);
}

// ---- one start-up

// Until `ready` gives a value, polled every 2 ms, or the run ends or times out (null).
async function poll(run, ready) {
  const end = performance.now() + TIMEOUT_MS;
  while (performance.now() < end && run.child.exitCode == null && run.child.signalCode == null) {
    const v = ready();
    if (v != null) return v;
    await sleep(2);
  }
  return null;
}

async function startup(name, { keep = false } = {}) {
  const id = `${name}-${seq + 1}`;
  const url = `${base}?run=${encodeURIComponent(id)}`;
  let beaconAt = null;
  beacons.set(id, (t) => { beaconAt ??= t; });
  const run = start(name, url);
  const r = { run, loaded: null, views: null };
  const pageDone = await poll(run, () => beaconAt);
  if (pageDone != null) r.loaded = pageDone - run.t0;
  if (run.log && pageDone != null) {
    // All four of ombrix's views: its log says so when the last start page has loaded.
    const viewsAt = await poll(run, () => {
      try { return fs.readFileSync(run.log, 'utf8').includes('start pages loaded') ? performance.now() : null; } catch { return null; }
    });
    if (viewsAt != null) r.views = viewsAt - run.t0;
  }
  beacons.delete(id);
  if (name === 'ombrix' && run.log) noteDrawing(run.log);
  if (r.loaded == null) console.log(`  ${name}: no beacon (${run.stderr().trim().split('\n').slice(-3).join(' | ')})`);
  if (!keep) await stop(run);
  return r;
}

// At rest: from 15 s after exec, the tree's CPU over 10 s (percent of one core) and its PSS.
async function atRest(name) {
  const r = await startup(name, { keep: true });
  const { run } = r;
  try {
    if (r.loaded == null) return null;
    await sleep(Math.max(0, run.t0 + 15000 - performance.now()));
    const before = new Map(tree(run.child.pid).map((p) => [p, cpuSecs(p)]));
    before.set(run.child.pid, cpuSecs(run.child.pid));
    const w0 = performance.now();
    await sleep(10000);
    // tree() holds the root itself: counted once, not twice.
    const pids = [...new Set([run.child.pid, ...tree(run.child.pid)])];
    const wall = (performance.now() - w0) / 1000;
    let cpu = 0, pss = 0;
    for (const p of pids) {
      cpu += cpuSecs(p) - (before.get(p) ?? 0);
      pss += pssKb(p);
    }
    return { cpu: (100 * cpu) / wall, pss: pss / 1024, procs: pids.length, load: loadavg() };
  } finally {
    await stop(run);
  }
}

// ---- the runs

// PEERS_BROWSERS=ombrix,one-view runs only those (to weigh a change to one of them).
const names = process.env.PEERS_BROWSERS ? process.env.PEERS_BROWSERS.split(',').filter((n) => browsers[n]) : Object.keys(browsers);
const f = (x, d = 0) => (x == null ? '—' : Number(x).toFixed(d));
try {
  console.log(`load average at start: ${loadavg()} (${os.cpus().length} cores); the machine is shared: medians only`);
  console.log('two-process: the one-view program with a second web process of three empty views where ombrix has its chrome views, drawn as ombrix draws here: what a WebKitGTK browser of this layout holds before its own pages');
  console.log('GNOME Web runs with WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 (its web processes cannot start their sandbox in this container); Chromium with --no-sandbox for the same reason; no accessibility bus for any');
  for (const n of names) await startup(n); // warm the page cache for every program
  const loaded = Object.fromEntries(names.map((n) => [n, []]));
  const views = [];
  const altViews = [];
  const loads = [];
  for (let i = 0; i < runs; i++) {
    // Alternate, and rotate who goes first, so no browser always follows the same one.
    for (let k = 0; k < names.length; k++) {
      const n = names[(i + k) % names.length];
      const r = await startup(n);
      loaded[n].push(r.loaded);
      if (n === 'ombrix') views.push(r.views);
      if (n === 'ombrix-alt') altViews.push(r.views);
    }
    loads.push(loadavg().split(' ')[0]);
  }
  console.log(`\nexec → page loaded (the page's load event beacon), median of ${runs} alternating runs; load average after each round: ${loads.join(', ')}`);
  const mo = median(loaded.ombrix ?? []);
  for (const n of names) {
    const m = median(loaded[n]);
    const ok = loaded[n].filter((x) => x != null).length;
    const ratio = n === 'ombrix' || !m || !mo ? '' : `   ombrix / ${n} = ${f(mo / m, 2)}`;
    console.log(`  ${n.padEnd(11)} ${f(m).padStart(6)} ms  (${ok}/${runs} loaded; min ${f(Math.min(...loaded[n].filter((x) => x != null)))} ms)${ratio}`);
  }
  if (views.length) console.log(`  ombrix, exec → all four views loaded: ${f(median(views))} ms (median of ${views.filter((x) => x != null).length})`);
  if (altViews.length) console.log(`  ombrix-alt, exec → all four views loaded: ${f(median(altViews))} ms`);

  console.log(`\nat rest with the page open: 15 s after exec, CPU over 10 s and PSS of the process tree; median of ${restRuns} runs each`);
  const rest = Object.fromEntries(names.map((n) => [n, []]));
  for (let i = 0; i < restRuns; i++)
    for (const n of names) {
      const r = await atRest(n);
      if (r) rest[n].push(r);
    }
  const mc = median((rest.ombrix ?? []).map((r) => r.cpu)), mpss = median((rest.ombrix ?? []).map((r) => r.pss));
  for (const n of names) {
    const c = median(rest[n].map((r) => r.cpu)), p = median(rest[n].map((r) => r.pss));
    const procs = median(rest[n].map((r) => r.procs));
    // A peer at 0.00 % has no CPU ratio; its PSS ratio is shown all the same. No ratios without ombrix.
    const ratio = n === 'ombrix' || !p || !mpss ? '' : `   ombrix / ${n}: CPU ${c ? f(mc / c, 2) : '—'}, PSS ${f(mpss / p, 2)}`;
    console.log(`  ${n.padEnd(11)} CPU ${f(c, 2).padStart(5)} % of one core   PSS ${f(p, 0).padStart(5)} MB   ${procs ?? '—'} processes` +
      `   (load ${rest[n].map((r) => r.load.split(' ')[0]).join(', ')})${ratio}`);
  }
  console.log(`\nload average at end: ${loadavg()}`);
} finally {
  server.close();
  try {
    fs.rmSync(temp, { recursive: true, force: true });
  } catch (e) {
    console.log(`could not remove ${temp}: ${e.message}`);
  }
}
