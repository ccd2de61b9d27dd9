// The equaliser gains and the speed, remembered per page path in the
// browser's storage, in a real Chromium against the real program: what
// start-up makes of stored values; then the scenarios the Firefox suite runs
// too.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { TIMEOUT, freshPage, launch, load, scenarioTests, startServer } from './harness.mjs';
import { SCENARIOS } from '../scenarios/index.mjs';
import { FX, controls } from '../scenarios/settings.mjs';

let browser, server;
before(async () => {
  server = await startServer();
  browser = await launch();
}, { timeout: 30000 });
after(async () => {
  await browser?.close();
  await server?.stop();
});

// `stored` ({ key: value }) is put into storage before the context's first page runs.
const fresh = ({ stored } = {}) => freshPage(browser, server, { stored });

const DEFAULTS = { eq: ['0', '0', '0'], speed: '1', shown: '1.00×', rate: [1, 1] };

describe('remembered settings', { timeout: TIMEOUT }, () => {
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
      assert.deepEqual(await controls(page), { ...c.want, fx: FX, files: 0, src: '' });
      assert.deepEqual(log.errors, []);
      await close();
    });
  }
});

describe('remembered settings, as in Firefox', () => scenarioTests(SCENARIOS.settings));
