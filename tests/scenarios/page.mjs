// The document, the palettes and the address rewrite, for both browsers.
import assert from 'node:assert/strict';
import { CATALOG } from '../catalog.mjs';
import { get } from '../integration/server.mjs';
import { MIRROR } from './common.mjs';
import { PLAYLIST, TITLES } from './library.mjs';

const MIRROR_HOST = new URL(MIRROR).host;

// Every theme's 14 variables, in their order.
export const VARS = ['--bg', '--panel', '--panel2', '--line', '--txt', '--mut', '--a', '--b', '--acc', '--ok', '--glow1', '--glow2', '--canvas', '--soft'];
export const PALETTES = {
  'github-dark': ['#0d1117', '#161b22', '#21262d', '#30363d', '#e6edf3', '#9da7b3', '#58a6ff', '#f778ba', '#bc8cff', '#3fb950', 'rgba(31,111,235,.35)', 'rgba(188,140,255,.28)', '#010409', 'rgba(13,17,23,.55)'],
  'one-dark': ['#282c34', '#21252b', '#2c313a', '#3e4451', '#d7dae0', '#9da5b4', '#61afef', '#e06c75', '#c678dd', '#98c379', 'rgba(97,175,239,.30)', 'rgba(198,120,221,.25)', '#1e2127', 'rgba(33,37,43,.55)'],
  dracula: ['#282a36', '#343746', '#3d4054', '#6272a4', '#f8f8f2', '#b8c0e0', '#8be9fd', '#ff79c6', '#bd93f9', '#50fa7b', 'rgba(139,233,253,.28)', 'rgba(255,121,198,.25)', '#21222c', 'rgba(52,55,70,.55)'],
  monokai: ['#272822', '#33342c', '#3e3f36', '#75715e', '#f8f8f2', '#cfcaba', '#66d9ef', '#f92672', '#a6e22e', '#a6e22e', 'rgba(102,217,239,.28)', 'rgba(249,38,114,.25)', '#1e1f1a', 'rgba(51,52,44,.55)'],
  'tokyo-night': ['#1a1b26', '#24283b', '#2f354d', '#414868', '#c0caf5', '#9aa5ce', '#7aa2f7', '#f7768e', '#bb9af7', '#9ece6a', 'rgba(122,162,247,.32)', 'rgba(247,118,142,.25)', '#16161e', 'rgba(36,40,59,.55)'],
  'catppuccin-mocha': ['#1e1e2e', '#313244', '#45475a', '#585b70', '#cdd6f4', '#a6adc8', '#89b4fa', '#f38ba8', '#cba6f7', '#a6e3a1', 'rgba(137,180,250,.30)', 'rgba(243,139,168,.25)', '#181825', 'rgba(49,50,68,.55)'],
  nord: ['#2e3440', '#3b4252', '#434c5e', '#4c566a', '#eceff4', '#b8c2d4', '#88c0d0', '#ebcb8b', '#81a1c1', '#a3be8c', 'rgba(136,192,208,.30)', 'rgba(235,203,139,.22)', '#242933', 'rgba(59,66,82,.55)'],
  'solarized-dark': ['#002b36', '#073642', '#0a4453', '#586e75', '#eee8d5', '#a8b8b8', '#2aa7e0', '#e05a9b', '#8b90d8', '#9bb300', 'rgba(38,139,210,.35)', 'rgba(211,54,130,.25)', '#00212b', 'rgba(7,54,66,.55)'],
  'gruvbox-dark': ['#282828', '#3c3836', '#504945', '#665c54', '#ebdbb2', '#c9b896', '#83a598', '#fb4934', '#d3869b', '#b8bb26', 'rgba(250,189,47,.25)', 'rgba(251,73,52,.22)', '#1d2021', 'rgba(60,56,54,.55)'],
  'github-light': ['#f6f8fa', '#ffffff', '#eaeef2', '#d0d7de', '#1f2328', '#59636e', '#0969da', '#bf3989', '#8250df', '#1a7f37', 'rgba(9,105,218,.18)', 'rgba(130,80,223,.16)', '#eef2f6', '#ffffff'],
  'catppuccin-latte': ['#eff1f5', '#e6e9ef', '#dce0e8', '#bcc0cc', '#4c4f69', '#5c5f77', '#1e66f5', '#d20f39', '#8839ef', '#2e7d32', 'rgba(30,102,245,.16)', 'rgba(234,118,203,.20)', '#e6e9ef', '#ffffff'],
  'solarized-light': ['#fdf6e3', '#eee8d5', '#f5edd6', '#b8ad8f', '#073642', '#4d6470', '#0b6fa4', '#b51f6e', '#5558b8', '#5f7300', 'rgba(38,139,210,.18)', 'rgba(211,54,130,.16)', '#eee8d5', '#fffdf4'],
  flower: ['#fff0f6', '#fffafc', '#ffe4ef', '#f9a8c9', '#571c3a', '#8a4a68', '#c2185b', '#e65100', '#2e7d32', '#2e7d32', 'rgba(236,72,153,.28)', 'rgba(74,222,128,.30)', '#fff7fa', '#ffffff'],
  toy: ['#fff3b0', '#ffffff', '#e0f2fe', '#f59e0b', '#172554', '#475569', '#1d4ed8', '#dc2626', '#b45309', '#15803d', 'rgba(37,99,235,.22)', 'rgba(220,38,38,.20)', '#fefce8', '#ffffff'],
  'hot-pink': ['#ffe0f0', '#fff5fa', '#ffd1e8', '#ff6eb4', '#4a0e2e', '#8a2a5a', '#c4006e', '#d6006d', '#a21caf', '#15803d', 'rgba(255,20,147,.35)', 'rgba(255,110,180,.30)', '#fff0f7', '#ffffff'],
  'boy-blue': ['#dbeafe', '#eff6ff', '#bfdbfe', '#60a5fa', '#0b2a4a', '#335d7e', '#0369a1', '#1d4ed8', '#0e7490', '#15803d', 'rgba(2,132,199,.28)', 'rgba(37,99,235,.22)', '#e0f2fe', '#ffffff'],
  'muscle-car': ['#0c0c0d', '#1a1a1c', '#26262a', '#52525b', '#fafafa', '#c4c4cc', '#fb923c', '#f87171', '#facc15', '#4ade80', 'rgba(249,115,22,.35)', 'rgba(239,68,68,.28)', '#111113', 'rgba(26,26,28,.65)'],
  candy: ['#fdf4ff', '#ffffff', '#fae8ff', '#e879f9', '#4a044e', '#86198f', '#a21caf', '#c2185b', '#0e7490', '#15803d', 'rgba(217,70,239,.25)', 'rgba(34,211,238,.22)', '#fdf4ff', '#ffffff'],
  rainbow: ['#fff7ed', '#ffffff', '#ffedd5', '#fb923c', '#431407', '#7c2d12', '#1d4ed8', '#dc2626', '#7e22ce', '#15803d', 'rgba(249,115,22,.28)', 'rgba(59,130,246,.25)', '#fffbeb', '#ffffff'],
  'vintage-radio': ['#2b1a10', '#4a2e1b', '#5d3a21', '#b08d57', '#fff3d6', '#e8cfa0', '#ffb347', '#ff9e57', '#ffd27d', '#b7c97e', 'rgba(255,170,60,.32)', 'rgba(180,90,30,.30)', '#3a2413', 'rgba(43,26,16,.55)'],
};

export function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

// The palette on the body and on the elements that read it under the skin layer.
async function assertPalette(t, theme) {
  const got = await t.evaluate((vars) => {
    const cs = (s) => getComputedStyle(document.querySelector(s));
    return {
      theme: document.body.dataset.theme,
      menu: document.getElementById('theme').value,
      vars: vars.map((v) => cs('body').getPropertyValue(v).trim()),
      canvas: [cs('#viz').backgroundColor, cs('#viz').borderTopColor],
      // As drawn: the browsers write a mixed colour each in its own form.
      footer: (() => {
        const g = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
        g.fillStyle = cs('footer').color;
        g.fillRect(0, 0, 1, 1);
        return [...g.getImageData(0, 0, 1, 1).data.slice(0, 3)];
      })(),
      body: cs('body').backgroundColor,
    };
  }, VARS);
  // The footer's text is the theme's --mut lightened (45 % of it, 55 % of
  // #f4f7fb), so that it reads on the skin layer's dark background.
  const mut = parseInt(PALETTES[theme][5].slice(1), 16);
  const lightened = [[mut >> 16, 0xf4], [(mut >> 8) & 255, 0xf7], [mut & 255, 0xfb]].map(([m, l]) => m * 0.45 + l * 0.55);
  assert.ok(got.footer.every((c, k) => Math.abs(c - lightened[k]) <= 1), `${theme} footer ${got.footer}, not ${lightened}`);
  got.footer = 'lightened --mut';
  const p = Object.fromEntries(VARS.map((v, i) => [v, PALETTES[theme][i]]));
  assert.deepEqual(got, {
    theme,
    menu: theme,
    vars: PALETTES[theme],
    canvas: [rgb(p['--canvas']), rgb(p['--line'])],
    footer: 'lightened --mut',
    body: 'rgb(16, 18, 22)', // the skin layer's, in every theme
  }, theme);
}

// An address as the page is loaded and what the theme code makes of it.
const ADDRESSES = [
  { name: 'no query', target: '/', theme: 'solarized-dark', search: '?theme=solarized-dark' },
  { name: 'the launcher\'s query', target: '/?demo&theme=nord&skin=wood-01', theme: 'nord', search: '?theme=nord&demo' },
  { name: 'an empty theme', target: '/?theme=', theme: 'solarized-dark', search: '?theme=solarized-dark' },
  { name: 'a name of other case', target: '/?theme=Nord', theme: 'Nord', search: '?theme=Nord', menu: '', bg: '#0d1117' },
  { name: 'demo with a value', target: '/?demo=1', theme: 'solarized-dark', search: '?theme=solarized-dark&demo' },
  { name: 'a fragment', target: '/?theme=dracula#deck', theme: 'dracula', search: '?theme=dracula' },
  { name: 'another path', target: '/article.html?x=1&theme=toy', path: '/article.html', theme: 'toy', search: '?theme=toy' },
  { name: 'another path and a fragment', target: '/article.html?x=1&theme=toy#deck', path: '/article.html', theme: 'toy', search: '?theme=toy' },
  { name: 'a name holding separators', target: '/?theme=a%26skin%3Dwood-01%23x&demo', theme: 'a&skin=wood-01#x', search: '?theme=a%26skin%3Dwood-01%23x&demo', menu: '', bg: '#0d1117' },
];

export const PAGE_SCENARIOS = [
  {
    name: 'document: head, body and scripts in order, with nothing external',
    // Demo mode asks for the first track; this server holds no library and
    // the mirror nothing, so the track and then its mirror copy fail.
    on: 'bare',
    mirror: () => null,
    async run(t) {
      const target = '/?demo&theme=nord&skin=wood-01';
      await t.load(target);
      const source = (await get(t.server.port, target)).body.toString();
      assert.ok(source.startsWith('<!DOCTYPE html>\n<html lang="en">'), source.slice(0, 40));
      assert.ok(!/@[A-Za-z_0-9/.+-]+@/.test(source), 'every build-time value is filled in');
      const doc = await t.evaluate(() => ({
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
        body: ['HEADER', 'MAIN', 'FOOTER', 'SCRIPT', 'SCRIPT#mp3-skin-js', 'DIV#bar', 'DIV#skin-picker'],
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
      await t.until('the second failure', () => audio.dataset.fb === '1' && audio.error !== null);
      for (const url of t.log.requests) {
        assert.ok(url.startsWith(t.origin + '/') || url.startsWith(MIRROR + '/skins/') || url.startsWith(MIRROR + '/library/'),
          `unexpected request ${url}`);
      }
      assert.ok(t.log.requests.includes(`${MIRROR}/library/${PLAYLIST[0].file}`), 'the mirror copy was asked for');
      assert.ok(t.log.requests.includes(t.origin + '/skins/wood-01.jpg'), 'the skin photo is asked of the local server');
    },
  },
  {
    name: 'palettes: every theme from the menu, the first from the query, reaches the body and the elements that read it',
    async run(t) {
      assert.deepEqual(Object.keys(PALETTES), CATALOG.themes);
      await t.load('/?theme=nord');
      await assertPalette(t, 'nord');
      for (const theme of CATALOG.themes) {
        await t.select('#theme', theme);
        await assertPalette(t, theme);
        assert.equal(await t.evaluate(() => location.search), `?theme=${theme}`);
      }
    },
  },
  ...ADDRESSES.map((c) => ({
    name: `address rewrite: ${c.name}`,
    init: () => (window.historyAtStart = history.length),
    async run(t) {
      await t.load(c.target);
      const read = () => t.evaluate(() => ({
        theme: document.body.dataset.theme,
        menu: document.getElementById('theme').value,
        path: location.pathname,
        search: location.search,
        hash: location.hash,
        newEntries: history.length - historyAtStart,
        bg: getComputedStyle(document.body).getPropertyValue('--bg').trim(),
      }));
      const want = {
        theme: c.theme, menu: c.menu ?? c.theme, path: c.path ?? '/', search: c.search, hash: '', newEntries: 0, bg: c.bg ?? PALETTES[c.theme][0],
      };
      assert.deepEqual(await read(), want);
      // A reload of the rewritten address shows the same theme.
      await t.reload();
      assert.deepEqual(await read(), want);
    },
  })),
];
