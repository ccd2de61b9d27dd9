// Times the library panel in headless Chromium against the real program
// started with --music on a generated tree of TRACKS tagged files (default
// 10,000; bench/music_tree.py, kept in $FERROVANE_LIBRARY_TREE): the first
// rows after the load event, a keystroke in the search field to the next
// paint, the longest frame while scrolling the whole list, the JS heap. The
// peer, in the same run and the same browser: the page without "music" in the
// address and, on it, the same rows (same texts, same markup) put in the
// document all at once, without the virtual list, searched and scrolled the
// same way. Run by hand:
//   FERROVANE_SERVER=$PWD/build/rel/player-127-ferrovane \
//   FERROVANE_MIRROR=https://mirror.ferrovane.example node bench/library.mjs [TRACKS] [ROUNDS]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { get } from '../tests/integration/server.mjs';
import { freshPage, launch, startServer } from '../tests/browser/harness.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const TRACKS = Number(process.argv[2] || 10000);
const ROUNDS = Number(process.argv[3] || 3);
const TREE = process.env.FERROVANE_LIBRARY_TREE || `/tmp/ferrovane-library-tree-${TRACKS}`;
const VIEWPORT = { width: 1280, height: 900 };
const TYPED = ['cafe del', 'agata 0', 'mötley'];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (a) => { const s = [...a].sort((x, y) => x - y); return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };

if (!fs.existsSync(path.join(TREE, '.complete'))) {
  fs.rmSync(TREE, { recursive: true, force: true });
  execFileSync('/usr/bin/python3', [path.join(HERE, 'music_tree.py'), TREE, '--files', String(TRACKS)], { stdio: 'inherit' });
  fs.writeFileSync(path.join(TREE, '.complete'), '');
}

// In the page before anything of its own: when the first library row enters
// the document, and the frame after it (the paint that shows it).
function watchFirstRow() {
  window.__bench = {};
  new MutationObserver((_, obs) => {
    if (!document.querySelector('.librow')) return;
    obs.disconnect();
    __bench.rowInserted = performance.now();
    requestAnimationFrame(() => setTimeout(() => { __bench.rowPainted = performance.now(); }, 0));
  }).observe(document, { childList: true, subtree: true });
}

// The peer's list: every row of the index in the document, the same markup
// as the panel's rows, in a box as tall as the panel's list.
async function buildPeer(page) {
  return page.evaluate(async () => {
    const t0 = performance.now();
    const index = await (await fetch('/music/index.json')).json();
    const t1 = performance.now();
    const box = document.createElement('div');
    box.id = 'peerList';
    box.style.cssText = 'height:480px;overflow:auto;position:relative';
    const search = document.createElement('input');
    search.id = 'peerSearch';
    const fold = (s) => s.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
    const keys = [];
    for (const t of index.tracks) {
      const row = document.createElement('div');
      row.className = 'librow';
      row.style.cssText = 'height:34px;display:flex;gap:8px';
      for (const [c, text] of [['t', t.title || t.path], ['m', [t.artist, t.album].filter(Boolean).join(' · ')], ['d', String(t.duration)]]) {
        const s = document.createElement('span');
        s.className = c;
        s.textContent = text;
        row.append(s);
      }
      row.title = t.path;
      box.append(row);
      keys.push(fold([t.title, t.artist, t.album, t.path].join('\n')));
    }
    search.oninput = () => {
      const q = fold(search.value);
      box.childNodes.forEach((row, i) => { row.style.display = keys[i].includes(q) ? 'flex' : 'none'; });
    };
    document.body.prepend(search, box);
    box.scrollIntoView();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return { fetched: t1 - t0, shown: performance.now() - t1, rows: box.childElementCount };
  });
}

// Each key typed by the keyboard: from the key event's time stamp to the end
// of the frame that follows its input handler.
async function typeTimes(page, field, texts) {
  await page.evaluate((sel) => {
    const f = document.querySelector(sel);
    window.__keys = [];
    f.addEventListener('keydown', (e) => {
      const start = e.timeStamp;
      f.addEventListener('input', () => {
        const handled = performance.now();
        requestAnimationFrame(() => setTimeout(() => __keys.push({ handler: handled - start, paint: performance.now() - start }), 0));
      }, { once: true });
    }, true);
  }, field);
  await page.focus(field);
  for (const text of texts) {
    for (const ch of text) {
      await page.keyboard.type(ch);
      await sleep(40);
    }
    for (let i = 0; i < text.length; i++) { await page.keyboard.press('Backspace'); await sleep(40); }
  }
  await sleep(100);
  return page.evaluate(() => __keys);
}

// The list scrolled from top to bottom by the mouse wheel, 300 px a step, a
// step a frame; every frame's length from requestAnimationFrame.
async function scrollFrames(page, list) {
  const box = await page.$eval(list, (l) => { l.scrollTop = 0; const r = l.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + Math.min(r.height / 2, 200) }; });
  await page.mouse.move(box.x, box.y);
  await page.evaluate(() => {
    window.__frames = [];
    let last = performance.now();
    const tick = (t) => { __frames.push(t - last); last = t; if (!__stop) requestAnimationFrame(tick); };
    window.__stop = false;
    requestAnimationFrame((t) => { last = t; requestAnimationFrame(tick); });
  });
  const height = await page.$eval(list, (l) => l.scrollHeight - l.clientHeight);
  const start = Date.now();
  for (let steps = 0; await page.$eval(list, (l) => l.scrollTop) < height - 1 && Date.now() - start < 120000; steps++) {
    await page.mouse.wheel(0, 300);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  }
  const frames = await page.evaluate(() => { __stop = true; return __frames; });
  return { longest: Math.max(...frames), frames: frames.length, over50: frames.filter((f) => f > 50).length, reached: await page.$eval(list, (l) => l.scrollTop >= l.scrollHeight - l.clientHeight - 1) };
}

async function heap(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  return usedSize / 2 ** 20;
}

async function loadEnd(page) {
  await page.waitForFunction(() => performance.getEntriesByType('navigation')[0]?.loadEventEnd > 0, null, { timeout: 30000 });
  return page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd);
}

const server = await startServer({ args: ['--music', TREE] });
const browser = await launch();
const results = { ours: [], peer: [] };
try {
  for (let end = Date.now() + 60000; ; await sleep(100)) {
    const index = JSON.parse((await get(server.port, '/music/index.json')).body.toString('utf8'));
    if (index.complete) { console.log(`index: ${index.tracks.length} tracks`); break; }
    if (Date.now() > end) throw new Error('the first scan did not complete');
  }
  for (let round = 0; round < ROUNDS; round++) {
    {
      const { page, origin } = await freshPage(browser, server, { viewport: VIEWPORT });
      await page.addInitScript(watchFirstRow);
      await page.goto(`${origin}/?music`);
      const load = await loadEnd(page);
      await page.waitForFunction(() => __bench.rowPainted && /^[\d,]+ tracks$/.test(document.getElementById('libCount').textContent), null, { timeout: 30000 });
      const first = await page.evaluate(() => ({ ...__bench, rows: document.querySelectorAll('.librow').length, count: document.getElementById('libCount').textContent }));
      const heapMiB = await heap(page);
      await page.$eval('#libList', (l) => l.scrollIntoView());
      const keys = await typeTimes(page, '#libSearch', TYPED);
      const scroll = await scrollFrames(page, '#libList');
      const rowsAtEnd = await page.$$eval('.librow', (r) => r.length);
      results.ours.push({ firstAfterLoad: first.rowPainted - load, rows: first.rows, rowsAtEnd, count: first.count, heapMiB, keys, scroll });
      await page.close();
    }
    {
      const { page, origin } = await freshPage(browser, server, { viewport: VIEWPORT });
      await page.goto(`${origin}/`);
      const load = await loadEnd(page);
      const bare = await heap(page);
      const before = await page.evaluate(() => performance.now());
      const built = await buildPeer(page);
      const firstAfterLoad = before - load + built.fetched + built.shown;
      const heapMiB = await heap(page);
      const keys = await typeTimes(page, '#peerSearch', TYPED);
      const scroll = await scrollFrames(page, '#peerList');
      results.peer.push({ firstAfterLoad, shownOnly: built.shown, rows: built.rows, heapMiB, bareHeapMiB: bare, keys, scroll });
      await page.close();
    }
  }
} finally {
  await browser.close();
  await server.stop();
}

const f = (x, d = 1) => x.toFixed(d);
const pick = (who, fn) => median(results[who].map(fn));
const keysOf = (who, k) => results[who].flatMap((r) => r.keys.map((x) => x[k]));
const rows = [
  ['first rows painted after the load event, ms', pick('ours', (r) => r.firstAfterLoad), pick('peer', (r) => r.firstAfterLoad), '< 500'],
  ['a keystroke to the next paint, median, ms', median(keysOf('ours', 'paint')), median(keysOf('peer', 'paint')), '< 16'],
  ['a keystroke to the next paint, worst, ms', Math.max(...keysOf('ours', 'paint')), Math.max(...keysOf('peer', 'paint')), '< 50'],
  ['a keystroke, key event to the end of its handler, median, ms', median(keysOf('ours', 'handler')), median(keysOf('peer', 'handler')), ''],
  ['longest frame scrolling the whole list, ms', pick('ours', (r) => r.scroll.longest), pick('peer', (r) => r.scroll.longest), '<= 50'],
  ['frames over 50 ms while scrolling (median of rounds)', pick('ours', (r) => r.scroll.over50), pick('peer', (r) => r.scroll.over50), '0'],
  ['JS heap after GC, MiB', pick('ours', (r) => r.heapMiB), pick('peer', (r) => r.heapMiB), '< 60'],
];
console.log(`Chromium, ${TRACKS} tracks, ${ROUNDS} rounds, ${keysOf('ours', 'paint').length} keystrokes each side; peer: the page without "music" and all rows in the document`);
console.log(`rows in the document: ours ${results.ours.map((r) => `${r.rows} at first, ${r.rowsAtEnd} at the end`).join('; ')}; peer ${results.peer[0].rows}; count shown: ${results.ours[0].count}`);
console.log(`page without the panel, before the peer's rows: JS heap ${f(pick('peer', (r) => r.bareHeapMiB))} MiB`);
console.log(`scroll frames: ours ${results.ours.map((r) => `${r.scroll.frames}${r.scroll.reached ? '' : ' (not at the end)'}`).join(', ')}; peer ${results.peer.map((r) => `${r.scroll.frames}${r.scroll.reached ? '' : ' (not at the end)'}`).join(', ')}`);
console.log('| measure | ours | peer | ours/peer | goal |\n|---|---:|---:|---:|---|');
for (const [name, ours, peer, goal] of rows) console.log(`| ${name} | ${f(ours)} | ${f(peer)} | ${peer ? f(ours / peer, 2) + 'x' : '-'} | ${goal} |`);
