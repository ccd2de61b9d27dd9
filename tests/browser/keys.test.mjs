// Driving the player without the mouse, in a real Chromium against the real
// program: the keys, the tab order of the playlist, the list of keys, the
// system's media controls (Media Session) and seeking in a track the server
// answers in byte ranges. The first library track lasts 60 s, so that there
// is room to seek.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { TIMEOUT, freshPage, launch, load, startServer, tempDir } from './harness.mjs';
import { PLAYLIST, makeLibrary, makeTone, trackText } from './library.mjs';
import { KEY_CASES, assertKeyCase, captureSession, focusTextField, keyState } from './shared.mjs';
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

// Starts entry `i` and waits until its duration is known; then, paused or
// not, puts it at `at` seconds. Focus leaves every control.
async function prepare(page, { entry = 0, at = 0, paused = true }) {
  await page.evaluate((i) => {
    document.activeElement?.blur();
    document.querySelectorAll('.playlist li')[i].click();
  }, entry);
  await until(page, 'the duration', () => Number.isFinite(audio.duration) && !audio.paused && audio.currentTime > 0);
  await page.evaluate(([at, paused]) => {
    if (paused) audio.pause();
    audio.currentTime = at;
  }, [at, paused]);
  // The page hears of a pause made here through the element's event.
  await until(page, 'the page to follow', (paused) => playing === !paused, paused);
}

const position = (page) => page.evaluate(() => ({ time: audio.currentTime, paused: audio.paused }));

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
        .map((el) => [el.tagName, ...[...el.attributes].map((a) => `${a.name}=${a.value}`),
          ...[...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.nodeValue)].join('|'));
      const served = new DOMParser().parseFromString(source, 'text/html');
      return {
        same: JSON.stringify(outline(document)) === JSON.stringify(outline(served)),
        elements: outline(document).length,
        body: [...document.body.children].map((e) => e.tagName + (e.id ? `#${e.id}` : '')),
        tabindex: document.querySelectorAll('[tabindex]').length,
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
      body: ['HEADER', 'MAIN', 'FOOTER', 'SCRIPT', 'SCRIPT#mp3-skin-js', 'DIV#skin-picker'],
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

describe('keys', { timeout: TIMEOUT }, () => {
  test('Space on a fresh page starts the first entry and does not scroll', async () => {
    const { page, origin, close } = await fresh({ viewport: { width: 800, height: 500 } });
    await load(page, origin);
    assert.ok(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight + 500), 'the page can scroll');
    await page.keyboard.press('Space');
    assert.deepEqual(await playState(page), { playing: true, button: '⏸', on: [0], track: trackText(0) });
    await hears(page, PLAYLIST[0].tone);
    assert.equal(await page.evaluate(() => scrollY), 0);
    await close();
  });

  test('the table of keys', async () => {
    const { page, origin, log, close } = await fresh();
    await load(page, origin);
    for (const c of KEY_CASES) {
      await prepare(page, c);
      if (c.focus) await page.focus(c.focus);
      if (c.field) await page.evaluate(focusTextField);
      for (const key of c.keys) await page.keyboard.press(key);
      assertKeyCase(await page.evaluate(keyState), c);
      // Put the speed back for the next case.
      if (c.want.speed) await page.evaluate(() => { const s = document.getElementById('speed'); s.value = 1; s.dispatchEvent(new Event('input')); });
    }
    assert.deepEqual(log.errors, []);
    await close();
  });

  test('keys before anything has played move nothing', async () => {
    const { page, origin, log, close } = await fresh();
    await load(page, origin);
    for (const key of ['ArrowRight', 'ArrowLeft', 'j', 'l', 'Home', 'p']) await page.keyboard.press(key);
    assert.deepEqual(await page.evaluate(() => [audio.src, audio.currentTime, playing]), ['', 0, false]);
    assert.deepEqual(log.errors, []);
    await close();
  });

  test('the first key press puts the entries into the tab order; Enter plays the focused entry', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin);
    const stops = [];
    for (let i = 0; i < 40; ++i) {
      await page.keyboard.press('Tab');
      stops.push(await page.evaluate(() => {
        const el = document.activeElement;
        const li = [...document.querySelectorAll('.playlist li')].indexOf(el);
        return li >= 0 ? `entry${li}` : el.id || el.className || el.tagName;
      }));
    }
    const first = stops.indexOf('entry0');
    assert.ok(first > 0, `no entry reached: ${stops}`);
    assert.deepEqual(stops.slice(first, first + 6), [0, 1, 2, 3, 4, 5].map((i) => `entry${i}`));
    assert.equal(stops[first - 1], 'fx', 'the entries come after the last feature slider');
    assert.deepEqual(await page.$$eval('.playlist li', (l) => l.map((li) => li.getAttribute('tabindex'))), Array(6).fill('0'));
    // Back to the fourth entry, then Enter.
    await page.focus('.playlist li:nth-child(4)');
    await page.keyboard.press('Enter');
    assert.deepEqual(await playState(page), { playing: true, button: '⏸', on: [3], track: trackText(3) });
    await hears(page, PLAYLIST[3].tone);
    await close();
  });

  test('"?" shows the list of keys before the skin picker; Escape, "?" or a click closes it', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin);
    const overlay = () => page.evaluate(() => {
      const el = document.getElementById('keyHelp');
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return {
        rows: [...el.querySelectorAll('tr')].map((tr) => [...tr.cells].map((c) => c.textContent)),
        hint: el.querySelector('p').textContent,
        role: el.getAttribute('role'),
        next: el.nextElementSibling?.id,
        last: document.body.lastElementChild.id,
        visible: r.width > 100 && r.height > 100 && r.left >= 0 && r.bottom <= innerHeight,
        onTop: document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('#keyHelp') === el,
      };
    });
    await page.keyboard.press('Escape');
    assert.equal(await overlay(), null);
    await page.keyboard.press('?');
    assert.deepEqual(await overlay(), {
      rows: [
        ['Space or K', 'Play or pause'],
        ['← / →', 'Back or forward 5 s'],
        ['J / L', 'Back or forward 10 s'],
        ['N / P', 'Next or previous entry'],
        ['Home', 'Back to the start'],
        ['Tab, Enter', 'Reach and play an entry'],
        ['?', 'Show or hide this list'],
        ['Esc', 'Close it'],
      ],
      hint: 'Drop audio files or a folder anywhere to add them.',
      role: 'dialog',
      next: 'skin-picker',
      last: 'skin-picker',
      visible: true,
      onTop: true,
    });
    await page.keyboard.press('Escape');
    assert.equal(await overlay(), null);
    await page.keyboard.press('?');
    await page.keyboard.press('?');
    assert.equal(await overlay(), null);
    await page.keyboard.press('?');
    await page.click('#keyHelp');
    assert.equal(await overlay(), null);
    // Not while typing into a control that keeps its keys.
    await page.focus('#theme');
    await page.keyboard.press('?');
    assert.equal(await overlay(), null);
    await close();
  });
});

describe('media session', { timeout: TIMEOUT }, () => {
  test('the system\'s controls drive the player; metadata and position follow it', async () => {
    const { page, origin, log, close } = await fresh({ init: captureSession });
    await load(page, origin);
    assert.deepEqual(await page.evaluate(() => Object.keys(sessionLog.handlers).sort()),
      ['nexttrack', 'pause', 'play', 'previoustrack', 'seekbackward', 'seekforward', 'seekto', 'stop']);
    // Runs the page's handler for `action` with `details`, then reads the player.
    const act = (action, details = {}) => page.evaluate(([action, details]) => {
      sessionLog.handlers[action]({ action, ...details });
      return {
        playing,
        button: document.getElementById('play').textContent,
        time: audio.currentTime,
        on: [...document.querySelectorAll('.playlist li')].findIndex((li) => li.classList.contains('on')),
        state: navigator.mediaSession.playbackState,
        metadata: sessionLog.metadata.at(-1),
      };
    }, [action, details]);
    const meta = (title, artist) => ({ title, artist, album: 'Ferrovane' });

    const started = await act('play');
    assert.deepEqual({ ...started, time: 0 }, {
      playing: true, button: '⏸', time: 0, on: 0, state: 'playing', metadata: meta('Ferrovane Heart', 'QUAVIX All-Stars'),
    });
    // While it plays, the position state carries the track's duration, rate and place.
    const pos = await until(page, 'a position while playing', () => {
      const p = sessionLog.positions.at(-1);
      return p && p.position > 0.2 && p;
    });
    assert.ok(Math.abs(pos.duration - LONG) < 0.2, `duration ${pos.duration}`);
    assert.equal(pos.playbackRate, 1);

    const seeks = [
      ['seekto', { seekTime: 30 }, 30],
      ['seekforward', {}, 40],
      ['seekforward', { seekOffset: 3 }, 43],
      ['seekbackward', {}, 33],
      ['seekbackward', { seekOffset: 50 }, 0],
      ['seekto', { seekTime: 12.5, fastSeek: false }, 12.5],
    ];
    await act('pause');
    for (const [action, details, want] of seeks) {
      const got = await act(action, details);
      assert.deepEqual([got.time, got.playing, got.state], [want, false, 'paused'], `${action} ${JSON.stringify(details)}`);
    }
    const resumed = await act('play');
    assert.deepEqual([resumed.playing, resumed.button, resumed.state], [true, '⏸', 'playing']);
    await until(page, 'playback from 12.5 s', () => audio.currentTime > 12.6);

    const next = await act('nexttrack');
    assert.deepEqual([next.on, next.playing, next.metadata], [1, true, meta('Cold synth tone', 'Ferrovane Avenue')]);
    await hears(page, PLAYLIST[1].tone);
    const previous = await act('previoustrack');
    assert.deepEqual([previous.on, previous.metadata], [0, meta('Ferrovane Heart', 'QUAVIX All-Stars')]);
    await until(page, 'the first entry playing', () => audio.currentTime > 0.3);
    const stopped = await act('stop');
    assert.deepEqual([stopped.playing, stopped.button, stopped.time, stopped.state], [false, '▶', 0, 'paused']);
    assert.deepEqual(log.errors, []);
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
