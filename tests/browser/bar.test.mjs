// The now-playing bar, the keys' fixes, accessibility and the page at small
// widths, in a real Chromium; with the bar's scenarios that Firefox runs too.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { CATALOG } from '../catalog.mjs';
import { SCENARIOS } from '../scenarios/index.mjs';
import { TIMEOUT, freshPage, launch, load, scenarioTests, startTestWorld } from './harness.mjs';

describe('the now-playing bar, as in Firefox', () => scenarioTests(SCENARIOS.bar));
describe('motion and cost, as in Firefox', () => scenarioTests(SCENARIOS.motion));

// axe-core over the page in every theme, with the list of keys open in the
// last: no critical or serious violation. The moderate and minor ones are
// printed for the record.
describe('accessibility', { timeout: TIMEOUT * 3 }, () => {
  let browser, world, opened;
  before(async () => {
    world = await startTestWorld();
    browser = await launch();
    opened = await freshPage(browser, world.servers.library, { mirror: (p) => world.mirror(p) });
  }, { timeout: 60000 });
  after(async () => {
    await opened?.close();
    await browser?.close();
    await world?.stop();
  });
  const AXE = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), 'node_modules/axe-core/axe.min.js'), 'utf8');
  const audit = (page) => page.evaluate(async () => (await axe.run(document, { resultTypes: ['violations'] })).violations
    .map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')) })));

  for (const [width, height] of [[1280, 900], [390, 844]]) {
    test(`axe finds no critical or serious violation in any of the themes at ${width}x${height}`, async () => {
      const { page, origin } = opened;
      await page.setViewportSize({ width, height });
      const found = {};
      for (const [k, theme] of CATALOG.themes.entries()) {
        await load(page, origin, `/?theme=${theme}`);
        await page.addScriptTag({ content: AXE });
        // Playing, so that the bar shows a time and the pause state.
        await page.click('.playlist li:nth-child(2)');
        await page.waitForFunction(() => !audio.paused && audio.currentTime > 0);
        if (k === CATALOG.themes.length - 1) await page.keyboard.press('?');
        for (const v of await audit(page)) (found[`${v.id} (${v.impact})`] ??= []).push(`${theme}: ${v.nodes.join(', ')}`);
      }
      console.log(`axe at ${width}x${height}:`, JSON.stringify(Object.keys(found).length ? Object.fromEntries(Object.entries(found).map(([k, v]) => [k, v.length + ' themes'])) : 'none'));
      assert.deepEqual(Object.entries(found).filter(([k]) => /\((critical|serious)\)/.test(k)), []);
    });
  }

  test('every control has a name that is read; the gains in dB; Play or Pause as the button shows', async () => {
    const { page, origin } = opened;
    await page.setViewportSize({ width: 1280, height: 900 });
    await load(page, origin);
    const names = () => page.evaluate(() => Object.fromEntries(
      [...document.querySelectorAll('button, input, select, [role=slider]')].map((el, i) => [el.id || `${el.className || el.tagName}${i}`, [el.getAttribute('aria-label'), el.getAttribute('aria-valuetext')]])));
    const got = await names();
    assert.deepEqual(got, {
      theme: [null, null],
      prev: ['Previous', null],
      play: ['Play', null],
      next: ['Next', null],
      speed: ['Speed', null],
      file: ['Load an audio file', null],
      loopBtn: [null, null],
      echo: [null, null],
      eqin8: ['Equaliser 100 Hz', '0 dB'],
      eqin9: ['Equaliser 1 kHz', '0 dB'],
      eqin10: ['Equaliser 8 kHz', '0 dB'],
      xf: ['Crossfader', null],
      fx12: ['Cold synth tone', null],
      fx13: ['Drum machine grid', null],
      fx14: ['Stark visualizer', null],
      fx15: ['Art-pop vocal echo', null],
      barPrev: ['Previous', null],
      barPlay: ['Play', null],
      barNext: ['Next', null],
      barSeek: ['Seek', '0:00 of 0:00'],
      barRepeat: ['Repeat: off', null],
      barShuffle: ['Shuffle', null],
      barMute: ['Mute', null],
      barVol: ['Volume', '100 %'],
      'skin-select': ['Real-photo skin', null],
    });
    // The theme menu, the loop button and Echo are named by their own text and labels.
    const snapshot = await page.accessibility?.snapshot?.();
    if (snapshot) {
      const all = [];
      const walk = (n) => { all.push(n); for (const c of n.children ?? []) walk(c); };
      walk(snapshot);
      for (const want of ['Theme', 'Loop A–B', 'Echo']) assert.ok(all.some((n) => n.name?.startsWith(want)), want);
    }
    await page.$eval('.eqin', (s) => { s.value = -6; s.dispatchEvent(new Event('input')); });
    await page.click('#play');
    await page.waitForFunction(() => !audio.paused);
    const later = await names();
    assert.deepEqual([later.eqin8, later.play, later.barPlay], [['Equaliser 100 Hz', '-6 dB'], ['Pause', null], ['Pause', null]]);
  });
});
