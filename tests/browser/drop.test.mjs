// The listener's own files, dropped on the page in a real Chromium against
// the real program: files through a DataTransfer built in the page, folders
// through the browser's own drag and drop (DevTools input), their ID3 titles,
// what cannot play, and the object URLs behind the entries; then the
// scenario the Firefox suite runs too.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { TIMEOUT, freshPage, launch, load, scenarioTests, startTestWorld, tempDir } from './harness.mjs';
import { dropFiles } from '../scenarios/common.mjs';
import { dropped, entry, released, revoked, watchUrls } from '../scenarios/drop.mjs';
import { SCENARIOS } from '../scenarios/index.mjs';
import { PLAYLIST } from '../scenarios/library.mjs';
import { id3v1, id3v2 } from '../scenarios/tags.mjs';
import { INTRO_TONE as INTRO, TAGGED_TONE as TAGGED, V1ONLY_TONE as V1ONLY } from '../scenarios/world.mjs';
import { hears, playState, until } from './wait.mjs';

const mp3 = (data) => ({ type: 'audio/mpeg', data });

// The shared world: its library server, and the files to drop (plain, tagged
// by the encoder and with ID3v1 only); the built-in photo stands for a file
// that is no audio.
let browser, world, server, intro, tagged, v1only, photo;
before(async () => {
  world = await startTestWorld();
  ({ intro, tagged, v1only, photo } = world);
  server = world.servers.library;
  browser = await launch();
}, { timeout: 60000 });
after(async () => {
  await browser?.close();
  await world?.stop();
});

const fresh = (options = {}) => freshPage(browser, server, { ...options, init: watchUrls });

// Whether the element plays the object URL of the entry at `index`.
const playsEntry = (page, index) => page.evaluate((i) => {
  const url = own.get(document.querySelectorAll('.playlist li')[i])?.url;
  return !!url && url.startsWith('blob:') && audio.src === url;
}, index);
const notice = (page) => page.evaluate(() => document.getElementById('dropNote')?.textContent ?? null);

describe('dropped files', { timeout: TIMEOUT }, () => {
  test('dropped entries play like the others: click, Enter, auto-advance, N/P; their URLs are released when the page goes', async () => {
    const { page, origin, log, close } = await fresh();
    await load(page, origin);
    await dropFiles(page, [
      { name: 'c v1only.mp3', ...mp3(v1only) },
      { name: 'a intro.mp3', ...mp3(intro) },
      { name: 'b tagged.mp3', ...mp3(tagged) },
    ]);
    await until(page, 'the tagged title', () => document.querySelectorAll('.playlist li')[7]?.textContent === '▶ Cold Room — The Tagged');
    await page.click('.playlist li:nth-child(8)');
    assert.deepEqual(await playState(page), { playing: true, button: '⏸', on: [7], track: 'b tagged.mp3 — Cold Room — The Tagged' });
    assert.deepEqual(await page.evaluate(() => {
      const m = navigator.mediaSession.metadata;
      return [m.title, m.artist, m.album];
    }), ['Cold Room', 'The Tagged', 'Ferrovane']);
    await hears(page, TAGGED);
    // At double speed it ends soon; the last dropped entry follows, and after it nothing.
    await page.$eval('#speed', (s) => { s.value = 2; s.dispatchEvent(new Event('input')); });
    await until(page, 'the next dropped entry', () => document.querySelectorAll('.playlist li')[8].classList.contains('on'));
    await hears(page, V1ONLY);
    await until(page, 'the end of the list', () => !playing && audio.ended);
    assert.deepEqual(await playState(page), { playing: false, button: '▶', on: [8], track: 'c v1only.mp3 — V1 Title — V1 Artist' });
    await page.keyboard.press('p');
    assert.deepEqual((await playState(page)).on, [7]);
    await page.focus('.playlist li:nth-child(7)');
    await page.keyboard.press('Enter');
    assert.deepEqual(await playState(page), { playing: true, button: '⏸', on: [6], track: 'a intro.mp3' });
    await hears(page, INTRO);
    // From the last library entry, N reaches the first dropped one.
    await page.click('.playlist li:nth-child(6)');
    await page.keyboard.press('n');
    assert.deepEqual((await playState(page)).on, [6]);

    const urls = await page.$$eval('.playlist li', (all) => all.slice(6).map((li) => own.get(li).url));
    assert.ok(urls.every((u) => u.startsWith('blob:')), 'each played entry has its object URL');
    assert.deepEqual((await revoked(page)).filter((u) => urls.includes(u)), [], 'nothing released while listed');
    await page.reload();
    await page.waitForFunction(() => document.body.hasAttribute('data-skin'));
    assert.deepEqual((await revoked(page)).filter((u) => urls.includes(u)).sort(), [...urls].sort(), 'every entry\'s URL released on unload');
    assert.deepEqual(log.mirror, []);
    assert.deepEqual(log.errors, []);
    await close();
  });

  test('an undecodable first file is skipped for the next; a drop of nothing playable keeps what plays', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin);
    await page.click('.playlist li:nth-child(3)');
    await hears(page, PLAYLIST[2].tone);
    // Nothing playable: the entry that plays goes on, only the notice shows.
    await dropFiles(page, [{ name: 'cover.jpg', type: 'image/jpeg', data: photo }]);
    await until(page, 'the notice', () => document.getElementById('dropNote'));
    assert.equal(await notice(page), 'Skipped, not playable: cover.jpg');
    assert.deepEqual(await dropped(page), []);
    assert.deepEqual(await playState(page), { playing: true, button: '⏸', on: [2], track: `${PLAYLIST[2].file} — Cold Machine — The Ferrovane Club` });

    await dropFiles(page, [{ name: 'b intro.mp3', ...mp3(intro) }, { name: 'a broken.mp3', ...mp3(Buffer.alloc(4000, 0x55)) }]);
    await until(page, 'the second file playing', () => document.querySelectorAll('.playlist li').length === 7 && !audio.paused && audio.currentTime > 0.1);
    assert.deepEqual(await dropped(page), [entry('b intro.mp3', 'b intro.mp3', true)]);
    assert.deepEqual(await playState(page), { playing: true, button: '⏸', on: [6], track: 'b intro.mp3' });
    assert.equal(await notice(page), 'Skipped, not playable: cover.jpg, a broken.mp3');
    await hears(page, INTRO);
    await close();
  });

  test('titles from ID3v2.2 to 2.4 and ID3v1, else the file name', async () => {
    const { page, origin, close } = await fresh();
    await load(page, origin);
    // Each tag before (or, ID3v1, after) the same real MP3 frames.
    const cases = [
      { name: 'v2.2 short frames', head: id3v2({ version: 2, frames: [['TT2', 'Short Frames', 0], ['TP1', 'Old Tagger', 0]] }), want: 'Short Frames — Old Tagger' },
      { name: 'v2.3 UTF-16', head: id3v2({ version: 3, frames: [['TPE1', 'Ärtist ♪', 1], ['TIT2', 'Ünïcode Title', 1]] }), want: 'Ünïcode Title — Ärtist ♪' },
      { name: 'v2.3 extended header, unsynchronised', head: id3v2({ version: 3, extended: true, unsync: true, frames: [['TIT2', 'ÿÿ Sync', 0], ['TPE1', 'Ext', 0]] }), want: 'ÿÿ Sync — Ext' },
      { name: 'v2.4 UTF-8, data lengths, extended header', head: id3v2({ version: 4, extended: true, lengthIndicator: true, frames: [['TIT2', 'Grüße', 3], ['TPE1', 'Δ Band', 3]] }), want: 'Grüße — Δ Band' },
      { name: 'v2.4 UTF-16BE artist only', head: id3v2({ version: 4, frames: [['TALB', 'An Album', 3], ['TPE1', 'Only Artist', 2]] }), want: 'v2.4 UTF-16BE artist only.mp3 — Only Artist' },
      { name: 'v1 only', tail: id3v1({ title: 'Version One', artist: 'Tail Tag' }), want: 'Version One — Tail Tag' },
      { name: 'v2 title, v1 artist', head: id3v2({ version: 3, frames: [['TIT2', 'Head Title', 0]] }), tail: id3v1({ title: 'Not This', artist: 'Tail Artist' }), want: 'Head Title — Tail Artist' },
      { name: 'markup in a tag', head: id3v2({ version: 3, frames: [['TIT2', '<img src=x onerror="window.hit=1">', 0]] }), want: '<img src=x onerror="window.hit=1">' },
      { name: 'no tag', want: 'no tag.mp3' },
    ];
    await dropFiles(page, cases.map((c) => ({
      name: `${c.name}.mp3`,
      ...mp3(Buffer.concat([c.head ?? Buffer.alloc(0), intro, c.tail ?? Buffer.alloc(0)])),
    })).reverse());
    await until(page, 'every title', (n) => {
      const all = [...document.querySelectorAll('.playlist li')].slice(6);
      return all.length === n && all.every((li) => li.textContent !== `▶ ${li.dataset.file}` || li.dataset.file === 'no tag.mp3');
    }, cases.length);
    const byFile = Object.fromEntries((await dropped(page)).map((e) => [e.file, e.text]));
    for (const c of cases) assert.equal(byFile[`${c.name}.mp3`], `▶ ${c.want}`, c.name);
    assert.deepEqual(await page.evaluate(() => [window.hit, document.querySelectorAll('.playlist img').length]), [undefined, 0]);
    await close();
  });

  test('a thousand files join in name order, and the first of them plays', async () => {
    const { page, origin, log, close } = await fresh();
    await load(page, origin);
    // Built in the page from one small MP3, dropped in reverse order.
    const got = await page.evaluate(async (data) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      for (let i = 1000; i >= 1; --i) dt.items.add(new File([bytes], `track ${i}.mp3`, { type: 'audio/mpeg' }));
      document.body.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
      await new Promise((r) => setTimeout(r));
      const all = [...document.querySelectorAll('.playlist li')].slice(6);
      return {
        count: all.length,
        files: all.map((li) => li.dataset.file),
        own: new Set(all.map((li) => own.get(li))).size,
        on: all.findIndex((li) => li.classList.contains('on')),
        source: audio.src === own.get(all[0]).url,
      };
    }, intro.toString('base64'));
    assert.deepEqual(got, {
      count: 1000, files: Array.from({ length: 1000 }, (_, i) => `track ${i + 1}.mp3`), own: 1000, on: 0, source: true,
    });
    await hears(page, INTRO);
    assert.deepEqual(log.errors, []);
    await close();
  });
});

describe('dropped folders', { timeout: TIMEOUT }, () => {
  // Drags paths of this machine onto the page as the browser's own drag and
  // drop does, at the middle of the element at `selector`.
  async function dragPaths(page, context, files, selector) {
    const box = await page.locator(selector).boundingBox();
    const cdp = await context.newCDPSession(page);
    const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const data = { items: [], files, dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, ...at, data });
    await cdp.detach();
  }

  test('a folder is read through its entries, sub-folders too, in path order', async () => {
    const root = tempDir('ferrovane-folder-');
    const album = path.join(root, 'album');
    fs.mkdirSync(path.join(album, 'sub'), { recursive: true });
    fs.writeFileSync(path.join(album, 'b.mp3'), tagged);
    fs.writeFileSync(path.join(album, 'a.mp3'), v1only);
    fs.writeFileSync(path.join(album, 'sub', 'c.mp3'), intro);
    fs.writeFileSync(path.join(album, 'cover.jpg'), photo);
    fs.writeFileSync(path.join(root, '0 single.mp3'), intro);
    const { page, context, origin, close } = await fresh();
    try {
      await load(page, origin);
      await dragPaths(page, context, [album, path.join(root, '0 single.mp3')], '#viz');
      await until(page, 'the folder\'s files', () => document.querySelectorAll('.playlist li').length === 10
        && document.querySelectorAll('.playlist li')[8].textContent === '▶ Cold Room — The Tagged');
      assert.deepEqual(await dropped(page), [
        entry('0 single.mp3', '0 single.mp3', true),
        entry('a.mp3', 'V1 Title — V1 Artist', false, 'album/a.mp3'),
        entry('b.mp3', 'Cold Room — The Tagged', false, 'album/b.mp3'),
        entry('c.mp3', 'c.mp3', false, 'album/sub/c.mp3'),
      ]);
      assert.equal(await notice(page), 'Skipped, not playable: album/cover.jpg');
      await hears(page, INTRO);
      assert.ok(await playsEntry(page, 6));
    } finally {
      await close();
      fs.rmSync(root, { recursive: true, force: true });
    }
  });

  test('a file dropped on the file input is the input\'s: it plays as a chosen file, no entry is added', async () => {
    const root = tempDir('ferrovane-input-');
    const file = path.join(root, 'mine.mp3');
    fs.writeFileSync(file, tagged);
    const { page, context, origin, close } = await fresh();
    try {
      await load(page, origin);
      await dragPaths(page, context, [file], '#file');
      await until(page, 'the chosen file', () => audio.src.startsWith('blob:') && !audio.paused);
      assert.deepEqual(await dropped(page), []);
      assert.deepEqual(await playState(page), { playing: true, button: '⏸', on: [0], track: 'mine.mp3' });
      await hears(page, TAGGED);
      // The media session has the file's tags.
      await until(page, 'the tags in the metadata', () => navigator.mediaSession.metadata?.title === 'Cold Room');
      assert.equal(await page.evaluate(() => navigator.mediaSession.metadata.artist), 'The Tagged');
    } finally {
      await close();
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});

describe('dropped files, as in Firefox', () => scenarioTests(SCENARIOS.drop, { world: () => world }));
