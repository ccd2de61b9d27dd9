// Times the library's search under Node, without a browser:
//
//   node bench/library-filter.mjs [TRACKS]
//
// over TRACKS generated tracks (default 10,000), typing a query one letter at
// a time ("c", "ca", ... "cafe del"), each keystroke a filter over the whole
// sorted order, as the page does. Beside it, in the same run, the same
// filter over texts folded anew on every keystroke: what the keys prepared
// once per track save. Also the first preparation and each sort, which the
// page pays once per index and per change of sort.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SOURCE = fs.readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../assets/page/library-model.js'), 'utf8');
const model = new Function(`${SOURCE}\nreturn libraryModel;`)();
const COUNT = Number(process.argv[2] || 10000);

// A deterministic library: 40 artists (some accented), albums of 12 tracks.
let seed = 1;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
const WORDS = ['Café', 'Río', 'Night', 'Ágata', 'Straße', 'Cold', 'Synth', 'Été', 'Machine', 'Heart', 'Avenue', 'Déjà', 'Vu', 'Radio', 'Club', 'Noël'];
const phrase = (n) => Array.from({ length: n }, () => WORDS[Math.floor(random() * WORDS.length)]).join(' ');
const artists = Array.from({ length: 40 }, (_, i) => `${phrase(2)} ${i}`);
const tracks = Array.from({ length: COUNT }, (_, i) => {
  const artist = artists[Math.floor(i / 250) % artists.length], album = `${phrase(2)} ${Math.floor(i / 12)}`;
  const title = phrase(3);
  return { id: String(i), path: `${artist}/${album}/${String((i % 12) + 1).padStart(2, '0')} ${title}.flac`, title, artist, album, albumartist: '', genre: '', track: (i % 12) + 1, disc: null, year: 2000 + (i % 25), duration: 200, size: 1, type: 'audio/flac', cover: false };
});

const time = (fn) => {
  const t0 = process.hrtime.bigint();
  const r = fn();
  return [Number(process.hrtime.bigint() - t0) / 1e6, r];
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const [prepareMs, keys] = time(() => model.prepare(tracks));
const sorts = model.SORT_NAMES.map((name) => [name, time(() => model.sort(tracks, name))[0]]);
const order = model.sort(tracks, 'artist');
// The peer: the same words, matched against texts folded for every keystroke.
const unprepared = (query) => {
  const w = model.fold(query).split(/\s+/).filter(Boolean);
  return order.filter((i) => { const k = model.searchKey(tracks[i]); return w.every((x) => k.includes(x)); });
};
const QUERY = 'cafe del';
const prefixes = Array.from({ length: QUERY.length }, (_, i) => QUERY.slice(0, i + 1));
const ROUNDS = 20;
const run = (fn) => {
  const each = [];
  for (let r = 0; r < ROUNDS; r++) for (const q of prefixes) each.push(time(() => fn(q))[0]);
  return each.slice(prefixes.length); // the first round warms up
};
const prepared = run((q) => model.filter(order, keys, q));
const peer = run(unprepared);
// The two agree.
for (const q of prefixes) if (model.filter(order, keys, q).join() !== unprepared(q).join()) throw new Error(`results differ for "${q}"`);

console.log(`${COUNT} tracks; keys prepared in ${prepareMs.toFixed(1)} ms; sorts: ${sorts.map(([n, ms]) => `${n} ${ms.toFixed(1)} ms`).join(', ')}`);
console.log(`a keystroke ("c" to "${QUERY}", ${prepared.length} filters): median ${median(prepared).toFixed(2)} ms, worst ${Math.max(...prepared).toFixed(2)} ms`);
console.log(`folding on every keystroke instead: median ${median(peer).toFixed(2)} ms (${(median(peer) / median(prepared)).toFixed(1)}x the prepared keys)`);
