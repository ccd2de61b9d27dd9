// The playing row of a long library on the real program, in Chromium: the
// shared scenario of tests/scenarios/long-library.mjs.
import { after, before, describe } from 'node:test';
import { LONG_LIBRARY_SCENARIOS, startLongLibrary } from '../scenarios/long-library.mjs';
import { scenarioTests, startServer, tempDir } from './harness.mjs';

describe('a long library on a real --music folder', () => {
  let long;
  before(async () => {
    long = await startLongLibrary({ startServer, tempDir });
  }, { timeout: 60000 });
  after(() => long?.stop());
  scenarioTests(LONG_LIBRARY_SCENARIOS, { world: () => ({ servers: { longLibrary: long.server }, mirror: () => null }) });
});
