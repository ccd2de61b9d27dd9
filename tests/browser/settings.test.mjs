// The equaliser gains and the speed, remembered per page path in the
// browser's storage, in a real Chromium against the real program.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { TIMEOUT, freshPage, launch, load, startServer, tempDir } from './harness.mjs';
import { makeLibrary } from './library.mjs';
import { STORAGE_FAILURES } from './shared.mjs';
import { until } from './wait.mjs';

let browser, server, dir;
before(async () => {
  dir = tempDir('ferrovane-settings-');
  makeLibrary(dir);
  server = await startServer({ env: { MP3_LIBRARY_DIR: dir } });
  browser = await launch();
}, { timeout: 30000 });
after(async () => {
  await browser?.close();
  await server?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// `stored` ({ key: value }) is put into storage before the context's first page runs.
const fresh = ({ stored, init } = {}) => freshPage(browser, server, { stored, init });

const settings = (page) => page.evaluate(() => ({
  eq: [...document.querySelectorAll('.eqin')].map((s) => s.value),
  speed: document.getElementById('speed').value,
  shown: document.getElementById('speedVal').textContent,
  rate: [audio.playbackRate, audio.defaultPlaybackRate],
}));
const DEFAULTS = { eq: ['0', '0', '0'], speed: '1', shown: '1.00×', rate: [1, 1] };

const setRange = (page, selector, value, nth = 0) => page.$$eval(selector, (all, [v, n]) => {
  all[n].value = v;
  all[n].dispatchEvent(new Event('input', { bubbles: true }));
}, [String(value), nth]);

const storage = (page) => page.evaluate(() => Object.fromEntries(Object.keys(localStorage).sort().map((k) => [k, localStorage.getItem(k)])));

describe('remembered settings', { timeout: TIMEOUT }, () => {
  test('gains and speed survive a reload, and the graph starts with the gains', async () => {
    const { page, origin, log, close } = await fresh();
    await load(page, origin);
    for (const [i, v] of [-6, 3, 9].entries()) await setRange(page, '.eqin', v, i);
    await setRange(page, '#speed', 1.5);
    assert.deepEqual(await storage(page), { 'mp3-eq:/': '-6,3,9', 'mp3-skin:/': 'stainless-02', 'mp3-speed:/': '1.5' });

    await page.reload();
    await page.waitForFunction(() => document.body.hasAttribute('data-skin'));
    assert.deepEqual(await settings(page), { eq: ['-6', '3', '9'], speed: '1.5', shown: '1.50×', rate: [1.5, 1.5] });
    await page.click('#play');
    await until(page, 'playback', () => audio.currentTime > 0.1);
    assert.deepEqual(await page.evaluate(() => [eqNodes.map((f) => f.gain.value), audio.playbackRate]), [[-6, 3, 9], 1.5]);

    // Another path keeps its own settings.
    await load(page, origin, '/article.html');
    assert.deepEqual(await settings(page), DEFAULTS);
    await setRange(page, '.eqin', 12, 1);
    assert.equal((await storage(page))['mp3-eq:/article.html'], '0,12,0');
    await load(page, origin, '/');
    assert.deepEqual((await settings(page)).eq, ['-6', '3', '9']);
    assert.deepEqual(log.errors, []);
    await close();
  });

  // What start-up makes of stored values: the sliders keep them within their
  // range and steps; anything else is ignored.
  const cases = [
    { name: 'in range', eq: '12,-12,7', speed: '2', want: { eq: ['12', '-12', '7'], speed: '2', shown: '2.00×', rate: [2, 2] } },
    { name: 'beyond the ends', eq: '99,-99,5', speed: '0.1', want: { eq: ['12', '-12', '5'], speed: '0.5', shown: '0.50×', rate: [0.5, 0.5] } },
    { name: 'between steps', speed: '1.23', want: { ...DEFAULTS, speed: '1.25', shown: '1.25×', rate: [1.25, 1.25] } },
    { name: 'not numbers', eq: 'a,b,c', speed: 'fast', want: DEFAULTS },
    { name: 'too few gains', eq: '3,4', want: DEFAULTS },
    { name: 'a gain left empty', eq: '3,,4', want: DEFAULTS },
    { name: 'empty values', eq: '', speed: ' ', want: DEFAULTS },
    { name: 'infinite', eq: 'Infinity,0,0', speed: 'Infinity', want: DEFAULTS },
  ];
  for (const c of cases) {
    test(`stored values: ${c.name}`, async () => {
      const stored = {};
      if (c.eq !== undefined) stored['mp3-eq:/'] = c.eq;
      if (c.speed !== undefined) stored['mp3-speed:/'] = c.speed;
      const { page, origin, log, close } = await fresh({ stored });
      await load(page, origin);
      assert.deepEqual(await settings(page), c.want);
      assert.deepEqual(log.errors, []);
      await close();
    });
  }

  for (const [name, init] of Object.entries(STORAGE_FAILURES)) {
    test(`a failing storage is ignored: ${name}`, async () => {
      const { page, origin, log, close } = await fresh({ init });
      await load(page, origin);
      assert.deepEqual(await settings(page), DEFAULTS);
      await setRange(page, '#speed', 0.75);
      await setRange(page, '.eqin', -3, 2);
      assert.deepEqual(await settings(page), { eq: ['0', '0', '-3'], speed: '0.75', shown: '0.75×', rate: [0.75, 0.75] });
      await page.reload();
      await page.waitForFunction(() => document.body.hasAttribute('data-skin'));
      assert.deepEqual(await settings(page), DEFAULTS);
      assert.deepEqual(log.errors, []);
      await close();
    });
  }
});
