// Waiting on the page: for a condition, and for a tone in the analyser.

// Waits until `fn` in the page returns something truthy and gives it back;
// on a timeout the error names what was awaited.
export async function until(page, what, fn, arg) {
  try {
    return await (await page.waitForFunction(fn, arg, { timeout: 8000 })).jsonValue();
  } catch (e) {
    throw new Error(`waiting for ${what}: ${e.message.split('\n')[0]}`);
  }
}

// In the page: the analyser's loudest bin is the one of `tone` (within a
// bin) and the bins further than 8 from it have fallen below a quarter of the
// scale (an earlier tone dies away with the analyser's smoothing). Shared by
// both browser suites, whose drivers wait on it their own way.
export function toneHeard(tone) {
  const d = new Uint8Array(analyser.frequencyBinCount);
  analyser.getByteFrequencyData(d);
  let peak = 1;
  for (let i = 1; i < d.length; ++i) if (d[i] > d[peak]) peak = i;
  const bin = Math.round((tone * analyser.fftSize) / ctx.sampleRate);
  const quiet = d.every((v, i) => Math.abs(i - bin) <= 8 || v < 64);
  return d[peak] > 0 && Math.abs(peak - bin) <= 1 && quiet && { peak, bin, value: d[peak] };
}

export const hears = (page, tone) => until(page, `the ${tone} Hz tone`, toneHeard, tone);

// The page's play state as the tests compare it.
export const playState = (page) => page.evaluate(() => ({
  playing,
  button: document.getElementById('play').textContent,
  on: [...document.querySelectorAll('.playlist li')].flatMap((li, i) => (li.classList.contains('on') ? [i] : [])),
  track: document.getElementById('track').textContent,
}));
