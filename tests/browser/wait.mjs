// Waiting on the page: for a condition, and for a tone in the analyser.
import { toneHeard } from '../scenarios/common.mjs';

// Waits until `fn` in the page returns something truthy and gives it back;
// on a timeout the error names what was awaited.
export async function until(page, what, fn, arg) {
  try {
    return await (await page.waitForFunction(fn, arg, { timeout: 8000 })).jsonValue();
  } catch (e) {
    throw new Error(`waiting for ${what}: ${e.message.split('\n')[0]}`);
  }
}

export const hears = (page, tone) => until(page, `the ${tone} Hz tone`, toneHeard, tone);

// The page's play state as the tests compare it.
export const playState = (page) => page.evaluate(() => ({
  playing,
  button: document.getElementById('play').textContent,
  on: [...document.querySelectorAll('.playlist li')].flatMap((li, i) => (li.classList.contains('on') ? [i] : [])),
  track: document.getElementById('track').textContent,
}));
