// The skin layer in a real Chromium: which skin start-up picks, where its
// photo comes from (the local server, else the mirror), what is remembered,
// and the picker; with the scenarios the Firefox suite runs too.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { TIMEOUT, addSkins, freshPage, launch, load, photoFrom, run, scenarioTests, skinImg, startServer, tempDir } from './harness.mjs';
import { CATALOG } from '../catalog.mjs';
import { SCENARIOS } from '../scenarios/index.mjs';
import { STORAGE_FAILURES } from '../scenarios/common.mjs';
import { localImg as local, mirrorImg as onMirror, skinState as state } from '../scenarios/skins.mjs';
import { LOCAL_SKINS, MIRROR_SKINS } from '../scenarios/world.mjs';

// The local skin directory holds wood-01 and bark-05; the stand-in mirror
// holds copper-03 only. Every other skin is missing on both.

let browser, server, photo, dir;
before(async () => {
  // The server looks into its skin directory anew on every request, so the
  // directory can be filled once the built-in photo has been fetched.
  dir = tempDir('ferrovane-skins-');
  server = await startServer({ env: { MP3_SKINS_DIR: dir } });
  photo = await photoFrom(server);
  addSkins(dir, photo, LOCAL_SKINS);
  browser = await launch();
}, { timeout: 30000 });
after(async () => {
  await browser?.close();
  await server?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const mirror = (pathname) => (MIRROR_SKINS.some((n) => pathname === `/skins/${n}.jpg`) ? photo : null);

// A fresh context (empty storage) per case.
const fresh = (options = {}) => freshPage(browser, server, { mirror, ...options });

describe('start-up', { timeout: TIMEOUT }, () => {
  test('first visit at "/": the built-in photo, remembered under mp3-skin:/', async () => {
    const { page, origin, log, close } = await fresh();
    await load(page, origin);
    assert.deepEqual(await state(page), {
      skin: 'stainless-02', img: local('stainless-02'), picker: 'stainless-02', stored: { 'mp3-skin:/': 'stainless-02' },
    });
    assert.ok(log.requests.includes(`${origin}/skins/stainless-02.jpg`), 'probe of /skins/stainless-02.jpg');
    assert.deepEqual(log.mirror, []);
    // Header and main lay the dark gradient over the photo, resolved against the page.
    const layers = await page.$$eval('header, main', (els) => els.map((e) => getComputedStyle(e).backgroundImage));
    for (const l of layers) {
      assert.equal(l, `linear-gradient(rgba(8, 10, 14, 0.52), rgba(8, 10, 14, 0.64)), url("${origin}/skins/stainless-02.jpg")`);
    }
    await close();
  });

  test('the picker: a fixed box, its label and the native skin catalog', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin);
    const SKIN_LIST = (await run(['--skin'])).stdout;
    assert.deepEqual(SKIN_LIST.trim().split(' '), CATALOG.skins);
    const p = await page.evaluate(() => {
      const box = document.getElementById('skin-picker');
      const cs = getComputedStyle(box);
      return {
        last: document.body.lastElementChild === box,
        children: [...box.children].map((e) => `${e.tagName}#${e.id}`),
        label: [box.querySelector('label').htmlFor, box.querySelector('label').textContent],
        aria: box.querySelector('select').getAttribute('aria-label'),
        options: [...box.querySelectorAll('option')].map((o) => (o.value === o.textContent ? o.value : '?')).join(' ') + '\n',
        skins: MP3_SKINS.join(' ') + '\n',
        box: [cs.position, cs.right, cs.bottom, cs.zIndex, cs.display],
      };
    });
    assert.deepEqual(p, {
      last: true,
      children: ['LABEL#', 'SELECT#skin-select'],
      label: ['skin-select', `\u{1F3A8} Skin (${CATALOG.skins.length} real photos)`],
      aria: 'Real-photo skin',
      options: SKIN_LIST,
      skins: SKIN_LIST,
      box: ['fixed', '12px', '12px', '9999', 'flex'],
    });
    await close();
  });

  test('until the first probe settles there is no photo, yet the choice is already stored', async () => {
    let release;
    const held = new Promise((r) => (release = r));
    const { page, origin, close } = await fresh({
      local: async (url) => {
        if (!url.endsWith('/skins/stainless-02.jpg')) return null;
        await held;
        return { status: 200, contentType: 'image/jpeg', body: photo };
      },
    });
    await page.goto(origin + '/', { waitUntil: 'domcontentloaded' });
    await page.waitForFunction(() => window.mp3ApplySkin);
    const before = await page.evaluate(() => ({
      skin: document.body.getAttribute('data-skin'),
      img: document.documentElement.style.getPropertyValue('--skin-img'),
      layers: [...document.querySelectorAll('header, main')].map((e) => getComputedStyle(e).backgroundImage),
      stored: localStorage.getItem('mp3-skin:/'),
    }));
    assert.deepEqual(before, { skin: null, img: '', layers: ['none', 'none'], stored: 'stainless-02' });
    release();
    await page.waitForFunction(() => document.body.hasAttribute('data-skin'));
    assert.equal(await skinImg(page), local('stainless-02'));
    await close();
  });
});

describe('applying a skin', { timeout: TIMEOUT }, () => {
  test('MP3_SKINS is the skin list itself', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin);
    assert.deepEqual(await page.evaluate(() => [Array.isArray(MP3_SKINS), MP3_SKINS.length, typeof mp3ApplySkin]), [true, CATALOG.skins.length, 'function']);
    await close();
  });
});

describe('local photo prefix', { timeout: TIMEOUT }, () => {
  const paths = [
    { path: '/', probe: '/skins/stainless-02.jpg', img: local('stainless-02') },
    { path: '/index.html', probe: '/skins/stainless-02.jpg', img: local('stainless-02', '../skins/') },
    { path: '/article.html', probe: '/skins/stainless-02.jpg', img: local('stainless-02', '../skins/') },
    { path: '/player-127-ferrovane/', probe: '/skins/stainless-02.jpg', img: local('stainless-02', '../skins/') },
    // The server answers /music/skins/... with the page, not a photo.
    { path: '/music/', probe: '/music/skins/stainless-02.jpg', img: onMirror('stainless-02') },
  ];
  for (const c of paths) {
    test(`path ${c.path}`, async () => {
      const { page, origin, log, close } = await fresh();
      await load(page, origin, c.path);
      const s = await state(page);
      assert.deepEqual([s.skin, s.img, s.stored], ['stainless-02', c.img, { [`mp3-skin:${c.path}`]: 'stainless-02' }]);
      assert.ok(log.requests.includes(origin + c.probe), `probe of ${c.probe}: ${log.requests}`);
      await close();
    });
  }
});

describe('storage that fails', { timeout: TIMEOUT }, () => {
  for (const [name, init] of Object.entries(STORAGE_FAILURES)) {
    test(name, async () => {
      const { page, origin, log, close } = await fresh({ init });
      for (const [target, want] of [['/?skin=wood-01', 'wood-01'], ['/', 'stainless-02']]) {
        await load(page, origin, target);
        const s = await state(page);
        assert.deepEqual([s.skin, s.img, s.picker], [want, local(want), want], target);
      }
      await page.evaluate(() => mp3ApplySkin('bark-05'));
      await page.waitForFunction(() => document.body.dataset.skin === 'bark-05');
      assert.deepEqual(log.errors, []);
      await close();
    });
  }
});

describe('probes in flight', { timeout: TIMEOUT }, () => {
  // Every settled probe, in order, as "onload:" or "onerror:" and its address.
  const countProbes = () => {
    window.settled = [];
    for (const name of ['onload', 'onerror']) {
      const own = Object.getOwnPropertyDescriptor(HTMLElement.prototype, name);
      Object.defineProperty(HTMLImageElement.prototype, name, {
        configurable: true,
        get() { return own.get.call(this); },
        set(fn) {
          own.set.call(this, fn && function (e) {
            const r = fn.call(this, e);
            settled.push(`${name}:${this.getAttribute('src')}`);
            return r;
          });
        },
      });
    }
  };
  // The earlier call's photo is held back until the later call's has settled.
  const cases = [
    { name: 'an earlier photo that loads late', earlier: 'wood-01', settles: 'onload:skins/wood-01.jpg' },
    { name: 'an earlier photo that fails late', earlier: 'rust-01', settles: 'onerror:skins/rust-01.jpg' },
  ];
  for (const c of cases) {
    test(`only the latest call takes effect: ${c.name}`, async () => {
      let release;
      const held = new Promise((r) => (release = r));
      const { page, origin, close } = await fresh({
        init: countProbes,
        local: async (url) => {
          if (url.endsWith(`/skins/${c.earlier}.jpg`)) await held;
        },
      });
      await load(page, origin);
      await page.evaluate((n) => { mp3ApplySkin(n); mp3ApplySkin('bark-05'); }, c.earlier);
      await page.waitForFunction(() => settled.includes('onload:skins/bark-05.jpg'));
      const latest = { skin: 'bark-05', img: local('bark-05'), picker: 'bark-05', stored: { 'mp3-skin:/': 'bark-05' } };
      assert.deepEqual(await state(page), latest);
      release();
      await page.waitForFunction((s) => settled.includes(s), c.settles);
      assert.deepEqual(await state(page), latest);
      await close();
    });
  }
});

describe('the current entry under the skin', { timeout: TIMEOUT }, () => {
  // The colours that can lie under the current entry's text, from the
  // computed backgrounds of the entry and every element behind it: the
  // stops of each gradient, each background colour, and a photo anywhere
  // from black to white. The contrast of WCAG 2 against the text colour;
  // `skipOwnImage` leaves out the entry's own background image.
  function worstContrast(skipOwnImage) {
    const li = document.querySelector('.playlist li.on');
    const rgba = (s) => {
      const [r, g, b, a = 1] = s.match(/rgba?\(([^)]*)\)/)[1].split(',').map(Number);
      return [r, g, b, a];
    };
    // Top-level parts of a background-image list.
    const split = (s) => {
      const parts = [];
      let depth = 0, from = 0;
      for (let i = 0; i < s.length; ++i) {
        if (s[i] === '(') ++depth;
        else if (s[i] === ')') --depth;
        else if (s[i] === ',' && depth === 0) { parts.push(s.slice(from, i).trim()); from = i + 1; }
      }
      return [...parts, s.slice(from).trim()];
    };
    const chain = [];
    for (let el = li; el; el = el.parentElement) chain.unshift(el);
    let under = [[255, 255, 255]];
    for (const el of chain) {
      const cs = getComputedStyle(el);
      const layers = [[rgba(cs.backgroundColor)]];
      const images = cs.backgroundImage === 'none' || (skipOwnImage && el === li) ? [] : split(cs.backgroundImage).reverse();
      for (const image of images) {
        if (image.startsWith('url(')) layers.push([[0, 0, 0, 1], [255, 255, 255, 1]]);
        else layers.push(image.match(/rgba?\([^)]*\)/g).map(rgba));
      }
      for (const colours of layers) {
        under = under.flatMap((u) => colours.map(([r, g, b, a]) => [r * a + u[0] * (1 - a), g * a + u[1] * (1 - a), b * a + u[2] * (1 - a)]));
      }
    }
    const lum = ([r, g, b]) => [r, g, b].map((c) => {
      c /= 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    }).reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
    const text = rgba(getComputedStyle(li).color);
    const ratio = (bg) => {
      const [a, b] = [lum(text), lum(bg)].sort((x, y) => y - x);
      return (a + 0.05) / (b + 0.05);
    };
    return { min: Math.min(...under.map(ratio)), colour: getComputedStyle(li).color, shadow: getComputedStyle(li).textShadow, layers: under.length };
  }

  test('its dark text reaches 4.5:1 on its background in every theme', async (t) => {
    const { page, origin, close } = await fresh();
    await load(page, origin);
    const themes = await page.evaluate(() => THEMES);
    assert.deepEqual(themes, CATALOG.themes);
    for (const theme of themes) {
      await page.selectOption('#theme', theme);
      const got = await page.evaluate(worstContrast, false);
      const before = await page.evaluate(worstContrast, true);
      t.diagnostic(`${theme}: ${got.min.toFixed(2)} (without its lightening ${before.min.toFixed(2)})`);
      assert.equal(got.colour, 'rgb(23, 32, 43)', `${theme}: the text keeps its colour`);
      assert.equal(got.shadow, 'none');
      assert.ok(got.layers > 1, 'the photo is counted');
      assert.ok(got.min >= 4.5, `${theme}: contrast ${got.min.toFixed(2)}`);
    }
    await close();
  });
});

describe('start-up and applying a skin, as in Firefox', () => scenarioTests(SCENARIOS.skins));
