// Measures what the page costs the browser in each state of the visualizer,
// in Debian's Chromium (software rendering, headless) against the real
// program, on 127.0.0.1 only:
//
//   FERROVANE_SERVER=build/test/player-127-ferrovane \
//   FERROVANE_MIRROR=https://mirror.ferrovane.example node bench/idle.mjs [SECONDS]
//
// (needs `npm ci --prefix tests/browser`, sox and lame). Each state gets a
// fresh page of 1280x900; after a second to settle, the CPU time of the
// browser's renderer processes and of its GPU process (where software
// compositing runs) is read from /proc over SECONDS (default 5), with the
// animation frames the page asked for. The states: playing a 60 s track,
// paused after playing (the idle wave), the idle wave under reduced motion,
// playing with the visualizer switched off (V), and the idle wave in a tab
// that is hidden behind another. Each is also given as a ratio of the
// paused page's cost, measured in the same run.
import fs from 'node:fs';
import { chromium } from '../tests/browser/node_modules/playwright-core/index.mjs';
import { chromiumPath, openPage, startServer, tempDir } from '../tests/browser/harness.mjs';
import { PLAYLIST, makeTone } from '../tests/scenarios/library.mjs';

const SECONDS = Number(process.argv[2] || 5);
const TICK = 100; // clock ticks per second of /proc/<pid>/stat on Linux

// Every process and its parent and CPU ticks, from /proc.
function processes() {
  const all = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      all.set(Number(pid), { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]), cmd });
    } catch {
      // gone meanwhile
    }
  }
  return all;
}
// CPU ticks of the renderers and of the GPU process that descend from the
// browser carrying `marker`.
function ticks(marker) {
  const all = processes();
  const root = [...all].find(([, p]) => p.cmd.includes(marker))?.[0];
  const mine = (pid) => {
    for (let p = pid; p > 1; p = all.get(p)?.ppid ?? 0) if (p === root) return true;
    return false;
  };
  const sum = { renderer: 0, gpu: 0 };
  for (const [pid, p] of all) {
    if (!mine(pid)) continue;
    if (p.cmd.includes('--type=renderer')) sum.renderer += p.ticks;
    if (p.cmd.includes('--type=gpu-process')) sum.gpu += p.ticks;
  }
  return sum;
}

function countFrames() {
  const ask = window.requestAnimationFrame.bind(window);
  window.frameCount = 0;
  window.requestAnimationFrame = (f) => {
    window.frameCount++;
    return ask(f);
  };
}

const dir = tempDir('ferrovane-idle-');
makeTone(dir, PLAYLIST[0].file, 440, 60);
const server = await startServer({ env: { MP3_LIBRARY_DIR: dir } });
const marker = `--ferrovane-bench=${process.pid}`;
const browser = await chromium.launch({
  executablePath: chromiumPath(),
  args: ['--autoplay-policy=no-user-gesture-required', '--disable-background-networking', '--no-first-run', marker,
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
});

const play = async (page) => {
  await page.click('#play');
  await page.waitForFunction(() => !audio.paused && audio.currentTime > 0.2);
};
const STATES = [
  ['playing', {}, play],
  ['paused', {}, async (page) => {
    await play(page);
    await page.click('#play');
  }],
  ['reduced motion', { reducedMotion: 'reduce' }, async () => {}],
  ['visualizer off', {}, async (page) => {
    await play(page);
    await page.keyboard.press('v');
  }],
  ['tab hidden', {}, async (page, context) => {
    const other = await context.newPage();
    await other.goto('about:blank');
    await other.bringToFront();
    await page.waitForFunction(() => document.visibilityState === 'hidden', null, { timeout: 5000 }).catch(() => {});
  }],
];

const rows = [];
try {
  for (const [name, options, enter] of STATES) {
    const opened = await openPage(browser, server, { viewport: { width: 1280, height: 900 }, ...options });
    await opened.context.addInitScript(countFrames);
    await opened.page.goto(opened.origin + '/');
    await opened.page.waitForFunction(() => document.body.hasAttribute('data-skin'));
    await enter(opened.page, opened.context);
    await new Promise((r) => setTimeout(r, 1000));
    const f0 = await opened.page.evaluate(() => frameCount);
    const t0 = ticks(marker), start = process.hrtime.bigint();
    await new Promise((r) => setTimeout(r, SECONDS * 1000));
    const t1 = ticks(marker), seconds = Number(process.hrtime.bigint() - start) / 1e9;
    const f1 = await opened.page.evaluate(() => frameCount);
    const state = await opened.page.evaluate(() => ({ playing, visible: document.visibilityState }));
    const pct = (k) => ((t1[k] - t0[k]) / TICK / seconds) * 100;
    rows.push({ name, renderer: pct('renderer'), gpu: pct('gpu'), fps: (f1 - f0) / seconds, ...state });
    await opened.context.close();
  }
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}

const peer = rows.find((r) => r.name === 'paused');
const ratio = (v, p) => (p > 0 ? `${(v / p).toFixed(2)}x` : '-');
console.log(`Chromium ${browser.version()}, ${SECONDS} s per state; % of one core; ratios to the paused page of this run`);
console.log('| state | renderer CPU | GPU process CPU | frames/s | ratio (renderer) | playing, visibility |');
console.log('|---|---|---|---|---|---|');
for (const r of rows) {
  console.log(`| ${r.name} | ${r.renderer.toFixed(1)} % | ${r.gpu.toFixed(1)} % | ${r.fps.toFixed(0)} | ${ratio(r.renderer, peer.renderer)} | ${r.playing}, ${r.visible} |`);
}
