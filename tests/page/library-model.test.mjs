// The library's model (assets/page/library-model.js) under Node, without a
// browser: search keys and filtering, the three sorts and the rows of the
// virtual list.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';

const SOURCE = fs.readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../assets/page/library-model.js'), 'utf8');
const model = new Function(`${SOURCE}\nreturn libraryModel;`)();

// A track as the index gives it, with what a case does not name left empty.
const track = (o) => ({ id: o.path, title: '', artist: '', album: '', albumartist: '', genre: '', track: null, disc: null, year: null, duration: null, size: 1, type: 'audio/mpeg', cover: false, ...o });

const LIBRARY = [
  track({ path: 'a/Café del Río/01 Intro.flac', title: 'Intro', artist: 'Ágata', album: 'Café del Río', track: 1 }),
  track({ path: 'a/ÉTÉ.mp3', title: 'Été', artist: 'Noël', album: 'Saisons' }),
  track({ path: 'b/東京の夜.mp3', title: '東京の夜', artist: 'Yoru', album: '' }),
  track({ path: 'b/straße.ogg', title: 'Straße', artist: 'KRAFT', album: 'Autobahn' }),
  track({ path: 'b/rio-mix.mp3', title: 'Rio Mix', artist: 'DJ', album: 'Cafe Sessions' }),
];

describe('search', () => {
  const keys = model.prepare(LIBRARY);
  const all = LIBRARY.map((_, i) => i);
  const CASES = [
    ['accents and case are ignored', 'cafe', [0, 4]],
    ['upper case and accents in the query too', 'CAFÉ', [0, 4]],
    ['an accented title from a plain query', 'ete', [1]],
    ['the path counts: a folder name', 'b/', [2, 3, 4]],
    ['every word must occur, in any field and order', 'rio agata', [0]],
    ['words in other fields', 'kraft autobahn', [3]],
    ['non-Latin text', '東京', [2]],
    ['no word matches across two fields (title "Intro", artist "Ágata")', 'roag', []],
    ['blanks around and between words', '  rio   mix ', [4]],
    ['an empty query keeps all', '   ', all],
    ['nothing found', 'zzz', []],
  ];
  for (const [name, query, want] of CASES) test(name, () => assert.deepEqual(model.filter(all, keys, query), want));

  test('the key holds title, artist, album and path, folded, a line each', () => {
    assert.equal(keys[0], 'intro\nagata\ncafe del rio\na/cafe del rio/01 intro.flac');
  });

  test('filtering keeps the order given, so the sort stays', () => {
    assert.deepEqual(model.filter([4, 3, 0], keys, 'cafe'), [4, 0]);
  });

  test('a field the index left out (null) folds to nothing', () => {
    assert.equal(model.searchKey({ title: 'T', artist: null, path: 'p' }), 't\n\n\np');
  });
});

describe('sorts', () => {
  const lib = [
    track({ path: '0', title: 'b', artist: 'Zed', album: 'One', track: 2 }),
    track({ path: '1', title: 'A', artist: 'zed', album: 'One', track: 1 }),
    track({ path: '2', title: 'c', artist: 'Various', albumartist: 'Abba', album: 'Hits', track: 10 }),
    track({ path: '3', title: 'd', artist: 'Other', albumartist: 'Abba', album: 'Hits', track: 9 }),
    track({ path: '4', title: 'Track 10', artist: '', album: '' }),
    track({ path: '5', title: 'Track 9', artist: 'Zed', album: 'Two', disc: 2, track: 1 }),
    track({ path: '6', title: 'e', artist: 'Zed', album: 'Two', disc: 1, track: 5 }),
    track({ path: '7', title: 'f', artist: 'Zed', album: 'Two', disc: null, track: null }),
  ];
  const CASES = [
    // Album artist first; within an album disc then track number (9 before
    // 10, a missing disc as the first, a missing number last); an empty
    // artist last; case and accents aside.
    ['artist', [3, 2, 1, 0, 6, 7, 5, 4]],
    // Numbers in titles by value; equal titles by artist.
    ['title', [1, 0, 2, 3, 6, 7, 5, 4]],
    ['added', [0, 1, 2, 3, 4, 5, 6, 7]],
    ['an unknown name sorts by artist', [3, 2, 1, 0, 6, 7, 5, 4]],
  ];
  for (const [name, want] of CASES) test(name, () => assert.deepEqual(model.sort(lib, name), want));

  test('the sorts the page offers, the default first', () => {
    assert.deepEqual(model.SORT_NAMES, ['artist', 'title', 'added']);
  });

  test('equal keys keep index order', () => {
    const same = [0, 1, 2].map((i) => track({ path: String(i), title: 'x', artist: 'y', album: 'z', track: 1 }));
    for (const name of model.SORT_NAMES) assert.deepEqual(model.sort(same, name), [0, 1, 2], name);
  });
});

describe('virtual rows', () => {
  const base = { rowHeight: 30, viewport: 300, margin: 5, count: 10000 };
  const CASES = [
    ['at the top', { scrollTop: 0 }, { first: 0, end: 15, top: 0 }],
    ['in the middle, a margin on each side', { scrollTop: 3000 }, { first: 95, end: 115, top: 2850 }],
    ['part of a row shown counts it', { scrollTop: 3010 }, { first: 95, end: 116, top: 2850 }],
    ['at the very end', { scrollTop: 299700 }, { first: 9985, end: 10000, top: 299550 }],
    ['past the end (an overscroll) is taken as the end', { scrollTop: 1e9 }, { first: 9985, end: 10000, top: 299550 }],
    ['above the top is taken as the top', { scrollTop: -50 }, { first: 0, end: 15, top: 0 }],
    ['fewer rows than fit', { scrollTop: 0, count: 4 }, { first: 0, end: 4, top: 0, height: 120 }],
    ['no rows', { scrollTop: 0, count: 0 }, { first: 0, end: 0, top: 0, height: 0 }],
    ['no height yet (hidden)', { scrollTop: 0, viewport: 0 }, { first: 0, end: 5, top: 0 }],
    ['no margin', { scrollTop: 3000, margin: 0 }, { first: 100, end: 110, top: 3000 }],
  ];
  for (const [name, over, want] of CASES) {
    test(name, () => {
      const got = model.rows({ ...base, ...over });
      assert.deepEqual(got, { height: (over.count ?? base.count) * base.rowHeight, ...want });
    });
  }

  test('however far it scrolls, no more rows than the viewport and the margins hold', () => {
    for (let scrollTop = 0; scrollTop < 300000; scrollTop += 997) {
      const { first, end } = model.rows({ ...base, scrollTop });
      assert.ok(end - first <= 300 / 30 + 1 + 2 * 5, `${end - first} rows at ${scrollTop}`);
      assert.ok(first * 30 <= Math.max(scrollTop - 5 * 30, 0) && end * 30 >= Math.min(scrollTop + 300, 300000), `rows ${first}-${end} cover ${scrollTop}`);
    }
  });

  const view = { scrollTop: 3000, rowHeight: 30, viewport: 300 };
  const REVEAL = [
    ['a row shown whole stays', 100, 3000],
    ['the last row shown whole stays', 109, 3000],
    ['a row below goes to the bottom edge', 110, 3030],
    ['a row above goes to the top edge', 99, 2970],
    ['the first row', 0, 0],
  ];
  for (const [name, i, want] of REVEAL) test(`reveal: ${name}`, () => assert.equal(model.reveal(i, view), want));
});
