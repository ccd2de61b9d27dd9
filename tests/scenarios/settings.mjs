// The equaliser gains and the speed, remembered per page path in the
// browser's storage, for both browsers. Firefox also gives the form controls
// back their values on a reload, and the page follows what it finds.
import assert from 'node:assert/strict';
import { STORAGE_FAILURES, hears, libraryUrl, setRange } from './common.mjs';
import { PLAYLIST } from './library.mjs';

export const controls = (t) => t.evaluate(() => ({
  eq: [...document.querySelectorAll('.eqin')].map((s) => s.value),
  speed: document.getElementById('speed').value,
  shown: document.getElementById('speedVal').textContent,
  rate: [audio.playbackRate, audio.defaultPlaybackRate],
  fx: [...document.querySelectorAll('.fx')].map((s) => [s.value, s.nextElementSibling.textContent]),
  files: document.getElementById('file').files.length,
  src: audio.src,
}));
export const FX = [['25', '25%'], ['41', '41%'], ['57', '57%'], ['73', '73%']];
const DEFAULTS = { eq: ['0', '0', '0'], speed: '1', shown: '1.00×', rate: [1, 1], fx: FX, files: 0, src: '' };
const storage = (t) => t.evaluate(() => Object.fromEntries(Object.keys(localStorage).sort().map((k) => [k, localStorage.getItem(k)])));
// What a reload shows of the controls: Firefox's values given back, else the
// markup's.
const reloaded = (t, given) => (t.browser === 'firefox' ? given : DEFAULTS);

export const SETTINGS_SCENARIOS = [
  {
    name: 'remembered settings: the gains and the speed survive a reload and the graph starts with them; another path keeps its own',
    async run(t) {
      await t.load();
      for (const [i, v] of [-6, 3, 9].entries()) await setRange(t, '.eqin', v, i);
      await setRange(t, '#speed', 1.5);
      await setRange(t, '.fx', 90, 1);
      // A chosen file, which Firefox gives back to the input on a reload.
      await t.upload('#file', t.world.libraryFile(4));
      await t.until('the file playing', () => audio.src.startsWith('blob:') && audio.currentTime > 0.1);
      assert.deepEqual(await storage(t), { 'mp3-eq:/': '-6,3,9', 'mp3-skin:/': 'stainless-02', 'mp3-speed:/': '1.5' });
      await t.reload();
      const stored = { eq: ['-6', '3', '9'], speed: '1.5', shown: '1.50×', rate: [1.5, 1.5] };
      const fx = t.browser === 'firefox' ? FX.map((v, i) => (i === 1 ? ['90', '90%'] : v)) : FX;
      assert.deepEqual(await controls(t), { ...stored, fx, files: 0, src: '' });
      // The first press plays the first entry, through the remembered gains.
      await t.click('#play');
      await t.until('playback', () => audio.currentTime > 0.1);
      assert.deepEqual(await t.evaluate(() => [audio.src, eqNodes.map((f) => f.gain.value), audio.playbackRate]),
        [libraryUrl(t.origin, 0), [-6, 3, 9], 1.5]);
      await hears(t, PLAYLIST[0].tone);

      // Another path keeps its own settings.
      await t.load('/article.html');
      assert.deepEqual(await controls(t), DEFAULTS);
      await setRange(t, '.eqin', 12, 1);
      assert.equal((await storage(t))['mp3-eq:/article.html'], '0,12,0');
      // A fresh visit to the address: the stored settings, the markup's feature values.
      await t.load('/');
      assert.deepEqual(await controls(t), { ...stored, fx: FX, files: 0, src: '' });
    },
  },
  ...Object.entries(STORAGE_FAILURES).map(([name, init]) => ({
    name: `remembered settings with a failing storage (${name}): ignored; a reload shows what the browser gives back`,
    init,
    async run(t) {
      await t.load();
      assert.deepEqual(await controls(t), DEFAULTS);
      await setRange(t, '#speed', 0.75);
      await setRange(t, '.eqin', -3, 2);
      const moved = { ...DEFAULTS, eq: ['0', '0', '-3'], speed: '0.75', shown: '0.75×', rate: [0.75, 0.75] };
      assert.deepEqual(await controls(t), moved);
      await t.reload();
      const after = reloaded(t, moved);
      assert.deepEqual(await controls(t), after);
      await t.click('#play');
      await t.until('playback', () => audio.currentTime > 0.1);
      assert.deepEqual(await t.evaluate(() => [eqNodes.map((f) => String(f.gain.value)), audio.playbackRate]), [after.eq, after.rate[0]]);
      // A fresh visit: the markup's values.
      await t.load('/');
      assert.deepEqual(await controls(t), DEFAULTS);
    },
  })),
];
