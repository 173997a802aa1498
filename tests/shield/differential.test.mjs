// Our filter engine against uBlock Origin's own engine on the real lists: for a few thousand
// request cases the block/allow verdicts must agree, except where we differ on purpose.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import { StaticNetFilteringEngine, pslInit } from '@gorhill/ubo-core';
import { LIST_DIR, LISTS, readLists, preprocess, makeCases } from './cases.mjs';

const DEV = process.env.OMBRIX_DEV;
const NAMES = Object.keys(LISTS);  // EasyList, EasyPrivacy and the uBO lists Debian ships

// Disagreements we accept, with the reason. Each gets the case, uBO's verdict and rule, and ours.
const KNOWN = [
  {
    why: 'a $document exception allows the whole page here; the uBO core engine alone does not apply it to subresources',
    test: (d) => !d.ours.block && /^@@.*\$(.*,)?(document|doc)(,|$)/.test(d.ours.rule ?? ''),
  },
];

test('verdicts agree with uBO on cases from the real lists', async () => {
  assert.ok(DEV, 'OMBRIX_DEV names ombrix-dev');
  const lists = readLists(NAMES);
  const texts = lists.map((l) => preprocess(l.raw));
  const cases = makeCases(texts, 4000, 20240601);
  assert.ok(cases.length > 3900);

  const snfe = await StaticNetFilteringEngine.create();
  // the serialized suffix list bundled with the package is empty; give it Debian's
  pslInit(fs.readFileSync(`${LIST_DIR}/thirdparties/publicsuffix.org/list/effective_tld_names.dat`, 'utf8'));
  await snfe.useLists(texts.map((raw, i) => ({ name: NAMES[i], raw })));

  const check = (...flags) => JSON.parse(execFileSync(DEV, ['shield-check', ...flags, ...lists.map((l) => l.file)], {
    input: JSON.stringify(cases), maxBuffer: 1 << 28,
  }));
  const ours = check();
  assert.equal(ours.length, cases.length);
  // The web processes read the engine from its serialized form: the same verdicts, rule for rule.
  assert.deepEqual(check('--form'), ours);

  const uboType = (t) => ({ xhr: 'xmlhttprequest' }[t] || t);
  let blocked = 0, exceptions = 0;
  const unexplained = [];
  const explained = new Map();
  cases.forEach((c, i) => {
    const r = snfe.matchRequest({ originURL: c.page, url: c.url, type: uboType(c.type) });
    const ubo = r === 1;
    if (ubo) blocked++;
    if (r === 2) exceptions++;
    if (ubo === ours[i].block) return;
    const d = { ...c, ubo, uboRule: r !== 0 ? snfe.toLogData().raw : null, ours: ours[i] };
    const k = KNOWN.find((x) => x.test(d));
    if (k) explained.set(k.why, (explained.get(k.why) ?? 0) + 1);
    else unexplained.push(d);
  });
  // The cases must exercise both sides, or agreement says nothing.
  assert.ok(blocked > cases.length / 4, `only ${blocked} blocked`);
  assert.ok(exceptions > 20, `only ${exceptions} exceptions`);
  for (const [why, n] of explained) console.log(`# accepted: ${n} x ${why}`);
  assert.deepEqual(unexplained.slice(0, 10), []);
});
