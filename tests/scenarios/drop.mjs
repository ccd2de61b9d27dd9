// The listener's own files dropped on the page, for both browsers: through a
// DataTransfer built in the page, with their ID3 titles and what cannot play.
import assert from 'node:assert/strict';
import { dropFiles, hears, transport } from './common.mjs';
import { INTRO_TONE, OWN_TONE } from './world.mjs';

const mp3 = (data) => ({ type: 'audio/mpeg', data });

// Init script: every object URL made (with the name of its file) and every
// one released, the released ones kept across a reload in the tab's session
// storage.
export function watchUrls() {
  const made = (window.madeUrls = []);
  const create = URL.createObjectURL, revoke = URL.revokeObjectURL;
  URL.createObjectURL = (blob) => {
    const url = create(blob);
    made.push([blob.name, url]);
    return url;
  };
  URL.revokeObjectURL = (url) => {
    sessionStorage.setItem('revoked', JSON.stringify([...JSON.parse(sessionStorage.getItem('revoked') || '[]'), url]));
    return revoke(url);
  };
}

// The entries after the six of the markup. They carry no address: the page
// keeps each one's file and object URL (`own`).
export const dropped = (page) => page.evaluate(() => [...document.querySelectorAll('.playlist li')].slice(6).map((li) => ({
  text: li.textContent, file: li.dataset.file, path: li.title, src: li.dataset.src ?? null, own: own.has(li), on: li.classList.contains('on'), tab: li.tabIndex,
})));
export const entry = (file, text, on = false, path = file) => ({ text: `▶ ${text}`, file, path, src: null, own: true, on, tab: 0 });
export const revoked = (page) => page.evaluate(() => JSON.parse(sessionStorage.getItem('revoked') || '[]'));
export const urlOf = (page, name) => page.evaluate((n) => madeUrls.filter(([f]) => f === n).map(([, u]) => u), name);
export const released = (page, url) => page.evaluate((u) => fetch(u).then(() => 'kept', () => 'released'), url);

// The dropped entry at `index` is the current one and plays its own object URL
// under the track text `track`.
async function assertPlays(t, index, track) {
  const { src, ...state } = await transport(t);
  assert.deepEqual(state, { playing: true, button: '⏸', track, on: [index], fb: undefined, loop: false });
  assert.match(src, /^blob:/);
  assert.equal(await t.evaluate((i) => own.get(document.querySelectorAll('.playlist li')[i]).url, index), src);
}

export const DROP_SCENARIOS = [
  {
    name: 'dropped files join the playlist in name order and the first plays; tags give titles; what cannot play is skipped with a notice',
    init: watchUrls,
    async run(t) {
      await t.load();
      const { intro, tagged, v1only } = t.world;
      const taken = await dropFiles(t, [
        { name: 'notes.txt', type: 'text/plain', data: Buffer.from('just text') },
        { name: '10 broken.mp3', ...mp3(Buffer.from('no MP3 in here')) },
        { name: '9 v1only.mp3', ...mp3(v1only) },
        { name: '2 tagged.mp3', ...mp3(tagged) },
        { name: '1 intro.mp3', ...mp3(intro) },
      ]);
      assert.deepEqual(taken, [true, true, true], 'the page takes dragenter, dragover and drop');
      await t.until('the notice naming both', () => document.getElementById('dropNote')?.textContent
        === 'Skipped, not playable: notes.txt, 10 broken.mp3');
      await t.until('the titles from the tags', () => document.querySelectorAll('.playlist li').length === 9
        && document.querySelectorAll('.playlist li')[8].textContent === '▶ V1 Title — V1 Artist'
        && document.querySelectorAll('.playlist li')[7].textContent === '▶ Cold Room — The Tagged');
      // Numbers in names in their order: 9 before 10.
      assert.deepEqual(await dropped(t), [
        entry('1 intro.mp3', '1 intro.mp3', true),
        entry('2 tagged.mp3', 'Cold Room — The Tagged'),
        entry('9 v1only.mp3', 'V1 Title — V1 Artist'),
      ]);
      await assertPlays(t, 6, '1 intro.mp3');
      await hears(t, INTRO_TONE);
      const shown = await t.evaluate(() => {
        const el = document.getElementById('dropNote');
        const r = el.getBoundingClientRect();
        return {
          body: [...document.body.children].slice(-2).map((e) => e.id),
          next: el.nextElementSibling.id,
          role: el.getAttribute('role'),
          visible: r.width > 50 && r.height > 10 && r.bottom <= innerHeight && getComputedStyle(el).position === 'fixed',
        };
      });
      assert.deepEqual(shown, { body: ['dropNote', 'skin-picker'], next: 'skin-picker', role: 'status', visible: true });
      // The undecodable file's entry is gone and its object URL released.
      const [url] = await urlOf(t, '10 broken.mp3');
      assert.ok((await revoked(t)).includes(url));
      assert.equal(await released(t, url), 'released');
      assert.deepEqual(t.log.mirror, [], 'a dropped file has no mirror copy');
    },
  },
  {
    name: 'a dropped file that plays first takes its title from its tag as it plays; one of noise is skipped with a notice',
    async run(t) {
      await t.load();
      const taken = await dropFiles(t, [
        { name: '2 tagged.mp3', ...mp3(t.world.written) },
        { name: '1 noise.mp3', ...mp3(Buffer.alloc(4000, 0x55)) },
      ]);
      assert.deepEqual(taken, [true, true, true]);
      await t.until('the notice', () => document.getElementById('dropNote')?.textContent === 'Skipped, not playable: 1 noise.mp3');
      await t.until('the title from the tag', () => document.querySelectorAll('.playlist li')[6]?.textContent === '▶ Cold Room — The Tagged');
      assert.deepEqual(await dropped(t), [entry('2 tagged.mp3', 'Cold Room — The Tagged', true)]);
      await assertPlays(t, 6, '2 tagged.mp3 — Cold Room — The Tagged');
      await hears(t, OWN_TONE);
      assert.deepEqual(t.log.mirror, [], 'a dropped file has no mirror copy');
    },
  },
  {
    name: 'a dropped file that is current and cannot play leaves the playlist with its mark: no entry that does not play takes it',
    async run(t) {
      await t.load();
      await dropFiles(t, [{ name: 'noise.mp3', ...mp3(Buffer.alloc(4000, 0x55)) }]);
      await t.until('the notice', () => document.getElementById('dropNote')?.textContent === 'Skipped, not playable: noise.mp3');
      await t.until('the entry gone', () => document.querySelectorAll('.playlist li').length === 6);
      const { on, playing } = await transport(t);
      assert.deepEqual([on, playing], [[], false]);
      // N then starts the first entry.
      await t.press('n');
      assert.deepEqual((await transport(t)).on, [0]);
    },
  },
];
