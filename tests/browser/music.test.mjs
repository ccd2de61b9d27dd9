// The library panel in a real Chromium against the real program, with the
// index and tracks answered by the harness: the scenarios the Firefox suite
// runs too (tests/scenarios/music.mjs).
import { describe } from 'node:test';
import { scenarioTests } from './harness.mjs';
import { SCENARIOS } from '../scenarios/index.mjs';

describe('the library panel, as in Firefox', () => scenarioTests(SCENARIOS.music));
