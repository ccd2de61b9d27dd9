// Every scenario that both browser suites run, by subject.
import { AUDIO_SCENARIOS } from './audio.mjs';
import { BAR_SCENARIOS } from './bar.mjs';
import { DROP_SCENARIOS } from './drop.mjs';
import { KEY_SCENARIOS } from './keys.mjs';
import { MOTION_SCENARIOS } from './motion.mjs';
import { MUSIC_SCENARIOS } from './music.mjs';
import { PAGE_SCENARIOS } from './page.mjs';
import { SETTINGS_SCENARIOS } from './settings.mjs';
import { SKIN_SCENARIOS } from './skins.mjs';

export const SCENARIOS = {
  page: PAGE_SCENARIOS,
  skins: SKIN_SCENARIOS,
  audio: AUDIO_SCENARIOS,
  keys: KEY_SCENARIOS,
  settings: SETTINGS_SCENARIOS,
  drop: DROP_SCENARIOS,
  music: MUSIC_SCENARIOS,
  bar: BAR_SCENARIOS,
  motion: MOTION_SCENARIOS,
};
