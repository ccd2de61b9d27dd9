// A long library on the real program, for both browsers: 2,000 tagged MP3
// files in a folder given to --music (`startLongLibrary`), one album whose
// track numbers are the list's order, so row i plays track i + 1. The list
// then holds far more rows than its virtual window renders, and the playing
// row can lie thousands of pixels away from what is drawn.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { get } from '../integration/server.mjs';
import { makeTone } from './library.mjs';
import { id3v2 } from './tags.mjs';

export const LONG_COUNT = 2000;
const title = (n) => `Long ${String(n).padStart(4, '0')}`;

// The folder, the program on it and its first scan done. Every file is the
// same second of tone behind a tag of its own.
export async function startLongLibrary({ startServer, tempDir }) {
  const dir = tempDir('ferrovane-long-library-');
  const tone = fs.readFileSync(makeTone(dir, 'tone.mp3', 1000, 1));
  fs.rmSync(path.join(dir, 'tone.mp3'));
  const folder = path.join(dir, 'Long Artist', 'Long Album');
  fs.mkdirSync(folder, { recursive: true });
  for (let n = 1; n <= LONG_COUNT; n++) {
    const tag = id3v2({ version: 3, frames: [['TIT2', title(n), 0], ['TPE1', 'Long Artist', 0], ['TALB', 'Long Album', 0], ['TRCK', `${n}/${LONG_COUNT}`, 0]] });
    fs.writeFileSync(path.join(folder, `${String(n).padStart(4, '0')}.mp3`), Buffer.concat([tag, tone]));
  }
  const server = await startServer({ args: ['--music', dir] });
  const stop = async () => {
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    for (let end = Date.now() + 30000; ; await new Promise((r) => setTimeout(r, 50))) {
      const index = JSON.parse((await get(server.port, '/music/index.json')).body.toString('utf8'));
      if (index.complete && index.tracks.length === LONG_COUNT) break;
      if (Date.now() > end) throw new Error(`the first scan found ${index.tracks.length} of ${LONG_COUNT} tracks`);
    }
  } catch (e) {
    await stop();
    throw e;
  }
  return { server, stop };
}

// In the page: the marked rows in the document (their place in the list,
// and whether the list's viewport shows them whole), and whether row `far`
// is in the document at all.
function marks(far) {
  const list = document.getElementById('libList'), box = list.getBoundingClientRect();
  const on = [...list.querySelectorAll('.librow.on')].map((r) => {
    const b = r.getBoundingClientRect();
    return { row: Number(r.dataset.row), title: r.querySelector('.t').textContent, inView: b.top >= box.top - 0.5 && b.bottom <= box.bottom + 0.5 };
  });
  return { on, rendered: !!document.getElementById(`lib-r${far}`), drawn: list.querySelectorAll('.librow').length };
}

// The list in the middle of the window, scrolled to the top or to the end,
// and drawn there: a click on a row then moves nothing before it lands.
const scrollList = (t, to) => t.evaluate(`(async () => {
  const l = document.getElementById('libList');
  l.scrollIntoView({ block: 'center' });
  l.scrollTop = ${to === 'top' ? 0 : 'l.scrollHeight'};
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
})()`);

// Each step: the list first scrolled to the far end from the playing row,
// so that row and the next are out of the rendered window; then what moves
// the track on, and the row that must then be marked and shown.
const STEPS = [
  { name: "the bar's next", away: 'top', act: (t) => t.click('#barNext'), row: 1990 },
  { name: 'the end of the track (auto-advance)', away: 'top', act: (t) => t.evaluate(() => { audio.currentTime = Math.max(0, audio.duration - 0.05); audio.playbackRate = 1; }), row: 1991 },
  { name: "the bar's previous", away: 'top', act: (t) => t.click('#barPrev'), row: 1990 },
  // Back to the start of the list, then the same from the other end.
  { name: 'a row played at the top', away: null, act: async (t) => { await scrollList(t, 'top'); await t.click('#lib-r0'); }, row: 0 },
  { name: "the bar's next, the list at its end", away: 'end', act: (t) => t.click('#barNext'), row: 1 },
  { name: 'the end of the track, the list at its end', away: 'end', act: (t) => t.evaluate(() => { audio.currentTime = Math.max(0, audio.duration - 0.05); audio.playbackRate = 1; }), row: 2 },
];

export const LONG_LIBRARY_SCENARIOS = [
  {
    name: 'in a list of 2,000 tracks the playing row is marked and scrolled into view as the track changes, from far outside the rows drawn',
    on: 'longLibrary',
    viewport: { width: 1280, height: 900 },
    // Each track a quarter as fast, so that none ends before its step.
    init: () => { addEventListener('DOMContentLoaded', () => { audio.defaultPlaybackRate = 0.25; }); },
    async run(t) {
      await t.load('/?music');
      await t.until('the whole list', () => document.getElementById('libCount').textContent === '2,000 tracks');
      // Row 1989 (track 1990), played from the end of the list.
      await scrollList(t, 'end');
      await t.click('#lib-r1989');
      await t.until('track 1990 playing', () => mp3Library.state().playing !== null && !audio.paused);
      assert.deepEqual((await t.evaluate(marks, 1989)).on, [{ row: 1989, title: title(1990), inView: true }]);
      for (const step of STEPS) {
        if (step.away) {
          await scrollList(t, step.away);
          const before = await t.evaluate(marks, step.row);
          assert.deepEqual([before.on, before.rendered], [[], false], `${step.name}: the playing row and the next are outside the rows drawn`);
        }
        await step.act(t);
        const want = title(step.row + 1);
        await t.until(`${step.name}: ${want} playing`, (w) => document.getElementById('track').textContent.startsWith(w + ' — ') && !audio.paused, want);
        await t.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        const after = await t.evaluate(marks, step.row);
        assert.deepEqual(after.on, [{ row: step.row, title: want, inView: true }], `${step.name}: the playing row marked and shown`);
        assert.ok(after.drawn < 100, `${step.name}: ${after.drawn} rows drawn`);
      }
      // The queue the last row started is the whole view.
      assert.equal(await t.evaluate(() => mp3Library.state().queue.length), LONG_COUNT);
    },
  },
];
