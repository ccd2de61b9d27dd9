// What the Chromium and the Firefox suites share: tables both suites run
// (the keys, the ways storage fails) and helpers, either run in the page
// (each a function of one argument, which both drivers can evaluate) or over
// the driver adapter `t` (driver.mjs).
import assert from 'node:assert/strict';
import { MIRROR } from '../integration/server.mjs';
import { PLAYLIST } from './library.mjs';

export { MIRROR };
export const FIRST = PLAYLIST[0].file;
export const libraryUrl = (origin, i) => `${origin}/library/${PLAYLIST[i].file}`;
export const mirrorUrl = (i) => `${MIRROR}/library/${PLAYLIST[i].file}`;
export const count = (list, url) => list.filter((u) => u === url).length;

// Until `check()` in this process holds (for what the harness logs).
export async function eventually(what, check, timeoutMs = 5000) {
  for (const end = Date.now() + timeoutMs; !check(); await new Promise((r) => setTimeout(r, 50))) {
    if (Date.now() > end) throw new Error(`waiting for ${what}`);
  }
}

// Storage that fails, as a browser's privacy settings or a full disk make
// it: each an init script, run before the page's own scripts.
export const STORAGE_FAILURES = {
  'localStorage itself throws': () => {
    Object.defineProperty(window, 'localStorage', { configurable: true, get() { throw new DOMException('denied', 'SecurityError'); } });
  },
  'reads and writes throw': () => {
    Storage.prototype.getItem = Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
  },
};

// The transport as the scenarios compare it.
export const transport = (t) => t.evaluate(() => ({
  playing,
  button: document.getElementById('play').textContent,
  track: document.getElementById('track').textContent,
  on: [...document.querySelectorAll('.playlist li')].flatMap((li, i) => (li.classList.contains('on') ? [i] : [])),
  src: audio.src,
  fb: audio.dataset.fb,
  loop: audio.loop,
}));

// Moves the `nth` slider matching `selector` to `value` as a user would.
export const setRange = (t, selector, value, nth = 0) => t.evaluate(([s, v, n]) => {
  const slider = document.querySelectorAll(s)[n];
  slider.value = v;
  slider.dispatchEvent(new Event('input', { bubbles: true }));
}, [selector, String(value), nth]);

// In the page: the analyser's loudest bin is the one of `tone` (within a
// bin) and the bins further than 8 from it have fallen below a quarter of the
// scale (an earlier tone dies away with the analyser's smoothing).
export function toneHeard(tone) {
  const d = new Uint8Array(analyser.frequencyBinCount);
  analyser.getByteFrequencyData(d);
  let peak = 1;
  for (let i = 1; i < d.length; ++i) if (d[i] > d[peak]) peak = i;
  const bin = Math.round((tone * analyser.fftSize) / ctx.sampleRate);
  const quiet = d.every((v, i) => Math.abs(i - bin) <= 8 || v < 64);
  return d[peak] > 0 && Math.abs(peak - bin) <= 1 && quiet && { peak, bin, value: d[peak] };
}
export const hears = (t, tone) => t.until(`the ${tone} Hz tone`, toneHeard, tone);

// Init script: keeps the bytes each frame's drawing took from the analyser.
export function keepFrameBins() {
  const read = AnalyserNode.prototype.getByteFrequencyData;
  AnalyserNode.prototype.getByteFrequencyData = function (array) {
    read.call(this, array);
    if (array.length === 64) window.frameBins = [...array];
  };
}

// Every "ended" as the source and the marked entry right after the page has
// answered it.
export const watchEnds = (t) => t.evaluate(() => {
  window.ends = [];
  audio.addEventListener('ended', () => ends.push({
    src: audio.src,
    on: [...document.querySelectorAll('.playlist li')].findIndex((li) => li.classList.contains('on')),
  }));
});

// In the page: the canvas as 64 bars, read at the moment `t` has: each bar's
// height (the coverage of its middle column), its colours at the bottom and
// at its first fully covered row, and what lies in the gap to its right.
export function bars() {
  const c = document.getElementById('viz');
  const W = c.width, H = c.height;
  const px = c.getContext('2d').getImageData(0, 0, W, H).data;
  const rgb = (x, y) => [...px.slice((y * W + x) * 4, (y * W + x) * 4 + 3)];
  return {
    t,
    W,
    H,
    bars: Array.from({ length: 64 }, (_, i) => {
      const x = Math.floor((i * W) / 64 + 1 + (W / 64 - 2) / 2);
      const gap = Math.ceil(((i + 1) * W) / 64 - 1);
      let cover = 0, gapAlpha = 0;
      for (let y = 0; y < H; ++y) {
        cover += px[(y * W + x) * 4 + 3];
        gapAlpha += px[(y * W + gap) * 4 + 3];
      }
      const h = cover / 255;
      const top = Math.ceil(H - h);
      return { h, gapAlpha, bottom: rgb(x, H - 1), top: top < H - 1 ? { y: top, rgb: rgb(x, top) } : null };
    }),
  };
}

// Runs `action` (an expression) in the page and reads the bars of the frame
// after it.
export const nextFrame = (t, action = '0') =>
  t.evaluate(`(async () => { ${action}; await new Promise((r) => requestAnimationFrame(r)); return (${bars})(); })()`);

// The theme's --a and --b as computed on the body, as [r, g, b].
export const palette = (t) => t.evaluate(() => {
  const g = document.createElement('canvas').getContext('2d');
  const cs = getComputedStyle(document.body);
  return ['--a', '--b'].map((v) => {
    g.fillStyle = cs.getPropertyValue(v).trim();
    const n = parseInt(g.fillStyle.slice(1), 16);
    return [n >> 16, (n >> 8) & 255, n & 255];
  });
});

const near = (got, want, what) => {
  assert.ok(got.every((c, k) => Math.abs(c - want[k]) <= 3), `${what}: ${got} is not ${want.map(Math.round)}`);
};

// Checks a frame of the idle wave against the wave at its `t`, in the colours
// of the gradient from `a` (bottom edge) to `b` (top edge).
export function assertIdle(frame, [a, b], what) {
  const { t, H } = frame;
  for (const [i, bar] of frame.bars.entries()) {
    const v = 0.25 + 0.65 * Math.abs(Math.sin(2 * t + 0.35 * i)) * Math.abs(Math.sin(0.7 * t + 0.11 * i));
    assert.ok(Math.abs(bar.h - v * H) < 1, `${what}: bar ${i} is ${bar.h} px high, the wave says ${v * H}`);
    assert.ok(bar.h > 39.5 && bar.h < 144.5, `${what}: bar ${i} at ${bar.h} px`);
    assert.equal(bar.gapAlpha, 0, `${what}: nothing drawn right of bar ${i}`);
    const mix = (f) => a.map((c, k) => c + (b[k] - c) * f);
    near(bar.bottom, mix(0.5 / H), `${what}: bar ${i} bottom`);
    near(bar.top.rgb, mix((H - bar.top.y - 0.5) / H), `${what}: bar ${i} row ${bar.top.y}`);
  }
}

// Each case starts from entry `entry` at `at` seconds of a track that lasts
// a minute or more, paused unless told, with the focus on `focus` (or
// nowhere), and presses `keys` in turn ("Shift+K": K with Shift held).
// `field`: the focus is a text field that the case adds, and `typed` is
// what it holds afterwards.
export const KEY_CASES = [
  { name: 'Right goes 5 s on', at: 20, keys: ['ArrowRight'], want: { time: 25 } },
  { name: 'Left goes 5 s back', at: 20, keys: ['ArrowLeft'], want: { time: 15 } },
  { name: 'L goes 10 s on', at: 20, keys: ['l'], want: { time: 30 } },
  { name: 'J goes 10 s back', at: 20, keys: ['j'], want: { time: 10 } },
  { name: 'repeated presses add up, up to 50 s', at: 0, keys: ['l', 'l', 'l', 'l', 'ArrowRight', 'ArrowRight'], want: { time: 50 } },
  { name: 'J stops at the start', at: 3, keys: ['j'], want: { time: 0 } },
  { name: 'Home goes to the start', at: 42, keys: ['Home'], want: { time: 0 } },
  { name: 'K plays', at: 10, keys: ['k'], want: { playing: true, on: [0] } },
  { name: 'Shift+K plays too', at: 10, keys: ['Shift+K'], want: { playing: true, on: [0] } },
  { name: 'K pauses', at: 10, paused: false, keys: ['k'], want: { playing: false, time: 10 } },
  { name: 'Space plays and pauses', at: 10, keys: ['Space', 'Space'], want: { playing: false, time: 10 } },
  { name: 'N starts the next entry', at: 10, keys: ['n'], want: { playing: true, on: [1], time: 0 } },
  { name: 'P starts the previous entry', entry: 2, keys: ['p'], want: { playing: true, on: [1], time: 0 } },
  { name: 'P on the first entry changes nothing', at: 10, keys: ['p'], want: { playing: false, on: [0], time: 10 } },
  { name: 'N on the last entry changes nothing', entry: 5, at: 0.5, keys: ['n'], want: { playing: false, on: [5], time: 0.5 } },
  { name: 'a select keeps every key', at: 10, focus: '#theme', keys: ['k', 'n', 'l'], want: { playing: false, on: [0], time: 10 } },
  { name: 'a slider keeps its arrows; K still plays', at: 10, focus: '#speed', keys: ['ArrowRight', 'k'], want: { playing: true, time: 10, speed: '1.05' } },
  { name: 'Space on a slider plays', at: 10, focus: '.eqin', keys: ['Space'], want: { playing: true, on: [0] } },
  { name: 'Space on a slider plays and pauses', at: 10, focus: '.eqin', keys: ['Space', 'Space'], want: { playing: false, time: 10 } },
  { name: 'Shift+Space is the browser\'s', at: 10, keys: ['Shift+Space'], want: { playing: false, time: 10 } },
  { name: 'Up and Down step the volume by 5 %', at: 10, keys: ['ArrowDown', 'ArrowDown', 'ArrowUp'], want: { playing: false, time: 10, volume: 0.95 } },
  { name: 'M mutes', at: 10, keys: ['m'], want: { muted: true, volume: 1 } },
  { name: 'M twice unmutes', at: 10, keys: ['m', 'M'], want: { muted: false } },
  { name: 'Up after M unmutes', at: 10, keys: ['m', 'ArrowDown'], want: { muted: false, volume: 0.95 } },
  { name: 'the bar\'s seek line steps 5 s by itself', at: 10, focus: '#barSeek', keys: ['ArrowRight', 'ArrowRight', 'ArrowLeft'], want: { time: 15, volume: 1 } },
  { name: 'the bar\'s volume steps by itself', at: 10, focus: '#barVol', keys: ['ArrowDown', 'PageDown'], want: { time: 10, volume: 0.75 } },
  { name: 'K on the bar\'s seek line plays', at: 10, focus: '#barSeek', keys: ['k'], want: { playing: true } },
  { name: 'a text field keeps every key', at: 10, field: true, keys: ['k', 'n', 'l', 'Space', 'Home'], want: { playing: false, on: [0], time: 10, typed: 'knl ' } },
  { name: 'a focused button keeps Space, not K', at: 10, focus: '#prev', keys: ['Space'], want: { playing: false, time: 10 } },
  { name: 'K with the focus on a button', at: 10, focus: '#prev', keys: ['k'], want: { playing: true } },
  { name: 'with Ctrl or Alt a key is the browser\'s', at: 10, keys: ['Control+k', 'Alt+n', 'Control+ArrowRight'], want: { playing: false, on: [0], time: 10 } },
];

// Puts an empty text field, "#typed", before the skin picker and focuses it.
export function focusTextField() {
  let field = document.getElementById('typed');
  if (!field) {
    field = Object.assign(document.createElement('input'), { id: 'typed', type: 'text' });
    document.body.insertBefore(field, document.getElementById('skin-picker'));
  }
  field.value = '';
  field.focus();
}

// What a key case compares.
export function keyState() {
  return {
    playing,
    button: document.getElementById('play').textContent,
    time: audio.currentTime,
    on: [...document.querySelectorAll('.playlist li')].flatMap((li, i) => (li.classList.contains('on') ? [i] : [])),
    speed: document.getElementById('speed').value,
    typed: document.getElementById('typed')?.value,
    volume: audio.volume,
    muted: audio.muted,
  };
}

// Compares `got` (keyState after the case's keys) with what case `c` wants.
// Between presses, and since a new entry's start, the element may have
// played on for a moment.
export function assertKeyCase(got, c) {
  const want = { ...c.want };
  if ('time' in want) {
    const late = got.time - want.time;
    assert.ok(late >= 0 && late < (want.playing ? 0.5 : 0.25), `${c.name}: at ${got.time}, not ${want.time}`);
    delete want.time;
  }
  if ('playing' in want) want.button = want.playing ? '⏸' : '▶';
  assert.deepEqual(Object.fromEntries(Object.keys(want).map((k) => [k, got[k]])), want, c.name);
}

// Init script: every action handler, metadata and position state the page
// gives the Media Session, captured before the page runs.
export function captureSession() {
  const log = (window.sessionLog = { handlers: {}, metadata: [], positions: [] });
  const proto = MediaSession.prototype;
  const setHandler = proto.setActionHandler;
  proto.setActionHandler = function (action, fn) {
    log.handlers[action] = fn;
    return setHandler.call(this, action, fn);
  };
  const setPosition = proto.setPositionState;
  proto.setPositionState = function (state) {
    log.positions.push(state ? { ...state } : null);
    return setPosition.call(this, state);
  };
  const metadata = Object.getOwnPropertyDescriptor(proto, 'metadata');
  Object.defineProperty(proto, 'metadata', {
    configurable: true,
    get() { return metadata.get.call(this); },
    set(m) {
      log.metadata.push(m && { title: m.title, artist: m.artist, album: m.album });
      metadata.set.call(this, m);
    },
  });
}

// Drops `files` ({ name, type, data }) on the element at `selector` through a
// DataTransfer built in the page (`page` is a driver's page or the adapter).
// Resolves whether the page took each of dragenter, dragover and drop.
export function dropFiles(page, files, selector = '#viz') {
  return page.evaluate(({ files, selector }) => {
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(new File([Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0))], f.name, { type: f.type }));
    const target = document.querySelector(selector);
    return ['dragenter', 'dragover', 'drop'].map((type) => {
      const e = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt });
      target.dispatchEvent(e);
      return e.defaultPrevented;
    });
  }, { files: files.map((f) => ({ name: f.name, type: f.type, data: f.data.toString('base64') })), selector });
}
