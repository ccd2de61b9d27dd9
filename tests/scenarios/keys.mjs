// Driving the player without the mouse, for both browsers: the keys, the
// tab order of the playlist, the list of keys and the system's media
// controls (Media Session). The first track of the long library lasts 400 s,
// so that there is room to seek.
import assert from 'node:assert/strict';
import {
  KEY_CASES, assertKeyCase, captureSession, focusTextField, hears, keyState, libraryUrl, setRange, transport,
} from './common.mjs';
import { PLAYLIST, trackText } from './library.mjs';
import { LONG_TONE } from './world.mjs';

// Starts entry `i` and waits until it plays; then, paused or not, puts it at
// `at` seconds. Focus leaves every control.
async function prepare(t, { entry = 0, at = 0, paused = true }) {
  await t.evaluate((i) => {
    document.activeElement?.blur();
    document.querySelectorAll('.playlist li')[i].click();
  }, entry);
  await t.until('the duration', () => Number.isFinite(audio.duration) && !audio.paused && audio.currentTime > 0);
  await t.evaluate(([at, paused]) => {
    if (paused) audio.pause();
    audio.currentTime = at;
  }, [at, paused]);
  // The page hears of a pause made here through the element's event.
  await t.until('the page to follow', (paused) => playing === !paused, paused);
}

// Which element has the focus: "entry<i>" for a playlist entry, else its id or class.
const focused = (t) => t.evaluate(() => {
  const el = document.activeElement;
  const li = [...document.querySelectorAll('.playlist li')].indexOf(el);
  return li >= 0 ? `entry${li}` : el.id || el.className || el.tagName;
});

// The list of keys, or null while it is closed.
const overlay = (t) => t.evaluate(() => {
  const el = document.getElementById('keyHelp');
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return {
    rows: [...el.querySelectorAll('tr')].map((tr) => [...tr.cells].map((c) => c.textContent)),
    hint: el.querySelector('p').textContent,
    role: el.getAttribute('role'),
    next: el.nextElementSibling?.id,
    last: document.body.lastElementChild.id,
    visible: r.width > 100 && r.height > 100 && r.left >= 0 && r.top >= 0 && r.bottom <= innerHeight,
    onTop: document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('#keyHelp') === el,
  };
});
const LIST = {
  rows: [
    ['Space or K', 'Play or pause'],
    ['← / →', 'Back or forward 5 s'],
    ['J / L', 'Back or forward 10 s'],
    ['↑ / ↓', 'Volume up or down'],
    ['M', 'Mute or unmute'],
    ['N / P', 'Next or previous entry'],
    ['Home', 'Back to the start'],
    ['V', 'Visualizer off or on'],
    ['Tab, Enter', 'Reach and play an entry'],
    ['?', 'Show or hide this list'],
    ['Esc', 'Close it'],
  ],
  hint: 'Drop audio files or a folder anywhere to add them.',
  role: 'dialog',
  next: 'skin-picker',
  last: 'skin-picker',
  visible: true,
  onTop: true,
};

export const KEY_SCENARIOS = [
  {
    name: 'keys before anything has played move nothing; Space then starts the first entry and does not scroll',
    on: 'long',
    viewport: { width: 800, height: 500 },
    async run(t) {
      await t.load();
      assert.ok(await t.evaluate(() => document.documentElement.scrollHeight > innerHeight + 500), 'the page can scroll');
      for (const key of ['ArrowRight', 'ArrowLeft', 'j', 'l', 'Home', 'p']) await t.press(key);
      assert.deepEqual(await t.evaluate(() => [audio.src, audio.currentTime, playing, scrollY]), ['', 0, false, 0]);
      await t.press('Space');
      assert.deepEqual(await transport(t), {
        playing: true, button: '⏸', track: trackText(0), on: [0], src: libraryUrl(t.origin, 0), fb: undefined, loop: false,
      });
      await hears(t, LONG_TONE);
      assert.equal(await t.evaluate(() => scrollY), 0);
    },
  },
  {
    name: 'the table of keys',
    on: 'long',
    async run(t) {
      await t.load();
      for (const c of KEY_CASES) {
        await prepare(t, c);
        if (c.focus) await t.focus(c.focus);
        if (c.field) await t.evaluate(focusTextField);
        for (const key of c.keys) await t.press(key);
        assertKeyCase(await t.evaluate(keyState), c);
        // Put the speed and the volume back for the next case.
        if (c.want.speed) await setRange(t, '#speed', 1);
        await t.evaluate(() => { audio.volume = 1; audio.muted = false; });
      }
    },
  },
  {
    name: 'the first key press puts the entries into the tab order, after the last feature slider; Enter plays the focused entry',
    async run(t) {
      await t.load();
      const stops = [];
      for (let i = 0; i < 40; ++i) {
        await t.press('Tab');
        stops.push(await focused(t));
      }
      const first = stops.indexOf('entry0');
      assert.ok(first > 0, `no entry reached: ${stops}`);
      assert.deepEqual(stops.slice(first - 1, first + 6), ['fx', ...[0, 1, 2, 3, 4, 5].map((i) => `entry${i}`)]);
      assert.deepEqual(await t.evaluate(() => [...document.querySelectorAll('.playlist li')].map((li) => li.getAttribute('tabindex'))), Array(6).fill('0'));
      // Back to the fourth entry, then Enter.
      await t.focus('.playlist li:nth-child(4)');
      await t.press('Enter');
      assert.deepEqual(await transport(t), {
        playing: true, button: '⏸', track: trackText(3), on: [3], src: libraryUrl(t.origin, 3), fb: undefined, loop: false,
      });
      await hears(t, PLAYLIST[3].tone);
      // From the focused entry, "?" (typed with Shift) shows the list, and
      // Escape closes it; the entry stays the current one.
      await t.press('?');
      assert.deepEqual(await overlay(t), LIST);
      await t.press('Escape');
      assert.equal(await overlay(t), null);
      assert.equal(await focused(t), 'entry3');
      assert.deepEqual((await transport(t)).on, [3]);
    },
  },
  {
    name: '"?" shows the list of keys before the skin picker; Escape, "?" or a click closes it',
    async run(t) {
      await t.load();
      // Each key, or a click on the list, and what shows after it.
      for (const [action, want] of [['Escape', null], ['?', LIST], ['Escape', null], ['?', LIST], ['?', null], ['Shift+?', LIST], ['click', null]]) {
        await (action === 'click' ? t.click('#keyHelp') : t.press(action));
        assert.deepEqual(await overlay(t), want, action);
      }
      // Not while typing into a control that keeps its keys.
      await t.focus('#theme');
      await t.press('?');
      assert.equal(await overlay(t), null);
    },
  },
  {
    name: 'media session: every handler drives the player; metadata and position follow it',
    on: 'long',
    init: captureSession,
    async run(t) {
      await t.load();
      assert.deepEqual(await t.evaluate(() => Object.keys(sessionLog.handlers).sort()),
        ['nexttrack', 'pause', 'play', 'previoustrack', 'seekbackward', 'seekforward', 'seekto', 'stop']);
      assert.equal(await t.evaluate(() => navigator.mediaSession.playbackState), 'none');
      // Runs the page's handler for `action` with `details`, then reads the player.
      const act = (action, details = {}) => t.evaluate(([action, details]) => {
        sessionLog.handlers[action]({ action, ...details });
        const m = navigator.mediaSession.metadata;
        return {
          playing,
          button: document.getElementById('play').textContent,
          time: audio.currentTime,
          on: [...document.querySelectorAll('.playlist li')].findIndex((li) => li.classList.contains('on')),
          state: navigator.mediaSession.playbackState,
          metadata: m && { title: m.title, artist: m.artist, album: m.album },
        };
      }, [action, details]);
      const meta = (title, artist) => ({ title, artist, album: 'Ferrovane' });

      const started = await act('play');
      assert.deepEqual({ ...started, time: 0 }, {
        playing: true, button: '⏸', time: 0, on: 0, state: 'playing', metadata: meta('Ferrovane Heart', 'QUAVIX All-Stars'),
      });
      // While it plays, the position state carries the track's duration, rate and place.
      const pos = await t.until('a position while playing', () => {
        const p = sessionLog.positions.at(-1);
        return p && p.position > 0.2 && p;
      });
      // The track has no header frame, so its duration is reckoned from its size.
      assert.deepEqual([pos.duration > 390, pos.duration], [true, await t.evaluate(() => audio.duration)]);
      assert.equal(pos.playbackRate, 1);
      await act('pause');
      for (const [action, details, want] of [
        ['seekto', { seekTime: 30 }, 30],
        ['seekforward', {}, 40],
        ['seekforward', { seekOffset: 3 }, 43],
        ['seekbackward', {}, 33],
        ['seekbackward', { seekOffset: 50 }, 0],
        ['seekto', { seekTime: 12.5, fastSeek: false }, 12.5],
        ['seekto', { seekTime: 250.5 }, 250.5],
      ]) {
        const got = await act(action, details);
        assert.deepEqual([got.time, got.playing, got.state], [want, false, 'paused'], `${action} ${JSON.stringify(details)}`);
      }
      const resumed = await act('play');
      assert.deepEqual([resumed.playing, resumed.button, resumed.state], [true, '⏸', 'playing']);
      await t.until('playback from 250.5 s', () => !audio.paused && audio.currentTime > 250.6);
      await hears(t, LONG_TONE);

      const next = await act('nexttrack');
      assert.deepEqual([next.on, next.playing, next.metadata], [1, true, meta('Cold synth tone', 'Ferrovane Avenue')]);
      await hears(t, PLAYLIST[1].tone);
      const previous = await act('previoustrack');
      assert.deepEqual([previous.on, previous.metadata], [0, meta('Ferrovane Heart', 'QUAVIX All-Stars')]);
      await t.until('the first entry playing', () => audio.currentTime > 0.3);
      const stopped = await act('stop');
      assert.deepEqual([stopped.playing, stopped.button, stopped.time, stopped.state], [false, '▶', 0, 'paused']);
      assert.deepEqual(await t.evaluate(() => sessionLog.metadata.at(-1)), meta('Ferrovane Heart', 'QUAVIX All-Stars'));
    },
  },
];
