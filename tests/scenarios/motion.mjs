// What the visualizer costs when it does not move, for both browsers: V
// switches it off (remembered), and under reduced motion the idle wave is
// drawn once and stands still, while the spectrum of playing audio moves.
import assert from 'node:assert/strict';
import { assertIdle, bars, palette } from './common.mjs';

// Init script: counts the animation frames the page asks for.
export function watchFrames() {
  const ask = window.requestAnimationFrame.bind(window);
  window.frameCount = 0;
  window.requestAnimationFrame = (f) => {
    window.frameCount++;
    return ask(f);
  };
}

const frames = (t) => t.evaluate(() => frameCount);
// The frames asked for over `ms`.
async function framesOver(t, ms) {
  const before = await frames(t);
  await t.wait(ms);
  return (await frames(t)) - before;
}
const blank = (t) => t.evaluate(() => {
  const c = document.getElementById('viz');
  return c.getContext('2d').getImageData(0, 0, c.width, c.height).data.every((v, i) => i % 4 !== 3 || v === 0);
});

export const MOTION_SCENARIOS = [
  {
    name: 'V switches the visualizer off and on, remembered across reloads; while it is off the page asks for no frame',
    init: watchFrames,
    async run(t) {
      await t.load();
      assert.ok(await framesOver(t, 300) > 3, 'the idle wave moves');
      await t.press('v');
      await t.wait(100);
      assert.equal(await framesOver(t, 400), 0);
      assert.equal(await blank(t), true);
      assert.equal(await t.evaluate(() => localStorage.getItem('mp3-viz:/')), '0');
      // Playing changes nothing while it is off.
      await t.click('#play');
      await t.until('playback', () => !audio.paused && audio.currentTime > 0.1);
      assert.equal(await framesOver(t, 300), 0);
      await t.click('#play');
      await t.reload();
      await t.wait(300);
      assert.deepEqual([await frames(t), await blank(t)], [0, true]);
      await t.press('v');
      assert.ok(await framesOver(t, 300) > 3, 'frames again');
      assertIdle(await t.evaluate(bars), await palette(t), 'on again');
      assert.equal(await t.evaluate(() => localStorage.getItem('mp3-viz:/')), '1');
    },
  },
  {
    name: 'under reduced motion the idle wave is drawn once and stands still; the spectrum of playing audio moves, and a pause stills it again',
    init: watchFrames,
    reducedMotion: true,
    async run(t) {
      await t.load();
      assert.equal(await t.evaluate(() => matchMedia('(prefers-reduced-motion: reduce)').matches), true, 'the browser asks for reduced motion');
      await t.wait(300);
      assert.equal(await frames(t), 0, 'no frame asked for');
      const first = await t.evaluate(bars);
      assertIdle(first, await palette(t), 'the still wave');
      // A new theme shows on the still wave at once.
      await t.select('#theme', 'toy');
      // Recoloured, not moved: the same phase.
      const toy = await t.evaluate(bars);
      assertIdle(toy, await palette(t), 'the still wave under toy');
      await t.click('#play');
      await t.until('playback', () => !audio.paused && audio.currentTime > 0.1);
      assert.ok(await framesOver(t, 300) > 3, 'the spectrum moves');
      await t.click('#play');
      await t.wait(100);
      assert.equal(await framesOver(t, 300), 0, 'paused, it stands still');
      assertIdle(await t.evaluate(bars), await palette(t), 'the still wave after the pause');
    },
  },
];
