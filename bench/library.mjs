// Times the library panel in headless Chromium, or with --firefox in headless
// Firefox (bench/library-browsers.mjs), against the real program started
// with --music on a generated tree of TRACKS tagged files (default 10,000;
// bench/music_tree.py, kept in $FERROVANE_LIBRARY_TREE): the first rows
// after the load event, a keystroke in the search field to the next paint
// (two ways), the longest frame while scrolling the whole list, the memory.
// The peer, in the same run and the same browser: the page without "music"
// in the address and, on it, the same rows (same texts, same markup) put in
// the document all at once, without the virtual list, searched and scrolled
// the same way. Beside them, for the keystroke alone, the least page a search
// field can be (the floor, bench/library-floor.mjs): an input alone, whose
// input handler paints nothing but the field's own text, answered by the
// bench at the program's origin. Run by hand:
//   FERROVANE_SERVER=$PWD/build/rel/player-127-ferrovane \
//   FERROVANE_MIRROR=https://mirror.ferrovane.example node bench/library.mjs [TRACKS] [ROUNDS] [--firefox] [--plain]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { get, startServer } from '../tests/integration/server.mjs';
import { chromium, firefox } from './library-browsers.mjs';
import { FLOOR_PATH, floorAnswer } from './library-floor.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ARGS = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const BROWSER = process.argv.includes('--firefox') ? 'firefox' : 'chromium';
// --plain: both pages without the skin layer's photo behind the panels, the
// panels' and the frame's shadows and the text shadows, to tell their share
// of a frame from the list's.
const PLAIN = process.argv.includes('--plain');
function plainStyle() {
  addEventListener('DOMContentLoaded', () => {
    const s = document.createElement('style');
    s.textContent = 'header,main{background-image:none!important} main,.panel{box-shadow:none!important} main *{text-shadow:none!important}';
    document.head.append(s);
  });
}
const TRACKS = Number(ARGS[0] || 10000);
const ROUNDS = Number(ARGS[1] || 3);
const TREE = process.env.FERROVANE_LIBRARY_TREE || `/tmp/ferrovane-library-tree-${TRACKS}`;
const TYPED = ['cafe del', 'agata 0', 'mötley'];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The upper of two middle values, for figures that may read "below 16".
const upperMedian = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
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

// Each key typed by the keyboard and erased again, 40 ms apart. For every
// input event of the field, measured in the page from its key's time stamp
// (the keydown's, or the input event's own where the driver types a letter
// without one): to the end of the input handlers (`handler`), and to the end
// of the frame that follows them (`paint`: requestAnimationFrame, then a
// task). Beside it, where the browser has the Event Timing API, the entries
// of the key's events (keydown, keypress, beforeinput, input), whose
// duration runs from the key's hardware time stamp to the next paint after
// their handlers, rounded to 8 ms and reported only from 16 ms up: `event`
// is the longest of them, or null when none reached 16 ms.
async function typeTimes(page, field, texts) {
  await page.evaluate((sel) => {
    const f = document.querySelector(sel);
    window.__keys = [];
    window.__events = [];
    window.__eventTiming = typeof PerformanceObserver === 'function' && PerformanceObserver.supportedEntryTypes.includes('event');
    if (__eventTiming) {
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) __events.push({ name: e.name, start: e.startTime, duration: e.duration });
      }).observe({ type: 'event', durationThreshold: 16 });
    }
    let down = null;
    f.addEventListener('keydown', (e) => { down = e.timeStamp; }, true);
    // After the page's own input handler, set when the field was made.
    f.addEventListener('input', (e) => {
      const handled = performance.now(), start = down ?? e.timeStamp, at = e.timeStamp;
      down = null;
      requestAnimationFrame(() => setTimeout(() => __keys.push({ start, at, handler: handled - start, paint: performance.now() - start }), 0));
    });
  }, field);
  await page.focus(field);
  for (const text of texts) {
    for (const ch of text) {
      await page.type(ch);
      await sleep(40);
    }
    for (let i = 0; i < text.length; i++) { await page.press('Backspace'); await sleep(40); }
  }
  await sleep(300);
  return page.evaluate(() => {
    const KEY_EVENTS = ['keydown', 'keypress', 'beforeinput', 'input'];
    return __keys.map((k) => {
      const mine = __events.filter((e) => KEY_EVENTS.includes(e.name) && e.start >= k.start - 0.5 && e.start <= k.at + 0.5);
      return { handler: k.handler, paint: k.paint, event: !__eventTiming ? undefined : mine.length ? Math.max(...mine.map((e) => e.duration)) : null };
    });
  });
}

// The list scrolled from top to bottom by the mouse wheel, 300 px a step, a
// step a frame; every frame's length from requestAnimationFrame.
async function scrollFrames(page, list) {
  const at = (fn) => page.evaluate(fn, list);
  const box = await at((s) => { const l = document.querySelector(s); l.scrollTop = 0; const r = l.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + Math.min(r.height / 2, 200) }; });
  await page.move(box.x, box.y);
  await page.evaluate(() => {
    window.__frames = [];
    let last = performance.now();
    const tick = (t) => { __frames.push(t - last); last = t; if (!__stop) requestAnimationFrame(tick); };
    window.__stop = false;
    requestAnimationFrame((t) => { last = t; requestAnimationFrame(tick); });
  });
  const height = await at((s) => { const l = document.querySelector(s); return l.scrollHeight - l.clientHeight; });
  const start = Date.now();
  while (await at((s) => document.querySelector(s).scrollTop) < height - 1 && Date.now() - start < 300000) {
    await page.wheel(300);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  }
  const frames = await page.evaluate(() => { __stop = true; return __frames; });
  const reached = await at((s) => { const l = document.querySelector(s); return l.scrollTop >= l.scrollHeight - l.clientHeight - 1; });
  return { longest: Math.max(...frames), frames: frames.length, over50: frames.filter((f) => f > 50).length, reached };
}

async function loadEnd(page) {
  await page.waitFor(() => performance.getEntriesByType('navigation')[0]?.loadEventEnd > 0);
  return page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd);
}

const server = await startServer({ args: ['--music', TREE] });
const browser = await (BROWSER === 'firefox' ? firefox : chromium)();
const results = { ours: [], peer: [], floor: [] };
try {
  for (let end = Date.now() + 60000; ; await sleep(100)) {
    const index = JSON.parse((await get(server.port, '/music/index.json')).body.toString('utf8'));
    if (index.complete) { console.log(`index: ${index.tracks.length} tracks`); break; }
    if (Date.now() > end) throw new Error('the first scan did not complete');
  }
  for (let round = 0; round < ROUNDS; round++) {
    {
      const page = await browser.open(server, { init: PLAIN ? `(${watchFirstRow})(); (${plainStyle})()` : watchFirstRow });
      await page.goto('/?music');
      const load = await loadEnd(page);
      await page.waitFor(() => window.__bench.rowPainted && /^[\d,]+ tracks$/.test(document.getElementById('libCount').textContent));
      const first = await page.evaluate(() => ({ ...__bench, rows: document.querySelectorAll('.librow').length, count: document.getElementById('libCount').textContent }));
      const memory = await page.memory();
      await page.evaluate(() => document.getElementById('libList').scrollIntoView());
      const keys = await typeTimes(page, '#libSearch', TYPED);
      const scroll = await scrollFrames(page, '#libList');
      const rowsAtEnd = await page.evaluate(() => document.querySelectorAll('.librow').length);
      results.ours.push({ firstAfterLoad: first.rowPainted - load, rows: first.rows, rowsAtEnd, count: first.count, ...memory, keys, scroll });
      await page.close();
    }
    {
      const page = await browser.open(server, PLAIN ? { init: plainStyle } : {});
      await page.goto('/');
      const load = await loadEnd(page);
      const bare = await page.memory();
      const before = await page.evaluate(() => performance.now());
      const built = await buildPeer(page);
      const firstAfterLoad = before - load + built.fetched + built.shown;
      const memory = await page.memory();
      const keys = await typeTimes(page, '#peerSearch', TYPED);
      const scroll = await scrollFrames(page, '#peerList');
      results.peer.push({ firstAfterLoad, shownOnly: built.shown, rows: built.rows, ...memory, bareHeapMiB: bare.heapMiB, bareProcessMiB: bare.processMiB, keys, scroll });
      await page.close();
    }
    {
      const page = await browser.open(server, { local: floorAnswer });
      await page.goto(FLOOR_PATH);
      await loadEnd(page);
      const keys = await typeTimes(page, '#floorSearch', TYPED);
      results.floor.push({ keys });
      await page.close();
    }
  }
} finally {
  await browser.close();
  await server.stop();
}

const f = (x, d = 1) => (x === null ? '-' : x.toFixed(d));
const pick = (who, fn) => median(results[who].map(fn));
const keysOf = (who, k) => results[who].flatMap((r) => r.keys.map((x) => x[k]));
// Event Timing reports nothing under 16 ms: such a key counts as below every
// reported one, and a figure that falls on one reads "< 16".
const eventTimed = results.ours[0].keys[0]?.event !== undefined;
const events = (who) => keysOf(who, 'event').map((e) => e ?? -1);
const below16 = (x) => (x < 0 ? '< 16' : f(x));
const eventRows = eventTimed ? [
  ['a keystroke by Event Timing (hardware time stamp to the next paint), median, ms', upperMedian(events('ours')), upperMedian(events('peer')), '< 16', below16],
  ['a keystroke by Event Timing, worst, ms', Math.max(...events('ours')), Math.max(...events('peer')), '< 50', below16],
  ['keystrokes reported by Event Timing (16 ms or more)', events('ours').filter((e) => e >= 0).length, events('peer').filter((e) => e >= 0).length, '', (x) => String(x)],
] : [];
const firefoxProcess = results.ours[0].processMiB !== null;
const memoryRows = [
  ['JS heap after GC, MiB', pick('ours', (r) => r.heapMiB), pick('peer', (r) => r.heapMiB), '< 60'],
  ...(firefoxProcess ? [
    ['content process private memory (USS), idle, MiB', pick('ours', (r) => r.processMiB), pick('peer', (r) => r.processMiB), ''],
    ['the same less the page without the panel (the peer page before its rows), MiB', pick('ours', (r) => r.processMiB) - pick('peer', (r) => r.bareProcessMiB), pick('peer', (r) => r.processMiB - r.bareProcessMiB), ''],
  ] : []),
];
const rows = [
  ['first rows painted after the load event, ms', pick('ours', (r) => r.firstAfterLoad), pick('peer', (r) => r.firstAfterLoad), '< 500'],
  ['a keystroke to the end of the next frame, median, ms', median(keysOf('ours', 'paint')), median(keysOf('peer', 'paint')), '< 16'],
  ['a keystroke to the end of the next frame, worst, ms', Math.max(...keysOf('ours', 'paint')), Math.max(...keysOf('peer', 'paint')), '< 50'],
  ...eventRows,
  ['a keystroke, key event to the end of its handler, median, ms', median(keysOf('ours', 'handler')), median(keysOf('peer', 'handler')), ''],
  ['longest frame scrolling the whole list, ms', pick('ours', (r) => r.scroll.longest), pick('peer', (r) => r.scroll.longest), '<= 50'],
  ['frames over 50 ms while scrolling (median of rounds)', pick('ours', (r) => r.scroll.over50), pick('peer', (r) => r.scroll.over50), '0'],
  ...memoryRows,
];
console.log(`${browser.name}${PLAIN ? ' (--plain)' : ''}, ${TRACKS} tracks, ${ROUNDS} rounds, ${keysOf('ours', 'paint').length} keystrokes ours, ${keysOf('peer', 'paint').length} peer; peer: the page without "music" and all rows in the document`);
console.log(`rows in the document: ours ${results.ours.map((r) => `${r.rows} at first, ${r.rowsAtEnd} at the end`).join('; ')}; peer ${results.peer[0].rows}; count shown: ${results.ours[0].count}`);
console.log(`page without the panel, before the peer's rows: JS heap ${f(pick('peer', (r) => r.bareHeapMiB))} MiB${firefoxProcess ? `, content process USS ${f(pick('peer', (r) => r.bareProcessMiB))} MiB` : ''}`);
console.log(`scroll frames: ours ${results.ours.map((r) => `${r.scroll.frames}${r.scroll.reached ? '' : ' (not at the end)'}`).join(', ')}; peer ${results.peer.map((r) => `${r.scroll.frames}${r.scroll.reached ? '' : ' (not at the end)'}`).join(', ')}`);
console.log('| measure | ours | peer | ours/peer | goal |\n|---|---:|---:|---:|---|');
for (const [name, ours, peer, goal, show = f] of rows) console.log(`| ${name} | ${show(ours)} | ${show(peer)} | ${ours >= 0 && peer > 0 ? f(ours / peer, 2) + 'x' : '-'} | ${goal} |`);

// The floor beside both: what any page pays for a keystroke in this browser.
const floorRows = [
  ['a keystroke to the end of the next frame, median, ms', median(keysOf('ours', 'paint')), median(keysOf('peer', 'paint')), median(keysOf('floor', 'paint')), '< 16'],
  ['a keystroke to the end of the next frame, worst, ms', Math.max(...keysOf('ours', 'paint')), Math.max(...keysOf('peer', 'paint')), Math.max(...keysOf('floor', 'paint')), '< 50'],
  ...(eventTimed ? [
    ['a keystroke by Event Timing, median, ms', upperMedian(events('ours')), upperMedian(events('peer')), upperMedian(events('floor')), '< 16', below16],
    ['a keystroke by Event Timing, worst, ms', Math.max(...events('ours')), Math.max(...events('peer')), Math.max(...events('floor')), '< 50', below16],
    ['keystrokes reported by Event Timing (16 ms or more)', events('ours').filter((e) => e >= 0).length, events('peer').filter((e) => e >= 0).length, events('floor').filter((e) => e >= 0).length, '', (x) => String(x)],
  ] : []),
  ['a keystroke, key event to the end of its handler, median, ms', median(keysOf('ours', 'handler')), median(keysOf('peer', 'handler')), median(keysOf('floor', 'handler')), ''],
];
console.log(`\nthe floor: a page of one search field whose input handler does nothing, ${keysOf('floor', 'paint').length} keystrokes`);
console.log('| keystroke measure | ours | peer | floor | ours/floor | goal |\n|---|---:|---:|---:|---:|---|');
for (const [name, ours, peer, floor, goal, show = f] of floorRows) console.log(`| ${name} | ${show(ours)} | ${show(peer)} | ${show(floor)} | ${ours >= 0 && floor > 0 ? f(ours / floor, 2) + 'x' : '-'} | ${goal} |`);
