// Driving the player without the mouse, in a real Chromium against the real
// program: the document the keys' code leaves, and seeking in a track the
// server answers in byte ranges (the first library track lasts 60 s, so that
// there is room to seek); then the scenarios the Firefox suite runs too (the
// keys, the tab order, the list of keys, the media session).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { TIMEOUT, freshPage, launch, load, scenarioTests, startServer, tempDir } from './harness.mjs';
import { captureSession } from '../scenarios/common.mjs';
import { SCENARIOS } from '../scenarios/index.mjs';
import { PLAYLIST, makeLibrary, makeTone } from '../scenarios/library.mjs';
import { hears, playState, until } from './wait.mjs';

const LONG = 60;

let browser, server, dir, longSize;
before(async () => {
  dir = tempDir('ferrovane-keys-');
  makeLibrary(dir);
  longSize = fs.statSync(makeTone(dir, PLAYLIST[0].file, PLAYLIST[0].tone, LONG)).size;
  server = await startServer({ env: { MP3_LIBRARY_DIR: dir } });
  browser = await launch();
}, { timeout: 30000 });
after(async () => {
  await browser?.close();
  await server?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const fresh = (options) => freshPage(browser, server, options);

describe('start-up', { timeout: TIMEOUT }, () => {
  test('the document is the served markup plus what the scripts always add; nothing is focusable or stored anew', async () => {
    const { page, origin, close } = await fresh();
    const response = await page.goto(`${origin}/?theme=nord`);
    await page.waitForFunction(() => document.body.hasAttribute('data-skin'));
    // Longer than any timer the page arms at start-up.
    await page.waitForTimeout(600);
    const got = await page.evaluate((source) => {
      const outline = (doc) => [...doc.querySelectorAll('header, header *, main, main *, footer, footer *')]
        .filter((el) => el.tagName !== 'OPTION')
        // The names and the mark for assistive technology that the script
        // adds aside (bar.test.mjs checks them).
        .map((el) => [el.tagName, ...[...el.attributes].filter((a) => !['aria-label', 'aria-valuetext', 'aria-current'].includes(a.name)).map((a) => `${a.name}=${a.value}`),
          ...[...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.nodeValue)].join('|'));
      const served = new DOMParser().parseFromString(source, 'text/html');
      return {
        same: JSON.stringify(outline(document)) === JSON.stringify(outline(served)),
        elements: outline(document).length,
        body: [...document.body.children].map((e) => e.tagName + (e.id ? `#${e.id}` : '')),
        // The bar's own sliders aside.
        tabindex: document.querySelectorAll('[tabindex]:not(#bar *)').length,
        entryTabIndex: [...document.querySelectorAll('.playlist li')].map((li) => li.tabIndex),
        stored: Object.keys(localStorage),
        added: ['keyHelp', 'dropNote', 'mp3prog'].filter((id) => document.getElementById(id)),
        speed: [document.getElementById('speed').value, document.getElementById('speedVal').textContent, audio.playbackRate],
        eq: [...document.querySelectorAll('.eqin')].map((s) => s.value),
        scrollY,
      };
    }, await response.text());
    assert.deepEqual(got, {
      same: true,
      elements: got.elements,
      body: ['HEADER', 'MAIN', 'FOOTER', 'SCRIPT', 'SCRIPT#mp3-skin-js', 'DIV#bar', 'DIV#skin-picker'],
      tabindex: 0,
      entryTabIndex: Array(6).fill(-1),
      stored: ['mp3-skin:/'],
      added: [],
      speed: ['1', '1.00×', 1],
      eq: ['0', '0', '0'],
      scrollY: 0,
    });
    assert.ok(got.elements > 60, `${got.elements} elements compared`);
    await close();
  });
});

describe('seeking', { timeout: TIMEOUT }, () => {
  test('a seek to 50 s of a 60 s track plays on from there, the server answering in byte ranges', async () => {
    const { page, context, origin, log, close } = await fresh({ init: captureSession });
    const url = `${origin}/library/${PLAYLIST[0].file}`;
    const answers = [];
    context.on('response', (r) => {
      if (r.url() === url) answers.push({ range: r.request().headers().range, status: r.status(), contentRange: r.headers()['content-range'] });
    });
    await load(page, origin);
    await page.click('#play');
    await until(page, 'the whole track seekable', () => audio.seekable.length === 1 && audio.seekable.end(0) > 59 && audio.currentTime > 0.2);
    await page.evaluate(() => sessionLog.handlers.seekto({ action: 'seekto', seekTime: 50 }));
    const at = await until(page, 'playback past 50.5 s', () => !audio.paused && audio.currentTime > 50.5 && audio.currentTime);
    assert.ok(at < 55, `playing at ${at} s`);
    await hears(page, PLAYLIST[0].tone);
    assert.equal((await playState(page)).button, '⏸');
    const ranged = answers.filter((a) => a.status === 206);
    assert.ok(ranged.length > 0, `no 206 among ${JSON.stringify(answers)}`);
    for (const a of ranged) {
      assert.match(a.range, /^bytes=\d+-\d*$/);
      const [, from, to, size] = a.contentRange.match(/^bytes (\d+)-(\d+)\/(\d+)$/);
      assert.equal(Number(size), longSize);
      assert.equal(Number(from), Number(a.range.match(/^bytes=(\d+)/)[1]));
      assert.ok(Number(to) < longSize);
    }
    assert.deepEqual(answers.filter((a) => a.status !== 206), [], 'every answer was a range');
    assert.deepEqual(log.errors, []);
    await close();
  });
});

describe('keys and the media session, as in Firefox', () => scenarioTests(SCENARIOS.keys));
