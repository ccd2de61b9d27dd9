// The library panel, for both browsers, against an index and tracks the
// harness answers for the local server (`local`): the routes /music/index.json
// and /music/track/<id> as the launcher serves them with --music. Without
// "music" in the address the page is the page without the panel's sources.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { get } from '../integration/server.mjs';
import { hears } from './common.mjs';
import { PLAYLIST } from './library.mjs';

const PAGE_SOURCES = ['library.css', 'library-model.js', 'library.js', 'keep.js'].map((f) =>
  fs.readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../assets/page', f), 'utf8'));
// The ids the style rules of "music" start from (the panel's, the notice
// that dropped files are not kept, the playlist's kept entries).
const OWN_SELECTOR = /^#(sec-lib|libSearch|libCount|libList|keepNote)\b|^#sec-list li\[data-locked\]/;
// The selectors of a rule, or of each rule inside a media rule.
const selectorsOf = (rule) => (rule.startsWith('@media')
  ? [...rule.slice(rule.indexOf('{') + 1).matchAll(/([^{}]+)\{[^{}]*\}/g)].map((m) => m[1])
  : [rule.split('{')[0]]).flatMap((s) => s.split(',')).map((s) => s.trim());

const json = (value) => ({ status: 200, contentType: 'application/json; charset=utf-8', body: JSON.stringify(value) });
const pathOf = (url) => new URL(url).pathname;
const track = (o) => ({ title: '', artist: '', album: '', albumartist: '', genre: '', track: null, disc: null, year: null, duration: 1.2, size: 1, type: 'audio/mpeg', cover: false, ...o });

// 10,000 tracks: every 7th titled "Café …", every 5th by "Ágata".
const BIG = Array.from({ length: 10000 }, (_, i) => track({
  id: `t${i}`,
  path: `Folder ${i % 40}/${String(i).padStart(5, '0')}.mp3`,
  title: i % 7 === 0 ? `Café ${i}` : `Song ${i}`,
  artist: i % 5 === 0 ? 'Ágata' : `Band ${i % 13}`,
  album: `Album ${i % 97}`,
  track: (i % 12) + 1,
}));
const BIG_INDEX = json({ complete: true, tracks: BIG });

// The playlist's six tone files as the library, with tags of their own.
const SMALL = PLAYLIST.map((p, i) => track({ id: `id${i}`, path: `own/${p.file}`, title: `Tone ${p.tone}`, artist: i % 2 ? 'Odd' : 'Even', album: 'Tones', track: i + 1 }));
// The index route, and each track route from the world's library folder.
const smallServer = (url, world) => {
  const p = pathOf(url);
  if (p === '/music/index.json') return json({ complete: true, tracks: SMALL });
  const m = /^\/music\/track\/id(\d)$/.exec(p);
  if (m) return { status: 200, contentType: 'audio/mpeg', body: fs.readFileSync(world.libraryFile(Number(m[1]))) };
  return undefined;
};

// In the page: what the panel shows.
const panel = () => {
  const rows = [...document.querySelectorAll('#sec-lib .librow')];
  const list = document.getElementById('libList');
  return {
    count: document.getElementById('libCount')?.textContent,
    rows: rows.length,
    first: rows[0] && { pos: rows[0].getAttribute('aria-posinset'), title: rows[0].querySelector('.t').textContent },
    last: rows.at(-1)?.getAttribute('aria-posinset'),
    on: rows.filter((r) => r.classList.contains('on')).map((r) => r.querySelector('.t').textContent),
    active: list?.getAttribute('aria-activedescendant'),
    entriesOn: document.querySelectorAll('.playlist li.on').length,
  };
};
const atRest = (t) => t.evaluate(`(async () => { await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return (${panel})(); })()`);
// In the page: every row in the document, in the document's order.
const rowsNow = () => [...document.querySelectorAll('#libList .librow')].map((r) => ({
  pos: Number(r.getAttribute('aria-posinset')), id: r.id, top: r.style.top, path: r.title, texts: [...r.children].map((e) => e.textContent),
}));

// In the page: the document with the text of its scripts and style sheets
// left out, its style rules, every element's computed style, and the
// page's state that other scripts read.
function described() {
  const copy = document.documentElement.cloneNode(true);
  for (const e of copy.querySelectorAll('script, style')) e.textContent = '';
  const styles = [...document.querySelectorAll('*')].map((e) => {
    const cs = getComputedStyle(e);
    return `${e.tagName}#${e.id}.${e.className}: ${[...cs].map((p) => `${p}=${cs.getPropertyValue(p)}`).join(';')}`;
  });
  return {
    html: copy.outerHTML,
    rules: [...document.styleSheets].map((s) => [...s.cssRules].map((r) => r.cssText)),
    styles,
    search: location.search,
    globals: { library: typeof window.mp3Library, session: String(navigator.mediaSession?.metadata?.title) },
  };
}

// The reads of the index in the scan's scenario.
const scan = { reads: 0 };

export const MUSIC_SCENARIOS = [
  {
    name: 'without "music" the page asks for nothing new and its document, rules and styles are those of the page without the panel',
    // The page without the panel's sources, under the marker "plain".
    local: async (url) => {
      const u = new URL(url);
      if (u.pathname !== '/' || !u.searchParams.has('plain')) return undefined;
      let page = (await get(Number(u.port), '/')).body.toString();
      for (const text of PAGE_SOURCES) {
        assert.equal(page.split(text).length, 2, 'each source of the panel stands in the page once');
        page = page.replace(text, '');
      }
      return { status: 200, contentType: 'text/html; charset=utf-8', body: page };
    },
    async run(t) {
      const seen = async (target) => {
        const from = t.log.requests.length;
        await t.load(target);
        await t.wait(300);
        return { ...(await t.evaluate(described)), requests: t.log.requests.slice(from).map(pathOf) };
      };
      const plain = await seen('/?theme=nord&skin=wood-01&plain');
      const real = await seen('/?theme=nord&skin=wood-01');
      assert.ok(!real.requests.some((p) => p.startsWith('/music/')), `no request to /music/: ${real.requests}`);
      // The page without the panel went first: the browser's cache may spare
      // the second some requests, never add one.
      assert.deepEqual(real.requests.filter((p) => !plain.requests.includes(p)), [], 'requests the page without the panel does not make');
      assert.equal(real.html, plain.html);
      assert.ok(!/sec-lib|libList/.test(real.html));
      assert.deepEqual(real.styles, plain.styles);
      assert.deepEqual([real.search, real.globals], [plain.search, plain.globals]);
      assert.deepEqual(real.globals.library, 'undefined');
      // The panel's rules come after the skin overlay's, each on its own ids.
      assert.deepEqual(real.rules[0], plain.rules[0]);
      assert.deepEqual(real.rules[1].slice(0, plain.rules[1].length), plain.rules[1]);
      const own = real.rules[1].slice(plain.rules[1].length);
      assert.ok(own.length > 0);
      for (const r of own) assert.ok(selectorsOf(r).every((s) => OWN_SELECTOR.test(s)), r);
    },
  },
  {
    name: 'with "music": the address keeps it, and the panel lists 10,000 tracks in a few rows, searched and sorted',
    local: (url) => (pathOf(url) === '/music/index.json' ? BIG_INDEX : undefined),
    async run(t) {
      await t.load('/?theme=nord&music&skin=wood-01');
      assert.equal(await t.evaluate(() => location.search), '?theme=nord&music');
      await t.until('the index shown', () => document.getElementById('libCount')?.textContent === '10,000 tracks');
      const layout = await t.evaluate(() => ({
        main: [...document.querySelector('main').children].map((e) => e.id),
        heading: document.querySelector('#sec-lib h2').textContent,
        sorts: [...document.querySelectorAll('#libSort option')].map((o) => [o.value, o.textContent]),
        sort: document.getElementById('libSort').value,
        picker: document.body.lastElementChild.id,
      }));
      assert.deepEqual(layout, {
        main: ['sec-art', 'sec-deck', 'sec-eq', 'sec-mod', 'sec-list', 'sec-lib'],
        heading: 'Library',
        sorts: [['artist', 'Artist, album, track'], ['title', 'Title'], ['added', 'Date added']],
        sort: 'artist',
        picker: 'skin-picker',
      });
      let shown = await atRest(t);
      assert.ok(shown.rows > 0 && shown.rows <= 60, `${shown.rows} rows in the document`);
      // By artist: "Ágata" (every 5th) sorts before "Band …".
      assert.equal(shown.first.pos, '1');
      assert.match(shown.first.title, /^(Café|Song) \d+$/);
      assert.equal(BIG.find((x) => x.title === shown.first.title).artist, 'Ágata');
      // Scrolled to the end, the last track is there, still in a few rows.
      await t.evaluate(() => { const l = document.getElementById('libList'); l.scrollTop = l.scrollHeight; });
      shown = await atRest(t);
      assert.equal(shown.last, '10000');
      assert.ok(shown.rows <= 60, `${shown.rows} rows at the end`);
      // The first row, the keys' one, has left the document: none is named active.
      assert.equal(shown.active, null);

      // Accents and case aside, every word in some field.
      const SEARCHES = [
        ['cafe', BIG.filter((_, i) => i % 7 === 0).length],
        ['CAFÉ agata', BIG.filter((_, i) => i % 35 === 0).length],
        ['folder 3/', BIG.filter((x) => /^Folder [1-3]?3\//.test(x.path)).length], // 3, 13, 23 and 33
        ['nothing like it', 0],
        ['', BIG.length],
      ];
      for (const [query, n] of SEARCHES) {
        await t.evaluate((v) => {
          const s = document.getElementById('libSearch');
          s.value = v;
          s.dispatchEvent(new Event('input', { bubbles: true }));
        }, query);
        shown = await atRest(t);
        assert.equal(shown.count, n === BIG.length ? '10,000 tracks' : `${n.toLocaleString('en')} of 10,000 tracks`, query);
        assert.equal(shown.rows, Math.min(shown.rows, n), query);
        if (n) assert.equal(shown.first.pos, '1', query);
      }
      // Date added is the index's order; a theme chosen keeps "music".
      await t.select('#libSort', 'added');
      shown = await atRest(t);
      assert.equal(shown.first.title, BIG[0].title);
      // Rows stay in the document from one view to the next: after each
      // scroll and search, those in the document are a run of the view, in
      // its order, each at its place and showing its own track.
      const VIEWS = [
        { scrollTop: 5000 * 34 },
        { scrollTop: 4995 * 34 },
        { scrollTop: 5008 * 34 },
        // At the top, a search puts other tracks in the same rows.
        { scrollTop: 0 },
        { query: 'cafe' },
        { scrollTop: 100 * 34 },
        { scrollTop: 0 },
        { query: '' },
      ];
      let query = '';
      for (const view of VIEWS) {
        await t.evaluate((v) => {
          if (v.query !== undefined) {
            const s = document.getElementById('libSearch');
            s.value = v.query;
            s.dispatchEvent(new Event('input', { bubbles: true }));
          } else document.getElementById('libList').scrollTop = v.scrollTop;
        }, view);
        query = view.query ?? query;
        await atRest(t);
        const rows = await t.evaluate(rowsNow);
        const want = query ? BIG.filter((_, i) => i % 7 === 0) : BIG;
        const top = await t.evaluate(() => Math.floor(document.getElementById('libList').scrollTop / 34));
        const what = JSON.stringify(view);
        assert.ok(rows.length > 0 && rows[0].pos - 1 <= top && top <= rows.at(-1).pos - 1, `${what}: rows ${rows[0]?.pos} to ${rows.at(-1)?.pos} for row ${top + 1} at the top`);
        rows.forEach((r, i) => {
          const x = want[r.pos - 1];
          assert.deepEqual(r, { pos: rows[0].pos + i, id: `lib-r${r.pos - 1}`, top: `${(r.pos - 1) * 34}px`, path: x.path, texts: [x.title, `${x.artist} · ${x.album}`, '0:01'] }, what);
        });
      }
      await t.select('#theme', 'toy');
      assert.equal(await t.evaluate(() => location.search), '?theme=toy&music');
      assert.equal(await t.evaluate(() => document.body.dataset.theme), 'toy');
    },
  },
  {
    name: 'with "music" and "demo" both stay in the address',
    local: (url) => (pathOf(url) === '/music/index.json' ? json({ complete: true, tracks: [] }) : undefined),
    async run(t) {
      await t.load('/?music&demo=1&theme=dracula');
      assert.equal(await t.evaluate(() => location.search), '?theme=dracula&demo&music');
      await t.until('an empty library', () => document.getElementById('libCount').textContent === '0 tracks');
    },
  },
  {
    name: 'a click or Enter plays a row by /music/track/<id>; the arrows move between rows; the queue of the view shown plays on',
    local: smallServer,
    init: () => { window.played = []; addEventListener('DOMContentLoaded', () => audio.addEventListener('loadstart', () => played.push(audio.src))); },
    async run(t) {
      await t.load('/?music');
      await t.until('six tracks', () => document.getElementById('libCount').textContent === '6 tracks');
      // By artist: Even (0, 2, 4), then Odd (1, 3, 5), each by track number.
      const ORDER = [0, 2, 4, 1, 3, 5];
      await t.click('#lib-r1');
      await hears(t, PLAYLIST[2].tone);
      const url = (i) => `${t.origin}/music/track/id${i}`;
      let state = await t.evaluate(() => ({ src: audio.src, track: document.getElementById('track').textContent, lib: mp3Library.state() }));
      assert.deepEqual(state, {
        src: url(2),
        track: 'Tone 5000 — Even',
        lib: { tracks: 6, shown: 6, complete: true, cursor: 1, playing: 'id2', queue: ORDER.map((i) => `id${i}`) },
      });
      let shown = await atRest(t);
      assert.deepEqual([shown.on, shown.entriesOn, shown.active], [['Tone 5000'], 0, 'lib-r1']);

      // The list has the focus: Down, Down, Up and Enter play the third row.
      await t.focus('#libList');
      for (const key of ['ArrowDown', 'ArrowDown', 'ArrowUp']) await t.press(key);
      assert.equal((await atRest(t)).active, 'lib-r2');
      await t.press('Enter');
      await hears(t, PLAYLIST[4].tone);
      assert.equal(await t.evaluate(() => audio.src), url(4));

      // Filtered to "odd", a row starts a queue of what is shown: after its
      // end the next shown plays, whatever the view shows by then.
      await t.evaluate(() => {
        const s = document.getElementById('libSearch');
        s.value = 'odd';
        s.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await t.click('#lib-r0');
      await t.until('the queue of the filtered view', () => mp3Library.state().queue.join() === 'id1,id3,id5');
      await t.evaluate(() => {
        const s = document.getElementById('libSearch');
        s.value = '';
        s.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await t.until('the last of the queue', () => mp3Library.state().playing === 'id5');
      await hears(t, PLAYLIST[5].tone);
      // It played id1, id3 and id5 in turn, and nothing after the last.
      await t.until('the end of the last', () => audio.ended);
      await t.wait(300);
      state = await t.evaluate(() => ({ played: played.slice(-3), src: audio.src, on: document.querySelectorAll('.playlist li.on').length }));
      assert.deepEqual(state, { played: [url(1), url(3), url(5)], src: url(5), on: 0 });
      // The playing row is marked in the full view too, and scrolled to.
      shown = await atRest(t);
      assert.deepEqual(shown.on, ['Tone 7000']);
      // A playlist entry played instead unmarks the row.
      await t.click('.playlist li:nth-child(2)');
      await t.until('the entry', () => audio.src.endsWith('/library/cold-synth-tone-ferrovane-avenue.mp3'));
      shown = await atRest(t);
      assert.deepEqual([shown.on, shown.entriesOn], [[], 1]);
    },
  },
  {
    name: "the bar's next and previous, N and P, repeat and shuffle walk the library's queue: the order and filter shown when the track started",
    local: smallServer,
    // The same shuffle every run; each track a quarter as fast, so that none
    // ends between two steps unless a step waits for it.
    init: () => {
      let s = 11;
      Math.random = () => ((s = (s * 16807) % 2147483647) / 2147483647);
      addEventListener('DOMContentLoaded', () => { audio.defaultPlaybackRate = 0.25; });
    },
    async run(t) {
      await t.load('/?music');
      await t.until('six tracks', () => document.getElementById('libCount').textContent === '6 tracks');
      const setSearch = (v) => t.evaluate((v) => {
        const s = document.getElementById('libSearch');
        s.value = v;
        s.dispatchEvent(new Event('input', { bubbles: true }));
      }, v);
      const playing = (id) => t.until(`${id} playing`, (id) => mp3Library.state().playing === id && !audio.paused, id);
      const label = (i) => `${SMALL[i].title} — ${SMALL[i].artist}`;
      // "odd" shows id1, id3 and id5; the view then changes, the queue not.
      await setSearch('odd');
      await t.click('#lib-r0');
      await playing('id1');
      await setSearch('');
      await t.evaluate(() => document.activeElement.blur());
      const titles = () => t.evaluate(() => [document.getElementById('barTitle').textContent, document.getElementById('track').textContent]);
      assert.deepEqual(await titles(), [label(1), label(1)]);

      await t.press('n');
      await playing('id3');
      await t.until('the bar to follow', (l) => document.getElementById('barTitle').textContent === l, label(3));
      assert.deepEqual((await atRest(t)).on, [SMALL[3].title], 'the playing row is marked');
      await t.click('#barNext');
      await playing('id5');
      await t.click('#barNext');
      await t.wait(200);
      assert.equal(await t.evaluate(() => mp3Library.state().playing), 'id5', 'nothing after the last of the queue');
      await t.press('p');
      await playing('id3');
      await t.click('#barPrev');
      await playing('id1');

      // Repeat all goes round within the queue, both ways.
      await t.click('#barRepeat');
      await t.click('#barPrev');
      await playing('id5');
      await t.click('#barNext');
      await playing('id1');
      // Repeat one: a step moves on and the new track repeats at its end.
      await t.click('#barRepeat');
      await t.click('#barNext');
      await playing('id3');
      await t.evaluate(() => { audio.playbackRate = 1; });
      assert.equal(await t.evaluate(() => audio.loop), true);
      await t.until('the end of the track', () => audio.currentTime > 0.9);
      await t.until('the track starting over', () => audio.currentTime < 0.5 && !audio.paused);
      assert.equal(await t.evaluate(() => mp3Library.state().playing), 'id3');
      await t.click('#barRepeat');
      assert.equal(await t.evaluate(() => audio.loop), false);

      // Shuffle: from the playing track each of the queue once, then the end.
      await t.click('#lib-r0'); // id0 of the full view: a queue of all six
      await playing('id0');
      await t.click('#barShuffle');
      const seen = ['id0'];
      for (let k = 0; k < 5; ++k) {
        await t.click('#barNext');
        await t.until('the next track', (before) => { const p = mp3Library.state().playing; return p && p !== before; }, seen.at(-1));
        seen.push(await t.evaluate(() => mp3Library.state().playing));
      }
      assert.deepEqual([...seen].sort(), ['id0', 'id1', 'id2', 'id3', 'id4', 'id5'], `each once: ${seen}`);
      assert.notDeepEqual(seen, ['id0', 'id2', 'id4', 'id1', 'id3', 'id5'], 'not the view order');
      await t.click('#barNext');
      await t.wait(200);
      assert.equal(await t.evaluate(() => mp3Library.state().playing), seen[5], 'the end of the shuffled order');
      await t.click('#barPrev');
      await playing(seen[4]);
      await t.click('#barShuffle');

      // A playlist entry gives the queue back to the playlist.
      await t.click('.playlist li:nth-child(2)');
      await t.until('the entry', () => audio.src.endsWith('/library/cold-synth-tone-ferrovane-avenue.mp3'));
      await t.click('#barNext');
      await t.until('the next entry', () => document.querySelectorAll('.playlist li')[2].classList.contains('on'));
      assert.equal(await t.evaluate(() => mp3Library.state().playing), null);
    },
  },
  {
    name: 'the art box shows a playing track\'s cover from /music/cover/<id>, the glyph for one without, and the media session gets the tags and the cover',
    // id0 has a cover (the built-in photo), the others none.
    local: (url, world) => {
      const p = pathOf(url);
      if (p === '/music/index.json') return json({ complete: true, tracks: SMALL.map((x, i) => ({ ...x, cover: i === 0 })) });
      if (p === '/music/cover/id0') return { status: 200, contentType: 'image/jpeg', body: world.photo };
      return smallServer(url, world);
    },
    async run(t) {
      await t.load('/?music');
      await t.until('six tracks', () => document.getElementById('libCount').textContent === '6 tracks');
      const art = () => t.evaluate(() => {
        const a = document.querySelector('.art'), m = navigator.mediaSession?.metadata;
        return { text: a.textContent, image: a.style.backgroundImage, style: a.getAttribute('style'),
          meta: m ? { title: m.title, artist: m.artist, album: m.album, artwork: [...m.artwork].map((w) => w.src) } : null };
      });
      const plain = await art();
      assert.deepEqual([plain.text, plain.style], ['◼️', null]);
      await t.click('#lib-r0');
      await t.until('id0 playing', () => mp3Library.state().playing === 'id0');
      const cover = `${t.origin}/music/cover/id0`;
      const shown = await art();
      assert.deepEqual([shown.text, shown.image], ['', `url("${cover}")`]);
      if (shown.meta) assert.deepEqual(shown.meta, { title: SMALL[0].title, artist: SMALL[0].artist, album: SMALL[0].album, artwork: [cover] });
      await t.until('the cover fetched', (u) => performance.getEntriesByName(u).length > 0, cover);
      await t.click('#barNext');
      await t.until('id2 playing', () => mp3Library.state().playing === 'id2');
      const bare = await art();
      assert.deepEqual([bare.text, bare.style], ['◼️', null]);
      if (bare.meta) assert.deepEqual([bare.meta.title, bare.meta.artwork], [SMALL[2].title, []]);
    },
  },
  {
    name: 'the search text and the sort are kept across reloads; a kept sort the page does not offer is left aside',
    local: smallServer,
    stored: { 'mp3-libSort:/': 'loudness' },
    async run(t) {
      const view = () => t.evaluate(() => [document.getElementById('libSearch').value, document.getElementById('libSort').value]);
      await t.load('/?music');
      await t.until('six tracks', () => document.getElementById('libCount').textContent === '6 tracks');
      assert.deepEqual(await view(), ['', 'artist']);
      await t.evaluate(() => {
        const s = document.getElementById('libSearch');
        s.value = 'odd';
        s.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await t.select('#libSort', 'title');
      const before = await atRest(t);
      await t.reload();
      await t.until('the kept view', () => document.getElementById('libCount').textContent === '3 of 6 tracks');
      assert.deepEqual(await view(), ['odd', 'title']);
      assert.deepEqual((await atRest(t)).first, before.first);
    },
  },
  {
    name: 'a reload resumes the last library track, paused, with the queue of the view; another source played last is not resumed',
    local: smallServer,
    init: () => { addEventListener('DOMContentLoaded', () => { audio.defaultPlaybackRate = 0.25; }); },
    async run(t) {
      await t.load('/?music');
      await t.until('six tracks', () => document.getElementById('libCount').textContent === '6 tracks');
      await t.click('#lib-r1'); // id2
      await t.until('id2 playing', () => mp3Library.state().playing === 'id2' && audio.currentTime > 0.2);
      await t.evaluate(() => audio.pause());
      await t.reload();
      // (The harness's answers cannot be sought: the test on the real
      // program sees the position come back.)
      await t.until('id2 back', () => mp3Library.state().playing === 'id2' && audio.readyState >= 1);
      const back = await t.evaluate(() => ({ paused: audio.paused, playing, track: document.getElementById('track').textContent, src: audio.src }));
      assert.deepEqual(back, { paused: true, playing: false, track: `${SMALL[2].title} — ${SMALL[2].artist}`, src: `${t.origin}/music/track/id2` });
      assert.deepEqual((await atRest(t)).on, [SMALL[2].title]);
      await t.click('#barNext');
      await t.until('id4 next in the view', () => mp3Library.state().playing === 'id4' && !audio.paused);
      // A playlist entry played last: a reload starts nothing.
      await t.click('.playlist li:nth-child(2)');
      await t.until('the entry', () => document.querySelectorAll('.playlist li')[1].classList.contains('on'));
      await t.reload();
      await t.until('six tracks', () => document.getElementById('libCount').textContent === '6 tracks');
      await t.wait(300);
      assert.deepEqual(await t.evaluate(() => [mp3Library.state().playing, audio.src]), [null, '']);
      // The same when the page goes before the entry's source has begun to
      // load (its loadstart kept from the page's listeners).
      await t.click('#lib-r1');
      await t.until('id2 playing again', () => mp3Library.state().playing === 'id2' && !audio.paused);
      await t.evaluate(() => {
        audio.addEventListener('loadstart', (e) => e.stopImmediatePropagation(), { capture: true, once: true });
        document.querySelector('.playlist li:nth-child(2)').click();
      });
      await t.reload();
      await t.until('six tracks', () => document.getElementById('libCount').textContent === '6 tracks');
      await t.wait(300);
      assert.deepEqual(await t.evaluate(() => [mp3Library.state().playing, audio.src]), [null, '']);
    },
  },
  {
    name: 'while the first scan runs the panel says how many tracks it has found and fills in',
    // Each read of the index finds more, the third one all.
    local: (url) => {
      if (pathOf(url) !== '/music/index.json') return undefined;
      scan.reads += 1;
      const n = [2, 5, 6][Math.min(scan.reads, 3) - 1];
      return json({ complete: n === 6, tracks: SMALL.slice(0, n) });
    },
    async run(t) {
      scan.reads = 0;
      await t.load('/?music');
      const first = await t.until('the first count', () => {
        const text = document.getElementById('libCount').textContent;
        return /found so far/.test(text) && text;
      });
      assert.ok(['Scanning: 2 tracks found so far', 'Scanning: 5 tracks found so far'].includes(first), first);
      await t.until('all found', () => document.getElementById('libCount').textContent === '6 tracks');
      assert.equal(scan.reads, 3);
      assert.equal((await atRest(t)).rows, 6);
      await t.wait(1500);
      assert.equal(scan.reads, 3, 'no read once complete');
    },
  },
  {
    name: 'an index that cannot be read (a launcher without --music answers the page) is said so',
    async run(t) {
      await t.load('/?music');
      await t.until('the notice', () => document.getElementById('libCount').textContent === 'The library could not be loaded.');
      assert.equal((await atRest(t)).rows, 0);
    },
  },
];
