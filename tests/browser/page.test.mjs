// The player page in a real Chromium: its document, its cascade, the themes
// and the address rewrite.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { CATALOG } from '../catalog.mjs';
import { MIRROR, MIRROR_HOST, TIMEOUT, freshPage, launch, load, rgb, run, startServer } from './harness.mjs';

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
// (the line breaks between elements left out).
function outline(selector) {
  return [...document.querySelectorAll(selector)].map((el) => ({
    tag: el.tagName.toLowerCase(),
    attrs: Object.fromEntries([...el.attributes].map((a) => [a.name, a.value])),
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
  test('head, body and scripts stand in order, with nothing external', async () => {
    const { page, origin, log, close } = await fresh();
    const response = await page.goto(origin + '/?demo&theme=nord&skin=wood-01');
    await page.waitForFunction(() => document.body.hasAttribute('data-skin'));
    const source = await response.text();
    assert.ok(source.startsWith('<!DOCTYPE html>\n<html lang="en">'), source.slice(0, 40));
    assert.ok(!/@[A-Z_]+@/.test(source), 'every build-time token is replaced');
    const doc = await page.evaluate(() => ({
      doctype: document.doctype.name,
      lang: document.documentElement.getAttribute('lang'),
      root: [...document.documentElement.children].map((e) => e.tagName),
      head: [...document.head.children].map((e) => [e.tagName, Object.fromEntries([...e.attributes].map((a) => [a.name, a.value]))]),
      title: document.title,
      body: [...document.body.children].map((e) => e.tagName + (e.id ? '#' + e.id : '')),
      bodyAttrs: [document.body.className, document.body.getAttribute('data-theme')],
      scripts: [...document.scripts].map((s) => s.getAttributeNames().join()),
      external: document.querySelectorAll('link, img, iframe, object, embed, video, audio, source, [src]').length,
      sheets: [...document.styleSheets].map((s) => [...s.cssRules].map((r) => r.cssText).join('\n')),
    }));
    assert.equal(doc.doctype, 'html');
    assert.equal(doc.lang, 'en');
    assert.deepEqual(doc.root, ['HEAD', 'BODY']);
    assert.deepEqual(doc.head, [
      ['META', { charset: 'utf-8' }],
      ['META', { name: 'viewport', content: 'width=device-width,initial-scale=1' }],
      ['TITLE', {}],
      ['STYLE', {}],
      ['STYLE', { id: 'mp3-skin-css' }],
    ]);
    assert.equal(doc.title, `QUAVIX Ferrovane — ${MIRROR_HOST}`);
    assert.deepEqual(doc.body, ['HEADER', 'MAIN', 'FOOTER', 'SCRIPT', 'SCRIPT#mp3-skin-js', 'DIV#skin-picker']);
    assert.deepEqual(doc.bodyAttrs, ['shape-mixer-strip', 'nord']);
    assert.deepEqual(doc.scripts, ['', 'id']);
    assert.equal(doc.external, 0);
    assert.equal(doc.sheets.length, 2);
    assert.ok(!/@import|@font-face/.test(doc.sheets.join()), 'no imported sheet or font');
    assert.ok(!/url\(/.test(doc.sheets[0]), 'the main stylesheet loads nothing');
    assert.deepEqual(doc.sheets[1].match(/url\([^)]*\)|var\(--skin-img\)/g), ['var(--skin-img)'], 'only the skin photo');
    // Demo mode asks for the first track; this server holds no library, so
    // the track and then its mirror copy fail.
    await page.waitForFunction(() => audio.dataset.fb === '1' && audio.error !== null);
    assert.deepEqual(log.stray, []);
    for (const url of log.requests) {
      assert.ok(url.startsWith(origin + '/') || url.startsWith(MIRROR + '/skins/') || url.startsWith(MIRROR + '/library/'),
        `unexpected request ${url}`);
    }
    assert.ok(log.requests.includes(`${MIRROR}/library/ferrovane-heart-quavix-all-stars.mp3`), 'the mirror copy was asked for');
    assert.ok(log.requests.includes(origin + '/skins/wood-01.jpg'), 'the skin photo is asked of the local server');
    await close();
  });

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

// A few variables of each palette, as written in the stylesheet.
const PALETTES = {
  'github-dark': ['#0d1117', '#58a6ff', 'rgba(31,111,235,.35)', '#010409', 'rgba(13,17,23,.55)'],
  'one-dark': ['#282c34', '#61afef', 'rgba(97,175,239,.30)', '#1e2127', 'rgba(33,37,43,.55)'],
  dracula: ['#282a36', '#8be9fd', 'rgba(139,233,253,.28)', '#21222c', 'rgba(52,55,70,.55)'],
  monokai: ['#272822', '#66d9ef', 'rgba(102,217,239,.28)', '#1e1f1a', 'rgba(51,52,44,.55)'],
  'tokyo-night': ['#1a1b26', '#7aa2f7', 'rgba(122,162,247,.32)', '#16161e', 'rgba(36,40,59,.55)'],
  'catppuccin-mocha': ['#1e1e2e', '#89b4fa', 'rgba(137,180,250,.30)', '#181825', 'rgba(49,50,68,.55)'],
  nord: ['#2e3440', '#88c0d0', 'rgba(136,192,208,.30)', '#242933', 'rgba(59,66,82,.55)'],
  'solarized-dark': ['#002b36', '#2aa7e0', 'rgba(38,139,210,.35)', '#00212b', 'rgba(7,54,66,.55)'],
  'gruvbox-dark': ['#282828', '#83a598', 'rgba(250,189,47,.25)', '#1d2021', 'rgba(60,56,54,.55)'],
  'github-light': ['#f6f8fa', '#0969da', 'rgba(9,105,218,.18)', '#eef2f6', '#ffffff'],
  'catppuccin-latte': ['#eff1f5', '#1e66f5', 'rgba(30,102,245,.16)', '#e6e9ef', '#ffffff'],
  'solarized-light': ['#fdf6e3', '#0b6fa4', 'rgba(38,139,210,.18)', '#eee8d5', '#fffdf4'],
  flower: ['#fff0f6', '#c2185b', 'rgba(236,72,153,.28)', '#fff7fa', '#ffffff'],
  toy: ['#fff3b0', '#1d4ed8', 'rgba(37,99,235,.22)', '#fefce8', '#ffffff'],
  'hot-pink': ['#ffe0f0', '#c4006e', 'rgba(255,20,147,.35)', '#fff0f7', '#ffffff'],
  'boy-blue': ['#dbeafe', '#0369a1', 'rgba(2,132,199,.28)', '#e0f2fe', '#ffffff'],
  'muscle-car': ['#0c0c0d', '#fb923c', 'rgba(249,115,22,.35)', '#111113', 'rgba(26,26,28,.65)'],
  candy: ['#fdf4ff', '#a21caf', 'rgba(217,70,239,.25)', '#fdf4ff', '#ffffff'],
  rainbow: ['#fff7ed', '#1d4ed8', 'rgba(249,115,22,.28)', '#fffbeb', '#ffffff'],
  'vintage-radio': ['#2b1a10', '#ffb347', 'rgba(255,170,60,.32)', '#3a2413', 'rgba(43,26,16,.55)'],
};
const PALETTE_VARS = ['--bg', '--a', '--glow1', '--canvas', '--soft'];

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

  test('every palette reaches the body and the elements that read it', async () => {
    assert.deepEqual(Object.keys(PALETTES), (await THEME_LIST()).trim().split(' '));
    for (const [theme, values] of Object.entries(PALETTES)) {
      await choose(theme);
      const got = await ctx.page.evaluate((vars) => {
        const cs = getComputedStyle(document.body);
        return {
          theme: document.body.dataset.theme,
          vars: vars.map((v) => cs.getPropertyValue(v).trim()),
          count: [...cs].filter((p) => p.startsWith('--')).length,
          canvas: getComputedStyle(document.getElementById('viz')).backgroundColor,
        };
      }, PALETTE_VARS);
      assert.equal(got.theme, theme);
      assert.deepEqual(got.vars, values, theme);
      assert.equal(got.canvas, rgb(values[3]), `${theme}: the canvas background is --canvas`);
    }
  });

  test('the overlay keeps the background and the panel text under every theme', async () => {
    for (const theme of Object.keys(PALETTES)) {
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
  const cases = [
    { name: 'no query', target: '/', theme: 'solarized-dark', search: '?theme=solarized-dark' },
    { name: 'the launcher\'s query', target: '/?demo&theme=nord&skin=wood-01', theme: 'nord', search: '?theme=nord&demo' },
    { name: 'an empty theme', target: '/?theme=', theme: 'solarized-dark', search: '?theme=solarized-dark' },
    { name: 'a name of other case', target: '/?theme=Nord', theme: 'Nord', search: '?theme=Nord', menu: '', bg: '#0d1117' },
    { name: 'demo with a value', target: '/?demo=1', theme: 'solarized-dark', search: '?theme=solarized-dark&demo' },
    { name: 'a fragment', target: '/?theme=dracula#deck', theme: 'dracula', search: '?theme=dracula' },
    { name: 'another path', target: '/article.html?x=1&theme=toy', path: '/article.html', theme: 'toy', search: '?theme=toy' },
    { name: 'a name holding separators', target: '/?theme=a%26skin%3Dwood-01%23x&demo', theme: 'a&skin=wood-01#x', search: '?theme=a%26skin%3Dwood-01%23x&demo', menu: '', bg: '#0d1117' },
  ];
  for (const c of cases) {
    test(`theme and rewrite: ${c.name}`, async () => {
      const { page, origin, close } = await fresh();
      await load(page, origin, c.target);
      const got = await page.evaluate(() => ({
        theme: document.body.dataset.theme,
        menu: document.getElementById('theme').value,
        path: location.pathname,
        search: location.search,
        hash: location.hash,
        history: history.length,
        bg: getComputedStyle(document.body).getPropertyValue('--bg').trim(),
      }));
      assert.deepEqual(got, {
        theme: c.theme,
        menu: c.menu ?? c.theme,
        path: c.path ?? '/',
        search: c.search,
        hash: '',
        history: 2, // about:blank and the page: the rewrite added no entry
        bg: c.bg ?? PALETTES[c.theme][0],
      });
      // A reload of the rewritten address shows the same theme.
      await page.reload();
      await page.waitForFunction(() => document.body.hasAttribute('data-skin'));
      assert.deepEqual(await page.evaluate(() => [document.body.dataset.theme, location.search]), [c.theme, c.search]);
      await close();
    });
  }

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
