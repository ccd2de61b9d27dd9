// The audio engine and the spectrum in a real Chromium, against the real
// program with a library of real MP3 files: each file is a pure tone of its
// own, so the analyser tells which one plays.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { MIRROR, TIMEOUT, freshPage, launch, load, startServer, tempDir } from './harness.mjs';
import { PLAYLIST, TITLES, makeLibrary, makeTone, trackText } from './library.mjs';
import { hears, until } from './wait.mjs';

const MIRROR_TONE = 6000; // the mirror's copy of a track
const OWN_TONE = 3000; // a file of the listener's own
const FIRST = PLAYLIST[0].file;

// `server` holds the whole playlist in its library; `bare` holds nothing and
// redirects every track to the mirror.
let browser, server, bare, dir, library, mirrorCopy, ownFile;
before(async () => {
  dir = tempDir('ferrovane-audio-');
  library = path.join(dir, 'library');
  const empty = path.join(dir, 'empty');
  fs.mkdirSync(library);
  fs.mkdirSync(empty);
  makeLibrary(library);
  mirrorCopy = fs.readFileSync(makeTone(dir, 'mirror.mp3', MIRROR_TONE, 3));
  ownFile = fs.readFileSync(makeTone(dir, 'own.mp3', OWN_TONE));
  server = await startServer({ env: { MP3_LIBRARY_DIR: library } });
  bare = await startServer({ env: { MP3_LIBRARY_DIR: empty } });
  browser = await launch();
}, { timeout: 30000 });
after(async () => {
  await browser?.close();
  await server?.stop();
  await bare?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const fresh = ({ on = server, ...options } = {}) => freshPage(browser, on, options);


const state = (page) => page.evaluate(() => ({
  playing,
  button: document.getElementById('play').textContent,
  track: document.getElementById('track').textContent,
  on: [...document.querySelectorAll('.playlist li')].flatMap((li, i) => (li.classList.contains('on') ? [i] : [])),
  src: audio.src,
  fb: audio.dataset.fb,
  loop: audio.loop,
}));

// Moves the `nth` slider matching `selector` to `value` as a user would.
const setRange = (page, selector, value, nth = 0) => page.$$eval(selector, (all, [v, n]) => {
  all[n].value = v;
  all[n].dispatchEvent(new Event('input', { bubbles: true }));
}, [String(value), nth]);

const libraryUrl = (origin, i) => `${origin}/library/${PLAYLIST[i].file}`;
const mirrorUrl = (i) => `${MIRROR}/library/${PLAYLIST[i].file}`;
const count = (list, url) => list.filter((u) => u === url).length;

describe('transport', { timeout: TIMEOUT }, () => {
  test('the first press starts the first entry; pause and press again go on with the same source', async () => {
    const { page, origin, log, close } = await fresh();
    await load(page, origin);
    assert.deepEqual(await page.evaluate(() => [ctx, analyser, window.eqNodes, audio.isConnected, audio.src]),
      [undefined, undefined, undefined, false, '']);
    assert.deepEqual(await state(page), {
      playing: false, button: '▶', track: TITLES[0], on: [0], src: '', fb: undefined, loop: false,
    });

    // At half speed, so that the track is still on when it is paused.
    await setRange(page, '#speed', 0.5);
    await page.click('#play');
    assert.deepEqual(await state(page), {
      playing: true, button: '⏸', track: trackText(0), on: [0], src: libraryUrl(origin, 0), fb: undefined, loop: false,
    });
    assert.equal(await page.evaluate(() => audio.crossOrigin), 'anonymous');
    await hears(page, PLAYLIST[0].tone);
    const at = await until(page, 'playback', () => audio.currentTime > 0.2 && audio.currentTime);

    await page.click('#play');
    const paused = await page.evaluate(() => [playing, document.getElementById('play').textContent, audio.paused, audio.currentTime]);
    assert.deepEqual(paused.slice(0, 3), [false, '▶', true]);
    assert.ok(paused[3] >= at, `paused at ${paused[3]}, after ${at}`);

    await page.click('#play');
    assert.deepEqual(await state(page), {
      playing: true, button: '⏸', track: trackText(0), on: [0], src: libraryUrl(origin, 0), fb: undefined, loop: false,
    });
    await until(page, 'playback from the paused position', (p) => !audio.paused && audio.currentTime > p + 0.1, paused[3]);
    assert.equal(count(log.requests, libraryUrl(origin, 0)), 1, 'resumed without a new request');

    // The entry that plays, clicked, starts again from its beginning with a new load.
    assert.equal(await page.evaluate(() => {
      document.querySelector('.playlist li').click();
      return audio.currentTime;
    }), 0);
    await until(page, 'the new load', () => audio.currentTime > 0);
    assert.equal(count(log.requests, libraryUrl(origin, 0)), 2);
    assert.deepEqual(log.errors, []);
    await close();
  });

  test('speed and feature read-outs; the speed carries over to the next source', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin);
    for (const [value, text] of [[0.5, '0.50×'], [2, '2.00×'], [1.25, '1.25×'], [1, '1.00×'], [0.75, '0.75×']]) {
      await setRange(page, '#speed', value);
      assert.deepEqual(await page.evaluate(() => [document.getElementById('speedVal').textContent, audio.playbackRate]), [text, value]);
    }
    const values = [0, 100, 7, 64];
    for (const [i, v] of values.entries()) await setRange(page, '.fx', v, i);
    assert.deepEqual(await page.$$eval('.val', (vs) => vs.map((e) => e.textContent)), values.map((v) => `${v}%`));

    await setRange(page, '#speed', 1.5);
    await page.click('.playlist li:nth-child(2)');
    await until(page, 'the second entry', () => audio.currentTime > 0);
    await page.click('.playlist li:nth-child(3)');
    await until(page, 'the third entry', () => audio.currentTime > 0);
    assert.deepEqual(await page.evaluate(() => [audio.playbackRate, document.getElementById('speedVal').textContent]), [1.5, '1.50×']);
    await close();
  });

  test('the graph: source, analyser and three filters, gains from the sliders', async () => {
    // Every connection the page makes is recorded.
    const { page, origin, log, close } = await fresh({
      init: () => {
        const edges = (window.audioEdges = []);
        const connect = AudioNode.prototype.connect;
        AudioNode.prototype.connect = function (to, ...rest) {
          edges.push([this, to]);
          return connect.call(this, to, ...rest);
        };
      },
    });
    await load(page, origin);
    // Moved before the graph exists: nothing to set yet.
    for (const [i, v] of [-6, 3, 9].entries()) await setRange(page, '.eqin', v, i);
    assert.deepEqual(await page.evaluate(() => [ctx, window.eqNodes]), [undefined, undefined]);

    await page.click('#play');
    const graph = () => page.evaluate(() => {
      const name = (n) => (n === analyser ? 'analyser' : n === ctx.destination ? 'destination'
        : eqNodes.includes(n) ? `filter${eqNodes.indexOf(n)}`
          : n instanceof MediaElementAudioSourceNode && n.mediaElement === audio ? 'source' : n.constructor.name);
      return {
        context: ctx instanceof AudioContext,
        edges: audioEdges.map(([a, b]) => `${name(a)}>${name(b)}`),
        analyser: [analyser instanceof AnalyserNode, analyser.fftSize, analyser.frequencyBinCount,
          analyser.smoothingTimeConstant, analyser.minDecibels, analyser.maxDecibels],
        filters: eqNodes.map((f) => [f instanceof BiquadFilterNode, f.type, f.frequency.value, f.gain.value, f.Q.value, f.detune.value]),
        own: Object.hasOwn(window, 'eqNodes'),
      };
    });
    const built = {
      context: true,
      edges: ['analyser>filter0', 'filter0>filter1', 'filter1>filter2', 'filter2>destination', 'source>analyser'],
      analyser: [true, 256, 128, 0.8, -100, -30],
      filters: [[true, 'lowshelf', 100, -6, 1, 0], [true, 'peaking', 1000, 3, 1, 0], [true, 'highshelf', 8000, 9, 1, 0]],
      own: true,
    };
    assert.deepEqual(await graph(), built);
    // A slider moved now changes its filter at once.
    for (const [i, v] of [[1, -12], [0, 12], [2, 0]]) {
      const gain = await page.$$eval('.eqin', (all, [i, v]) => {
        all[i].value = v;
        all[i].dispatchEvent(new Event('input', { bubbles: true }));
        return eqNodes.map((f) => f.gain.value);
      }, [i, String(v)]);
      built.filters[i][3] = v;
      assert.deepEqual(gain, built.filters.map((f) => f[3]), `slider ${i + 1} to ${v}`);
    }
    // Built once: presses and entry starts keep the same graph.
    const first = await page.evaluate(() => (window.firstCtx = ctx, audioEdges.length));
    await page.click('#play');
    await page.click('#play');
    await page.click('.playlist li:nth-child(4)');
    assert.deepEqual(await page.evaluate(() => [ctx === firstCtx, audioEdges.length]), [true, first]);
    assert.deepEqual(await graph(), built);
    assert.deepEqual(log.errors, []);
    await close();
  });
});

// The canvas as 64 bars, read at the moment `t` has: each bar's height (the
// coverage of its middle column), its colours at the bottom and at its first
// fully covered row, and what lies in the gap to its right.
function bars() {
  const c = document.getElementById('viz');
  const W = c.width, H = c.height;
  const px = c.getContext('2d').getImageData(0, 0, W, H).data;
  const rgb = (x, y) => [...px.slice((y * W + x) * 4, (y * W + x) * 4 + 3)];
  return {
    t,
    W,
    H,
    bars: Array.from({ length: 64 }, (_, i) => {
      const x = Math.floor((i * W) / 64 + 1 + (W / 64 - 2) / 2);
      const gap = Math.ceil(((i + 1) * W) / 64 - 1);
      let cover = 0, gapAlpha = 0;
      for (let y = 0; y < H; ++y) {
        cover += px[(y * W + x) * 4 + 3];
        gapAlpha += px[(y * W + gap) * 4 + 3];
      }
      const h = cover / 255;
      const top = Math.ceil(H - h);
      return { h, gapAlpha, bottom: rgb(x, H - 1), top: top < H - 1 ? { y: top, rgb: rgb(x, top) } : null };
    }),
  };
}

// Runs `action` (an expression) in the page and reads the bars of the frame
// after it.
const nextFrame = (page, action = '0') =>
  page.evaluate(`(async () => { ${action}; await new Promise((r) => requestAnimationFrame(r)); return (${bars})(); })()`);

// The theme's --a and --b as computed on the body, as [r, g, b].
const palette = (page) => page.evaluate(() => {
  const g = document.createElement('canvas').getContext('2d');
  const cs = getComputedStyle(document.body);
  return ['--a', '--b'].map((v) => {
    g.fillStyle = cs.getPropertyValue(v).trim();
    const n = parseInt(g.fillStyle.slice(1), 16);
    return [n >> 16, (n >> 8) & 255, n & 255];
  });
});

const near = (got, want, what) => {
  assert.ok(got.every((c, k) => Math.abs(c - want[k]) <= 3), `${what}: ${got} is not ${want.map(Math.round)}`);
};

// Checks a frame of the idle wave against the wave at its `t`, in the colours
// of the gradient from `a` (bottom edge) to `b` (top edge).
function assertIdle(frame, [a, b], what) {
  const { t, H } = frame;
  for (const [i, bar] of frame.bars.entries()) {
    const v = 0.25 + 0.65 * Math.abs(Math.sin(2 * t + 0.35 * i)) * Math.abs(Math.sin(0.7 * t + 0.11 * i));
    assert.ok(Math.abs(bar.h - v * H) < 1, `${what}: bar ${i} is ${bar.h} px high, the wave says ${v * H}`);
    assert.ok(bar.h > 39.5 && bar.h < 144.5, `${what}: bar ${i} at ${bar.h} px`);
    assert.equal(bar.gapAlpha, 0, `${what}: nothing drawn right of bar ${i}`);
    const mix = (f) => a.map((c, k) => c + (b[k] - c) * f);
    near(bar.bottom, mix(0.5 / H), `${what}: bar ${i} bottom`);
    near(bar.top.rgb, mix((H - bar.top.y - 0.5) / H), `${what}: bar ${i} row ${bar.top.y}`);
  }
}

describe('spectrum', { timeout: TIMEOUT }, () => {
  test('the analyser and the bars show the tone that plays', async () => {
    // The bytes each frame's drawing took from the analyser are kept.
    const { page, origin, close } = await fresh({
      init: () => {
        const read = AnalyserNode.prototype.getByteFrequencyData;
        AnalyserNode.prototype.getByteFrequencyData = function (array) {
          read.call(this, array);
          if (array.length === 64) window.frameBins = [...array];
        };
      },
    });
    await load(page, origin);
    for (const i of [0, 2, 5, 1]) {
      const { tone } = PLAYLIST[i];
      await page.click(`.playlist li:nth-child(${i + 1})`);
      const { bin } = await hears(page, tone);
      // A frame drawn from bytes that peak at the tone, and its canvas.
      const { frame, bins } = await until(page, `a frame of the ${tone} Hz tone`, `(() => {
        const bins = window.frameBins || [];
        const peak = bins.indexOf(Math.max(...bins));
        return Math.abs(peak - ${bin}) <= 1 && bins[peak] > 0 && { frame: (${bars})(), bins };
      })()`);
      // 64 bars of the lowest 64 bins, a full byte the full height.
      for (const [j, bar] of frame.bars.entries()) {
        assert.ok(Math.abs(bar.h - (bins[j] / 255) * frame.H) < 0.6, `${tone} Hz: bar ${j} is ${bar.h} px for the byte ${bins[j]}`);
      }
      const tallest = bins.indexOf(Math.max(...bins));
      assert.ok(frame.bars[tallest].h > 40, `${tone} Hz: tallest bar ${frame.bars[tallest].h} px`);
    }
    await close();
  });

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

describe('mirror fallback', { timeout: TIMEOUT }, () => {
  const failures = [
    {
      name: 'an answer that is not a track, with a copy on the mirror',
      on: () => server,
      local: async (route, url) => {
        if (!url.endsWith(`/library/${FIRST}`)) return false;
        await route.fulfill({ status: 200, contentType: 'audio/mpeg', body: 'no MP3 in here' });
        return true;
      },
      mirror: (p) => (p === `/library/${FIRST}` ? mirrorCopy : null),
      // Only the fallback asks the mirror, in cross-origin mode.
      asked: [mirrorUrl(0)],
      copy: true,
    },
    {
      name: 'a track the server lacks and the mirror too',
      on: () => bare,
      mirror: () => null,
      // The server's redirect, then the fallback.
      asked: [mirrorUrl(0), mirrorUrl(0)],
      copy: false,
    },
  ];
  for (const c of failures) {
    test(`a failing first entry switches once to the mirror: ${c.name}`, async () => {
      const { page, context, origin, log, close } = await fresh({ on: c.on(), local: c.local, mirror: c.mirror });
      const origins = [];
      context.on('request', (r) => r.url().startsWith(MIRROR) && origins.push(r.headers().origin));
      // The browser's own request for the copy (the server's redirect is followed by the harness).
      const fallback = context.waitForEvent('request', (r) => r.url() === mirrorUrl(0));
      await load(page, origin);
      await page.click('#play');
      const switched = {
        playing: true, button: '⏸', track: trackText(0), on: [0], src: mirrorUrl(0), fb: '1', loop: false,
      };
      // With no copy to play, the button tells so once the mirror has refused too.
      const failed = { ...switched, playing: false, button: '▶' };
      await until(page, 'the switch', (url) => audio.src === url, mirrorUrl(0));
      const afterSwitch = await state(page);
      assert.deepEqual(afterSwitch, c.copy || afterSwitch.playing ? switched : failed);
      // The element asks for its new source some time after taking it.
      await fallback;
      assert.deepEqual(origins, [origin], 'the mirror is asked in cross-origin mode');
      if (c.copy) {
        await hears(page, MIRROR_TONE);
        // Pause and play again: the copy goes on, nothing is asked anew.
        await page.click('#play');
        await page.click('#play');
        await until(page, 'the copy playing', () => !audio.paused && audio.currentTime > 0.2);
      } else {
        // The copy fails too; nothing more happens.
        await until(page, 'the second failure', (url) => audio.error !== null && audio.currentSrc === url, mirrorUrl(0));
        await page.waitForTimeout(300);
        assert.equal(await page.evaluate(() => audio.error.code), 4);
      }
      assert.deepEqual(await state(page), c.copy ? switched : failed);
      assert.deepEqual(log.mirror, c.asked);
      assert.equal(count(log.requests, libraryUrl(origin, 0)), 1);

      // The next entry clears the mark and has a fallback of its own.
      assert.equal(await page.evaluate(() => {
        document.querySelectorAll('.playlist li')[1].click();
        return audio.dataset.fb;
      }), undefined);
      if (!c.copy) {
        await until(page, 'the second entry\'s switch', (url) => audio.src === url && audio.dataset.fb === '1', mirrorUrl(1));
        assert.deepEqual((await state(page)).on, [1]);
      }
      assert.deepEqual(log.stray, []);
      assert.deepEqual(log.errors, []);
      await close();
    });
  }
});

describe('playlist', { timeout: TIMEOUT }, () => {
  // Every "ended" as the source and the marked entry right after the page
  // has answered it.
  const watchEnds = (page) => page.evaluate(() => {
    window.ends = [];
    audio.addEventListener('ended', () => ends.push({
      src: audio.src,
      on: [...document.querySelectorAll('.playlist li')].findIndex((li) => li.classList.contains('on')),
    }));
  });

  test('auto-advance to the next entry, nothing after the last, and the button tells so', async () => {
    const { page, origin, log, close } = await fresh();
    await load(page, origin);
    await watchEnds(page);
    await setRange(page, '#speed', 2);
    await page.click('.playlist li:nth-child(5)');
    await until(page, 'two ends', () => ends.length === 2);
    assert.deepEqual(await page.evaluate(() => ends), [
      { src: libraryUrl(origin, 5), on: 5 },
      { src: libraryUrl(origin, 5), on: 5 },
    ]);
    assert.deepEqual(await state(page), {
      playing: false, button: '▶', track: trackText(5), on: [5], src: libraryUrl(origin, 5), fb: undefined, loop: false,
    });
    assert.equal(await page.evaluate(() => audio.playbackRate), 2, 'the speed carried over');
    assert.deepEqual(log.requests.filter((u) => u.includes('/library/')), [libraryUrl(origin, 4), libraryUrl(origin, 5)]);
    // Nothing plays, so the idle wave is back.
    assertIdle(await nextFrame(page), await palette(page), 'after the last entry');
    // One press plays the last entry again from its beginning.
    await page.click('#play');
    assert.deepEqual((await state(page)).button, '⏸');
    assert.ok(await page.evaluate(() => !audio.paused && audio.currentTime < 1), 'from its beginning');
    await until(page, 'the last entry ended again', () => ends.length === 3);
    assert.deepEqual(await page.evaluate(() => ends[2]), { src: libraryUrl(origin, 5), on: 5 });
    assert.deepEqual(log.errors, []);
    await close();
  });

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
  const line = (page) => page.evaluate(() => document.getElementById('mp3prog')?.textContent);

  test('the first entry repeats under a progress line that names what plays', async () => {
    // The first track is held back until the line has shown its empty times.
    let release;
    const held = new Promise((r) => (release = r));
    const { page, origin, close } = await fresh({
      local: async (_, url) => {
        if (url.endsWith(`/library/${FIRST}`)) await held;
        return false;
      },
    });
    await load(page, origin, '/?demo');
    await until(page, 'the line', () => document.getElementById('mp3prog')?.textContent);
    assert.equal(await line(page), `${LINE}00:00 / 00:00`);
    assert.deepEqual(await page.evaluate(() => {
      const el = document.getElementById('mp3prog');
      return [el.tagName, el.previousElementSibling.id, el.nextElementSibling.id, el.getAttribute('style'), el.childElementCount];
    }), ['DIV', 'track', 'viz', 'font:600 15px system-ui;margin:6px 0;color:var(--ok,#3fb950)', 0]);
    assert.deepEqual(await state(page), {
      playing: true, button: '⏸', track: trackText(0), on: [0], src: libraryUrl(origin, 0), fb: undefined, loop: true,
    });

    await page.evaluate(() => {
      window.seen = { seeked: 0, ended: 0 };
      for (const e of Object.keys(seen)) audio.addEventListener(e, () => ++seen[e]);
    });
    release();
    await until(page, 'the duration on the line', () => document.getElementById('mp3prog').textContent.endsWith(' / 00:01'));
    assert.match(await line(page), /^▶ PLAYING ferrovane-heart-quavix-all-stars\.mp3 · \d\d:\d\d \/ 00:01$/);
    // At its end the track starts over instead of ending.
    await until(page, 'the loop', () => seen.seeked > 0 && audio.currentTime > 0);
    assert.deepEqual(await page.evaluate(() => [seen.ended, audio.loop]), [0, true]);
    assert.deepEqual((await state(page)).on, [0]);

    // A chosen file keeps the loop flag; an entry clears it. The line names
    // what plays now, with its times.
    await page.setInputFiles('#file', { name: 'own.mp3', mimeType: 'audio/mpeg', buffer: ownFile });
    assert.equal(await page.evaluate(() => audio.loop), true);
    await until(page, 'the chosen file on the line', () => /^▶ PLAYING own\.mp3 · \d\d:\d\d \/ 00:01$/.test(document.getElementById('mp3prog').textContent));
    await page.click('.playlist li:nth-child(3)');
    assert.deepEqual(await state(page), {
      playing: true, button: '⏸', track: trackText(2), on: [2], src: libraryUrl(origin, 2), fb: undefined, loop: false,
    });
    await until(page, 'the third entry\'s times on the line', () => {
      const text = document.getElementById('mp3prog').textContent;
      return audio.currentTime > 0 && /^▶ PLAYING cold-machine-the-ferrovane-club\.mp3 · 00:0[01] \/ 00:01$/.test(text) && text;
    });
    await close();
  });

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
