// Real MP3 files for the audio tests, made with sox and lame: each one a pure
// tone of its own, so the analyser's bins tell which file is playing.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// The playlist in page order, each file with its tone in Hz and the title
// its entry shows.
export const PLAYLIST = [
  ['ferrovane-heart-quavix-all-stars.mp3', 440, 'Ferrovane Heart — QUAVIX All-Stars'],
  ['cold-synth-tone-ferrovane-avenue.mp3', 1500, 'Cold synth tone — Ferrovane Avenue'],
  ['cold-machine-the-ferrovane-club.mp3', 5000, 'Cold Machine — The Ferrovane Club'],
  ['cold-synths-ferrovane-sisters.mp3', 2500, 'Cold synths — Ferrovane Sisters'],
  ['encore-ferrovane-quavix.mp3', 3500, 'Encore Ferrovane — QUAVIX'],
  ['next-player-ferrovane-radio.mp3', 7000, 'Next Player — Ferrovane Radio'],
].map(([file, tone, title]) => ({ file, tone, title }));
export const TITLES = PLAYLIST.map((t) => t.title);
// The "now playing" text of entry i.
export const trackText = (i) => `${PLAYLIST[i].file} — ${TITLES[i]}`;

export const SECONDS = 1.2;

function need(tool, pkg) {
  try {
    execFileSync(tool, ['--version'], { stdio: 'ignore' });
  } catch {
    throw new Error(`${tool} is missing (apt-get install ${pkg})`);
  }
}

// Writes `name` into `dir`: a sine of `tone` Hz lasting `seconds`, quiet
// enough that the analyser's bytes do not saturate; `lameArgs` go to the
// encoder (its ID3 options, say). Returns its path.
export function makeTone(dir, name, tone, seconds = SECONDS, lameArgs = []) {
  need('sox', 'sox');
  need('lame', 'lame');
  const wav = path.join(dir, `${name}.wav`);
  const mp3 = path.join(dir, name);
  execFileSync('sox', ['-n', '-r', '44100', '-c', '1', '-b', '16', wav, 'synth', String(seconds), 'sine', String(tone), 'vol', '0.02']);
  execFileSync('lame', ['--silent', '-b', '128', ...lameArgs, wav, mp3]);
  fs.rmSync(wav);
  return mp3;
}

// Fills `dir` with the six playlist files.
export function makeLibrary(dir) {
  for (const { file, tone } of PLAYLIST) makeTone(dir, file, tone);
}
