// The library panel in Chromium against the real program started with
// --music on the small library the routes' tests generate: the panel lists
// what the real index holds, a click plays the track's own route, and
// without "music" in the address the page asks for and shows nothing new.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { get } from '../integration/server.mjs';
import { TIMEOUT, freshPage, launch, load, startServer, tempDir } from './harness.mjs';
import { until } from './wait.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('the library panel on a real --music folder', () => {
  let lib, server, browser, tracks;
  before(async () => {
    lib = tempDir('ferrovane-library-');
    execFileSync('/usr/bin/python3', [path.join(HERE, '../integration/music_fixture.py'), lib], { encoding: 'utf8' });
    server = await startServer({ args: ['--music', lib] });
    // The first scan, bounded.
    for (let end = Date.now() + 30000; ; await sleep(50)) {
      const index = JSON.parse((await get(server.port, '/music/index.json')).body.toString('utf8'));
      if (index.complete) { tracks = index.tracks; break; }
      if (Date.now() > end) throw new Error('the first scan did not complete');
    }
    browser = await launch();
  }, { timeout: 60000 });
  after(async () => {
    await browser?.close();
    await server?.stop();
    if (lib) fs.rmSync(lib, { recursive: true, force: true });
  });

  test('with "music" the panel lists the real index and a click plays /music/track/<id>', { timeout: TIMEOUT }, async () => {
    const opened = await freshPage(browser, server);
    try {
      const { page, origin, log } = opened;
      await load(page, origin, '/?music');
      const n = tracks.length;
      assert.ok(n >= 5, `${n} tracks in the fixture's library`);
      await until(page, 'the count', (want) => document.getElementById('libCount')?.textContent === want, `${n} tracks`);
      const rows = await page.evaluate(() => [...document.querySelectorAll('#libList .librow .t')].map((e) => e.textContent));
      assert.deepEqual([...rows].sort(), tracks.map((t) => t.title || t.path).sort());

      // The MP3 of the fixture: its row, clicked, plays its route.
      const mp3 = tracks.find((t) => t.type === 'audio/mpeg');
      const url = `${origin}/music/track/${encodeURIComponent(mp3.id)}`;
      await page.click(`#libList .librow:nth-child(${rows.indexOf(mp3.title) + 1})`);
      await until(page, 'the track playing', (u) => audio.src === u && !audio.paused && audio.currentTime > 0.2, url);
      assert.ok(log.requests.includes(url), `requested: ${log.requests.filter((r) => r.includes('/music/'))}`);
      const shown = await page.evaluate(() => ({
        bar: document.getElementById('barTitle').textContent,
        track: document.getElementById('track').textContent,
        on: [...document.querySelectorAll('#libList .librow.on .t')].map((e) => e.textContent),
      }));
      const label = `${mp3.title} — ${mp3.artist}`;
      assert.deepEqual(shown, { bar: label, track: label, on: [mp3.title] });

      // Its cover in the art box and as the media session's artwork.
      const art = () => page.evaluate(() => {
        const a = document.querySelector('.art'), m = navigator.mediaSession.metadata;
        return { text: a.textContent, image: a.style.backgroundImage, style: a.getAttribute('style'),
          meta: m && { title: m.title, artist: m.artist, album: m.album, artwork: [...m.artwork].map((w) => w.src) } };
      });
      const cover = `${origin}/music/cover/${encodeURIComponent(mp3.id)}`;
      assert.ok(mp3.cover);
      const withCover = await art();
      assert.deepEqual({ ...withCover, style: undefined }, { text: '', image: `url("${cover}")`, style: undefined,
        meta: { title: mp3.title, artist: mp3.artist, album: mp3.album || 'Ferrovane', artwork: [cover] } });
      await until(page, 'the cover fetched', (u) => performance.getEntriesByName(u).length > 0, cover);
      const answer = await get(server.port, `/music/cover/${encodeURIComponent(mp3.id)}`);
      assert.equal(answer.status, 200);
      // A track without one: the glyph again, no artwork.
      const bare = tracks.find((t) => !t.cover && /^audio\/(ogg|mpeg|flac|wav)$/.test(t.type));
      await page.click(`#libList .librow:nth-child(${rows.indexOf(bare.title || bare.path) + 1})`);
      await until(page, 'the bare track', (u) => audio.src === u, `${origin}/music/track/${encodeURIComponent(bare.id)}`);
      const without = await art();
      assert.deepEqual([without.text, without.style, without.meta.artwork], ['◼️', null, []]);
      // A reload resumes the last library track, paused where it was.
      await until(page, 'some of it played', () => audio.currentTime > 0.5);
      const at = await page.evaluate(() => { audio.pause(); return audio.currentTime; });
      await page.reload();
      await until(page, 'the track back where it was', ([u, at]) => audio.src === u && audio.readyState >= 1 && Math.abs(audio.currentTime - at) < 0.1,
        [`${origin}/music/track/${encodeURIComponent(bare.id)}`, at]);
      assert.deepEqual(await page.evaluate(() => [audio.paused, playing]), [true, false]);
      // A playlist entry takes the box back, as the markup has it.
      await page.click('.playlist li:nth-child(2)');
      await until(page, 'the entry', () => document.querySelectorAll('.playlist li')[1].classList.contains('on'));
      assert.deepEqual([(await art()).text, (await art()).style], ['◼️', null]);
      assert.deepEqual([log.stray, log.errors], [[], []]);
    } finally {
      await opened.close();
    }
  });

  test('without "music" the same program is asked for nothing under /music/ and the page shows no panel', { timeout: TIMEOUT }, async () => {
    const opened = await freshPage(browser, server);
    try {
      const { page, origin, log } = opened;
      await load(page, origin, '/?theme=nord');
      await page.waitForTimeout(500);
      const seen = await page.evaluate(() => ({
        panel: !!document.getElementById('sec-lib'),
        rows: document.querySelectorAll('.librow').length,
        library: typeof window.mp3Library,
        main: [...document.querySelector('main').children].map((e) => e.id),
      }));
      assert.deepEqual(seen, { panel: false, rows: 0, library: 'undefined', main: ['sec-art', 'sec-deck', 'sec-eq', 'sec-mod', 'sec-list'] });
      const music = log.requests.filter((r) => new URL(r).pathname.startsWith('/music/'));
      assert.deepEqual(music, []);
      assert.deepEqual([log.stray, log.errors], [[], []]);
    } finally {
      await opened.close();
    }
  });
});
