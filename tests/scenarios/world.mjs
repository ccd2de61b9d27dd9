// The servers, files and stand-in mirror the shared scenarios run against,
// made once per suite by `startWorld` with the suite's own startServer and
// tempDir (the Firefox suite ends its children itself):
//   servers.library  the playlist's six tracks (each a pure tone of its own,
//                    so the analyser tells which one plays)
//   servers.bare     no track at all: each is redirected to the mirror
//   servers.long     the playlist with a first track of 400 s, at 320 kb/s
//                    without a header frame, so that a browser reads it only
//                    some way ahead of the playback
// All three share one skin directory holding LOCAL_SKINS. The stand-in
// mirror (`mirror(pathname)`) holds MIRROR_SKINS and a copy of the first
// track as another tone.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { get } from '../integration/server.mjs';
import { PLAYLIST, makeLibrary, makeTone } from './library.mjs';
import { id3v2 } from './tags.mjs';

export const LOCAL_SKINS = ['wood-01', 'bark-05'];
export const MIRROR_SKINS = ['copper-03'];
export const MIRROR_TONE = 6000; // the mirror's copy of the first track
export const LONG_TONE = 2000; // the long first track
export const OWN_TONE = 3000; // own.mp3, a file of the listener's own
// Files to drop: plain, tagged by the encoder (ID3v2.3 at the head, ID3v1
// at the tail) and with ID3v1 only; `written` holds a tag of tags.mjs.
export const INTRO_TONE = 800, TAGGED_TONE = 2000, V1ONLY_TONE = 4000;

// `copies` times the same ten seconds of `tone` under `name` in `dir`,
// joined into one stream; returns its size.
function makeLongTrack(dir, name, tone, copies) {
  const wav = path.join(dir, 'ten.wav'), part = path.join(dir, 'ten.mp3');
  execFileSync('sox', ['-n', '-r', '44100', '-c', '1', '-b', '16', wav, 'synth', '10', 'sine', String(tone), 'vol', '0.02']);
  execFileSync('lame', ['--silent', '-t', '-b', '320', wav, part]);
  const ten = fs.readFileSync(part);
  fs.writeFileSync(path.join(dir, name), Buffer.concat(Array(copies).fill(ten)));
  fs.rmSync(wav);
  fs.rmSync(part);
  return ten.length * copies;
}

export async function startWorld({ startServer, tempDir }) {
  const dir = tempDir('ferrovane-world-');
  const [library, empty, long, skins, files] = ['library', 'empty', 'long', 'skins', 'files'].map((d) => path.join(dir, d));
  for (const d of [library, empty, long, skins, files]) fs.mkdirSync(d);
  makeLibrary(library);
  makeLibrary(long);
  const longSize = makeLongTrack(long, PLAYLIST[0].file, LONG_TONE, 40);
  const mirrorCopy = fs.readFileSync(makeTone(dir, 'mirror.mp3', MIRROR_TONE, 3));
  const world = {
    dir,
    longSize,
    mirrorCopy,
    own: makeTone(files, 'own.mp3', OWN_TONE),
    intro: fs.readFileSync(makeTone(dir, 'intro.mp3', INTRO_TONE)),
    tagged: fs.readFileSync(makeTone(dir, 'tagged.mp3', TAGGED_TONE, undefined, ['--add-id3v2', '--tt', 'Cold Room', '--ta', 'The Tagged'])),
    v1only: fs.readFileSync(makeTone(dir, 'v1only.mp3', V1ONLY_TONE, undefined, ['--id3v1-only', '--tt', 'V1 Title', '--ta', 'V1 Artist'])),
    libraryFile: (i) => path.join(library, PLAYLIST[i].file),
  };
  // An ID3v2.3 title and artist written by tags.mjs, before own.mp3's frames.
  world.written = Buffer.concat([id3v2({ version: 3, frames: [['TIT2', 'Cold Room', 0], ['TPE1', 'The Tagged', 0]] }), fs.readFileSync(world.own)]);
  const started = await Promise.allSettled([library, empty, long].map((d) => startServer({ env: { MP3_LIBRARY_DIR: d, MP3_SKINS_DIR: skins } })));
  const servers = started.filter((s) => s.status === 'fulfilled').map((s) => s.value);
  world.stop = async () => {
    await Promise.allSettled(servers.map((s) => s.stop()));
    fs.rmSync(dir, { recursive: true, force: true });
  };
  const failed = started.find((s) => s.status === 'rejected');
  if (failed) {
    await world.stop();
    throw failed.reason;
  }
  world.servers = { library: servers[0], bare: servers[1], long: servers[2] };
  // The built-in photo, fetched from the server itself, stands in for every
  // other photo; the server looks into its skin directory anew on every request.
  const r = await get(world.servers.library.port, '/skins/stainless-02.jpg');
  if (r.status !== 200) {
    await world.stop();
    throw new Error(`no built-in photo: ${r.status}`);
  }
  world.photo = r.body;
  for (const n of LOCAL_SKINS) fs.writeFileSync(path.join(skins, `${n}.jpg`), world.photo);
  world.mirror = (pathname) => (MIRROR_SKINS.some((n) => pathname === `/skins/${n}.jpg`) ? world.photo
    : pathname === `/library/${PLAYLIST[0].file}` ? mirrorCopy : null);
  return world;
}
