// The now-playing bar, for both browsers: title and times, seeking with the
// mouse, volume and mute remembered, previous and next, repeat and shuffle,
// and where it stands: over the room the page leaves for it, covering no
// control at any width from 320 px.
import assert from 'node:assert/strict';
import { CATALOG } from '../catalog.mjs';
import { hears, transport } from './common.mjs';
import { PLAYLIST, TITLES } from './library.mjs';
import { LONG_TONE } from './world.mjs';

// The bar as a listener meets it.
export const barState = (t) => t.evaluate(() => {
  const b = document.getElementById('bar');
  const text = (id) => document.getElementById(id).textContent;
  const label = (id) => document.getElementById(id).getAttribute('aria-label');
  return {
    next: b.nextElementSibling?.id,
    title: text('barTitle'),
    tooltip: document.getElementById('barTitle').title,
    time: text('barTime'),
    play: [text('barPlay'), label('barPlay')],
    repeat: label('barRepeat'),
    shuffle: document.getElementById('barShuffle').getAttribute('aria-pressed'),
    mute: document.getElementById('barMute').getAttribute('aria-pressed'),
  };
});

// Which playlist entries carry "on".
const onEntries = (t) => t.evaluate(() => [...document.querySelectorAll('.playlist li')].flatMap((li, i) => (li.classList.contains('on') ? [i] : [])));
// Clicks a bar control and waits until entry `i` is the one marked and playing.
async function pressFor(t, id, i) {
  await t.click(`#${id}`);
  await t.until(`entry ${i} to play`, (i) => document.querySelectorAll('.playlist li')[i].classList.contains('on') && !audio.paused, i);
}

// Every control of the page and the bar, and, for each control outside
// the bar that is in view, whether the bar or the skin picker lies over any
// of its corners or its middle. `picker`: the skin picker counts too.
export function covered([picker, only]) {
  const bar = document.getElementById('bar').getBoundingClientRect();
  const boxes = [document.getElementById('bar'), ...(picker ? [document.getElementById('skin-picker')] : [])];
  const controls = [...document.querySelectorAll('button, input, select, a[href], [role=slider], .playlist li')]
    .filter((el, i) => !el.closest('#bar, #skin-picker') && (only === undefined || i === only));
  const found = [];
  for (const el of controls) {
    const r = el.getBoundingClientRect();
    if (!r.width || r.bottom <= 0 || r.top >= innerHeight) continue;
    const points = [[r.left + 2, r.top + 2], [r.right - 2, r.top + 2], [r.left + 2, r.bottom - 2], [r.right - 2, r.bottom - 2], [(r.left + r.right) / 2, (r.top + r.bottom) / 2]]
      .filter(([x, y]) => x >= 0 && x < innerWidth && y >= 0 && y < innerHeight);
    for (const [x, y] of points) {
      const hit = document.elementFromPoint(x, y);
      if (boxes.some((b) => b.contains(hit))) found.push(`${el.id || el.className || el.tagName} at ${Math.round(x)},${Math.round(y)}`);
    }
  }
  return { found, barBottom: bar.bottom, scrollWidth: document.documentElement.scrollWidth, width: innerWidth };
}

// The first screen, then each control brought into view as focus or a
// script brings it (the nearest edge).
async function assertUncovered(t, what, picker) {
  await t.evaluate(() => scrollTo(0, 0));
  const first = await t.evaluate(covered, [picker]);
  assert.deepEqual(first.found, [], `${what}, first screen`);
  assert.ok(first.scrollWidth <= first.width, `${what}: ${first.scrollWidth} px wide in a ${first.width} px window`);
  const count = await t.evaluate(() => document.querySelectorAll('button, input, select, a[href], [role=slider], .playlist li').length);
  for (let i = 0; i < count; ++i) {
    const got = await t.evaluate(([i, picker, covered]) => {
      const el = [...document.querySelectorAll('button, input, select, a[href], [role=slider], .playlist li')][i];
      if (el.closest('#bar, #skin-picker')) return { found: [] };
      // From below and from above, as a focus moving either way meets it.
      const found = [];
      for (const from of [0, document.documentElement.scrollHeight]) {
        scrollTo(0, from);
        el.scrollIntoView({ block: 'nearest' });
        const r = el.getBoundingClientRect();
        const mine = (0, eval)(`(${covered})`)([picker, i]).found;
        if (r.bottom > 0 && r.top < innerHeight) found.push(...mine);
      }
      return { found };
    }, [i, picker, String(covered)]);
    assert.deepEqual(got.found, [], `${what}, control ${i} scrolled into view`);
  }
}

export const BAR_SCENARIOS = [
  {
    name: 'the bar names what plays, with its elapsed and total time; a click and a drag on the seek line seek there',
    on: 'long',
    async run(t) {
      await t.load();
      assert.deepEqual(await barState(t), {
        next: 'skin-picker', title: TITLES[0], tooltip: TITLES[0], time: '0:00 / 0:00',
        play: ['▶', 'Play'], repeat: 'Repeat: off', shuffle: 'false', mute: 'false',
      });
      await t.click('#barPlay');
      await t.until('the duration', () => Number.isFinite(audio.duration) && audio.currentTime > 0.2);
      const playing = await barState(t);
      assert.deepEqual([playing.play, playing.title], [['⏸', 'Pause'], 'Ferrovane Heart — QUAVIX All-Stars']);
      assert.match(playing.time, /^0:0\d \/ 6:4\d$/);
      // A click at three quarters of the line: 300 of 400 s.
      await t.drag('#barSeek', 0.75, 0.75);
      const at = await t.until('the seek', () => !audio.seeking && audio.currentTime >= 299 && audio.currentTime);
      assert.ok(at < 302, `at ${at}`);
      await t.until('playback from there', () => !audio.paused && audio.currentTime > 300.3);
      await hears(t, LONG_TONE);
      assert.match((await barState(t)).time, /^5:0\d \/ 6:4\d$/);
      // A drag seeks once, where it is let go: a quarter, 100 s.
      await t.drag('#barSeek', 0.9, 0.25);
      const back = await t.until('the seek back', () => !audio.seeking && audio.currentTime < 150 && audio.currentTime);
      assert.ok(back >= 99 && back < 102, `at ${back}`);
      assert.equal(await t.evaluate(() => Math.floor(document.getElementById('barSeek').getAttribute('aria-valuemax') / 10)), 40);
      // The bar's pause pauses the player, the described button follows.
      await t.click('#barPlay');
      assert.deepEqual([(await transport(t)).button, (await barState(t)).play], ['▶', ['▶', 'Play']]);
    },
  },
  {
    name: 'volume and mute: the bar sets them, a reload keeps them',
    async run(t) {
      await t.load();
      await t.drag('#barVol', 0.5, 0.5);
      const v = await t.evaluate(() => audio.volume);
      assert.ok(Math.abs(v - 0.5) <= 0.02, `volume ${v}`);
      await t.click('#barMute');
      assert.deepEqual([await t.evaluate(() => audio.muted), (await barState(t)).mute], [true, 'true']);
      await t.reload();
      assert.deepEqual(await t.evaluate(() => [audio.volume, audio.muted, document.getElementById('barVol').getAttribute('aria-valuetext')]), [v, true, '0 %']);
      // A press of the line unmutes.
      await t.drag('#barVol', 0.9, 0.9);
      await t.reload();
      const [louder, muted] = await t.evaluate(() => [audio.volume, audio.muted]);
      assert.ok(Math.abs(louder - 0.9) <= 0.02 && !muted, `volume ${louder}, muted ${muted}`);
    },
  },
  {
    name: 'previous and next walk the playlist; repeat all goes round, repeat one repeats, the end of a track follows them',
    async run(t) {
      await t.load();
      // On a fresh page the markup marks the first entry, so next starts the second.
      await pressFor(t, 'barNext', 1);
      await hears(t, PLAYLIST[1].tone);
      await pressFor(t, 'barPrev', 0);
      await t.click('#barPrev');
      assert.deepEqual(await onEntries(t), [0], 'nothing before the first');
      await t.evaluate(() => document.querySelectorAll('.playlist li')[5].click());
      await t.click('#barNext');
      assert.deepEqual(await onEntries(t), [5], 'nothing after the last');
      // Repeat all: round both ways.
      await t.click('#barRepeat');
      assert.equal((await barState(t)).repeat, 'Repeat: all');
      await pressFor(t, 'barNext', 0);
      await pressFor(t, 'barPrev', 5);
      // ... and the end of the last entry starts the first.
      await t.until('the first entry after the last ended', () => document.querySelectorAll('.playlist li')[0].classList.contains('on') && !audio.paused);
      await hears(t, PLAYLIST[0].tone);
      // Repeat one: the track starts again at its end, also after a change of entry.
      await t.click('#barRepeat');
      assert.equal((await barState(t)).repeat, 'Repeat: one');
      await pressFor(t, 'barNext', 1);
      assert.equal(await t.evaluate(() => audio.loop), true);
      await t.until('the end of the track', () => audio.currentTime > 0.9);
      await t.until('the track starting over', () => audio.currentTime < 0.5 && !audio.paused);
      assert.deepEqual(await onEntries(t), [1]);
      await t.click('#barRepeat');
      assert.deepEqual([(await barState(t)).repeat, await t.evaluate(() => audio.loop)], ['Repeat: off', false]);
    },
  },
  {
    name: 'shuffle: next goes through every entry once in a shuffled order, previous goes back along it',
    // The same shuffle every run: a small fixed sequence in place of Math.random.
    init: () => {
      let s = 7;
      Math.random = () => ((s = (s * 16807) % 2147483647) / 2147483647);
    },
    async run(t) {
      await t.load();
      await t.click('#barShuffle');
      assert.equal((await barState(t)).shuffle, 'true');
      await t.evaluate(() => document.querySelectorAll('.playlist li')[2].click());
      const seen = [2];
      for (let k = 0; k < 5; ++k) {
        await t.click('#barNext');
        seen.push((await onEntries(t))[0]);
      }
      assert.deepEqual([...seen].sort(), [0, 1, 2, 3, 4, 5], `every entry once: ${seen}`);
      assert.notDeepEqual(seen, [2, 3, 4, 5, 0, 1], 'not the document order');
      await t.click('#barNext');
      assert.deepEqual(await onEntries(t), [seen[5]], 'the end of the shuffled order');
      await t.click('#barPrev');
      assert.deepEqual(await onEntries(t), [seen[4]]);
      await t.click('#barShuffle');
      await t.click('#barNext');
      assert.deepEqual(await onEntries(t), [seen[4] + 1 <= 5 ? seen[4] + 1 : seen[4]], 'in document order again');
    },
  },
  {
    name: 'the described previous and next buttons still do nothing; demo mode still repeats its first entry, and the bar says so',
    async run(t) {
      await t.load();
      await t.click('#prev');
      await t.click('#next');
      assert.deepEqual(await t.evaluate(() => [audio.src, playing]), ['', false]);
      await t.load('/?demo');
      await t.until('demo playback', () => !audio.paused && audio.loop && document.getElementById('mp3prog'));
      await t.until('the bar to follow', () => document.getElementById('barRepeat').getAttribute('aria-label') === 'Repeat: one');
      assert.equal((await barState(t)).title, TITLES[0]);
      await t.evaluate(() => document.querySelectorAll('.playlist li')[2].click());
      await t.until('the bar to follow', () => document.getElementById('barRepeat').getAttribute('aria-label') === 'Repeat: off');
      assert.deepEqual(await t.evaluate(() => audio.loop), false);
    },
  },
  {
    name: 'the current entry comes into view, clear of the bar, when the track changes by key, by the bar or at the end of a track',
    viewport: { width: 800, height: 500 },
    async run(t) {
      await t.load();
      // Entry i is marked and lies between the bar and the window's bottom.
      const inView = (i) => t.until(`entry ${i} in view`, (i) => {
        const li = document.querySelectorAll('.playlist li')[i];
        const r = li.getBoundingClientRect(), bar = document.getElementById('bar').getBoundingClientRect();
        return li.classList.contains('on') && r.top >= bar.bottom && r.bottom <= innerHeight;
      }, i);
      const top = () => t.evaluate(() => scrollTo(0, 0));
      await t.press('n');
      await inView(1);
      await top();
      await t.click('#barNext');
      await inView(2);
      await top();
      // The end of entry 2 starts entry 3.
      await inView(3);
      await t.evaluate(() => scrollTo(0, document.documentElement.scrollHeight));
      await t.press('p');
      await inView(2);
    },
  },
  {
    name: 'for assistive technology: the current entry is marked, a track change is said politely, the list of keys takes the focus and gives it back',
    async run(t) {
      await t.load();
      const current = () => t.evaluate(() => [...document.querySelectorAll('.playlist li')].map((li) => li.getAttribute('aria-current')));
      assert.deepEqual(await current(), ['true', null, null, null, null, null]);
      assert.deepEqual(await t.evaluate(() => {
        const say = document.getElementById('barSay');
        return [say.getAttribute('role'), say.getAttribute('aria-live'), say.textContent];
      }), ['status', 'polite', '']);
      await t.evaluate(() => document.querySelectorAll('.playlist li')[3].click());
      assert.deepEqual(await current(), [null, null, null, 'true', null, null]);
      await t.until('the word', () => document.getElementById('barSay').textContent === 'Now playing: Cold synths — Ferrovane Sisters');
      await t.press('n');
      await t.until('the word', () => document.getElementById('barSay').textContent === 'Now playing: Encore Ferrovane — QUAVIX');
      assert.deepEqual(await current(), [null, null, null, null, 'true', null]);
      // The list of keys as a dialog: from a slider and back, from the page and back.
      const active = () => t.evaluate(() => document.activeElement.id || document.activeElement.tagName);
      await t.focus('#speed');
      await t.press('?');
      assert.deepEqual([await active(), await t.evaluate(() => document.getElementById('keyHelp').getAttribute('role'))], ['keyHelp', 'dialog']);
      await t.press('Escape');
      assert.equal(await active(), 'speed');
      await t.evaluate(() => document.activeElement.blur());
      await t.press('?');
      assert.equal(await active(), 'keyHelp');
      await t.press('?');
      assert.deepEqual([await active(), await t.evaluate(() => !!document.getElementById('keyHelp'))], ['BODY', false]);
    },
  },
  {
    name: 'a hint in the bar says once per browser that "?" lists the keys and files can be dropped; it goes at a click',
    async run(t) {
      await t.load();
      const hint = () => t.evaluate(() => {
        const el = document.getElementById('barHint');
        return el && [el.textContent, el.getAttribute('role'), el.parentElement.id];
      });
      assert.deepEqual(await hint(), ['Press ? for the keys · drop files or folders here', 'status', 'bar']);
      assert.equal(await t.evaluate(() => localStorage.getItem('mp3-hint')), null);
      await t.click('.art');
      assert.equal(await hint(), null);
      assert.equal(await t.evaluate(() => localStorage.getItem('mp3-hint')), '1');
      await t.reload();
      await t.wait(200);
      assert.equal(await hint(), null);
    },
  },
  {
    name: 'the hint goes by itself after 8 s, and does not come back',
    async run(t) {
      await t.load();
      assert.ok(await t.evaluate(() => !!document.getElementById('barHint')));
      await t.wait(6000);
      assert.ok(await t.evaluate(() => !!document.getElementById('barHint')), 'still there at 6 s');
      await t.until('the hint to go', () => !document.getElementById('barHint'));
      await t.reload();
      assert.equal(await t.evaluate(() => document.getElementById('barHint')), null);
    },
  },
  ...[[390, 844], [320, 640]].map(([width, height]) => ({
    name: `a phone at ${width}x${height}, in every theme: no sideways scrolling, nothing over a control, long titles on one line`,
    viewport: { width, height },
    async run(t) {
      await t.load();
      // A long title in an entry ends in an ellipsis on one line; its tooltip holds it whole.
      const entry = await t.evaluate(() => {
        const li = document.querySelectorAll('.playlist li')[1];
        li.textContent = '▶ ' + 'A title far too long for a phone '.repeat(4);
        const cs = getComputedStyle(li);
        const short = document.querySelectorAll('.playlist li')[2].getBoundingClientRect().height;
        return { one: li.getBoundingClientRect().height === short, cut: li.scrollWidth > li.clientWidth, ellipsis: cs.textOverflow };
      });
      assert.deepEqual(entry, { one: true, cut: true, ellipsis: 'ellipsis' });
      assert.match(await t.evaluate(() => document.querySelectorAll('.playlist li')[1].title), /^Play Cold synth tone/);
      for (const theme of CATALOG.themes) {
        await t.select('#theme', theme);
        await assertUncovered(t, `${theme} at ${width}x${height}`, true);
      }
    },
  })),
  ...[[320, 640], [390, 844], [641, 800], [768, 1024], [900, 700], [901, 700], [1280, 900], [1920, 1080]].map(([width, height]) => ({
    name: `at ${width}x${height} the bar covers no control, on the first screen or when one is scrolled into view`,
    viewport: { width, height },
    async run(t) {
      await t.load();
      // A long title, as a dropped file may have, keeps to one line.
      await t.evaluate(() => { document.getElementById('track').textContent = 'A very long title '.repeat(12); });
      await t.until('the bar to follow', () => document.getElementById('barTitle').textContent.startsWith('A very'));
      const title = await t.evaluate(() => {
        const el = document.getElementById('barTitle');
        return { one: el.getBoundingClientRect().height < 24, cut: el.scrollWidth > el.clientWidth, tip: el.title.length };
      });
      assert.deepEqual(title, { one: true, cut: true, tip: 18 * 12 });
      // The skin picker too, in the one-column layout.
      await assertUncovered(t, `${width}x${height}`, width <= 900);
    },
  })),
];
