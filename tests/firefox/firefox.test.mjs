// The player page in Debian's firefox-esr, against the real program with a
// library of real MP3 files (each a pure tone of its own, so the analyser
// tells which one plays), a skin directory and a stand-in mirror. One table
// of cases; each runs in a fresh browser context (empty storage and cache).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PLAYLIST, TITLES, makeLibrary, makeTone, trackText } from '../browser/library.mjs';
import { toneHeard } from '../browser/wait.mjs';
import { KEY_CASES, STORAGE_FAILURES, assertKeyCase, captureSession, dropFiles, focusTextField, keyState } from '../browser/shared.mjs';
import { id3v2 } from '../browser/tags.mjs';
import { CATALOG } from '../catalog.mjs';
import {
  MIRROR, MIRROR_HOST, TIMEOUT, launch, load, openPage, photoFrom, rgb, startGuard, startPulse, startServer, tempDir, until,
} from './harness.mjs';

const FIRST = PLAYLIST[0].file;
const MIRROR_TONE = 6000; // the mirror's copy of the first track
const libraryUrl = (origin, i) => `${origin}/library/${PLAYLIST[i].file}`;
const mirrorUrl = (i) => `${MIRROR}/library/${PLAYLIST[i].file}`;
const count = (list, url) => list.filter((u) => u === url).length;

// Until `check()` in this process holds.
async function eventually(what, check, timeoutMs = 5000) {
  for (const end = Date.now() + timeoutMs; !check(); await new Promise((r) => setTimeout(r, 50))) {
    if (Date.now() > end) throw new Error(`waiting for ${what}`);
  }
}

// The skin directory holds wood-01 and bark-05; the stand-in mirror holds
// copper-03 and the first track (as another tone). Everything else is
// missing on both.
const LOCAL_SKINS = ['wood-01', 'bark-05'];
let photo, mirrorCopy;
const standInMirror = (pathname) =>
  pathname === '/skins/copper-03.jpg' ? photo : pathname === `/library/${FIRST}` ? mirrorCopy : null;

// A long track under `name` in `dir`: `copies` times the same ten seconds
// of `tone`, at 320 kb/s without a header frame, so the copies join into one
// stream. Firefox reads such a file only some way ahead of the playback.
function makeLongTrack(dir, name, tone, copies) {
  const wav = path.join(dir, 'ten.wav'), part = path.join(dir, 'ten.mp3');
  execFileSync('sox', ['-n', '-r', '44100', '-c', '1', '-b', '16', wav, 'synth', '10', 'sine', String(tone), 'vol', '0.02']);
  execFileSync('lame', ['--silent', '-t', '-b', '320', wav, part]);
  const ten = fs.readFileSync(part);
  fs.writeFileSync(path.join(dir, name), Buffer.concat(Array(copies).fill(ten)));
  fs.rmSync(wav);
  fs.rmSync(part);
  return ten.length * copies;
}
const LONG_TONE = 2000;
let longSize;

// --- What the cases read from the page ---------------------------------------

const transport = (page) => page.evaluate(() => ({
  playing,
  button: document.getElementById('play').textContent,
  track: document.getElementById('track').textContent,
  on: [...document.querySelectorAll('.playlist li')].flatMap((li, i) => (li.classList.contains('on') ? [i] : [])),
  src: audio.src,
  fb: audio.dataset.fb,
  loop: audio.loop,
}));

const skinState = (page) => page.evaluate(() => ({
  skin: document.body.getAttribute('data-skin'),
  img: document.documentElement.style.getPropertyValue('--skin-img'),
  picker: document.getElementById('skin-select').value,
  stored: Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])),
}));
const localImg = (name) => `url('skins/${name}.jpg')`;
const mirrorImg = (name) => `url('${MIRROR}/skins/${name}.jpg')`;

// Puts `value` under mp3-skin:/ before the first page of the context runs.
const storedSkin = (value) => ({
  init: (v) => {
    if (!sessionStorage.getItem('preset')) {
      sessionStorage.setItem('preset', '1');
      localStorage.setItem('mp3-skin:/', v);
    }
  },
  initArgs: [value],
});

// Moves the `nth` slider matching `selector` to `value` as a user would.
const setRange = (page, selector, value, nth = 0) => page.$$eval(selector, (all, v, n) => {
  all[n].value = v;
  all[n].dispatchEvent(new Event('input', { bubbles: true }));
}, String(value), nth);

const hears = (page, tone) => until(page, `the ${tone} Hz tone`, toneHeard, tone);

// Keeps the bytes each frame's drawing took from the analyser.
function keepFrameBins() {
  const read = AnalyserNode.prototype.getByteFrequencyData;
  AnalyserNode.prototype.getByteFrequencyData = function (array) {
    read.call(this, array);
    if (array.length === 64) window.frameBins = [...array];
  };
}

// The height of each of the 64 bars on the canvas: the coverage of its middle column.
function barHeights() {
  const c = document.getElementById('viz');
  const W = c.width, H = c.height;
  const px = c.getContext('2d').getImageData(0, 0, W, H).data;
  return Array.from({ length: 64 }, (_, i) => {
    const x = Math.floor((i * W) / 64 + 1 + (W / 64 - 2) / 2);
    let cover = 0;
    for (let y = 0; y < H; ++y) cover += px[(y * W + x) * 4 + 3];
    return cover / 255;
  });
}

// Holds the first track's requests back between hold() and release().
const firstTrackGate = (() => {
  let gate = null, open;
  return {
    local: async (_, url) => {
      if (gate && url.endsWith(`/library/${FIRST}`)) await gate;
      return false;
    },
    hold: () => (gate = new Promise((r) => (open = r))),
    release: () => {
      gate = null;
      open();
    },
  };
})();

// Records the answer to every play() of a media element and the state of the
// page's audio context at that moment.
function recordPlays() {
  window.plays = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    const i = plays.push('pending') - 1;
    const started = play.call(this);
    const settle = (outcome) => (plays[i] = { outcome, context: ctx.state });
    started.then(() => settle('started'), (e) => settle(e.name));
    return started;
  };
}

// Every "ended" as the source and the marked entry right after the page has
// answered it.
const watchEnds = (page) => page.evaluate(() => {
  window.ends = [];
  audio.addEventListener('ended', () => ends.push({
    src: audio.src,
    on: [...document.querySelectorAll('.playlist li')].findIndex((li) => li.classList.contains('on')),
  }));
});

// --- Keys, the media session, dropped files ----------------------------------

// Presses `combo`, a key or modifiers and a key joined by "+" ("Shift+K"),
// with the names of the Chromium table ("Space").
async function press(page, combo) {
  const keys = combo.split('+');
  const key = { Space: ' ' }[keys.at(-1)] ?? keys.at(-1);
  keys.pop();
  for (const m of keys) await page.keyboard.down(m);
  await page.keyboard.press(key);
  for (const m of keys.reverse()) await page.keyboard.up(m);
}

// Starts entry `i` and waits until it plays; then, paused or not, puts it at
// `at` seconds. Focus leaves every control.
async function prepare(page, { entry = 0, at = 0, paused = true }) {
  await page.evaluate((i) => {
    document.activeElement?.blur();
    document.querySelectorAll('.playlist li')[i].click();
  }, entry);
  await until(page, 'the duration', () => Number.isFinite(audio.duration) && !audio.paused && audio.currentTime > 0);
  await page.evaluate((at, paused) => {
    if (paused) audio.pause();
    audio.currentTime = at;
  }, at, paused);
  // The page hears of a pause made here through the element's event.
  await until(page, 'the page to follow', (paused) => playing === !paused, paused);
}

// Which element has the focus: "entry<i>" for a playlist entry, else its id or class.
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  const li = [...document.querySelectorAll('.playlist li')].indexOf(el);
  return li >= 0 ? `entry${li}` : el.id || el.className || el.tagName;
});

const dropped = (page) => page.$$eval('.playlist li', (all) => all.slice(6).map((li) => ({
  text: li.textContent, file: li.dataset.file, own: own.has(li), on: li.classList.contains('on'),
})));
const TAGGED_TONE = 3000;
let taggedMp3, libraryDir;

// Controls a reload in Firefox gives back, and what follows them.
const controls = (page) => page.evaluate(() => ({
  eq: [...document.querySelectorAll('.eqin')].map((s) => s.value),
  speed: document.getElementById('speed').value,
  shown: document.getElementById('speedVal').textContent,
  rate: [audio.playbackRate, audio.defaultPlaybackRate],
  fx: [...document.querySelectorAll('.fx')].map((s) => [s.value, s.nextElementSibling.textContent]),
  files: document.getElementById('file').files.length,
  src: audio.src,
}));
const FX = [['25', '25%'], ['41', '41%'], ['57', '57%'], ['73', '73%']];
const reload = async (page) => {
  await page.reload();
  await page.waitForFunction(() => document.body.hasAttribute('data-skin'));
};

// --- Themes --------------------------------------------------------------------

const VARS = ['--bg', '--panel', '--panel2', '--line', '--txt', '--mut', '--a', '--b', '--acc', '--ok', '--glow1', '--glow2', '--canvas', '--soft'];
const PALETTES = {
  nord: ['#2e3440', '#3b4252', '#434c5e', '#4c566a', '#eceff4', '#b8c2d4', '#88c0d0', '#ebcb8b', '#81a1c1', '#a3be8c',
    'rgba(136,192,208,.30)', 'rgba(235,203,139,.22)', '#242933', 'rgba(59,66,82,.55)'],
  'github-light': ['#f6f8fa', '#ffffff', '#eaeef2', '#d0d7de', '#1f2328', '#59636e', '#0969da', '#bf3989', '#8250df', '#1a7f37',
    'rgba(9,105,218,.18)', 'rgba(130,80,223,.16)', '#eef2f6', '#ffffff'],
  'vintage-radio': ['#2b1a10', '#4a2e1b', '#5d3a21', '#b08d57', '#fff3d6', '#e8cfa0', '#ffb347', '#ff9e57', '#ffd27d', '#b7c97e',
    'rgba(255,170,60,.32)', 'rgba(180,90,30,.30)', '#3a2413', 'rgba(43,26,16,.55)'],
};

// The palette on the body and on elements that read it under the skin layer.
async function assertPalette(page, theme) {
  const got = await page.evaluate((vars) => {
    const cs = (s) => getComputedStyle(document.querySelector(s));
    return {
      theme: document.body.dataset.theme,
      menu: document.getElementById('theme').value,
      vars: vars.map((v) => cs('body').getPropertyValue(v).trim()),
      canvas: [cs('#viz').backgroundColor, cs('#viz').borderTopColor],
      footer: cs('footer').color,
      body: cs('body').backgroundColor,
    };
  }, VARS);
  const p = Object.fromEntries(VARS.map((v, i) => [v, PALETTES[theme][i]]));
  assert.deepEqual(got, {
    theme,
    menu: theme,
    vars: PALETTES[theme],
    canvas: [rgb(p['--canvas']), rgb(p['--line'])],
    footer: rgb(p['--mut']),
    body: 'rgb(16, 18, 22)', // the skin layer's, in every theme
  }, theme);
}

// An address as the page is loaded and what the theme code makes of it.
const ADDRESSES = [
  { name: 'no query', target: '/', theme: 'solarized-dark', search: '?theme=solarized-dark' },
  { name: 'the launcher\'s query', target: '/?demo&theme=nord&skin=wood-01', theme: 'nord', search: '?theme=nord&demo' },
  { name: 'a name holding separators', target: '/?theme=a%26skin%3Dwood-01%23x&demo', theme: 'a&skin=wood-01#x', search: '?theme=a%26skin%3Dwood-01%23x&demo', menu: '' },
  { name: 'another path and a fragment', target: '/article.html?x=1&theme=toy#deck', path: '/article.html', theme: 'toy', search: '?theme=toy' },
];

// --- The table ---------------------------------------------------------------------
// Each case: `name`; `run(t)` with t = { page, origin, log, server };
// optional `on` ('library', the default; 'bare': a server without library
// files; 'long': the playlist with a first track of 400 seconds), `browser` ('autoplay', the default, or 'refusing': Firefox's
// own autoplay policy), `init` and `initArgs` (run in each document before
// the page), `local` and `mirror` (see openPage; the mirror defaults to the
// stand-in above). After every case: no request was refused and the page
// threw nothing.
const CASES = [
  {
    name: 'document: head, body and scripts in order, nothing external',
    async run({ page, origin }) {
      await load(page, origin, '/?theme=nord&skin=wood-01');
      const doc = await page.evaluate(() => ({
        doctype: document.doctype.name,
        lang: document.documentElement.getAttribute('lang'),
        root: [...document.documentElement.children].map((e) => e.tagName),
        head: [...document.head.children].map((e) => [e.tagName, Object.fromEntries([...e.attributes].map((a) => [a.name, a.value]))]),
        title: document.title,
        body: [...document.body.children].map((e) => e.tagName + (e.id ? '#' + e.id : '')),
        bodyAttrs: [document.body.className, document.body.getAttribute('data-theme')],
        panels: [...document.querySelectorAll('main > section.panel')].map((s) => s.id),
        entries: [...document.querySelectorAll('.playlist li')].map((li) => [li.dataset.file, li.dataset.src, li.textContent]),
        scripts: [...document.scripts].map((s) => s.getAttributeNames().join()),
        external: document.querySelectorAll('link, img, iframe, object, embed, video, audio, source, [src]').length,
        sheets: [...document.styleSheets].map((s) => [...s.cssRules].map((r) => r.cssText).join('\n')),
        options: document.querySelectorAll('#theme option').length,
      }));
      assert.deepEqual({ ...doc, sheets: doc.sheets.length }, {
        doctype: 'html',
        lang: 'en',
        root: ['HEAD', 'BODY'],
        head: [
          ['META', { charset: 'utf-8' }],
          ['META', { name: 'viewport', content: 'width=device-width,initial-scale=1' }],
          ['TITLE', {}],
          ['STYLE', {}],
          ['STYLE', { id: 'mp3-skin-css' }],
        ],
        title: `QUAVIX Ferrovane — ${MIRROR_HOST}`,
        body: ['HEADER', 'MAIN', 'FOOTER', 'SCRIPT', 'SCRIPT#mp3-skin-js', 'DIV#skin-picker'],
        bodyAttrs: ['shape-mixer-strip', 'nord'],
        panels: ['sec-art', 'sec-deck', 'sec-eq', 'sec-mod', 'sec-list'],
        entries: PLAYLIST.map(({ file }, i) => [file, `../library/${file}`, `▶ ${TITLES[i]}`]),
        scripts: ['', 'id'],
        external: 0,
        sheets: 2,
        options: CATALOG.themes.length,
      });
      assert.ok(!/@import|@font-face/.test(doc.sheets.join()), 'no imported sheet or font');
      assert.ok(!/url\(/.test(doc.sheets[0]), 'the main stylesheet loads nothing');
      assert.deepEqual(doc.sheets[1].match(/url\([^)]*\)|var\(--skin-img\)/g), ['var(--skin-img)'], 'only the skin photo');
    },
  },
  {
    name: 'palettes of three themes, from the query and from the menu',
    async run({ page, origin }) {
      await load(page, origin, '/?theme=nord');
      await assertPalette(page, 'nord');
      for (const theme of ['github-light', 'vintage-radio']) {
        await page.select('#theme', theme);
        await assertPalette(page, theme);
        assert.equal(await page.evaluate(() => location.search), `?theme=${theme}`);
      }
    },
  },
  ...ADDRESSES.map((c) => ({
    name: `address rewrite: ${c.name}`,
    init: () => (window.historyAtStart = history.length),
    async run({ page, origin }) {
      await load(page, origin, c.target);
      const read = () => page.evaluate(() => ({
        theme: document.body.dataset.theme,
        menu: document.getElementById('theme').value,
        path: location.pathname,
        search: location.search,
        hash: location.hash,
        newEntries: history.length - historyAtStart,
      }));
      const want = { theme: c.theme, menu: c.menu ?? c.theme, path: c.path ?? '/', search: c.search, hash: '', newEntries: 0 };
      assert.deepEqual(await read(), want);
      // A reload of the rewritten address shows the same theme.
      await page.reload();
      await page.waitForFunction(() => document.body.hasAttribute('data-skin'));
      assert.deepEqual(await read(), want);
    },
  })),
  {
    name: 'skin from the query, over the stored one',
    ...storedSkin('bark-05'),
    async run({ page, origin, log }) {
      await load(page, origin, '/?theme=nord&skin=wood-01');
      assert.deepEqual(await skinState(page), { skin: 'wood-01', img: localImg('wood-01'), picker: 'wood-01', stored: { 'mp3-skin:/': 'wood-01' } });
      assert.ok(log.requests.includes(`${origin}/skins/wood-01.jpg`), 'the probe asks the local server');
      // Header and main lay the dark gradient over the photo, resolved against the page.
      const layers = await page.$$eval('header, main', (els) => els.map((e) => getComputedStyle(e).backgroundImage));
      assert.deepEqual(layers, Array(2).fill(`linear-gradient(rgba(8, 10, 14, 0.52), rgba(8, 10, 14, 0.64)), url("${origin}/skins/wood-01.jpg")`));
      assert.deepEqual(log.mirror, []);
    },
  },
  {
    name: 'skin from storage without a query, and after a theme change',
    ...storedSkin('bark-05'),
    async run({ page, origin }) {
      await load(page, origin, '/');
      assert.deepEqual(await skinState(page), { skin: 'bark-05', img: localImg('bark-05'), picker: 'bark-05', stored: { 'mp3-skin:/': 'bark-05' } });
      await page.select('#skin-select', 'wood-01');
      await page.waitForFunction(() => document.body.dataset.skin === 'wood-01');
      await page.select('#theme', 'toy');
      await page.reload();
      await page.waitForFunction(() => document.body.hasAttribute('data-skin'));
      assert.deepEqual(await skinState(page), { skin: 'wood-01', img: localImg('wood-01'), picker: 'wood-01', stored: { 'mp3-skin:/': 'wood-01' } });
      assert.deepEqual(await page.evaluate(() => [document.body.dataset.theme, location.search]), ['toy', '?theme=toy']);
    },
  },
  {
    name: 'photo missing locally and on the mirror: the mirror address, the picker kept',
    async run({ page, origin, log }) {
      await load(page, origin, '/?skin=wood-01');
      await page.evaluate(() => mp3ApplySkin('rust-01'));
      await page.waitForFunction(() => document.body.dataset.skin === 'rust-01');
      assert.deepEqual(await skinState(page), { skin: 'rust-01', img: mirrorImg('rust-01'), picker: 'wood-01', stored: { 'mp3-skin:/': 'rust-01' } });
      // The probe reached the mirror by the server's redirect; the photo is
      // then asked of the mirror directly, never probed there.
      await page.waitForFunction(() => getComputedStyle(document.querySelector('header')).backgroundImage.includes('https:'));
      await eventually('the direct request', () => log.redirected.includes(false));
      const asked = log.mirror.map((u, i) => [u, log.redirected[i]]);
      assert.deepEqual(asked.filter(([u]) => u.endsWith('/rust-01.jpg')).slice(0, 2),
        [[`${MIRROR}/skins/rust-01.jpg`, true], [`${MIRROR}/skins/rust-01.jpg`, false]]);
    },
  },
  {
    name: 'photo missing locally, on the mirror: the redirect counts as local',
    async run({ page, origin, log }) {
      await load(page, origin, '/?skin=wood-01');
      await page.select('#skin-select', 'copper-03');
      await page.waitForFunction(() => document.body.dataset.skin === 'copper-03');
      assert.deepEqual(await skinState(page), { skin: 'copper-03', img: localImg('copper-03'), picker: 'copper-03', stored: { 'mp3-skin:/': 'copper-03' } });
      assert.deepEqual([log.mirror[0], log.redirected[0]], [`${MIRROR}/skins/copper-03.jpg`, true]);
    },
  },
  {
    name: 'the first press plays the first entry, the context runs and the spectrum is drawn',
    init: keepFrameBins,
    async run({ page, origin, log }) {
      await load(page, origin);
      assert.deepEqual(await page.evaluate(() => [typeof ctx, typeof analyser, audio.src]), ['undefined', 'undefined', '']);
      await page.click('#play');
      assert.deepEqual(await transport(page), {
        playing: true, button: '⏸', track: trackText(0), on: [0], src: libraryUrl(origin, 0), fb: undefined, loop: false,
      });
      assert.equal(await page.evaluate(() => audio.crossOrigin), 'anonymous');
      await until(page, 'a running context', () => ctx.state === 'running');
      const { bin } = await hears(page, PLAYLIST[0].tone);
      // A frame drawn from bytes that peak at the tone: 64 bars of the lowest
      // 64 bins, a full byte the full height; no idle wave.
      const { heights, bins } = await until(page, 'a frame of the tone', `(() => {
        const bins = window.frameBins || [];
        const peak = bins.indexOf(Math.max(...bins));
        return Math.abs(peak - ${bin}) <= 1 && bins[peak] > 0 && { heights: (${barHeights})(), bins };
      })()`);
      for (const [j, h] of heights.entries()) {
        assert.ok(Math.abs(h - (bins[j] / 255) * 160) < 0.6, `bar ${j} is ${h} px for the byte ${bins[j]}`);
      }
      assert.ok(Math.max(...heights) > 40, `tallest bar ${Math.max(...heights)} px`);
      assert.ok(Math.min(...heights) < 40, 'some bars lower than the idle wave ever goes');
      assert.equal(count(log.requests, libraryUrl(origin, 0)), 1);
    },
  },
  {
    name: 'equaliser: gains from the sliders on their filters, before and after the graph exists',
    async run({ page, origin }) {
      await load(page, origin);
      for (const [i, v] of [-6, 3, 9].entries()) await setRange(page, '.eqin', v, i);
      assert.equal(await page.evaluate(() => typeof eqNodes), 'undefined');
      await page.click('#play');
      const filters = () => page.evaluate(() => eqNodes.map((f) => [f instanceof BiquadFilterNode, f.type, f.frequency.value, f.gain.value]));
      const want = [[true, 'lowshelf', 100, -6], [true, 'peaking', 1000, 3], [true, 'highshelf', 8000, 9]];
      assert.deepEqual(await filters(), want);
      assert.deepEqual(await page.evaluate(() => [analyser instanceof AnalyserNode, analyser.fftSize, analyser.frequencyBinCount]), [true, 256, 128]);
      for (const [i, v] of [[1, -12], [0, 12], [2, 0]]) {
        await setRange(page, '.eqin', v, i);
        want[i][3] = v;
        assert.deepEqual(await filters(), want, `slider ${i + 1} to ${v}`);
      }
      // Upright, lowest value at the bottom: the mouse at the top of a
      // slider gives its highest gain, at the bottom its lowest.
      const sliders = await page.$$('.eqin');
      assert.deepEqual(await sliders[2].evaluate((e) => [e.offsetWidth, e.offsetHeight]), [26, 135]);
      for (const [y, v] of [[2, 12], [133, -12]]) {
        await sliders[2].click({ offset: { x: 13, y } });
        want[2][3] = v;
        assert.deepEqual(await filters(), want, `slider 3 clicked ${y} px from its top`);
      }
      // Built once: presses and entry starts keep the same graph.
      await page.evaluate(() => (window.firstNodes = [ctx, analyser, ...eqNodes]));
      await page.click('#play');
      await page.click('#play');
      await page.click('.playlist li:nth-child(4)');
      assert.ok(await page.evaluate(() => [ctx, analyser, ...eqNodes].every((n, i) => n === firstNodes[i])));
      await hears(page, PLAYLIST[3].tone);
    },
  },
  {
    name: 'speed: read-out and rate, carried over to the next source',
    async run({ page, origin }) {
      await load(page, origin);
      for (const [value, text] of [[0.5, '0.50×'], [2, '2.00×'], [1.25, '1.25×']]) {
        await setRange(page, '#speed', value);
        assert.deepEqual(await page.evaluate(() => [document.getElementById('speedVal').textContent, audio.playbackRate]), [text, value]);
      }
      await setRange(page, '#speed', 1.5);
      await page.click('.playlist li:nth-child(2)');
      await until(page, 'the second entry', () => audio.currentTime > 0);
      await page.click('.playlist li:nth-child(3)');
      await until(page, 'the third entry', () => audio.currentTime > 0);
      assert.deepEqual(await page.evaluate(() => [audio.playbackRate, document.getElementById('speedVal').textContent]), [1.5, '1.50×']);
    },
  },
  {
    name: 'auto-advance to the next entry, nothing after the last',
    async run({ page, origin, log }) {
      await load(page, origin);
      await watchEnds(page);
      await setRange(page, '#speed', 2);
      await page.click('.playlist li:nth-child(5)');
      await until(page, 'two ends', () => ends.length === 2);
      assert.deepEqual(await page.evaluate(() => ends), [
        { src: libraryUrl(origin, 5), on: 5 },
        { src: libraryUrl(origin, 5), on: 5 },
      ]);
      assert.deepEqual(await transport(page), {
        playing: false, button: '▶', track: trackText(5), on: [5], src: libraryUrl(origin, 5), fb: undefined, loop: false,
      });
      assert.deepEqual(log.requests.filter((u) => u.includes('/library/')), [libraryUrl(origin, 4), libraryUrl(origin, 5)]);
      // One press plays the last entry again from its beginning.
      await page.click('#play');
      assert.equal((await transport(page)).button, '⏸');
      await until(page, 'the last entry ended again', () => ends.length === 3);
    },
  },
  {
    name: 'track fallback: a failing first entry switches once to its mirror copy, which plays',
    local: async (request, url) => {
      if (!url.endsWith(`/library/${FIRST}`)) return false;
      await request.respond({ status: 200, contentType: 'audio/mpeg', body: 'no MP3 in here' });
      return true;
    },
    async run({ page, origin, log }) {
      await load(page, origin);
      await page.click('#play');
      await until(page, 'the switch', (url) => audio.src === url, mirrorUrl(0));
      const switched = { playing: true, button: '⏸', track: trackText(0), on: [0], src: mirrorUrl(0), fb: '1', loop: false };
      assert.deepEqual(await transport(page), switched);
      await hears(page, MIRROR_TONE);
      assert.deepEqual(await page.evaluate(() => ctx.state), 'running');
      // Pause and play again: the copy goes on, nothing is asked anew.
      await page.click('#play');
      await page.click('#play');
      await until(page, 'the copy playing', () => !audio.paused && audio.currentTime > 0.2);
      assert.deepEqual(await transport(page), switched);
      assert.deepEqual(log.mirror, [mirrorUrl(0)]);
      assert.deepEqual(log.origins, [origin], 'asked in cross-origin mode');
      assert.equal(count(log.requests, libraryUrl(origin, 0)), 1);
    },
  },
  {
    name: 'track fallback: missing on the server and the mirror, nothing more after the second failure',
    on: 'bare',
    mirror: () => null,
    async run({ page, origin, log }) {
      await load(page, origin);
      await page.click('#play');
      await until(page, 'the second failure', (url) => audio.dataset.fb === '1' && audio.error !== null && audio.currentSrc === url, mirrorUrl(0));
      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual(await transport(page), {
        playing: false, button: '▶', track: trackText(0), on: [0], src: mirrorUrl(0), fb: '1', loop: false,
      });
      // The server's redirect, then the fallback.
      assert.deepEqual(log.mirror, [mirrorUrl(0), mirrorUrl(0)]);
      assert.deepEqual(log.redirected, [true, false]);
      // The next entry clears the mark and has a fallback of its own.
      assert.equal(await page.evaluate(() => {
        document.querySelectorAll('.playlist li')[1].click();
        return audio.dataset.fb;
      }), undefined);
      await until(page, 'the second entry\'s switch', (url) => audio.src === url && audio.dataset.fb === '1', mirrorUrl(1));
    },
  },
  {
    name: 'seeking past what Firefox has read asks for a byte range, and playback goes on from there',
    on: 'long',
    async run({ page, origin, log }) {
      await load(page, origin);
      await page.click('#play');
      await until(page, 'playback', () => audio.currentTime > 0.2 && audio.duration > 300);
      await hears(page, LONG_TONE);
      await page.evaluate(() => (audio.currentTime = 300));
      await until(page, 'playback after the seek', () => !audio.paused && audio.currentTime > 300.2);
      await hears(page, LONG_TONE);
      const track = log.answers.filter((a) => a.url === libraryUrl(origin, 0));
      const later = track.filter((a) => /^bytes=[1-9]\d*-/.test(a.range ?? ''));
      assert.ok(later.length > 0, `a range past the start was asked for: ${JSON.stringify(track)}`);
      for (const a of later) {
        const first = Number(/^bytes=(\d+)-/.exec(a.range)[1]);
        assert.ok(first > longSize / 2, `from byte ${first} of ${longSize}, past the middle`);
        assert.deepEqual([a.status, a.contentRange, a.length], [206, `bytes ${first}-${longSize - 1}/${longSize}`, String(longSize - first)]);
      }
    },
  },
  {
    name: 'keys: nothing moves before playback; Space starts the first entry without scrolling; then the table of keys',
    on: 'long',
    async run({ page, origin }) {
      await load(page, origin);
      assert.ok(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight + 300), 'the page can scroll');
      for (const key of ['ArrowRight', 'ArrowLeft', 'j', 'l', 'Home', 'p']) await press(page, key);
      assert.deepEqual(await page.evaluate(() => [audio.src, audio.currentTime, playing, scrollY]), ['', 0, false, 0]);
      await press(page, 'Space');
      assert.deepEqual(await transport(page), {
        playing: true, button: '⏸', track: trackText(0), on: [0], src: libraryUrl(origin, 0), fb: undefined, loop: false,
      });
      await hears(page, LONG_TONE);
      assert.equal(await page.evaluate(() => scrollY), 0);
      for (const c of KEY_CASES) {
        await prepare(page, c);
        if (c.focus) await page.focus(c.focus);
        if (c.field) await page.evaluate(focusTextField);
        for (const key of c.keys) await press(page, key);
        assertKeyCase(await page.evaluate(keyState), c);
        if (c.want.speed) await setRange(page, '#speed', 1);
      }
    },
  },
  {
    name: 'keys: Tab reaches the entries after the last feature slider and Enter plays one; "?" shows the list, Escape closes it',
    async run({ page, origin }) {
      await load(page, origin);
      const stops = [];
      for (let i = 0; i < 30; ++i) {
        await press(page, 'Tab');
        stops.push(await focused(page));
      }
      const first = stops.indexOf('entry0');
      assert.ok(first > 0, `no entry reached: ${stops}`);
      assert.deepEqual(stops.slice(first - 1, first + 6), ['fx', ...[0, 1, 2, 3, 4, 5].map((i) => `entry${i}`)]);
      await page.focus('.playlist li:nth-child(4)');
      await press(page, 'Enter');
      assert.deepEqual(await transport(page), {
        playing: true, button: '⏸', track: trackText(3), on: [3], src: libraryUrl(origin, 3), fb: undefined, loop: false,
      });
      await hears(page, PLAYLIST[3].tone);
      const overlay = () => page.evaluate(() => {
        const el = document.getElementById('keyHelp');
        if (!el) return null;
        const r = el.getBoundingClientRect();
        return {
          rows: el.querySelectorAll('tr').length,
          next: el.nextElementSibling?.id,
          visible: r.width > 100 && r.height > 100 && r.top >= 0 && r.bottom <= innerHeight,
          onTop: document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('#keyHelp') === el,
        };
      });
      // From the focused entry: "?" is typed with Shift, and Escape closes the list.
      await press(page, '?');
      assert.deepEqual(await overlay(), { rows: 8, next: 'skin-picker', visible: true, onTop: true });
      await press(page, 'Escape');
      assert.equal(await overlay(), null);
      await press(page, 'Shift+?');
      assert.ok(await overlay(), 'the list again');
      await press(page, '?');
      assert.equal(await overlay(), null);
      // Not while a select has the focus.
      await page.focus('#theme');
      await press(page, '?');
      assert.equal(await overlay(), null);
      assert.equal((await transport(page)).on[0], 3);
    },
  },
  {
    name: 'media session: every handler drives the player; metadata and position follow it',
    on: 'long',
    init: captureSession,
    async run({ page, origin }) {
      await load(page, origin);
      assert.deepEqual(await page.evaluate(() => Object.keys(sessionLog.handlers).sort()),
        ['nexttrack', 'pause', 'play', 'previoustrack', 'seekbackward', 'seekforward', 'seekto', 'stop']);
      assert.equal(await page.evaluate(() => navigator.mediaSession.playbackState), 'none');
      // Runs the page's handler for `action` with `details`, then reads the player.
      const act = (action, details = {}) => page.evaluate((action, details) => {
        sessionLog.handlers[action]({ action, ...details });
        const m = navigator.mediaSession.metadata;
        return {
          playing,
          button: document.getElementById('play').textContent,
          time: audio.currentTime,
          on: [...document.querySelectorAll('.playlist li')].findIndex((li) => li.classList.contains('on')),
          state: navigator.mediaSession.playbackState,
          metadata: m && { title: m.title, artist: m.artist, album: m.album },
        };
      }, action, details);
      const meta = (title, artist) => ({ title, artist, album: 'Ferrovane' });

      const started = await act('play');
      assert.deepEqual({ ...started, time: 0 }, {
        playing: true, button: '⏸', time: 0, on: 0, state: 'playing', metadata: meta('Ferrovane Heart', 'QUAVIX All-Stars'),
      });
      const pos = await until(page, 'a position while playing', () => {
        const p = sessionLog.positions.at(-1);
        return p && p.position > 0.2 && p;
      });
      // The track has no header frame, so Firefox reckons its duration from its size.
      assert.deepEqual([pos.duration > 390, pos.duration], [true, await page.evaluate(() => audio.duration)]);
      assert.equal(pos.playbackRate, 1);
      await act('pause');
      for (const [action, details, want] of [
        ['seekto', { seekTime: 30 }, 30],
        ['seekforward', {}, 40],
        ['seekforward', { seekOffset: 3 }, 43],
        ['seekbackward', {}, 33],
        ['seekbackward', { seekOffset: 50 }, 0],
        ['seekto', { seekTime: 250.5, fastSeek: false }, 250.5],
      ]) {
        const got = await act(action, details);
        assert.deepEqual([got.time, got.playing, got.state], [want, false, 'paused'], `${action} ${JSON.stringify(details)}`);
      }
      const resumed = await act('play');
      assert.deepEqual([resumed.playing, resumed.button, resumed.state], [true, '⏸', 'playing']);
      await until(page, 'playback from 250.5 s', () => !audio.paused && audio.currentTime > 250.6);
      await hears(page, LONG_TONE);

      const next = await act('nexttrack');
      assert.deepEqual([next.on, next.playing, next.metadata], [1, true, meta('Cold synth tone', 'Ferrovane Avenue')]);
      await hears(page, PLAYLIST[1].tone);
      const previous = await act('previoustrack');
      assert.deepEqual([previous.on, previous.metadata], [0, meta('Ferrovane Heart', 'QUAVIX All-Stars')]);
      await until(page, 'the first entry playing', () => audio.currentTime > 0.3);
      const stopped = await act('stop');
      assert.deepEqual([stopped.playing, stopped.button, stopped.time, stopped.state], [false, '▶', 0, 'paused']);
      assert.deepEqual(await page.evaluate(() => sessionLog.metadata.at(-1)), meta('Ferrovane Heart', 'QUAVIX All-Stars'));
    },
  },
  {
    name: 'dropped files: a DataTransfer built in the page; the undecodable file is skipped with a notice, the tagged one plays under its title',
    async run({ page, origin, log }) {
      await load(page, origin);
      const taken = await dropFiles(page, [
        { name: '2 tagged.mp3', type: 'audio/mpeg', data: taggedMp3 },
        { name: '1 broken.mp3', type: 'audio/mpeg', data: Buffer.alloc(4000, 0x55) },
      ]);
      assert.deepEqual(taken, [true, true, true], 'the page takes dragenter, dragover and drop');
      await until(page, 'the notice', () => document.getElementById('dropNote')?.textContent === 'Skipped, not playable: 1 broken.mp3');
      await until(page, 'the title from the tag', () => document.querySelectorAll('.playlist li')[6]?.textContent === '▶ Cold Room — The Tagged');
      assert.deepEqual(await dropped(page), [{ text: '▶ Cold Room — The Tagged', file: '2 tagged.mp3', own: true, on: true }]);
      assert.deepEqual(await page.evaluate(() => [playing, document.getElementById('play').textContent, document.getElementById('track').textContent,
        audio.src === own.get(document.querySelectorAll('.playlist li')[6]).url, audio.src.startsWith('blob:')]),
      [true, '⏸', '2 tagged.mp3 — Cold Room — The Tagged', true, true]);
      await hears(page, TAGGED_TONE);
      const shown = await page.evaluate(() => {
        const el = document.getElementById('dropNote');
        const r = el.getBoundingClientRect();
        return {
          next: el.nextElementSibling.id,
          role: el.getAttribute('role'),
          visible: r.width > 50 && r.height > 10 && r.bottom <= innerHeight && getComputedStyle(el).position === 'fixed',
        };
      });
      assert.deepEqual(shown, { next: 'skin-picker', role: 'status', visible: true });
      assert.deepEqual(log.mirror, [], 'a dropped file has no mirror copy');
    },
  },
  {
    name: 'remembered settings: the gains and the speed survive a reload; the controls Firefox gives back are followed',
    async run({ page, origin, log }) {
      await load(page, origin);
      for (const [i, v] of [-6, 3, 9].entries()) await setRange(page, '.eqin', v, i);
      await setRange(page, '#speed', 1.5);
      await setRange(page, '.fx', 90, 1);
      // A chosen file, which Firefox gives back to the input on a reload.
      await (await page.$('#file')).uploadFile(path.join(libraryDir, PLAYLIST[4].file));
      await until(page, 'the file playing', () => audio.src.startsWith('blob:') && audio.currentTime > 0.1);
      assert.deepEqual(await page.evaluate(() => Object.fromEntries(Object.keys(localStorage).sort().map((k) => [k, localStorage.getItem(k)]))),
        { 'mp3-eq:/': '-6,3,9', 'mp3-skin:/': 'stainless-02', 'mp3-speed:/': '1.5' });
      await reload(page);
      const fx = FX.map((v, i) => (i === 1 ? ['90', '90%'] : v));
      assert.deepEqual(await controls(page), { eq: ['-6', '3', '9'], speed: '1.5', shown: '1.50×', rate: [1.5, 1.5], fx, files: 0, src: '' });
      // The first press plays the first entry, through the remembered gains.
      await page.click('#play');
      await until(page, 'playback', () => audio.currentTime > 0.1);
      assert.deepEqual(await page.evaluate(() => [audio.src, eqNodes.map((f) => f.gain.value), audio.playbackRate]),
        [libraryUrl(origin, 0), [-6, 3, 9], 1.5]);
      await hears(page, PLAYLIST[0].tone);
      // A fresh visit to the address: the stored settings, the markup's feature values.
      await load(page, origin, '/');
      assert.deepEqual(await controls(page), { eq: ['-6', '3', '9'], speed: '1.5', shown: '1.50×', rate: [1.5, 1.5], fx: FX, files: 0, src: '' });
      assert.deepEqual(log.stray, []);
    },
  },
  {
    name: 'remembered settings with a failing storage: a reload keeps what Firefox gives back, read-out and rate with it',
    init: STORAGE_FAILURES['reads and writes throw'],
    async run({ page, origin }) {
      await load(page, origin);
      await setRange(page, '#speed', 0.75);
      await setRange(page, '.eqin', -3, 2);
      await reload(page);
      assert.deepEqual(await controls(page), { eq: ['0', '0', '-3'], speed: '0.75', shown: '0.75×', rate: [0.75, 0.75], fx: FX, files: 0, src: '' });
      await page.click('#play');
      await until(page, 'playback', () => audio.currentTime > 0.1);
      assert.deepEqual(await page.evaluate(() => [eqNodes.map((f) => f.gain.value), audio.playbackRate]), [[0, 0, -3], 0.75]);
      // A fresh visit: the markup's values.
      await load(page, origin, '/');
      assert.deepEqual(await controls(page), { eq: ['0', '0', '0'], speed: '1', shown: '1.00×', rate: [1, 1], fx: FX, files: 0, src: '' });
    },
  },
  {
    name: 'demo mode: the first entry repeats under a progress line that keeps naming it',
    local: firstTrackGate.local,
    async run({ page, origin }) {
      // The first track is held back until the line has shown its empty
      // times. Firefox holds the load event back while the track loads.
      firstTrackGate.hold();
      await page.goto(`${origin}/?demo`, { waitUntil: 'domcontentloaded' });
      await until(page, 'the line', () => document.getElementById('mp3prog')?.textContent);
      const line = () => page.evaluate(() => document.getElementById('mp3prog').textContent);
      assert.equal(await line(), `▶ PLAYING ${FIRST} · 00:00 / 00:00`);
      assert.deepEqual(await page.evaluate(() => {
        const el = document.getElementById('mp3prog');
        return [el.tagName, el.previousElementSibling.id, el.nextElementSibling.id, el.getAttribute('style')];
      }), ['DIV', 'track', 'viz', 'font:600 15px system-ui;margin:6px 0;color:var(--ok,#3fb950)']);
      assert.deepEqual(await transport(page), {
        playing: true, button: '⏸', track: trackText(0), on: [0], src: libraryUrl(origin, 0), fb: undefined, loop: true,
      });
      await page.evaluate(() => {
        window.seen = { seeked: 0, ended: 0 };
        for (const e of Object.keys(seen)) audio.addEventListener(e, () => ++seen[e]);
      });
      firstTrackGate.release();
      await until(page, 'the duration on the line', () => document.getElementById('mp3prog').textContent.endsWith(' / 00:01'));
      assert.match(await line(), /^▶ PLAYING ferrovane-heart-quavix-all-stars\.mp3 · \d\d:\d\d \/ 00:01$/);
      // At its end the track starts over instead of ending.
      await until(page, 'the loop', () => seen.seeked > 0 && audio.currentTime > 0);
      assert.deepEqual(await page.evaluate(() => [seen.ended, audio.loop, ctx.state]), [0, true, 'running']);
    },
  },
  {
    name: 'demo mode under Firefox\'s own autoplay policy: refused, and the first press starts it',
    browser: 'refusing',
    init: recordPlays,
    async run({ page, origin, log }) {
      // Nothing of the test runs in the page until the demo has started:
      // the driver's scripts count as a user gesture in Firefox.
      await page.goto(`${origin}/?demo`, { waitUntil: 'domcontentloaded' });
      await eventually('the demo start', () => log.requests.includes(libraryUrl(origin, 0)));
      assert.deepEqual(await until(page, 'the answer to play()', () => plays.length > 0 && !plays.includes('pending') && plays),
        [{ outcome: 'NotAllowedError', context: 'suspended' }]);
      assert.deepEqual(await transport(page), {
        playing: false, button: '▶', track: trackText(0), on: [0], src: libraryUrl(origin, 0), fb: undefined, loop: true,
      });
      assert.deepEqual(await page.evaluate(() => [audio.paused, audio.currentTime]), [true, 0]);
      await page.click('#play');
      assert.equal((await transport(page)).button, '⏸');
      await until(page, 'playback', () => !audio.paused && audio.currentTime > 0.1 && ctx.state === 'running');
      await hears(page, PLAYLIST[0].tone);
    },
  },
];

describe('the page in Firefox', () => {
  let pulse, guard, server, bare, long, dir;
  const browsers = {};
  const browserFor = async (kind) =>
    (browsers[kind] ??= launch({ pulse, guard, autoplay: kind !== 'refusing' }));
  const ended = (pid) => {
    try {
      process.kill(pid, 0);
      return false;
    } catch (e) {
      return e.code === 'ESRCH';
    }
  };
  const stopAll = async () => {
    const closing = Object.values(browsers).map(async (b) => (await b).close());
    for (const k of Object.keys(browsers)) delete browsers[k];
    await Promise.allSettled(closing);
    await pulse?.stop();
    await guard?.stop();
    await server?.stop();
    await bare?.stop();
    await long?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
    pulse = guard = server = bare = long = dir = undefined;
  };

  before(async () => {
    dir = tempDir('ferrovane-firefox-');
    const [library, empty, longLibrary, skins] = ['library', 'empty', 'long', 'skins'].map((d) => path.join(dir, d));
    for (const d of [library, empty, longLibrary, skins]) fs.mkdirSync(d);
    makeLibrary(library);
    libraryDir = library;
    mirrorCopy = fs.readFileSync(makeTone(dir, 'mirror.mp3', MIRROR_TONE, 3));
    // The playlist again, its first track 400 seconds (16 MB) long.
    makeLibrary(longLibrary);
    longSize = makeLongTrack(longLibrary, FIRST, LONG_TONE, 40);
    // An ID3v2.3 title and artist before real MP3 frames.
    taggedMp3 = Buffer.concat([
      id3v2({ version: 3, frames: [['TIT2', 'Cold Room', 0], ['TPE1', 'The Tagged', 0]] }),
      fs.readFileSync(makeTone(dir, 'tagged.mp3', TAGGED_TONE)),
    ]);
    [pulse, guard, server, bare, long] = await Promise.all([
      startPulse(),
      startGuard(),
      startServer({ env: { MP3_LIBRARY_DIR: library, MP3_SKINS_DIR: skins } }),
      startServer({ env: { MP3_LIBRARY_DIR: empty, MP3_SKINS_DIR: skins } }),
      startServer({ env: { MP3_LIBRARY_DIR: longLibrary, MP3_SKINS_DIR: skins } }),
    ]);
    // The server looks into its skin directory anew on every request.
    photo = await photoFrom(server);
    for (const n of LOCAL_SKINS) fs.writeFileSync(path.join(skins, `${n}.jpg`), photo);
    await browserFor('autoplay');
  }, { timeout: 60000 });
  after(stopAll);

  for (const c of CASES) {
    test(c.name, { timeout: TIMEOUT }, async () => {
      const { browser } = await browserFor(c.browser ?? 'autoplay');
      const on = { bare, long }[c.on] ?? server;
      const init = c.init && (c.initArgs ? `(${c.init})(...${JSON.stringify(c.initArgs)})` : c.init);
      const opened = await openPage(browser, on, { mirror: c.mirror ?? standInMirror, local: c.local, init });
      try {
        await c.run({ ...opened, server: on });
        assert.deepEqual(opened.log.stray, [], 'requests refused');
        assert.deepEqual(opened.log.errors, [], 'page errors');
      } finally {
        await opened.close();
      }
    });
  }

  test('nothing tried to leave the machine, and the run ends its browsers and sound server', { timeout: TIMEOUT }, async () => {
    const pids = [pulse.pid, ...(await Promise.all(Object.values(browsers))).map((b) => b.browser.process().pid)];
    assert.deepEqual(guard.seen, [], 'connections that went past the loopback address');
    await stopAll();
    for (const pid of pids) assert.ok(ended(pid), `process ${pid} ended`);
  });
});
