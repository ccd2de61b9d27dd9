// Demo mode at the launcher's address under Chromium's own autoplay policy,
// which refuses sound that no user's gesture started: the page must say so
// and start on the first click.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { TIMEOUT, launch, openPage, startServer, tempDir } from './harness.mjs';
import { PLAYLIST, makeLibrary } from './library.mjs';
import { hears, until } from './wait.mjs';

let browser, server, dir;
before(async () => {
  dir = tempDir('ferrovane-autoplay-');
  makeLibrary(dir);
  server = await startServer({ env: { MP3_LIBRARY_DIR: dir } });
  browser = await launch({ defaultAutoplay: true });
}, { timeout: 30000 });
after(async () => {
  await browser?.close();
  await server?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// Tells the console how each start of playback ends, so that the test can
// wait for the first without evaluating anything in the page: an evaluation
// counts as a user's gesture and would let the start through.
function reportPlays() {
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    const started = play.call(this);
    started.then(() => console.log('play: started'), (e) => console.log(`play: ${e.name}`));
    return started;
  };
}

const read = (page) => page.evaluate(() => ({
  playing,
  button: document.getElementById('play').textContent,
  paused: audio.paused,
  line: document.getElementById('mp3prog').textContent,
  session: navigator.mediaSession.playbackState,
  context: ctx.state,
}));

test('a refused demo start shows ▶ and a paused line; the first click plays', { timeout: TIMEOUT }, async () => {
  const { page, context, origin, log } = await openPage(browser, server);
  try {
    await context.addInitScript(reportPlays);
    const first = page.waitForEvent('console', { predicate: (m) => m.text().startsWith('play: ') });
    await page.goto(`${origin}/?demo&theme=nord&skin=stainless-02`);
    assert.equal((await first).text(), 'play: NotAllowedError', 'the browser refused the start');
    await until(page, 'the line with the duration', () => document.getElementById('mp3prog')?.textContent.endsWith(' / 00:01'));
    assert.deepEqual(await read(page), {
      playing: false,
      button: '▶',
      paused: true,
      line: `⏸ PAUSED ${PLAYLIST[0].file} · 00:00 / 00:01`,
      session: 'paused',
      context: 'suspended',
    });

    await page.click('#play');
    await until(page, 'playback', () => !audio.paused && audio.currentTime > 0.2);
    await until(page, 'the playing line', () => document.getElementById('mp3prog').textContent.startsWith('▶ PLAYING '));
    const playing = await read(page);
    assert.deepEqual({ ...playing, line: playing.line.replace(/\d\d:\d\d \//, 'mm:ss /') }, {
      playing: true,
      button: '⏸',
      paused: false,
      line: `▶ PLAYING ${PLAYLIST[0].file} · mm:ss / 00:01`,
      session: 'playing',
      context: 'running',
    });
    await hears(page, PLAYLIST[0].tone);
    assert.equal(await page.evaluate(() => audio.loop), true, 'still the demo\'s loop');

    await page.click('#play');
    assert.deepEqual((await read(page)).button, '▶');
    assert.deepEqual(log.errors, []);
  } finally {
    await context.close();
  }
});
