// The audio engine, the spectrum and demo mode, for both browsers, against
// the real program with a library of real MP3 files, each a pure tone of its
// own, so that the analyser tells which one plays.
import assert from 'node:assert/strict';
import {
  FIRST, assertIdle, bars, count, eventually, hears, keepFrameBins, libraryUrl, mirrorUrl, nextFrame, palette, setRange, transport,
  watchEnds,
} from './common.mjs';
import { PLAYLIST, TITLES, trackText } from './library.mjs';
import { MIRROR_TONE } from './world.mjs';

// Holds the first track's requests back between hold() and release().
const firstTrackGate = (() => {
  let gate = null, open;
  return {
    local: async (url) => {
      if (gate && url.endsWith(`/library/${FIRST}`)) await gate;
    },
    hold: () => (gate = new Promise((r) => (open = r))),
    release: () => {
      gate = null;
      open();
    },
  };
})();

// Init script: tells the console how each start of playback ends, and the
// audio context's state then, so that a scenario can wait for the first
// without evaluating anything in the page: an evaluation counts as a user's
// gesture and would let the start through.
function reportPlays() {
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    const started = play.call(this);
    started.then(() => console.log('play: started'), (e) => console.log(`play: ${e.name} ${ctx.state}`));
    return started;
  };
}

const FAILURES = [
  {
    name: 'an answer that is not a track, with a copy on the mirror',
    local: (url) => (url.endsWith(`/library/${FIRST}`) ? { status: 200, contentType: 'audio/mpeg', body: 'no MP3 in here' } : null),
    mirror: (pathname, world) => (pathname === `/library/${FIRST}` ? world.mirrorCopy : null),
    // Only the fallback asks the mirror.
    asked: [[mirrorUrl(0), false]],
    copy: true,
  },
  {
    name: 'a track the server lacks and the mirror too',
    on: 'bare',
    mirror: () => null,
    // The server's redirect, then the fallback.
    asked: [[mirrorUrl(0), true], [mirrorUrl(0), false]],
    copy: false,
  },
];

export const AUDIO_SCENARIOS = [
  {
    name: 'transport: the first press starts the first entry; pause and press again go on with the same source',
    async run(t) {
      await t.load();
      assert.deepEqual(await t.evaluate(() => [typeof ctx, typeof analyser, typeof window.eqNodes, audio.isConnected, audio.src]),
        ['undefined', 'undefined', 'undefined', false, '']);
      assert.deepEqual(await transport(t), {
        playing: false, button: '▶', track: TITLES[0], on: [0], src: '', fb: undefined, loop: false,
      });
      // At half speed, so that the track is still on when it is paused.
      await setRange(t, '#speed', 0.5);
      await t.click('#play');
      assert.deepEqual(await transport(t), {
        playing: true, button: '⏸', track: trackText(0), on: [0], src: libraryUrl(t.origin, 0), fb: undefined, loop: false,
      });
      assert.equal(await t.evaluate(() => audio.crossOrigin), 'anonymous');
      await t.until('a running context', () => ctx.state === 'running');
      await hears(t, PLAYLIST[0].tone);
      const at = await t.until('playback', () => audio.currentTime > 0.2 && audio.currentTime);

      await t.click('#play');
      const paused = await t.evaluate(() => [playing, document.getElementById('play').textContent, audio.paused, audio.currentTime]);
      assert.deepEqual(paused.slice(0, 3), [false, '▶', true]);
      assert.ok(paused[3] >= at, `paused at ${paused[3]}, after ${at}`);

      await t.click('#play');
      assert.deepEqual(await transport(t), {
        playing: true, button: '⏸', track: trackText(0), on: [0], src: libraryUrl(t.origin, 0), fb: undefined, loop: false,
      });
      await t.until('playback from the paused position', (p) => !audio.paused && audio.currentTime > p + 0.1, paused[3]);
      assert.equal(count(t.log.requests, libraryUrl(t.origin, 0)), 1, 'resumed without a new request');

      // The entry that plays, clicked, starts again from its beginning with a new load.
      assert.equal(await t.evaluate(() => {
        document.querySelector('.playlist li').click();
        return audio.currentTime;
      }), 0);
      await t.until('the new load', () => audio.currentTime > 0);
      assert.equal(count(t.log.requests, libraryUrl(t.origin, 0)), 2);
    },
  },
  {
    name: 'speed and feature read-outs; the speed carries over to the next source',
    async run(t) {
      await t.load();
      for (const [value, text] of [[0.5, '0.50×'], [2, '2.00×'], [1.25, '1.25×'], [1, '1.00×'], [0.75, '0.75×']]) {
        await setRange(t, '#speed', value);
        assert.deepEqual(await t.evaluate(() => [document.getElementById('speedVal').textContent, audio.playbackRate]), [text, value]);
      }
      const values = [0, 100, 7, 64];
      for (const [i, v] of values.entries()) await setRange(t, '.fx', v, i);
      assert.deepEqual(await t.evaluate(() => [...document.querySelectorAll('.val')].map((e) => e.textContent)), values.map((v) => `${v}%`));

      await setRange(t, '#speed', 1.5);
      await t.click('.playlist li:nth-child(2)');
      await t.until('the second entry', () => audio.currentTime > 0);
      await t.click('.playlist li:nth-child(3)');
      await t.until('the third entry', () => audio.currentTime > 0);
      assert.deepEqual(await t.evaluate(() => [audio.playbackRate, document.getElementById('speedVal').textContent]), [1.5, '1.50×']);
    },
  },
  {
    name: 'the graph: source, analyser and three filters, gains from the sliders, built once',
    // Every connection the page makes is recorded.
    init: () => {
      const edges = (window.audioEdges = []);
      const connect = AudioNode.prototype.connect;
      AudioNode.prototype.connect = function (to, ...rest) {
        edges.push([this, to]);
        return connect.call(this, to, ...rest);
      };
    },
    async run(t) {
      await t.load();
      // Moved before the graph exists: nothing to set yet.
      for (const [i, v] of [-6, 3, 9].entries()) await setRange(t, '.eqin', v, i);
      assert.deepEqual(await t.evaluate(() => [typeof ctx, typeof window.eqNodes]), ['undefined', 'undefined']);

      await t.click('#play');
      const graph = () => t.evaluate(() => {
        const name = (n) => (n === analyser ? 'analyser' : n === ctx.destination ? 'destination'
          : eqNodes.includes(n) ? `filter${eqNodes.indexOf(n)}`
            : n instanceof MediaElementAudioSourceNode && n.mediaElement === audio ? 'source' : n.constructor.name);
        return {
          context: ctx instanceof AudioContext,
          edges: audioEdges.map(([a, b]) => `${name(a)}>${name(b)}`),
          analyser: [analyser instanceof AnalyserNode, analyser.fftSize, analyser.frequencyBinCount,
            analyser.smoothingTimeConstant, analyser.minDecibels, analyser.maxDecibels],
          filters: eqNodes.map((f) => [f instanceof BiquadFilterNode, f.type, f.frequency.value, f.gain.value, f.Q.value, f.detune.value]),
          own: Object.hasOwn(window, 'eqNodes'),
        };
      });
      const built = {
        context: true,
        edges: ['analyser>filter0', 'filter0>filter1', 'filter1>filter2', 'filter2>destination', 'source>analyser'],
        analyser: [true, 256, 128, 0.8, -100, -30],
        filters: [[true, 'lowshelf', 100, -6, 1, 0], [true, 'peaking', 1000, 3, 1, 0], [true, 'highshelf', 8000, 9, 1, 0]],
        own: true,
      };
      assert.deepEqual(await graph(), built);
      // A slider moved now changes its filter at once.
      for (const [i, v] of [[1, -12], [0, 12], [2, 0]]) {
        await setRange(t, '.eqin', v, i);
        built.filters[i][3] = v;
        assert.deepEqual((await graph()).filters, built.filters, `slider ${i + 1} to ${v}`);
      }
      // Upright, lowest value at the bottom: the mouse at the top of a
      // slider gives its highest gain, at the bottom its lowest.
      const third = '.eqv label:nth-child(3) .eqin';
      assert.deepEqual(await t.evaluate((s) => [document.querySelector(s).offsetWidth, document.querySelector(s).offsetHeight], third), [26, 135]);
      for (const [y, v] of [[2, 12], [133, -12]]) {
        await t.clickAt(third, 13, y);
        built.filters[2][3] = v;
        assert.deepEqual((await graph()).filters, built.filters, `slider 3 clicked ${y} px from its top`);
      }
      // Built once: presses and entry starts keep the same graph.
      const first = await t.evaluate(() => (window.firstCtx = ctx, audioEdges.length));
      await t.click('#play');
      await t.click('#play');
      await t.click('.playlist li:nth-child(4)');
      assert.deepEqual(await t.evaluate(() => [ctx === firstCtx, audioEdges.length]), [true, first]);
      assert.deepEqual(await graph(), built);
      await hears(t, PLAYLIST[3].tone);
    },
  },
  {
    name: 'spectrum: the analyser and the bars show the tone that plays',
    init: keepFrameBins,
    async run(t) {
      await t.load();
      for (const i of [0, 2, 5, 1]) {
        const { tone } = PLAYLIST[i];
        await t.click(`.playlist li:nth-child(${i + 1})`);
        const { bin } = await hears(t, tone);
        // A frame drawn from bytes that peak at the tone, and its canvas.
        const { frame, bins } = await t.until(`a frame of the ${tone} Hz tone`, `(() => {
          const bins = window.frameBins || [];
          const peak = bins.indexOf(Math.max(...bins));
          return Math.abs(peak - ${bin}) <= 1 && bins[peak] > 0 && { frame: (${bars})(), bins };
        })()`);
        // 64 bars of the lowest 64 bins, a full byte the full height; no idle wave.
        for (const [j, bar] of frame.bars.entries()) {
          assert.ok(Math.abs(bar.h - (bins[j] / 255) * frame.H) < 0.6, `${tone} Hz: bar ${j} is ${bar.h} px for the byte ${bins[j]}`);
        }
        const heights = frame.bars.map((b) => b.h);
        assert.ok(heights[bins.indexOf(Math.max(...bins))] > 40, `${tone} Hz: tallest bar ${Math.max(...heights)} px`);
        assert.ok(Math.min(...heights) < 40, `${tone} Hz: some bars lower than the idle wave ever goes`);
      }
    },
  },
  {
    name: 'auto-advance to the next entry, nothing after the last, and the button tells so',
    async run(t) {
      await t.load();
      await watchEnds(t);
      await setRange(t, '#speed', 2);
      await t.click('.playlist li:nth-child(5)');
      await t.until('two ends', () => ends.length === 2);
      assert.deepEqual(await t.evaluate(() => ends), [
        { src: libraryUrl(t.origin, 5), on: 5 },
        { src: libraryUrl(t.origin, 5), on: 5 },
      ]);
      assert.deepEqual(await transport(t), {
        playing: false, button: '▶', track: trackText(5), on: [5], src: libraryUrl(t.origin, 5), fb: undefined, loop: false,
      });
      assert.equal(await t.evaluate(() => audio.playbackRate), 2, 'the speed carried over');
      assert.deepEqual(t.log.requests.filter((u) => u.includes('/library/')), [libraryUrl(t.origin, 4), libraryUrl(t.origin, 5)]);
      // Nothing plays, so the idle wave is back.
      assertIdle(await nextFrame(t), await palette(t), 'after the last entry');
      // One press plays the last entry again from its beginning.
      await t.click('#play');
      assert.equal((await transport(t)).button, '⏸');
      assert.ok(await t.evaluate(() => !audio.paused && audio.currentTime < 1), 'from its beginning');
      await t.until('the last entry ended again', () => ends.length === 3);
      assert.deepEqual(await t.evaluate(() => ends[2]), { src: libraryUrl(t.origin, 5), on: 5 });
    },
  },
  ...FAILURES.map((c) => ({
    name: `a failing first entry switches once to the mirror: ${c.name}`,
    on: c.on,
    local: c.local,
    mirror: c.mirror,
    async run(t) {
      await t.load();
      await t.click('#play');
      const switched = {
        playing: true, button: '⏸', track: trackText(0), on: [0], src: mirrorUrl(0), fb: '1', loop: false,
      };
      // With no copy to play, the button tells so once the mirror has refused too.
      const failed = { ...switched, playing: false, button: '▶' };
      await t.until('the switch', (url) => audio.src === url, mirrorUrl(0));
      const afterSwitch = await transport(t);
      assert.deepEqual(afterSwitch, c.copy || afterSwitch.playing ? switched : failed);
      // The element asks for its new source some time after taking it.
      const direct = () => t.log.mirror.flatMap((u, i) => (t.log.redirected[i] ? [] : [t.log.origins[i]]));
      await eventually('the request for the copy', () => direct().length > 0);
      assert.deepEqual(direct(), [t.origin], 'the mirror is asked in cross-origin mode');
      if (c.copy) {
        await hears(t, MIRROR_TONE);
        assert.equal(await t.evaluate(() => ctx.state), 'running');
        // Pause and play again: the copy goes on, nothing is asked anew.
        await t.click('#play');
        await t.click('#play');
        await t.until('the copy playing', () => !audio.paused && audio.currentTime > 0.2);
      } else {
        // The copy fails too; nothing more happens.
        await t.until('the second failure', (url) => audio.error !== null && audio.currentSrc === url, mirrorUrl(0));
        await t.wait(300);
        assert.equal(await t.evaluate(() => audio.error.code), 4);
      }
      assert.deepEqual(await transport(t), c.copy ? switched : failed);
      assert.deepEqual(t.log.mirror.map((u, i) => [u, t.log.redirected[i]]), c.asked);
      assert.equal(count(t.log.requests, libraryUrl(t.origin, 0)), 1);

      // The next entry clears the mark and has a fallback of its own.
      assert.equal(await t.evaluate(() => {
        document.querySelectorAll('.playlist li')[1].click();
        return audio.dataset.fb;
      }), undefined);
      if (!c.copy) {
        await t.until('the second entry\'s switch', (url) => audio.src === url && audio.dataset.fb === '1', mirrorUrl(1));
        assert.deepEqual((await transport(t)).on, [1]);
      }
    },
  })),
  {
    name: 'demo mode: the first entry repeats under a progress line that names what plays',
    local: firstTrackGate.local,
    async run(t) {
      const LINE = `▶ PLAYING ${FIRST} · `;
      const line = () => t.evaluate(() => document.getElementById('mp3prog')?.textContent);
      // The first track is held back until the line has shown its empty
      // times. Firefox holds the load event back while the track loads.
      firstTrackGate.hold();
      await t.goto('/?demo', { early: true });
      await t.until('the line', () => document.getElementById('mp3prog')?.textContent);
      assert.equal(await line(), `${LINE}00:00 / 00:00`);
      assert.deepEqual(await t.evaluate(() => {
        const el = document.getElementById('mp3prog');
        return [el.tagName, el.previousElementSibling.id, el.nextElementSibling.id, el.getAttribute('style'), el.childElementCount];
      }), ['DIV', 'track', 'viz', 'font:600 15px system-ui;margin:6px 0;color:var(--ok,#3fb950)', 0]);
      assert.deepEqual(await transport(t), {
        playing: true, button: '⏸', track: trackText(0), on: [0], src: libraryUrl(t.origin, 0), fb: undefined, loop: true,
      });

      await t.evaluate(() => {
        window.seen = { seeked: 0, ended: 0 };
        for (const e of Object.keys(seen)) audio.addEventListener(e, () => ++seen[e]);
      });
      firstTrackGate.release();
      await t.until('the duration on the line', () => document.getElementById('mp3prog').textContent.endsWith(' / 00:01'));
      assert.match(await line(), /^▶ PLAYING ferrovane-heart-quavix-all-stars\.mp3 · \d\d:\d\d \/ 00:01$/);
      // At its end the track starts over instead of ending.
      await t.until('the loop', () => seen.seeked > 0 && audio.currentTime > 0);
      assert.deepEqual(await t.evaluate(() => [seen.ended, audio.loop, ctx.state]), [0, true, 'running']);
      assert.deepEqual((await transport(t)).on, [0]);

      // A chosen file keeps the loop flag; an entry clears it. The line names
      // what plays now, with its times.
      await t.upload('#file', t.world.own);
      await t.until('the chosen file', () => audio.src.startsWith('blob:'));
      assert.equal(await t.evaluate(() => audio.loop), true);
      await t.until('the chosen file on the line', () => /^▶ PLAYING own\.mp3 · \d\d:\d\d \/ 00:01$/.test(document.getElementById('mp3prog').textContent));
      await t.click('.playlist li:nth-child(3)');
      assert.deepEqual(await transport(t), {
        playing: true, button: '⏸', track: trackText(2), on: [2], src: libraryUrl(t.origin, 2), fb: undefined, loop: false,
      });
      await t.until('the third entry\'s times on the line', () => {
        const text = document.getElementById('mp3prog').textContent;
        return audio.currentTime > 0 && /^▶ PLAYING cold-machine-the-ferrovane-club\.mp3 · 00:0[01] \/ 00:01$/.test(text) && text;
      });
    },
  },
  {
    name: 'demo mode under the browser\'s own autoplay policy: the start is refused and said so; the first press plays',
    autoplay: false,
    init: reportPlays,
    async run(t) {
      const read = async () => ({
        ...(await transport(t)),
        ...(await t.evaluate(() => ({
          paused: audio.paused,
          line: document.getElementById('mp3prog').textContent,
          session: navigator.mediaSession.playbackState,
          context: ctx.state,
        }))),
      });
      const first = t.console('play: ');
      await t.goto('/?demo&theme=nord&skin=stainless-02', { early: true });
      assert.equal(await first, 'play: NotAllowedError suspended', 'the browser refused the start');
      await t.until('the line with the duration', () => document.getElementById('mp3prog')?.textContent.endsWith(' / 00:01'));
      const refused = {
        playing: false,
        button: '▶',
        track: trackText(0),
        on: [0],
        src: libraryUrl(t.origin, 0),
        fb: undefined,
        loop: true,
        paused: true,
        line: `⏸ PAUSED ${FIRST} · 00:00 / 00:01`,
        session: 'paused',
        context: 'suspended',
      };
      assert.deepEqual(await read(), refused);
      assert.equal(await t.evaluate(() => audio.currentTime), 0);

      await t.click('#play');
      await t.until('playback', () => !audio.paused && audio.currentTime > 0.2 && ctx.state === 'running');
      await t.until('the playing line', () => document.getElementById('mp3prog').textContent.startsWith('▶ PLAYING '));
      const playing = await read();
      assert.deepEqual({ ...playing, line: playing.line.replace(/\d\d:\d\d \//, 'mm:ss /') }, {
        ...refused, playing: true, button: '⏸', paused: false, line: `▶ PLAYING ${FIRST} · mm:ss / 00:01`, session: 'playing', context: 'running',
      });
      await hears(t, PLAYLIST[0].tone);

      await t.click('#play');
      assert.equal((await read()).button, '▶');
    },
  },
];
