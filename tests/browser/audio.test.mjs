// The audio engine and the spectrum in a real Chromium, against the real
// program with a library of real MP3 files: each file is a pure tone of its
// own, so the analyser tells which one plays. Then the scenarios the Firefox
// suite runs too.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { TIMEOUT, freshPage, launch, load, scenarioTests, startTestWorld, tempDir } from './harness.mjs';
import { FIRST, assertIdle, bars, libraryUrl, nextFrame, palette, transport as state, watchEnds } from '../scenarios/common.mjs';
import { SCENARIOS } from '../scenarios/index.mjs';
import { PLAYLIST, trackText } from '../scenarios/library.mjs';
import { OWN_TONE } from '../scenarios/world.mjs';
import { hears, until } from './wait.mjs';

// The shared world: its server holds the whole playlist in its library
// directory; own.mp3 is a file of the listener's own.
let browser, world, server, library, ownFile;
before(async () => {
  world = await startTestWorld();
  server = world.servers.library;
  library = path.dirname(world.libraryFile(0));
  ownFile = fs.readFileSync(world.own);
  browser = await launch();
}, { timeout: 60000 });
after(async () => {
  await browser?.close();
  await world?.stop();
});

const fresh = (options) => freshPage(browser, server, options);

describe('spectrum', { timeout: TIMEOUT }, () => {
  test('the idle wave before playback and after pause, in the colours of the theme', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin);
    const before = await page.evaluate(bars);
    assertIdle(before, await palette(page), 'before playback');
    // One step of the phase per frame.
    const [t0, t1] = await page.evaluate(() => new Promise((r) => { const t0 = t; requestAnimationFrame(() => r([t0, t])); }));
    assert.equal(t1, t0 + 0.03);

    await page.click('#play');
    await hears(page, PLAYLIST[0].tone);
    // The frame right after the press that pauses shows the wave again.
    assertIdle(await nextFrame(page, "document.getElementById('play').click()"), await palette(page), 'after pause');
    for (const theme of ['hot-pink', 'vintage-radio']) {
      await page.selectOption('#theme', theme);
      assertIdle(await nextFrame(page), await palette(page), theme);
    }
    await close();
  });
});

describe('playlist', { timeout: TIMEOUT }, () => {
  test('a chosen file plays as text-only title, then the entry after the marked one follows', async () => {
    const { page, origin, log, close } = await fresh();
    await load(page, origin);
    await watchEnds(page);
    const name = '<img src=x onerror="window.hit=1">mine & yours.mp3';
    await page.setInputFiles('#file', { name, mimeType: 'audio/mpeg', buffer: ownFile });
    const chosen = await state(page);
    assert.match(chosen.src, /^blob:/);
    assert.deepEqual({ ...chosen, src: 'blob' }, {
      playing: true, button: '⏸', track: name, on: [0], src: 'blob', fb: undefined, loop: false,
    });
    assert.deepEqual(await page.evaluate(() => [document.getElementById('track').childElementCount, window.hit, document.images.length]),
      [0, undefined, 0]);
    await hears(page, OWN_TONE);
    // The markup marks the first entry, so the second follows the file.
    await until(page, 'the end of the file', () => ends.length === 1);
    assert.deepEqual(await page.evaluate(() => ends[0]), { src: libraryUrl(origin, 1), on: 1 });
    assert.equal((await state(page)).track, trackText(1));
    const released = (url) => page.evaluate((u) => fetch(u).then(() => 'kept', () => 'released'), url);
    assert.equal(await released(chosen.src), 'released', 'the file\'s object URL is released');

    // Chosen while playing, a file starts at once; the marked entry stays.
    await page.setInputFiles('#file', { name: 'second.mp3', mimeType: 'audio/mpeg', buffer: ownFile });
    await until(page, 'the second file playing', () => audio.src.startsWith('blob:') && !audio.paused && audio.currentTime > 0.1);
    const second = await state(page);
    assert.deepEqual({ ...second, src: 'blob' }, {
      playing: true, button: '⏸', track: 'second.mp3', on: [1], src: 'blob', fb: undefined, loop: false,
    });

    // A file that does not decode has no mirror copy to fall back to.
    await page.setInputFiles('#file', { name: 'broken.mp3', mimeType: 'audio/mpeg', buffer: Buffer.from('no MP3 in here') });
    await until(page, 'the failure', () => audio.error !== null);
    await page.waitForTimeout(300);
    const broken = await state(page);
    assert.match(broken.src, /^blob:/);
    assert.notEqual(broken.src, second.src);
    assert.deepEqual({ ...broken, src: 'blob' }, {
      playing: false, button: '▶', track: 'broken.mp3', on: [1], src: 'blob', fb: undefined, loop: false,
    });
    assert.equal(await released(second.src), 'released');
    assert.deepEqual(log.mirror, []);
    assert.deepEqual(log.errors, []);
    await close();
  });
});

describe('demo mode', { timeout: TIMEOUT }, () => {
  const LINE = `▶ PLAYING ${FIRST} · `;

  test('the progress line writes times as mm:ss', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin, '/?demo=1');
    await until(page, 'the line', () => document.getElementById('mp3prog')?.textContent);
    const clock = [
      [0, NaN, '00:00 / 00:00'],
      [65.4, Infinity, '01:05 / 00:00'],
      [59.999, 60, '00:59 / 01:00'],
      [6005.9, 7200, '100:05 / 120:00'],
      [NaN, 3599.5, '00:00 / 59:59'],
    ];
    for (const [current, duration, want] of clock) {
      // The element's own times, replaced on the element itself.
      await page.evaluate(([c, d]) => {
        Object.defineProperty(audio, 'currentTime', { configurable: true, get: () => c });
        Object.defineProperty(audio, 'duration', { configurable: true, get: () => d });
      }, [current, duration]);
      await until(page, want, (text) => document.getElementById('mp3prog').textContent === text, LINE + want);
    }
    await close();
  });
});

describe('page opened from a file', { timeout: TIMEOUT }, () => {
  test('media is asked for without cross-origin mode, and plays', async () => {
    // The page beside a library directory, as "../library/" expects. In
    // cross-origin mode Chromium refuses file media outright; without it the
    // file loads and runs (though Chromium, holding each file its own origin,
    // feeds the graph silence from it, so the analyser stays flat here).
    const root = tempDir('ferrovane-file-');
    fs.mkdirSync(path.join(root, 'page'));
    fs.copyFileSync(process.env.FERROVANE_PAGE, path.join(root, 'page', 'player.html'));
    fs.cpSync(library, path.join(root, 'library'), { recursive: true });
    const { page, log, close } = await fresh();
    try {
      await page.goto(pathToFileURL(path.join(root, 'page', 'player.html')).href);
      await page.waitForFunction(() => document.body.hasAttribute('data-skin'));
      await page.click('#play');
      await until(page, 'playback', () => audio.currentTime > 0.2);
      assert.deepEqual(await page.evaluate(() => [audio.crossOrigin, audio.hasAttribute('crossorigin'), audio.dataset.fb, audio.error, audio.currentSrc]),
        [null, false, undefined, null, pathToFileURL(path.join(root, 'library', FIRST)).href]);
      assert.deepEqual(log.mirror.filter((u) => u.includes('/library/')), []);
    } finally {
      await close();
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});

describe('the audio engine, as in Firefox', () => scenarioTests(SCENARIOS.audio, { world: () => world }));
