// The music folder: --music, the index and its lists, tracks and covers by
// id, the rescan, and everything as before without the option.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { PAGE, exchange, freePort, get, okHead, run, serverCommand, standInOpener, startServer, tempDir } from './server.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const windowsProgram = serverCommand().at(-1).endsWith('.exe');
const plainLinux = process.platform === 'linux' && serverCommand().length === 1;
// Wine sees the Linux file system as drive Z:.
const folder = (dir) => (windowsProgram ? `Z:${dir}` : dir);
const NOT_FOUND = 'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n';
const FORBIDDEN = 'HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n';
const CHANGE_MS = 2000; // a change in the folder shows in the index within this
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const listHead = (type, length) =>
  `HTTP/1.1 200 OK\r\nContent-Type: ${type}\r\nContent-Length: ${length}\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n`;
const page = () => Buffer.concat([Buffer.from(okHead('text/html; charset=utf-8', PAGE().length)), PAGE()]);

// The library the fixture script makes, and what it says each file holds.
function makeLibrary(dir) {
  return JSON.parse(execFileSync('/usr/bin/python3', [path.join(HERE, 'music_fixture.py'), dir], { encoding: 'utf8' }));
}

async function index(port) {
  const r = await get(port, '/music/index.json');
  assert.equal(r.status, 200, r.head);
  return JSON.parse(r.body.toString('utf8'));
}

// Asks for the index until `ok` holds of it, for at most `ms`; the last one.
async function indexUntil(port, ok, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const got = await index(port);
    if (ok(got) || Date.now() > end) return got;
    await sleep(50);
  }
}

describe('music folder', () => {
  let s, lib, files, tracks;
  const byPath = (p) => tracks.find((t) => t.path === p);
  before(async () => {
    // A folder name outside any one code page: Windows takes it from the
    // wide command line.
    lib = tempDir('ferrovane-música-東京-🎵-');
    files = makeLibrary(lib);
    s = await startServer({ args: ['--music', folder(lib)] });
    tracks = (await indexUntil(s.port, (i) => i.complete, 30000)).tracks;
  });
  after(async () => {
    await s.stop();
    fs.rmSync(lib, { recursive: true, force: true });
  });

  test('the banner and the browser name the address with music and no demo', async () => {
    const address = `http://127.0.0.1:${s.port}/?theme=solarized-dark&skin=stainless-02&music`;
    assert.equal(s.banner, `player-127-ferrovane playing at ${address} (Ctrl-C to stop)\n`);
    assert.equal(await s.opened(), `${address}\n`);
    assert.equal(s.stderr(), '');
  });

  test('index.json lists every audio file with what it holds, and nothing else', async () => {
    const r = await get(s.port, '/music/index.json');
    assert.equal(r.head, listHead('application/json; charset=utf-8', r.body.length));
    const listed = JSON.parse(r.body.toString('utf8'));
    assert.equal(listed.complete, true);
    assert.deepEqual(listed.tracks.map((t) => t.path).sort(), files.map((f) => f.path).sort());
    for (const f of files) {
      const t = byPath(f.path);
      assert.deepEqual(Object.keys(t), ['id', 'path', 'title', 'artist', 'album', 'albumartist', 'genre', 'track',
        'disc', 'year', 'duration', 'size', 'type', 'cover']);
      assert.match(t.id, /^[0-9a-f]{16}$/);
      for (const key of ['title', 'artist', 'album', 'albumartist', 'genre', 'track', 'disc', 'year', 'size', 'type'])
        assert.equal(t[key], f[key], `${f.path}: ${key}`);
      assert.ok(Math.abs(t.duration - f.duration) < 0.05, `${f.path}: ${t.duration} s, mutagen ${f.duration} s`);
      assert.equal(t.cover, f.cover !== null, `${f.path}: cover`);
    }
    assert.equal(new Set(listed.tracks.map((t) => t.id)).size, files.length, 'ids differ');
  });

  test('ids stay the same across restarts, and --music=DIR works as --music DIR', async (t) => {
    const again = await startServer({ args: [`--music=${folder(lib)}`] });
    t.after(() => again.stop());
    const other = (await indexUntil(again.port, (i) => i.complete, 30000)).tracks;
    await again.opened(); // the stand-in opener is done with the server's folder before it goes
    assert.deepEqual(other.map((x) => [x.path, x.id]), tracks.map((x) => [x.path, x.id]));
  });

  test('index.m3u8 names every track by its absolute address', async () => {
    const r = await get(s.port, '/music/index.m3u8');
    assert.equal(r.head, listHead('audio/x-mpegurl', r.body.length));
    const lines = r.body.toString('utf8').split('\n');
    assert.equal(lines.shift(), '#EXTM3U');
    assert.equal(lines.pop(), '', 'the last line ends');
    const want = tracks.flatMap((t) => [
      `#EXTINF:${Math.round(t.duration)},${t.artist ? `${t.artist} - ` : ''}${t.title}`,
      `http://127.0.0.1:${s.port}/music/track/${t.id}`,
    ]);
    assert.deepEqual(lines, want);
  });

  test('a track is its file: whole, one range, HEAD', async () => {
    for (const f of files) {
      const { id } = byPath(f.path);
      const bytes = fs.readFileSync(path.join(lib, f.path));
      const whole = await get(s.port, `/music/track/${id}`);
      assert.equal(whole.head, okHead(f.type, bytes.length), f.path);
      assert.ok(whole.body.equals(bytes), f.path);
      assert.ok((await get(s.port, `/music/track/${id}?t=5`)).body.equals(bytes), `${f.path}: the query is cut`);

      const part = await get(s.port, `/music/track/${id}`, 'Range: bytes=100-1099\r\n');
      assert.equal(part.status, 206, f.path);
      assert.equal(part.headers['content-range'], `bytes 100-1099/${bytes.length}`);
      assert.equal(part.headers['content-type'], f.type);
      assert.ok(part.body.equals(bytes.subarray(100, 1100)), f.path);
      const past = await get(s.port, `/music/track/${id}`, `Range: bytes=${bytes.length}-\r\n`);
      assert.equal(past.bytes.toString(), `HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */${bytes.length}\r\n` +
        'Content-Length: 0\r\nConnection: close\r\n\r\n');

      const head = await exchange(s.port, `HEAD /music/track/${id} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`);
      assert.equal(head.bytes.toString('latin1'), okHead(f.type, bytes.length));
    }
  });

  test('a cover is its picture\'s bytes with its type; a track without one gets 404', async () => {
    for (const f of files) {
      const { id } = byPath(f.path);
      const r = await get(s.port, `/music/cover/${id}`);
      if (f.cover === null) {
        assert.equal(r.bytes.toString(), NOT_FOUND, f.path);
        continue;
      }
      const picture = Buffer.from(f.cover, 'base64');
      assert.equal(r.head, okHead(f.coverType, picture.length), f.path);
      assert.ok(r.body.equals(picture), `${f.path}: the cover's bytes`);
      const part = await get(s.port, `/music/cover/${id}`, 'Range: bytes=2-9\r\n');
      assert.ok(part.body.equals(picture.subarray(2, 10)), `${f.path}: a range of the cover`);
      const head = await exchange(s.port, `HEAD /music/cover/${id} HTTP/1.1\r\n\r\n`);
      assert.equal(head.bytes.toString('latin1'), okHead(f.coverType, picture.length));
    }
  });

  test('no name from a request reaches a path: other targets under /music/ get 404', async () => {
    const { id } = tracks[0];
    const targets = [
      '/music/', '/music/index', '/music/index.jsonp', '/music/index.json/../index.m3u8', '/music/track/',
      '/music/track/../東京の夜.mp3', '/music/track/..%2f..%2fetc%2fpasswd', '/music/track/%2e%2e/plain.ogg',
      '/music/track/plain.ogg', `/music/track/${lib}/plain.ogg`, '/music/cover/../folder/Cover.JPG',
      `/music/track/${id.toUpperCase()}`, `/music/track/${id}0`, `/music/track/${id}/`, `/music/track/${id.slice(1)}`,
      `/music/track/../track/${id}`, `/music/tracks/${id}`, '/music/library/a.mp3', '/music/skins/stainless-02.jpg',
    ];
    for (const target of targets) assert.equal((await get(s.port, target)).bytes.toString('latin1'), NOT_FOUND, target);
    // Outside /music/ nothing changed: the page, the built-in photo.
    for (const target of ['/music', '/musical', '/Music/index.json', '/?music']) {
      assert.ok((await get(s.port, target)).bytes.equals(page()), target);
    }
    assert.equal((await get(s.port, '/skins/stainless-02.jpg')).status, 200);
  });

  test('the Host rule holds for the music routes', async () => {
    for (const target of ['/music/index.json', `/music/track/${tracks[0].id}`, `/music/cover/${tracks[0].id}`]) {
      const r = await exchange(s.port, `GET ${target} HTTP/1.1\r\nHost: evil.example:${s.port}\r\n\r\n`);
      assert.equal(r.bytes.toString(), FORBIDDEN, target);
    }
  });

  test('a file added, changed or removed shows in the index within two seconds', async () => {
    const source = files.find((f) => f.path.endsWith('.mp3'));
    const added = path.join(lib, 'later', 'added.mp3');
    fs.mkdirSync(path.dirname(added));
    fs.copyFileSync(path.join(lib, source.path), added);
    let now = await indexUntil(s.port, (i) => i.tracks.some((t) => t.path === 'later/added.mp3'), CHANGE_MS);
    const fresh = now.tracks.find((t) => t.path === 'later/added.mp3');
    assert.ok(fresh, 'the added file is listed');
    assert.equal(fresh.title, source.title);
    assert.ok((await get(s.port, `/music/track/${fresh.id}`)).body.equals(fs.readFileSync(added)));

    execFileSync('/usr/bin/python3', ['-c', 'import sys; from mutagen.id3 import ID3, TIT2; t = ID3(sys.argv[1]); ' +
      't.add(TIT2(encoding=3, text=["Changed title"])); t.save()', added]);
    now = await indexUntil(s.port, (i) => i.tracks.some((t) => t.title === 'Changed title'), CHANGE_MS);
    const changed = now.tracks.find((t) => t.path === 'later/added.mp3');
    assert.equal(changed?.title, 'Changed title', 'the changed tags are read');
    assert.equal(changed.id, fresh.id, 'the same path keeps its id');
    assert.equal(changed.size, fs.statSync(added).size);

    fs.rmSync(path.dirname(added), { recursive: true });
    now = await indexUntil(s.port, (i) => !i.tracks.some((t) => t.path === 'later/added.mp3'), CHANGE_MS);
    assert.equal(now.tracks.length, files.length, 'the removed file is gone');
    for (const kind of ['track', 'cover'])
      assert.equal((await get(s.port, `/music/${kind}/${fresh.id}`)).bytes.toString(), NOT_FOUND, `the removed id's ${kind}`);
  });

  test('an unchanged folder is not read again', { skip: !plainLinux && 'read counts are taken from a plain Linux process' }, async () => {
    const reads = () => Number(/rchar: (\d+)/.exec(fs.readFileSync(`/proc/${s.proc.pid}/io`, 'utf8'))[1]);
    const smallest = Math.min(...files.map((f) => f.size));
    const before = reads();
    await sleep(2500); // two passes over the folder
    assert.ok(reads() - before < smallest, `${reads() - before} bytes read by passes over an unchanged folder`);
    // While a changed file is read again.
    const f = files.find((x) => x.path.endsWith('.ogg'));
    const file = path.join(lib, f.path);
    const later = new Date(Date.now() + 5000);
    fs.utimesSync(file, later, later);
    const start = reads();
    await sleep(2500);
    assert.ok(reads() - start >= smallest, 'a file with a new time is read');
  });
});

describe('music folder on start-up', () => {
  test('the page is answered while a large folder is still being indexed', async (t) => {
    // 10,000 small WAV files in 100 folders.
    const lib = tempDir('ferrovane-music-');
    t.after(() => fs.rmSync(lib, { recursive: true, force: true }));
    const wav = Buffer.alloc(44 + 400);
    wav.write('RIFF', 0, 'latin1');
    wav.writeUInt32LE(wav.length - 8, 4);
    wav.write('WAVEfmt ', 8, 'latin1');
    wav.writeUInt32LE(16, 16);
    wav.writeUInt16LE(1, 20); // PCM
    wav.writeUInt16LE(1, 22); // mono
    wav.writeUInt32LE(8000, 24);
    wav.writeUInt32LE(16000, 28);
    wav.writeUInt16LE(2, 32);
    wav.writeUInt16LE(16, 34);
    wav.write('data', 36, 'latin1');
    wav.writeUInt32LE(400, 40);
    for (let d = 0; d < 100; ++d) {
      const dir = path.join(lib, `d${String(d).padStart(2, '0')}`);
      fs.mkdirSync(dir);
      for (let i = 0; i < 100; ++i) fs.writeFileSync(path.join(dir, `${i}.wav`), wav);
    }
    const s = await startServer({ args: ['--music', folder(lib)] });
    t.after(() => s.stop());
    assert.ok((await get(s.port, '/')).bytes.equals(page()));
    const first = await index(s.port);
    assert.equal(first.complete, false, 'the first scan is still under way');
    const done = await indexUntil(s.port, (i) => i.complete, 60000);
    assert.equal(done.tracks.length, 10000);
    assert.equal(done.tracks[0].duration, 0.025);
    await s.opened();
  });
});

describe('the --music option', () => {
  test('a folder that is not there or cannot be listed stops the program before it binds', async (t) => {
    const dir = tempDir();
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const file = path.join(dir, 'a file');
    fs.writeFileSync(file, 'x');
    const log = path.join(dir, 'opened');
    const bin = standInOpener(dir, log);
    // A taken port: a program that bound first would fail with "bind".
    const port = await freePort();
    const taken = net.createServer().listen(port, '127.0.0.1');
    await new Promise((r) => taken.once('listening', r));
    t.after(() => taken.close());
    const missing = folder(path.join(dir, 'missing'));
    const cases = [
      [['--music', missing], `music folder not found: ${missing}\n`],
      [[`--music=${folder(file)}`], `music folder not found: ${folder(file)}\n`],
      [['--music='], 'music folder not found: \n'],
      [['--music', folder(dir), '--music', missing], `music folder not found: ${missing}\n`],
      [Array.from({ length: 9 }, (_, i) => ['--music', `${i + 1}`]).flat(), 'too many music folders (at most 8): 9\n'],
      [['--music'], 'unknown option --music\n'],
    ];
    for (const [args, stderr] of cases) {
      const r = await run(['--port', String(port), ...args], { env: { PATH: `${bin}${path.delimiter}${process.env.PATH}` } });
      assert.deepEqual([r.status, r.stdout, r.stderr], [2, '', stderr], args.join(' '));
    }
    assert.equal(fs.existsSync(log), false, 'no browser opened');
  });

  test('eight folders are listed under their index', async (t) => {
    const dirs = Array.from({ length: 8 }, () => tempDir('ferrovane-music-'));
    t.after(() => dirs.forEach((d) => fs.rmSync(d, { recursive: true, force: true })));
    const shipped = path.join(HERE, '../../library');
    const mp3 = fs.readFileSync(path.join(shipped, fs.readdirSync(shipped)[0]));
    dirs.forEach((d, i) => fs.writeFileSync(path.join(d, `track ${i}.mp3`), mp3));
    const s = await startServer({ args: dirs.flatMap((d) => ['--music', folder(d)]) });
    t.after(() => s.stop());
    const listed = await indexUntil(s.port, (i) => i.complete, 30000);
    assert.deepEqual(listed.tracks.map((x) => x.path), dirs.map((_, i) => `${i}/track ${i}.mp3`));
    await s.opened();
  });

  test('without it, /music/ targets get the page and nothing else changes', async (t) => {
    const s = await startServer();
    t.after(() => s.stop());
    assert.equal(s.banner, `player-127-ferrovane playing at http://127.0.0.1:${s.port}/?demo&theme=solarized-dark&skin=stainless-02 (Ctrl-C to stop)\n`);
    for (const target of ['/music/index.json', '/music/index.m3u8', '/music/track/0123456789abcdef', '/music/cover/x', '/music/']) {
      assert.ok((await get(s.port, target)).bytes.equals(page()), target);
      const head = await exchange(s.port, `HEAD ${target} HTTP/1.1\r\n\r\n`);
      assert.equal(head.bytes.toString(), okHead('text/html; charset=utf-8', PAGE().length), target);
    }
    assert.equal(await s.opened(), `http://127.0.0.1:${s.port}/?demo&theme=solarized-dark&skin=stainless-02\n`);
    const help = await run(['--help']);
    assert.ok(!help.stdout.includes('music'), 'the usage line does not name --music');
  });
});
