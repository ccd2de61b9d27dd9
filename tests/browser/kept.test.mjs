// Dropped entries kept across reloads with "music" in the address, in a real
// Chromium against the real program. A synthetic drop gives no file-system
// handles, so most cases feed handles of the origin's private file system
// (real, storable and already readable) to the path a drop's handles take
// (mp3Kept.drop); one drags real paths through the browser's own drag and
// drop, which gives the page real handles.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { TIMEOUT, freshPage, launch, load, startTestWorld, tempDir } from './harness.mjs';
import { dropFiles } from '../scenarios/common.mjs';
import { dropped, entry } from '../scenarios/drop.mjs';
import { INTRO_TONE as INTRO, TAGGED_TONE as TAGGED, V1ONLY_TONE as V1ONLY } from '../scenarios/world.mjs';
import { hears, playState, until } from './wait.mjs';

let browser, world;
before(async () => {
  world = await startTestWorld();
  browser = await launch();
}, { timeout: 60000 });
after(async () => {
  await browser?.close();
  await world?.stop();
});

// An empty library, so that the panel has its index.
const emptyIndex = (url) => (new URL(url).pathname === '/music/index.json'
  ? { status: 200, contentType: 'application/json', body: '{"complete":true,"tracks":[]}' } : undefined);
const fresh = (options = {}) => freshPage(browser, world.servers.library, { local: emptyIndex, ...options });
// keptRecords, reachable in the page.
const withRecords = (page) => page.evaluate(`window.keptRecords = ${keptRecords}`);
const open = async (options) => {
  const opened = await fresh(options);
  await load(opened.page, opened.origin, '/?music');
  return opened;
};
const reload = async (page) => {
  await page.reload();
  await page.waitForFunction(() => document.body.hasAttribute('data-skin'));
};

// In the page: writes `files` ({ path: base64 }) into the origin's private
// file system and drops the handles of the top-level names `drop` on the
// page as a drop gives them; then waits until the store has them.
function dropFromOpfs({ files, drop }) {
  return (async () => {
    const root = await navigator.storage.getDirectory();
    for (const [p, data] of Object.entries(files)) {
      const parts = p.split('/');
      let dir = root;
      for (const d of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(d, { create: true });
      const w = await (await dir.getFileHandle(parts.at(-1), { create: true })).createWritable();
      await w.write(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
      await w.close();
    }
    const handles = [];
    for (const name of drop) handles.push(await root.getFileHandle(name).catch(() => root.getDirectoryHandle(name)));
    await mp3Kept.drop(handles);
    await mp3Kept.saved();
  })();
}
const opfsDrop = (page, files, drop) => page.evaluate(dropFromOpfs, {
  files: Object.fromEntries(Object.entries(files).map(([p, b]) => [p, b.toString('base64')])), drop,
});

// In the page: the store's records, oldest first, as { page, kind, name, paths }.
function keptRecords() {
  return (async () => {
    if (window.mp3Kept) await mp3Kept.saved();
    const db = await new Promise((ok, fail) => {
      const r = indexedDB.open('mp3-kept');
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    if (!db.objectStoreNames.contains('drops')) return [];
    const all = await new Promise((ok) => {
      const r = db.transaction('drops').objectStore('drops').getAll();
      r.onsuccess = () => ok(r.result);
    });
    db.close();
    return all.map((v) => ({ page: v.page, kind: v.handle.kind, name: v.handle.name, paths: v.paths }));
  })();
}
const records = (page) => page.evaluate(keptRecords);

// The kept entries as a reload brings them back: by name, with their path
// as the tooltip, not read.
const back = (page) => page.evaluate(() => [...document.querySelectorAll('.playlist li')].slice(6)
  .map((li) => ({ text: li.textContent, path: li.title, read: !!own.get(li).file, locked: li.dataset.locked ?? null })));
const unread = (p) => ({ text: `▶ ${p.split('/').pop()}`, path: p, read: false, locked: null });
const entries = (page, n) => until(page, `${n} dropped entries`, (k) => document.querySelectorAll('.playlist li').length === 6 + k, n);

describe('dropped entries kept across reloads', { timeout: TIMEOUT }, () => {
  test('a file and a folder come back after a reload by name, play when clicked, and leave the store when removed', async () => {
    const { intro, tagged, v1only, photo } = world;
    const { page, log, close } = await open();
    try {
      await opfsDrop(page, { 'one.mp3': intro, 'album/b.mp3': tagged, 'album/sub/c.mp3': v1only, 'album/cover.jpg': photo }, ['one.mp3', 'album']);
      // As any drop: in path order, the first plays, tags give titles, what is no audio is skipped.
      await until(page, 'the titles', () => document.querySelectorAll('.playlist li')[7]?.textContent === '▶ V1 Title — V1 Artist');
      assert.deepEqual(await dropped(page), [
        entry('b.mp3', 'Cold Room — The Tagged', true, 'album/b.mp3'),
        entry('c.mp3', 'V1 Title — V1 Artist', false, 'album/sub/c.mp3'),
        entry('one.mp3', 'one.mp3'),
      ]);
      assert.equal(await page.evaluate(() => document.getElementById('dropNote')?.textContent), 'Skipped, not playable: album/cover.jpg');
      await hears(page, TAGGED);
      assert.deepEqual(await records(page), [
        { page: '/', kind: 'directory', name: 'album', paths: ['album/b.mp3', 'album/sub/c.mp3'] },
        { page: '/', kind: 'file', name: 'one.mp3', paths: ['one.mp3'] },
      ]);

      await reload(page);
      await entries(page, 3);
      assert.deepEqual(await back(page), ['album/b.mp3', 'album/sub/c.mp3', 'one.mp3'].map(unread));
      assert.deepEqual(await playState(page), { playing: false, button: '▶', on: [0], track: 'Ferrovane Heart — QUAVIX All-Stars' });
      assert.equal(await page.evaluate(() => audio.src), '', 'nothing starts by itself');

      // A click reads and plays it, and its tags give its title.
      await page.click('.playlist li:nth-child(8)');
      await hears(page, V1ONLY);
      await until(page, 'the title from the tag', () => document.querySelectorAll('.playlist li')[7].textContent === '▶ V1 Title — V1 Artist');
      assert.deepEqual(await playState(page), { playing: true, button: '⏸', on: [7], track: 'c.mp3 — V1 Title — V1 Artist' });
      // Enter plays one too.
      await page.focus('.playlist li:nth-child(9)');
      await page.keyboard.press('Enter');
      await hears(page, INTRO);

      // Delete removes the focused entry: the next one (else the one before)
      // takes the focus and, when the removed one played, plays.
      await page.keyboard.press('Delete');
      await entries(page, 2);
      assert.deepEqual(await page.evaluate(() => [document.activeElement.title, playing, audio.paused]), ['album/sub/c.mp3', false, true]);
      await page.click('.playlist li:nth-child(7)');
      await hears(page, TAGGED);
      await page.keyboard.press('Delete');
      await entries(page, 1);
      await hears(page, V1ONLY);
      assert.deepEqual((await playState(page)).on, [6]);
      assert.deepEqual(await records(page), [{ page: '/', kind: 'directory', name: 'album', paths: ['album/sub/c.mp3'] }]);
      // Delete on an entry of the markup does nothing.
      await page.focus('.playlist li:nth-child(2)');
      await page.keyboard.press('Delete');
      assert.equal(await page.evaluate(() => document.querySelectorAll('.playlist li').length), 7);

      await reload(page);
      await entries(page, 1);
      assert.deepEqual(await back(page), [unread('album/sub/c.mp3')]);
      // The list of keys names Delete.
      await page.keyboard.press('?');
      assert.ok(await page.evaluate(() => document.getElementById('keyHelp').textContent.includes('DeleteRemove a dropped entry')));
      assert.deepEqual(log.errors, []);
      assert.deepEqual(log.stray, []);
    } finally {
      await close();
    }
  });

  test('a kept file that is gone leaves the playlist and the store like one that does not decode, and the next plays', async () => {
    const { page, log, close } = await open();
    try {
      await opfsDrop(page, { 'a.mp3': world.intro, 'b.mp3': world.tagged }, ['a.mp3', 'b.mp3']);
      await reload(page);
      await entries(page, 2);
      await page.evaluate(async () => (await navigator.storage.getDirectory()).removeEntry('a.mp3'));
      await page.click('.playlist li:nth-child(7)');
      await until(page, 'the notice', () => document.getElementById('dropNote')?.textContent === 'Skipped, not playable: a.mp3');
      await hears(page, TAGGED);
      assert.deepEqual(await dropped(page), [entry('b.mp3', 'Cold Room — The Tagged', true)]);
      assert.deepEqual(await records(page), [{ page: '/', kind: 'file', name: 'b.mp3', paths: ['b.mp3'] }]);
      // A kept file that no longer decodes goes the same way.
      await page.evaluate(async () => {
        const w = await (await (await navigator.storage.getDirectory()).getFileHandle('b.mp3')).createWritable();
        await w.write(new Uint8Array(4000).fill(0x55));
        await w.close();
      });
      await reload(page);
      await entries(page, 1);
      await page.click('.playlist li:nth-child(7)');
      await until(page, 'the notice', () => document.getElementById('dropNote')?.textContent === 'Skipped, not playable: b.mp3');
      await entries(page, 0);
      assert.deepEqual(await records(page), []);
      assert.deepEqual(log.errors, []);
    } finally {
      await close();
    }
  });

  test('leave to read a kept drop is asked for once, on the click that plays it; refused or without a click, the entry says so and stays', async () => {
    // The browser's answers, as a listener would give them: after a reload a
    // kept handle needs leave again; `answer` is what the listener says, and
    // `noGesture` makes a start one that no click or key made.
    const init = () => {
      const kept = sessionStorage.getItem('reloaded');
      sessionStorage.setItem('reloaded', '1');
      window.asks = [];
      window.answer = 'granted';
      window.noGesture = false;
      const allowed = new Set();
      const proto = FileSystemHandle.prototype;
      proto.queryPermission = async function () { return !kept || allowed.has(this.name) ? 'granted' : 'prompt'; };
      proto.requestPermission = async function () {
        asks.push(this.name);
        if (answer === 'granted') allowed.add(this.name);
        return answer;
      };
      const real = Object.getOwnPropertyDescriptor(Navigator.prototype, 'userActivation').get;
      Object.defineProperty(Navigator.prototype, 'userActivation', {
        configurable: true,
        get() { return noGesture ? { isActive: false, hasBeenActive: true } : real.call(this); },
      });
    };
    const { page, log, close } = await open({ init });
    try {
      await opfsDrop(page, { 'album/a.mp3': world.intro, 'album/b.mp3': world.v1only, 'z.mp3': world.tagged }, ['album', 'z.mp3']);
      await reload(page);
      await entries(page, 3);

      await page.evaluate(() => { answer = 'denied'; });
      await page.click('.playlist li:nth-child(7)');
      await until(page, 'the refusal', () => document.querySelectorAll('.playlist li')[6].dataset.locked);
      assert.deepEqual(await back(page), [
        { ...unread('album/a.mp3'), path: 'album/a.mp3 — reading it was not allowed', locked: 'reading it was not allowed' },
        unread('album/b.mp3'), unread('z.mp3'),
      ]);
      assert.deepEqual(await playState(page), { playing: false, button: '▶', on: [6], track: 'a.mp3 — reading it was not allowed' });
      // The entry says so on the page itself.
      assert.match(await page.evaluate(() => getComputedStyle(document.querySelectorAll('.playlist li')[6], '::after').content), /reading it was not allowed/);
      assert.equal((await records(page)).length, 2, 'a refused entry stays kept');

      // The next click asks again; allowed, the folder's entries play without another question.
      await page.evaluate(() => { answer = 'granted'; });
      await page.click('.playlist li:nth-child(7)');
      await hears(page, INTRO);
      assert.equal(await page.evaluate(() => document.querySelectorAll('.playlist li')[6].dataset.locked ?? null), null);
      await page.click('.playlist li:nth-child(8)');
      await hears(page, V1ONLY);
      assert.deepEqual(await page.evaluate(() => asks), ['album', 'album']);

      // The end of b.mp3 reaches z.mp3, a drop of its own, with no click:
      // nothing is asked, and the entry waits for one.
      await page.evaluate(() => { noGesture = true; audio.currentTime = audio.duration - 0.05; });
      await until(page, 'the wait for a click', () => document.querySelectorAll('.playlist li')[8].dataset.locked === 'click to allow reading it');
      assert.deepEqual(await playState(page), { playing: false, button: '▶', on: [8], track: 'z.mp3 — click to allow reading it' });
      assert.deepEqual(await page.evaluate(() => asks), ['album', 'album']);
      await page.evaluate(() => { noGesture = false; });
      await page.click('.playlist li:nth-child(9)');
      await hears(page, TAGGED);
      assert.deepEqual(await page.evaluate(() => asks), ['album', 'album', 'z.mp3']);
      assert.deepEqual(log.errors, []);
    } finally {
      await close();
    }
  });

  // IndexedDB that fails, as private windows, policies or a full disk make it.
  const FAILING = {
    'indexedDB.open throws': () => { IDBFactory.prototype.open = () => { throw new DOMException('denied', 'SecurityError'); }; },
    'the database does not open': () => {
      IDBFactory.prototype.open = () => {
        const req = new EventTarget();
        setTimeout(() => { req.error = new DOMException('no', 'UnknownError'); if (req.onerror) req.onerror(new Event('error')); });
        return req;
      };
    },
    'every write fails': () => {
      IDBObjectStore.prototype.add = IDBObjectStore.prototype.put = () => { throw new DOMException('full', 'QuotaExceededError'); };
    },
  };
  for (const [name, init] of Object.entries(FAILING)) {
    test(`with IndexedDB failing (${name}) a drop works as ever and nothing comes back`, async () => {
      const { page, log, close } = await open({ init });
      try {
        await opfsDrop(page, { 'a.mp3': world.intro, 'b.mp3': world.tagged }, ['a.mp3', 'b.mp3']);
        await hears(page, INTRO);
        await dropFiles(page, [{ name: 'c.mp3', type: 'audio/mpeg', data: world.v1only }]);
        await entries(page, 3);
        await hears(page, V1ONLY);
        assert.deepEqual((await dropped(page)).map((e) => e.file), ['a.mp3', 'b.mp3', 'c.mp3']);
        await reload(page);
        await page.waitForTimeout(300);
        assert.deepEqual(await dropped(page), []);
        assert.deepEqual(log.errors, []);
      } finally {
        await close();
      }
    });
  }

  test('the store is bounded: a drop keeps at most 2000 entries, and the oldest drops make room for a new one', async () => {
    const { page, close } = await open();
    try {
      await withRecords(page);
      const kept = await page.evaluate(async (data) => {
        const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
        const root = await navigator.storage.getDirectory();
        const dir = await root.getDirectoryHandle('many', { create: true });
        for (let i = 0; i < 2001; i += 50) {
          await Promise.all(Array.from({ length: Math.min(50, 2001 - i) }, async (_, k) => {
            const w = await (await dir.getFileHandle(`t${i + k}.mp3`, { create: true })).createWritable();
            await w.write(bytes);
            await w.close();
          }));
        }
        await mp3Kept.drop([dir]);
        return (await keptRecords()).map((r) => [r.name, r.paths.length, r.paths[0], r.paths.at(-1)]);
      }, world.intro.toString('base64'));
      assert.deepEqual(kept, [['many', 2000, 'many/t0.mp3', 'many/t1999.mp3']]);
      assert.equal(await page.evaluate(() => document.querySelectorAll('.playlist li').length), 6 + 2001, 'every file is listed');
      await opfsDrop(page, { 'last.mp3': world.tagged }, ['last.mp3']);
      assert.deepEqual(await records(page), [{ page: '/', kind: 'file', name: 'last.mp3', paths: ['last.mp3'] }]);
      await reload(page);
      await entries(page, 1);
      assert.deepEqual(await back(page), [unread('last.mp3')]);
    } finally {
      await close();
    }
  });

  test('each page path keeps its own drops', async () => {
    const { page, origin, close } = await open();
    try {
      await opfsDrop(page, { 'a.mp3': world.intro }, ['a.mp3']);
      await load(page, origin, '/article.html?music');
      await page.waitForTimeout(300);
      assert.deepEqual(await dropped(page), []);
      await load(page, origin, '/?music');
      await entries(page, 1);
      // Without "music" nothing comes back.
      await load(page, origin, '/');
      await page.waitForTimeout(300);
      assert.deepEqual(await dropped(page), []);
    } finally {
      await close();
    }
  });

  test('a file and a folder dragged from this machine come back after a reload and play', async () => {
    const root = tempDir('ferrovane-kept-');
    fs.mkdirSync(path.join(root, 'album'));
    fs.writeFileSync(path.join(root, 'album', 'b.mp3'), world.tagged);
    fs.writeFileSync(path.join(root, 'a.mp3'), world.intro);
    const { page, context, log, close } = await open();
    try {
      const box = await page.locator('#viz').boundingBox();
      const cdp = await context.newCDPSession(page);
      const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      const data = { items: [], files: [path.join(root, 'album'), path.join(root, 'a.mp3')], dragOperationsMask: 1 };
      for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, ...at, data });
      await cdp.detach();
      await entries(page, 2);
      await hears(page, INTRO);
      assert.deepEqual(await records(page), [
        { page: '/', kind: 'file', name: 'a.mp3', paths: ['a.mp3'] },
        { page: '/', kind: 'directory', name: 'album', paths: ['album/b.mp3'] },
      ]);
      assert.equal(await page.evaluate(() => document.getElementById('keepNote')), null, 'no notice where drops are kept');
      await reload(page);
      await entries(page, 2);
      assert.deepEqual(await back(page), [unread('a.mp3'), unread('album/b.mp3')]);
      await page.click('.playlist li:nth-child(8)');
      await hears(page, TAGGED);
      assert.deepEqual(log.errors, []);
    } finally {
      await close();
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});
