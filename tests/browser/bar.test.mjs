// The now-playing bar, the keys' fixes, accessibility and the page at small
// widths, in a real Chromium; with the bar's scenarios that Firefox runs too.
import { describe } from 'node:test';
import { SCENARIOS } from '../scenarios/index.mjs';
import { scenarioTests } from './harness.mjs';

describe('the now-playing bar, as in Firefox', () => scenarioTests(SCENARIOS.bar));
