// What the Chromium and the Firefox suites share: the table of keys, the
// ways storage fails, and helpers that run in the page, so they serve either
// driver (both evaluate
// a function with one argument).
import assert from 'node:assert/strict';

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
  { name: 'a slider keeps its arrows', at: 10, focus: '#speed', keys: ['ArrowRight', 'k'], want: { playing: false, time: 10, speed: '1.05' } },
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

// Every action handler, metadata and position state the page gives the
// Media Session, captured before the page runs.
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
// DataTransfer built in the page. Resolves whether the page took each of
// dragenter, dragover and drop.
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
