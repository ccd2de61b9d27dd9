// The player page in a real Chromium: its document, its cascade, the themes
// and the address rewrite; with the scenarios the Firefox suite runs too.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { CATALOG } from '../catalog.mjs';
import { SCENARIOS } from '../scenarios/index.mjs';
import { rgb } from '../scenarios/page.mjs';
import { TIMEOUT, freshPage, launch, load, run, scenarioTests, startServer } from './harness.mjs';

let browser, server;
before(async () => {
  server = await startServer();
  browser = await launch();
}, { timeout: 30000 });
after(async () => {
  await browser?.close();
  await server?.stop();
});

// A fresh context per test: nothing carries over (storage, history).
const fresh = (options) => freshPage(browser, server, options);

const THEME_LIST = async () => (await run(['--theme'])).stdout;

// An element as { tag, attrs, text }: its attributes and its own text nodes
// (the line breaks between elements left out). The names and marks for
// assistive technology that the script adds are left out too; the
// accessibility tests in bar.test.mjs check each of them.
function outline(selector) {
  const added = ['aria-label', 'aria-valuetext', 'aria-current'];
  return [...document.querySelectorAll(selector)].map((el) => ({
    tag: el.tagName.toLowerCase(),
    attrs: Object.fromEntries([...el.attributes].filter((a) => !added.includes(a.name)).map((a) => [a.name, a.value])),
    text: [...el.childNodes].filter((n) => n.nodeType === 3 && !/^\s*\n\s*$/.test(n.nodeValue)).map((n) => n.nodeValue),
  }));
}

const PLAYLIST = [
  ['ferrovane-heart-quavix-all-stars.mp3', 'Ferrovane Heart — QUAVIX All-Stars'],
  ['cold-synth-tone-ferrovane-avenue.mp3', 'Cold synth tone — Ferrovane Avenue'],
  ['cold-machine-the-ferrovane-club.mp3', 'Cold Machine — The Ferrovane Club'],
  ['cold-synths-ferrovane-sisters.mp3', 'Cold synths — Ferrovane Sisters'],
  ['encore-ferrovane-quavix.mp3', 'Encore Ferrovane — QUAVIX'],
  ['next-player-ferrovane-radio.mp3', 'Next Player — Ferrovane Radio'],
];

describe('document', { timeout: TIMEOUT }, () => {
  test('markup: every hook, attribute and text', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin);
    const el = (selector) => page.evaluate(outline, selector);
    const rows = [
      ['header > h1', [{ tag: 'h1', attrs: {}, text: ['◼️ Ferrovane'] }]],
      ['header > h1 > small', [{ tag: 'small', attrs: {}, text: ['Player 127 · Cold synths, drum machines and stark art-pop · mixer-strip layout, transport right · by QUAVIX'] }]],
      ['header > label', [{ tag: 'label', attrs: {}, text: ['Theme '] }]],
      ['header > label > select', [{ tag: 'select', attrs: { id: 'theme' }, text: [] }]],
      ['main > section', ['sec-art', 'sec-deck', 'sec-eq', 'sec-mod', 'sec-list'].map((id) => ({ tag: 'section', attrs: { class: 'panel', id }, text: [] }))],
      ['#sec-art > *', [
        { tag: 'h2', attrs: {}, text: ['Now playing'] },
        { tag: 'div', attrs: { class: 'art' }, text: ['◼️'] },
        { tag: 'h3', attrs: { id: 'track' }, text: ['Ferrovane Heart — QUAVIX All-Stars'] },
        { tag: 'canvas', attrs: { id: 'viz', width: '760', height: '160' }, text: [] },
      ]],
      ['#sec-deck > *', [
        { tag: 'h2', attrs: {}, text: ['Transport · right'] },
        { tag: 'div', attrs: { class: 'transport' }, text: [] },
        { tag: 'div', attrs: { class: 'row' }, text: [] },
        { tag: 'p', attrs: { class: 'mut' }, text: ['Workflow: radio presets'] },
        { tag: 'h2', attrs: {}, text: ['Loop lab'] },
        { tag: 'div', attrs: { class: 'row' }, text: [] },
      ]],
      ['.transport > *, .transport > label > *', [
        { tag: 'button', attrs: { class: 'btn', id: 'prev' }, text: ['⏮'] },
        { tag: 'button', attrs: { id: 'play' }, text: ['▶'] },
        { tag: 'button', attrs: { class: 'btn', id: 'next' }, text: ['⏭'] },
        { tag: 'label', attrs: {}, text: ['Speed ', ' '] },
        { tag: 'input', attrs: { id: 'speed', type: 'range', min: '0.5', max: '2', step: '0.05', value: '1' }, text: [] },
        { tag: 'b', attrs: { id: 'speedVal' }, text: ['1.00×'] },
      ]],
      ['#sec-deck > .row > *, #sec-deck > .row > label > *', [
        { tag: 'input', attrs: { type: 'file', id: 'file', accept: 'audio/*' }, text: [] },
        { tag: 'span', attrs: {}, text: ['Load your MP3, or click any playlist track — every track is a real MP3 file'] },
        { tag: 'button', attrs: { class: 'btn', id: 'loopBtn' }, text: ['Loop A–B'] },
        { tag: 'label', attrs: {}, text: ['Echo '] },
        { tag: 'input', attrs: { id: 'echo', type: 'range', min: '0', max: '100', value: '20' }, text: [] },
      ]],
      ['#sec-eq > *', [
        { tag: 'h2', attrs: {}, text: ['3-band vertical-slider EQ'] },
        { tag: 'div', attrs: { class: 'eqv', style: 'grid-template-columns:repeat(3,1fr)' }, text: [] },
      ]],
      ['.eqv > label', ['100', '1k', '8k'].map((t) => ({ tag: 'label', attrs: {}, text: [t] }))],
      ['.eqv > label > *', ['100', '1000', '8000'].map((f) => ({
        tag: 'input', attrs: { class: 'eqin', type: 'range', min: '-12', max: '12', value: '0', 'data-freq': f }, text: [] }))],
      ['#sec-mod > :not(.feat), #sec-mod > .row > *', [
        { tag: 'h2', attrs: {}, text: ['Crossfader'] },
        { tag: 'div', attrs: { class: 'row' }, text: [] },
        { tag: 'b', attrs: {}, text: ['A'] },
        { tag: 'input', attrs: { id: 'xf', type: 'range', min: '0', max: '100', value: '50', style: 'flex:1' }, text: [] },
        { tag: 'b', attrs: {}, text: ['B'] },
        { tag: 'p', attrs: { class: 'mut' }, text: ['Deck A ↔ Deck B equal-power blend'] },
        { tag: 'h2', attrs: { style: 'margin-top:18px' }, text: ['Ferrovane expanded options'] },
      ]],
      ['.feat > *', [['Cold synth tone', '25'], ['Drum machine grid', '41'], ['Stark visualizer', '57'], ['Art-pop vocal echo', '73']].flatMap(([name, v]) => [
        { tag: 'label', attrs: {}, text: [name] },
        { tag: 'input', attrs: { type: 'range', min: '0', max: '100', value: v, class: 'fx' }, text: [] },
        { tag: 'span', attrs: { class: 'val' }, text: [`${v}%`] },
      ])],
      ['#sec-list > *', [
        { tag: 'h2', attrs: {}, text: ['Playlist · radio presets'] },
        { tag: 'ul', attrs: { class: 'playlist' }, text: [] },
      ]],
      ['.playlist > *', PLAYLIST.map(([file, title], i) => ({
        tag: 'li',
        attrs: { ...(i === 0 ? { class: 'on' } : {}), 'data-src': `../library/${file}`, 'data-file': file, title: `Play ${title} — real MP3 file` },
        text: [`▶ ${title}`],
      }))],
      ['footer', [{ tag: 'footer', attrs: {}, text: ['QUAVIX · hello@ferrovane.example · ', ' · '] }]],
      ['footer > *', [
        { tag: 'a', attrs: { href: '../' }, text: ['All 130 players'] },
        { tag: 'a', attrs: { href: 'article.html' }, text: ['Article'] },
      ]],
    ];
    for (const [selector, expected] of rows) assert.deepEqual(await el(selector), expected, selector);
    // The symbols are the exact code points, the artwork's with its variation selector.
    assert.equal(await page.$eval('.art', (e) => [...e.textContent].map((c) => c.codePointAt(0).toString(16)).join()), '25fc,fe0f');
    await close();
  });

  test('both footer links come back to the page on the local server', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin);
    assert.deepEqual(await page.$$eval('footer a', (as) => as.map((a) => a.href)), [`${origin}/`, `${origin}/article.html`]);
    await page.click('footer a[href="article.html"]');
    await page.waitForFunction(() => document.body.hasAttribute('data-skin'));
    assert.equal(await page.evaluate(() => location.pathname), '/article.html');
    assert.equal(await page.$$eval('.playlist li', (l) => l.length), 6);
    await close();
  });

  test('without scripts the markup shows its initial values, an empty menu and no picker', async () => {
    const { page, origin, close } = await fresh({ javaScriptEnabled: false });
    await page.goto(origin + '/?theme=nord&skin=wood-01');
    const state = await page.evaluate(() => ({
      theme: document.body.getAttribute('data-theme'),
      skin: document.body.hasAttribute('data-skin'),
      options: document.querySelectorAll('#theme option').length,
      picker: document.getElementById('skin-picker'),
      on: [...document.querySelectorAll('.playlist li')].map((li) => li.classList.contains('on')),
      search: location.search,
    }));
    assert.deepEqual(state, {
      theme: 'solarized-dark', skin: false, options: 0, picker: null,
      on: [true, false, false, false, false, false], search: '?theme=nord&skin=wood-01',
    });
    await close();
  });

  test('the theme menu and THEMES hold the native theme catalog', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin);
    const list = await THEME_LIST();
    assert.deepEqual(list.trim().split(' '), CATALOG.themes);
    assert.equal(await page.evaluate(() => THEMES.join(' ') + '\n'), list);
    assert.equal(await page.$$eval('#theme option', (os) => os.map((o) => `${o.value}=${o.textContent}`).join(' ')),
      list.trim().split(' ').map((t) => `${t}=${t}`).join(' '));
    await close();
  });
});

describe('layout and cascade', { timeout: TIMEOUT }, () => {
  const panels = () => Object.fromEntries(['art', 'deck', 'eq', 'mod', 'list'].map((a) => {
    const r = document.getElementById('sec-' + a).getBoundingClientRect();
    return [a, { left: r.left, top: r.top, right: r.right, bottom: r.bottom }];
  }));

  test('two columns at 901px, one at 900px, areas in order', async () => {
    const { page, origin, close } = await fresh({ viewport: { width: 1280, height: 900 } });
    await load(page, origin);
    // Wide enough that no content holds a column at its minimum: 1.4fr to 0.85fr.
    const wide = await page.evaluate(panels);
    const ratio = (wide.art.right - wide.art.left) / (wide.deck.right - wide.deck.left);
    assert.ok(Math.abs(ratio - 1.4 / 0.85) < 0.01, `columns 1.4fr 0.85fr, got ratio ${ratio}`);

    await page.setViewportSize({ width: 901, height: 900 });
    const tracks = () => page.$eval('main', (m) => getComputedStyle(m).gridTemplateColumns.split(' ').length);
    assert.equal(await tracks(), 2);
    const w = await page.evaluate(panels);
    for (const a of ['eq', 'mod']) assert.equal(w[a].left, w.art.left, `${a} under art`);
    assert.equal(w.list.left, w.deck.left);
    assert.ok(w.deck.left > w.art.right, 'deck right of art');
    assert.equal(w.deck.top, w.art.top);
    assert.equal(w.deck.bottom, w.eq.bottom, 'deck spans the first two rows');
    assert.ok(w.eq.top > w.art.bottom && w.mod.top > w.eq.bottom);
    assert.equal(w.list.top, w.mod.top);
    assert.equal(w.list.bottom, w.mod.bottom, 'playlist spans the last two rows');

    await page.setViewportSize({ width: 900, height: 900 });
    assert.equal(await tracks(), 1);
    const n = await page.evaluate(panels);
    const order = ['art', 'deck', 'eq', 'mod', 'list'];
    for (const a of order) assert.deepEqual([n[a].left, n[a].right], [n.art.left, n.art.right], `${a} in the one column`);
    for (let i = 1; i < order.length; ++i) assert.ok(n[order[i]].top > n[order[i - 1]].bottom, `${order[i]} below ${order[i - 1]}`);
    await close();
  });

  test('the canvas shows 160/760 of its width at every window width', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin);
    for (const width of [1280, 901, 900, 600, 360]) {
      await page.setViewportSize({ width, height: 800 });
      const c = await page.$eval('#viz', (v) => ({ w: v.clientWidth, h: v.clientHeight, bw: v.width, bh: v.height }));
      assert.deepEqual([c.bw, c.bh], [760, 160]);
      assert.ok(c.w > 200, `width ${width}: canvas ${c.w}px wide`);
      assert.ok(Math.abs(c.h - (c.w * 160) / 760) <= 1, `width ${width}: ${c.w}x${c.h}`);
    }
    await close();
  });

  test('headings, buttons and shape rules', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin);
    const s = await page.evaluate(() => {
      const cs = (e) => getComputedStyle(e);
      const pick = (e, ...props) => Object.fromEntries(props.map((p) => [p, cs(e)[p]]));
      const play = document.getElementById('play');
      const r = play.getBoundingClientRect();
      return {
        headings: [...document.querySelectorAll('.panel h2')].map((h) => [h.innerText, cs(h).textTransform, cs(h).fontSize, cs(h).letterSpacing, cs(h).marginTop]),
        play: { w: r.width, h: r.height, ...pick(play, 'borderTopLeftRadius', 'borderTopStyle', 'cursor', 'fontWeight', 'fontSize', 'color', 'paddingTop', 'paddingLeft') },
        btns: ['prev', 'next', 'loopBtn'].map((id) => pick(document.getElementById(id), 'cursor', 'fontWeight')),
        panelRadius: [...document.querySelectorAll('.panel')].map((p) => cs(p).borderTopLeftRadius),
        widths: ['header', 'main', 'footer'].map((t) => cs(document.querySelector(t)).maxWidth),
      };
    });
    assert.deepEqual(s.headings, [
      ['NOW PLAYING', 'uppercase', '16px', '1.5px', '0px'],
      ['TRANSPORT · RIGHT', 'uppercase', '16px', '1.5px', '0px'],
      ['LOOP LAB', 'uppercase', '16px', '1.5px', '0px'],
      ['3-BAND VERTICAL-SLIDER EQ', 'uppercase', '16px', '1.5px', '0px'],
      ['CROSSFADER', 'uppercase', '16px', '1.5px', '0px'],
      ['FERROVANE EXPANDED OPTIONS', 'uppercase', '16px', '1.5px', '18px'],
      ['PLAYLIST · RADIO PRESETS', 'uppercase', '16px', '1.5px', '0px'],
    ]);
    assert.deepEqual(s.play, {
      w: 78, h: 78, borderTopLeftRadius: '50%', borderTopStyle: 'none', cursor: 'default', fontWeight: '400',
      fontSize: '30px', color: 'rgb(255, 255, 255)', paddingTop: '9px', paddingLeft: '12px',
    });
    assert.deepEqual(s.btns, Array(3).fill({ cursor: 'pointer', fontWeight: '700' }));
    assert.deepEqual(s.panelRadius, Array(5).fill('4px'));
    assert.deepEqual(s.widths, ['1180px', '1180px', '1180px']);
    await close();
  });
});

// Computed values of `prop` on every element matching `selector`.
const computed = (page, selector, prop) =>
  page.$$eval(selector, (els, p) => els.map((e) => getComputedStyle(e).getPropertyValue(p)), prop);

describe('themes', { timeout: TIMEOUT }, () => {
  let ctx;
  before(async () => {
    ctx = await fresh();
    await load(ctx.page, ctx.origin);
  });
  after(() => ctx.close());
  const choose = (t) => ctx.page.selectOption('#theme', t);

  test('the overlay keeps the background and the panel text under every theme', async () => {
    for (const theme of CATALOG.themes) {
      await choose(theme);
      const got = await ctx.page.evaluate(() => {
        const cs = (s) => getComputedStyle(document.querySelector(s));
        return {
          background: [cs('body').backgroundColor, cs('body').backgroundImage],
          text: ['h1', 'h1 small', '.panel h2', '#track', '.mut', '.feat label', '.val', '.row label', '.playlist li:not(.on)']
            .map((s) => cs(s).color),
          current: cs('.playlist li.on').color,
          panel: cs('.panel').backgroundColor,
        };
      });
      assert.deepEqual(got, {
        background: ['rgb(16, 18, 22)', 'none'],
        text: Array(9).fill('rgb(244, 247, 251)'),
        current: 'rgb(23, 32, 43)',
        panel: 'rgba(10, 12, 16, 0.6)',
      }, theme);
    }
  });

  test('theme decorations', async () => {
    const decorations = [
      ['flower', '.art', 'border-radius', '50%'],
      ['flower', '.art', 'border-top', '4px solid rgb(249, 168, 201)'],
      ['toy', '#theme, #prev, #next, #loopBtn', 'border-top', `2px solid ${rgb('#f59e0b')}`],
      ['toy', '#theme, #prev, #next, #loopBtn', 'border-top-left-radius', '14px'],
      ['toy', '#theme, button, #skin-select', 'font-weight', '700'],
      ['toy', '#file', 'border-top-width', '1px'],
      ['toy', '#play', 'border-top-style', 'none'],
      ['toy', '#play', 'border-top-left-radius', '50%'],
      ['toy', '#skin-select', 'border-top', '1px solid rgb(85, 85, 85)'],
      ['toy', '#skin-select', 'border-top-left-radius', '6px'],
      ['toy', '.art', 'border-top', '3px solid rgb(255, 255, 255)'],
      ['toy', '.art', 'box-shadow', 'rgba(23, 37, 84, 0.2) 0px 5px 0px 0px'],
      ['boy-blue', '.art', 'border-top', '3px solid rgb(147, 197, 253)'],
      ['muscle-car', 'header', 'border-bottom', '4px solid rgb(249, 115, 22)'],
      ['muscle-car', 'h1, h1 small', 'font-style', 'italic'],
      ['muscle-car', 'h1, h1 small', 'text-transform', 'uppercase'],
      ['muscle-car', 'h1, h1 small', 'letter-spacing', '1px'],
      ['candy', 'header', 'border-bottom-width', '6px'],
      ['candy', 'header', 'border-image-source',
        'repeating-linear-gradient(90deg, rgb(232, 121, 249) 0px, rgb(232, 121, 249) 24px, rgb(255, 255, 255) 24px, rgb(255, 255, 255) 48px, rgb(34, 211, 238) 48px, rgb(34, 211, 238) 72px, rgb(255, 255, 255) 72px, rgb(255, 255, 255) 96px)'],
      ['candy', 'header', 'border-image-slice', '6'],
      ['rainbow', 'header', 'border-bottom-width', '7px'],
      ['rainbow', 'header', 'border-image-source',
        'linear-gradient(90deg, rgb(239, 68, 68), rgb(249, 115, 22), rgb(250, 204, 21), rgb(34, 197, 94), rgb(59, 130, 246), rgb(168, 85, 247))'],
      ['rainbow', 'header', 'border-image-slice', '7'],
      ['vintage-radio', 'body, h1, .panel h2, .playlist li', 'font-family', 'Georgia, "Times New Roman", serif'],
      ['vintage-radio', '#skin-picker', 'font-family', 'system-ui, sans-serif'],
      ['vintage-radio', 'input[type=range]', 'accent-color', 'rgb(255, 179, 71)'],
      ['vintage-radio', '.playlist li', 'background-color', 'rgba(255, 243, 214, 0.12)'],
      ['vintage-radio', '.playlist li', 'border-bottom-color', 'rgb(176, 141, 87)'],
      ['vintage-radio', '#play', 'background-image', 'linear-gradient(145deg, rgb(255, 179, 71), rgb(255, 210, 125))'],
      ['vintage-radio', '#play, #skin-select', 'font-family', 'Georgia, serif'],
      ['vintage-radio', '#play, #skin-select', 'font-weight', '700'],
      ['vintage-radio', '#theme, #prev, #file', 'color', 'rgb(59, 36, 21)'],
      ['vintage-radio', '#theme, #prev, #file', 'border-top', '2px solid rgb(138, 106, 47)'],
      ['vintage-radio', '#theme, #prev, #file', 'background-image', 'linear-gradient(rgb(255, 243, 214), rgb(227, 200, 150))'],
      ['vintage-radio', 'header', 'background-color', 'rgba(0, 0, 0, 0)'],
      ['vintage-radio', 'header', 'border-bottom', '4px solid rgb(176, 141, 87)'],
      ['vintage-radio', 'header', 'box-shadow', 'rgba(255, 220, 160, 0.45) 0px 1px 0px 0px inset, rgba(0, 0, 0, 0.5) 0px 6px 18px 0px'],
      ['vintage-radio', 'h1', 'letter-spacing', '2px'],
      ['vintage-radio', 'h1', 'text-shadow', 'rgba(255, 220, 160, 0.35) 0px 1px 0px, rgba(0, 0, 0, 0.7) 0px -1px 1px'],
      ['vintage-radio', 'h1 small', 'text-shadow', 'rgba(0, 0, 0, 0.8) 0px 1px 3px'],
      ['vintage-radio', '.art', 'border-top', '3px solid rgb(201, 162, 77)'],
      ['vintage-radio', '.art', 'border-radius', '50%'],
      ['vintage-radio', '.art', 'box-shadow', 'rgb(0, 0, 0) 0px 0px 18px 0px inset'],
      // A theme without decorations keeps the base look everywhere.
      ['hot-pink', '.art', 'border-radius', '16px'],
      ['hot-pink', '.art', 'border-top-style', 'none'],
      ['hot-pink', 'header', 'border-bottom', `1px solid ${rgb('#ff6eb4')}`],
      ['hot-pink', '#theme, #prev', 'border-top-left-radius', '10px'],
      ['hot-pink', 'h1', 'font-style', 'normal'],
      ['hot-pink', 'body', 'font-family', 'system-ui, "Segoe UI", Roboto, sans-serif'],
      ['hot-pink', '.playlist li.on', 'background-color', rgb('#ffd1e8')],
      ['hot-pink', '.eqv input', 'accent-color', rgb('#c4006e')],
      ['hot-pink', '.feat input', 'accent-color', rgb('#d6006d')],
    ];
    const ranges = await ctx.page.$$eval('input[type=range]', (r) => r.length);
    assert.equal(ranges, 10);
    for (const [theme, selector, prop, want] of decorations) {
      await choose(theme);
      const got = await computed(ctx.page, selector, prop);
      assert.ok(got.length > 0, selector);
      assert.deepEqual(got, Array(got.length).fill(want), `${theme} ${selector} ${prop}`);
    }
  });
});

describe('address', { timeout: TIMEOUT }, () => {
  test('a menu choice rewrites the address, keeping demo, without a new history entry', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin, '/?demo=1&theme=nord&skin=wood-01');
    const entries = await page.evaluate(() => history.length);
    for (const theme of ['candy', 'github-light']) {
      await page.selectOption('#theme', theme);
      assert.deepEqual(await page.evaluate(() => [document.body.dataset.theme, location.search, history.length]),
        [theme, `?theme=${theme}&demo`, entries]);
    }
    await close();
  });

  test('outside text reaches the page only as text', async () => {
    const { page, origin, log, close } = await fresh();
    const evil = '<img src=/x onerror=window.hit=1>';
    await load(page, origin, `/?theme=${encodeURIComponent(evil)}&skin=${encodeURIComponent(evil)}`);
    const got = await page.evaluate(() => ({
      theme: document.body.dataset.theme,
      skin: document.body.dataset.skin,
      images: document.querySelectorAll('img').length,
      hit: window.hit,
    }));
    assert.deepEqual(got, { theme: evil, skin: 'stainless-02', images: 0, hit: undefined });
    assert.ok(!log.requests.some((u) => u.endsWith('/x')), 'no element was made of the query');
    await close();
  });
});

describe('document, palettes and address, as in Firefox', () => scenarioTests(SCENARIOS.page));
