// Which skin start-up picks and where its photo comes from, for both
// browsers. The skin directory holds wood-01 and bark-05, the stand-in mirror
// copper-03; every other skin is missing on both.
import assert from 'node:assert/strict';
import { MIRROR, eventually } from './common.mjs';

export const skinState = (t) => t.evaluate(() => {
  let stored;
  try {
    stored = Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)]));
  } catch {
    stored = 'unreadable';
  }
  return {
    skin: document.body.getAttribute('data-skin'),
    img: document.documentElement.style.getPropertyValue('--skin-img'),
    picker: document.getElementById('skin-select').value,
    stored,
  };
});
export const localImg = (name, base = 'skins/') => `url('${base}${name}.jpg')`;
export const mirrorImg = (name) => `url('${MIRROR}/skins/${name}.jpg')`;

// `stored`: the skin in storage before the first load.
const CHOICES = [
  { name: 'the launcher\'s query', target: '/?demo&theme=nord&skin=wood-01', want: 'wood-01' },
  { name: 'the query over storage', stored: 'bark-05', target: '/?demo&theme=nord&skin=wood-01', want: 'wood-01' },
  { name: 'storage without a query', stored: 'bark-05', target: '/', want: 'bark-05' },
  { name: 'an empty query value falls through to storage', stored: 'bark-05', target: '/?skin=', want: 'bark-05' },
  { name: 'a query name of other case', stored: 'bark-05', target: '/?skin=Wood-01', want: 'stainless-02' },
  { name: 'two names in the query', stored: 'bark-05', target: '/?skin=wood-01%20bark-05', want: 'stainless-02' },
  { name: 'a stored name outside the catalog', stored: 'Bark-05', target: '/', want: 'stainless-02' },
  { name: 'a stored part of a name', stored: 'wood', target: '/', want: 'stainless-02' },
];

// The skin reaches the address only from the launcher: a theme chosen
// afterwards writes an address without it, and a reload applies the stored
// skin, which came from the query or from the picker.
const AFTER_A_THEME = [
  { name: 'a skin from the query', target: '/?theme=nord&skin=wood-01' },
  { name: 'a skin from storage, then the picker', stored: 'bark-05', target: '/', pick: 'wood-01' },
];

// Each case starts at wood-01, so the picker's previous value is wood-01.
// `redirect`: the server lacks the photo and redirects to the mirror, which
// has it.
const APPLYING = [
  { name: 'picked, with a local photo', pick: 'bark-05', want: { skin: 'bark-05', img: localImg('bark-05'), picker: 'bark-05' } },
  { name: 'local photo missing, mirror has it (redirect)', call: 'copper-03', redirect: true, want: { skin: 'copper-03', img: localImg('copper-03'), picker: 'copper-03' } },
  { name: 'picked, local photo missing, mirror has it (redirect)', pick: 'copper-03', redirect: true, want: { skin: 'copper-03', img: localImg('copper-03'), picker: 'copper-03' } },
  { name: 'local photo missing everywhere: the mirror address, picker kept', call: 'rust-01', want: { skin: 'rust-01', img: mirrorImg('rust-01'), picker: 'wood-01' } },
  { name: 'picked, local photo fails: the mirror address, picker kept on the choice', pick: 'slate-04', want: { skin: 'slate-04', img: mirrorImg('slate-04'), picker: 'slate-04' } },
  { name: 'a name of other case', call: 'Stainless-02', want: { skin: 'stainless-02', img: localImg('stainless-02'), picker: 'stainless-02' } },
  { name: 'no name', call: undefined, want: { skin: 'stainless-02', img: localImg('stainless-02'), picker: 'stainless-02' } },
];

export const SKIN_SCENARIOS = [
  ...CHOICES.map((c) => ({
    name: `skin at start-up: ${c.name}`,
    stored: c.stored === undefined ? undefined : { 'mp3-skin:/': c.stored },
    async run(t) {
      await t.load(c.target);
      assert.deepEqual(await skinState(t), { skin: c.want, img: localImg(c.want), picker: c.want, stored: { 'mp3-skin:/': c.want } });
      assert.ok(t.log.requests.includes(`${t.origin}/skins/${c.want}.jpg`), 'the probe asks the local server');
      // Header and main lay the dark gradient over the photo, resolved against the page.
      const layers = await t.evaluate(() => [...document.querySelectorAll('header, main')].map((e) => getComputedStyle(e).backgroundImage));
      assert.deepEqual(layers, Array(2).fill(`linear-gradient(rgba(8, 10, 14, 0.52), rgba(8, 10, 14, 0.64)), url("${t.origin}/skins/${c.want}.jpg")`));
      assert.deepEqual(t.log.mirror, []);
    },
  })),
  ...AFTER_A_THEME.map((c) => ({
    name: `after a theme change the address has no skin, and a reload applies the stored one: ${c.name}`,
    stored: c.stored === undefined ? undefined : { 'mp3-skin:/': c.stored },
    async run(t) {
      await t.load(c.target);
      if (c.pick) {
        assert.deepEqual(await skinState(t), { skin: c.stored, img: localImg(c.stored), picker: c.stored, stored: { 'mp3-skin:/': c.stored } });
        await t.select('#skin-select', c.pick);
        await t.until('the picked skin', (n) => document.body.dataset.skin === n, c.pick);
      }
      await t.select('#theme', 'toy');
      assert.equal(await t.evaluate(() => location.search), '?theme=toy');
      await t.reload();
      assert.deepEqual(await skinState(t), { skin: 'wood-01', img: localImg('wood-01'), picker: 'wood-01', stored: { 'mp3-skin:/': 'wood-01' } });
      assert.deepEqual(await t.evaluate(() => [document.body.dataset.theme, location.search]), ['toy', '?theme=toy']);
    },
  })),
  ...APPLYING.map((c) => ({
    name: `applying a skin: ${c.name}`,
    async run(t) {
      await t.load('/?skin=wood-01');
      if (c.pick) await t.select('#skin-select', c.pick);
      else await t.evaluate((n) => mp3ApplySkin(n), c.call);
      await t.until('the skin', (n) => document.body.dataset.skin === n, c.want.skin);
      assert.deepEqual(await skinState(t), { ...c.want, stored: { 'mp3-skin:/': c.want.skin } });
      const url = `${MIRROR}/skins/${c.want.skin}.jpg`;
      const asked = () => t.log.mirror.map((u, i) => [u, t.log.redirected[i]]).filter(([u]) => u === url);
      if (c.want.img.includes(MIRROR)) {
        // The probe reached the mirror by the server's redirect; the photo is
        // then asked of the mirror directly, never probed there.
        await t.until('the photo from the mirror', () => getComputedStyle(document.querySelector('header')).backgroundImage.includes('https:'));
        await eventually('the direct request', () => asked().some(([, redirected]) => !redirected));
        assert.deepEqual(asked().slice(0, 2), [[url, true], [url, false]]);
      } else if (c.redirect) {
        // A photo the server lacks and the mirror has counts as local.
        assert.deepEqual([t.log.mirror[0], t.log.redirected[0]], [url, true]);
      } else {
        assert.deepEqual(t.log.mirror, []);
      }
    },
  })),
];
