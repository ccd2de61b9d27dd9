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

// An empty library for the panel that "music" brings.
const emptyIndex = (url) => (new URL(url).pathname === '/music/index.json'
  ? { status: 200, contentType: 'application/json', body: '{"complete":true,"tracks":[]}' } : undefined);

// In the page: where the notice that dropped files are not kept stands, and
// whether it overlaps any control of the bar.
function keepNotice() {
  const notes = document.querySelectorAll('#keepNote');
  const el = notes[0];
  if (!el) return { count: 0 };
  const r = el.getBoundingClientRect();
  const over = [...document.querySelectorAll('#bar button, #bar [role=slider]')].filter((c) => {
    const b = c.getBoundingClientRect();
    return b.left < r.right && r.left < b.right && b.top < r.bottom && r.top < b.bottom;
  }).map((c) => c.id);
  return {
    count: notes.length, text: el.textContent, role: el.getAttribute('role'), parent: el.parentElement.id,
    visible: r.width > 100 && r.height > 10 && r.bottom <= innerHeight && r.right <= innerWidth, over,
  };
}

// Init script: every IndexedDB open and every ask for a dropped item's
// file-system handle.
function spyKeeping() {
  window.keeping = [];
  const open = IDBFactory.prototype.open;
  IDBFactory.prototype.open = function (...a) { keeping.push(`open ${a[0]}`); return open.apply(this, a); };
  const item = window.DataTransferItem?.prototype;
  const handle = item?.getAsFileSystemHandle;
  if (handle) item.getAsFileSystemHandle = function () { keeping.push('handle'); return handle.call(this); };
}

// A drop whose files cannot be kept across a reload, with "music", on a
// screen as wide as `viewport` (none: the driver's own).
const notKept = (where, viewport) => ({
  name: `with "music" ${where}, a drop that gives no file-system handles says once, in the bar's title line over no control, that dropped files are not kept; they play as ever`,
  local: emptyIndex,
  viewport,
  async run(t) {
    await t.load('/?music');
    const { intro, v1only } = t.world;
    assert.equal((await t.evaluate(keepNotice)).count, 0);
    assert.deepEqual(await dropFiles(t, [{ name: 'b.mp3', ...mp3(v1only) }, { name: 'a.mp3', ...mp3(intro) }]), [true, true, true]);
    await t.until('the notice', () => document.getElementById('keepNote'));
    assert.deepEqual(await t.evaluate(keepNotice), {
      count: 1, text: 'Dropped files are not kept after a reload', role: 'status', parent: 'bar', visible: true, over: [],
    });
    await t.until('both entries', () => document.querySelectorAll('.playlist li').length === 8);
    assert.deepEqual((await dropped(t)).map((e) => e.file), ['a.mp3', 'b.mp3']);
    await hears(t, INTRO_TONE);
    // Once a page: not again on the next drop.
    await t.evaluate(() => document.getElementById('keepNote').remove());
    await dropFiles(t, [{ name: 'c.mp3', ...mp3(intro) }]);
    await t.until('the third entry', () => document.querySelectorAll('.playlist li').length === 9);
    assert.equal((await t.evaluate(keepNotice)).count, 0);
    // Nothing comes back.
    await t.reload();
    await t.wait(300);
    assert.deepEqual(await dropped(t), []);
  },
});

export const DROP_SCENARIOS = [
  notKept('on a wide screen'),
  notKept('on a phone', { width: 375, height: 740 }),
  {
    name: 'without "music" a drop asks for no file-system handle, opens no IndexedDB and adds no notice or control',
    init: spyKeeping,
    async run(t) {
      await t.load();
      const ids = () => t.evaluate(() => [...document.querySelectorAll('body *')].map((e) => e.id).filter(Boolean));
      const before = await ids();
      await dropFiles(t, [{ name: 'a.mp3', ...mp3(t.world.intro) }]);
      await t.until('the entry', () => document.querySelectorAll('.playlist li').length === 7);
      await hears(t, INTRO_TONE);
      assert.deepEqual(await t.evaluate(() => [keeping, typeof window.mp3Kept]), [[], 'undefined']);
      assert.deepEqual(await ids(), before);
      // Delete is nobody's key without it.
      await t.focus('.playlist li:nth-child(7)');
      await t.press('Delete');
      assert.equal(await t.evaluate(() => document.querySelectorAll('.playlist li').length), 7);
    },
  },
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
