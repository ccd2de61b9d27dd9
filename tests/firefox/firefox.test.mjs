// The player page in Debian's firefox-esr, against the real program with a
// library of real MP3 files (each a pure tone of its own, so the analyser
// tells which one plays), a skin directory and a stand-in mirror: the
// scenarios the Chromium suite runs too (tests/scenarios), then what only
// Firefox shows. Each runs in a fresh browser context (empty storage and
// cache).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { hears, libraryUrl } from '../scenarios/common.mjs';
import { pageOptions, runScenario } from '../scenarios/driver.mjs';
import { SCENARIOS } from '../scenarios/index.mjs';
import { LONG_TONE, startWorld } from '../scenarios/world.mjs';
import { TIMEOUT, driver, launch, openPage, startGuard, startPulse, startServer, tempDir } from './harness.mjs';

// What only Firefox does: it reads a long track only some way ahead of the
// playback, so a seek past that asks the server for a byte range.
const FIREFOX_CASES = [
  {
    name: 'seeking past what Firefox has read asks for a byte range, and playback goes on from there',
    on: 'long',
    async run(t) {
      const { longSize } = t.world;
      await t.load();
      await t.click('#play');
      await t.until('playback', () => audio.currentTime > 0.2 && audio.duration > 300);
      await hears(t, LONG_TONE);
      await t.evaluate(() => (audio.currentTime = 300));
      await t.until('playback after the seek', () => !audio.paused && audio.currentTime > 300.2);
      await hears(t, LONG_TONE);
      const track = t.log.answers.filter((a) => a.url === libraryUrl(t.origin, 0));
      const later = track.filter((a) => /^bytes=[1-9]\d*-/.test(a.range ?? ''));
      assert.ok(later.length > 0, `a range past the start was asked for: ${JSON.stringify(track)}`);
      for (const a of later) {
        const first = Number(/^bytes=(\d+)-/.exec(a.range)[1]);
        assert.ok(first > longSize / 2, `from byte ${first} of ${longSize}, past the middle`);
        assert.deepEqual([a.status, a.contentRange, a.length], [206, `bytes ${first}-${longSize - 1}/${longSize}`, String(longSize - first)]);
      }
    },
  },
  {
    name: 'a click on the bar\'s seek line past what Firefox has read asks for a byte range too',
    on: 'long',
    async run(t) {
      const { longSize } = t.world;
      await t.load();
      await t.click('#barPlay');
      await t.until('playback', () => audio.currentTime > 0.2 && audio.duration > 300);
      await t.drag('#barSeek', 0.8, 0.8);
      await t.until('playback after the seek', () => !audio.paused && audio.currentTime > 315);
      await hears(t, LONG_TONE);
      const later = t.log.answers.filter((a) => a.url === libraryUrl(t.origin, 0) && /^bytes=[1-9]\d*-/.test(a.range ?? ''));
      assert.ok(later.some((a) => a.status === 206 && Number(/^bytes=(\d+)-/.exec(a.range)[1]) > longSize / 2), `a range past the middle: ${JSON.stringify(later)}`);
    },
  },
];

describe('the page in Firefox', () => {
  let pulse, guard, world;
  const browsers = {};
  // `autoplay` false: Firefox's own policy, which refuses sound without a
  // gesture; `reducedMotion`: the setting that asks pages for reduced motion.
  const browserFor = (autoplay, reducedMotion = false) => (browsers[`${autoplay} ${reducedMotion}`] ??= launch({ pulse, guard, autoplay, reducedMotion }));
  const ended = (pid) => {
    try {
      process.kill(pid, 0);
      return false;
    } catch (e) {
      return e.code === 'ESRCH';
    }
  };
  const stopAll = async () => {
    const closing = Object.values(browsers).map(async (b) => (await b).close());
    for (const k of Object.keys(browsers)) delete browsers[k];
    await Promise.allSettled(closing);
    await pulse?.stop();
    await guard?.stop();
    await world?.stop();
    pulse = guard = world = undefined;
  };

  before(async () => {
    [pulse, guard, world] = await Promise.all([startPulse(), startGuard(), startWorld({ startServer, tempDir })]);
    await browserFor(true);
  }, { timeout: 60000 });
  after(stopAll);

  // Each case: see tests/scenarios/driver.mjs.
  for (const [subject, cases] of [...Object.entries(SCENARIOS), ['Firefox alone', FIREFOX_CASES]]) {
    describe(subject, () => {
      for (const c of cases) {
        test(c.name, { timeout: TIMEOUT }, async () => {
          const { browser } = await browserFor(c.autoplay ?? true, !!c.reducedMotion);
          const server = world.servers[c.on ?? 'library'];
          const opened = await openPage(browser, server, pageOptions(c, world));
          await runScenario(c, { ...driver(opened), server, world }, opened.close);
        });
      }
    });
  }

  test('nothing tried to leave the machine, and the run ends its browsers and sound server', { timeout: TIMEOUT }, async () => {
    const pids = [pulse.pid, ...(await Promise.all(Object.values(browsers))).map((b) => b.browser.process().pid)];
    assert.deepEqual(guard.seen, [], 'connections that went past the loopback address');
    await stopAll();
    for (const pid of pids) assert.ok(ended(pid), `process ${pid} ended`);
  });
});
