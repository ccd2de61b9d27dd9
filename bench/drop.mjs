// Measures how long 1,000 dropped files take to appear in the playlist, in
// Debian's Chromium against the real program, on 127.0.0.1 only:
//
//   FERROVANE_SERVER=build/test/player-127-ferrovane \
//   FERROVANE_MIRROR=https://mirror.ferrovane.example node bench/drop.mjs [RUNS]
//
// (needs `npm ci --prefix tests/browser`, sox and lame). Two ways of dropping,
// RUNS times each (default 5), each in a fresh page: a DataTransfer of 1,000
// files built in the page, and a folder of 1,000 files on disk dragged in by
// the browser's own drag and drop (DevTools input), read through its
// directory entries. Times run from the drop event to the moment all 1,000
// entries are in the document ("listed"), and to the first animation frame
// after that, which paints them ("shown").
import fs from 'node:fs';
import path from 'node:path';
import { launch, load, openPage, startServer, tempDir } from '../tests/browser/harness.mjs';
import { makeTone } from '../tests/scenarios/library.mjs';

const RUNS = Number(process.argv[2] || 5);
const COUNT = 1000;

// In the page: watches for the drop and for the last entry, then resolves
// { listed, shown } in milliseconds from the drop event.
function watch(count) {
  window.dropTimes = new Promise((resolve) => {
    let dropped = 0;
    addEventListener('drop', () => { dropped = performance.now(); }, true);
    const list = document.querySelector('.playlist');
    new MutationObserver((_, observer) => {
      if (list.children.length < 6 + count) return;
      const listed = performance.now() - dropped;
      observer.disconnect();
      requestAnimationFrame(() => resolve({ listed, shown: performance.now() - dropped }));
    }).observe(list, { childList: true });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const report = (name, runs) => {
  const f = (k) => `median ${median(runs.map((r) => r[k])).toFixed(1)} ms, max ${Math.max(...runs.map((r) => r[k])).toFixed(1)} ms`;
  console.log(`${name}: listed ${f('listed')}; shown ${f('shown')} (${runs.length} runs)`);
};

const dir = tempDir('ferrovane-bench-drop-');
const server = await startServer();
const browser = await launch();
try {
  const mp3 = fs.readFileSync(makeTone(dir, 'one.mp3', 800));
  const folder = path.join(dir, 'folder');
  fs.mkdirSync(folder);
  for (let i = 1; i <= COUNT; ++i) fs.writeFileSync(path.join(folder, `track ${i}.mp3`), mp3);

  const built = [], dragged = [];
  for (let run = 0; run < RUNS; ++run) {
    for (const [way, times] of [['built', built], ['dragged', dragged]]) {
      const { context, page, origin } = await openPage(browser, server);
      await load(page, origin);
      await page.evaluate(watch, COUNT);
      if (way === 'built') {
        await page.evaluate(({ data, count }) => {
          const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
          const dt = new DataTransfer();
          for (let i = count; i >= 1; --i) dt.items.add(new File([bytes], `track ${i}.mp3`, { type: 'audio/mpeg' }));
          document.body.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
        }, { data: mp3.toString('base64'), count: COUNT });
      } else {
        const cdp = await context.newCDPSession(page);
        const data = { items: [], files: [folder], dragOperationsMask: 1 };
        for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, x: 400, y: 300, data });
      }
      times.push(await page.evaluate(() => window.dropTimes));
      await context.close();
    }
  }
  report(`${COUNT} files in a DataTransfer built in the page`, built);
  report(`a folder of ${COUNT} files dragged in`, dragged);
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
