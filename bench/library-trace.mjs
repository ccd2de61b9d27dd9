// Where one keystroke's time goes in headless Chromium: a DevTools trace
// (Tracing.start over the DevTools protocol) around "cafe del" typed a key at
// a time into the library panel's search field and erased again, 100 ms
// apart, against the real program on the generated tree of bench/library.mjs,
// then for every key (from the Event Timing entries the trace holds for its
// keydown, keypress, beforeinput and input):
//   handlers   the key's time stamp to the end of its last handler (the
//              editing of the field and the page's input handler with it)
//   input      of which the page's input handler
//   wait       the end of the handlers to the start of the next main frame
//   main       that main frame to its commit (animation frame callbacks,
//              style, layout, paint, the commit), and of it `paint`
//   raster     the raster tasks of that frame, summed, and how many
//   toDraw     the commit to the draw of the renderer's compositor that
//              submits it
//   present    that draw to the presentation (the display compositor's
//              draw, its swap, the presentation feedback)
//   total      the key's time stamp to the presentation (Event Timing's
//              duration, unrounded)
// Tracing slows the browser: the figures are for the shares, not the goal.
// --floor: the bench's floor page (a field alone) instead; --visualizer-off:
// the page with the visualizer switched off as V leaves it. Run by hand:
//   FERROVANE_SERVER=$PWD/build/rel/player-127-ferrovane \
//   FERROVANE_MIRROR=https://mirror.ferrovane.example node bench/library-trace.mjs [--floor] [--visualizer-off] [--keep FILE]
import fs from 'node:fs';
import { get, startServer } from '../tests/integration/server.mjs';
import { freshPage, launch } from '../tests/browser/harness.mjs';
import { FLOOR_PATH, floorAnswer } from './library-floor.mjs';

const TRACKS = 10000;
const TREE = process.env.FERROVANE_LIBRARY_TREE || `/tmp/ferrovane-library-tree-${TRACKS}`;
const FLOOR = process.argv.includes('--floor');
const VIZ_OFF = process.argv.includes('--visualizer-off');
const KEEP = process.argv.includes('--keep') ? process.argv[process.argv.indexOf('--keep') + 1] : null;
const CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'disabled-by-default-devtools.timeline.frame', 'benchmark', 'cc', 'viz', 'blink'];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
if (!fs.existsSync(`${TREE}/.complete`)) throw new Error(`no tree in ${TREE}: bench/library.mjs makes it`);

async function record() {
  const server = await startServer({ args: ['--music', TREE] });
  const browser = await launch();
  try {
    for (let end = Date.now() + 60000; !JSON.parse((await get(server.port, '/music/index.json')).body.toString('utf8')).complete; await sleep(100)) {
      if (Date.now() > end) throw new Error('the first scan did not complete');
    }
    const init = VIZ_OFF ? () => localStorage.setItem('mp3-viz:/', '0') : undefined;
    const { page, origin, close } = await freshPage(browser, server, { viewport: { width: 1280, height: 900 }, local: floorAnswer, ...(init ? { init } : {}) });
    const field = FLOOR ? '#floorSearch' : '#libSearch';
    await page.goto(origin + (FLOOR ? FLOOR_PATH : '/?music'));
    await page.waitForFunction(() => performance.getEntriesByType('navigation')[0]?.loadEventEnd > 0);
    if (!FLOOR) await page.waitForFunction(() => /^[\d,]+ tracks$/.test(document.getElementById('libCount').textContent));
    await page.evaluate((s) => document.querySelector(s).scrollIntoView(), field);
    await page.focus(field);
    await sleep(1000);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Tracing.start', { transferMode: 'ReturnAsStream', traceConfig: { includedCategories: CATEGORIES } });
    await sleep(300);
    for (const ch of 'cafe del') { await page.keyboard.type(ch); await sleep(100); }
    for (let i = 0; i < 8; i++) { await page.keyboard.press('Backspace'); await sleep(100); }
    await sleep(500);
    const done = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
    await cdp.send('Tracing.end');
    const { stream } = await done;
    const parts = [];
    for (;;) {
      const c = await cdp.send('IO.read', { handle: stream });
      parts.push(c.base64Encoded ? Buffer.from(c.data, 'base64').toString('utf8') : c.data);
      if (c.eof) break;
    }
    await close();
    return { trace: parts.join(''), browser: browser.version() };
  } finally {
    await browser.close();
    await server.stop();
  }
}

// The split of every key in `events` (the trace's events).
function split(events) {
  const timing = events.filter((e) => e.name === 'EventTiming' && e.ph === 'b');
  if (!timing.length) throw new Error('no Event Timing entries in the trace');
  const { pid, tid } = timing[0];
  // Event Timing's times are the page's clock, in ms; the trace's in µs.
  const offset = timing[0].ts - timing[0].args.data.timeStamp * 1000;
  const ms = (ts) => (ts - offset) / 1000;
  const complete = (name) => events.filter((e) => e.ph === 'X' && e.pid === pid && e.name === name);
  const main = events.filter((e) => e.ph === 'X' && e.pid === pid && e.tid === tid);
  const frames = complete('ProxyMain::BeginMainFrame').filter((e) => e.tid === tid);
  const raster = complete('RasterTask');
  const draws = complete('ProxyImpl::ScheduledActionDraw');
  const within = (outer, name) => main.filter((e) => e.name === name && e.ts >= outer.ts && e.ts + e.dur <= outer.ts + outer.dur).reduce((s, e) => s + e.dur, 0) / 1000;
  const KEY_EVENTS = ['keydown', 'keypress', 'beforeinput', 'input'];
  const keys = [];
  for (const down of timing.filter((e) => e.args.data.type === 'keydown')) {
    const d = down.args.data;
    const mine = timing.map((e) => e.args.data).filter((x) => KEY_EVENTS.includes(x.type) && x.timeStamp >= d.timeStamp - 0.01 && x.timeStamp < d.timeStamp + 15);
    const input = mine.find((x) => x.type === 'input');
    if (!input) continue;
    const handled = Math.max(...mine.map((x) => x.processingEnd));
    const presented = Math.max(...mine.map((x) => x.timeStamp + x.duration));
    const frame = frames.find((e) => ms(e.ts) >= handled - 0.01);
    if (!frame) continue;
    const tiles = raster.filter((e) => ms(e.ts) >= ms(frame.ts) && ms(e.ts) < presented);
    const draw = draws.find((e) => ms(e.ts) >= input.commitFinishTime);
    keys.push({
      handlers: handled - d.timeStamp,
      input: input.processingEnd - input.processingStart,
      wait: ms(frame.ts) - handled,
      main: input.commitFinishTime - ms(frame.ts),
      paint: within(frame, 'LocalFrameView::RunPaintLifecyclePhase'),
      raster: tiles.reduce((s, e) => s + e.dur, 0) / 1000,
      tiles: tiles.length,
      toDraw: draw ? ms(draw.ts) - input.commitFinishTime : NaN,
      present: draw ? presented - ms(draw.ts) : NaN,
      total: presented - d.timeStamp,
    });
  }
  return keys;
}

const { trace, browser } = await record();
if (KEEP) fs.writeFileSync(KEEP, trace);
const parsed = JSON.parse(trace);
const keys = split(parsed.traceEvents ?? parsed);
const median = (a) => { const s = a.filter(Number.isFinite).sort((x, y) => x - y); return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
const NAMES = Object.keys(keys[0]);
console.log(`Chromium ${browser}, traced, ${FLOOR ? 'the floor page' : 'the library panel'}${VIZ_OFF ? ', the visualizer off' : ''}: ${keys.length} keys, ms`);
console.log(`| key | ${NAMES.join(' | ')} |\n|---|${NAMES.map(() => '---:').join('|')}|`);
keys.forEach((k, i) => console.log(`| ${i + 1} | ${NAMES.map((n) => (n === 'tiles' ? String(k[n]) : k[n].toFixed(1))).join(' | ')} |`));
console.log(`| median | ${NAMES.map((n) => median(keys.map((k) => k[n])).toFixed(n === 'tiles' ? 0 : 1)).join(' | ')} |`);
