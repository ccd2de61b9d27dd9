import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { MIRROR, PAGE, PHOTO, exchange, get, okHead, startServer, tempDir } from './server.mjs';

const NOT_FOUND = 'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n';
const FORBIDDEN = 'HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n';
const found = (p) => `HTTP/1.1 302 Found\r\nLocation: ${MIRROR}${p}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`;
const ok = (type, body) => Buffer.concat([Buffer.from(okHead(type, body.length)), Buffer.from(body)]);

// root/work is the working directory: its skins and library come before
// root/skins and root/library ("../skins", "../library"); MP3_SKINS_DIR
// names root/env-skins, searched before both.
describe('answers over the wire', () => {
  let s, root;
  const put = (rel, text) => {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), text);
  };
  before(async () => {
    root = tempDir();
    put('work/skins/wood-01.jpg', 'work wood-01');
    put('work/skins/stainless-02.jpg', 'never sent');
    put('skins/wood-01.jpg', 'parent wood-01');
    put('skins/wood-02.jpg', 'parent wood-02');
    put('env-skins/wood-02.jpg', 'env wood-02');
    put('work/library/a.mp3', 'tone a');
    put('work/library/empty.mp3', '');
    put('library/b.mp3', 'parent b');
    s = await startServer({ cwd: path.join(root, 'work'), env: { MP3_SKINS_DIR: path.join(root, 'env-skins') } });
  });
  after(async () => {
    await s.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  test('the page, whole and byte-exact, for every target outside the two prefixes', async () => {
    const page = ok('text/html; charset=utf-8', PAGE());
    for (const request of [
      `GET / HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\n\r\n`,
      'GET /?demo&theme=nord&skin=wood-01 HTTP/1.1\r\n\r\n',
      'FROB /library HTTP/1.0\r\n\r\n',
      'GET /skins HTTP/1.1\r\n\r\n',
      'GET',
      '',
    ]) {
      const r = await exchange(s.port, request);
      assert.ok(r.bytes.equals(page), JSON.stringify(request));
    }
  });

  test('the built-in photo, whatever the skin directories hold', async () => {
    const r = await get(s.port, '/skins/stainless-02.jpg');
    assert.ok(r.bytes.equals(ok('image/jpeg', PHOTO())));
  });

  test('skins and library files from the search directories, in order', async () => {
    const cases = [
      ['/skins/wood-02.jpg', ok('image/jpeg', 'env wood-02')],
      ['/skins/wood-01.jpg', ok('image/jpeg', 'work wood-01')],
      ['/library/a.mp3?t=1', ok('audio/mpeg', 'tone a')],
      ['/library/b.mp3', ok('audio/mpeg', 'parent b')],
      ['/library/empty.mp3', ok('audio/mpeg', '')],
    ];
    for (const [target, answer] of cases) {
      const r = await get(s.port, target);
      assert.equal(r.bytes.toString('latin1'), answer.toString('latin1'), target);
    }
  });

  test('files added while serving are seen at once', async () => {
    assert.equal((await get(s.port, '/library/late.mp3')).head, found('/library/late.mp3'));
    put('library/late.mp3', 'late');
    assert.equal((await get(s.port, '/library/late.mp3')).bytes.toString(), ok('audio/mpeg', 'late').toString());
  });

  test('names outside the rules are 404, missing files redirect to the mirror', async () => {
    const cases = [
      ['/skins/wood-03.jpg', found('/skins/wood-03.jpg')],
      ['/library/missing.mp3?x=1', found('/library/missing.mp3')],
      ['/skins/', NOT_FOUND],
      ['/skins/wood-03?v=2', NOT_FOUND],
      ['/skins/..%2fwood-01.jpg', NOT_FOUND],
      ['/library/.mp3', NOT_FOUND],
      ['/library/A.mp3', NOT_FOUND],
      ['/library/../a.mp3', NOT_FOUND],
    ];
    for (const [target, answer] of cases) assert.equal((await get(s.port, target)).bytes.toString('latin1'), answer, target);
  });

  test('a single byte range gets just those bytes, from files and the built-in photo', async () => {
    // Large enough that the part leaves over several turns of the loop.
    const big = Buffer.alloc(9 * 1024 * 1024);
    for (let i = 0; i < big.length; i += 4) big.writeUInt32LE((i * 2654435761) >>> 0, i);
    put('work/library/big.mp3', big);
    const photo = PHOTO();
    const partial = (type, first, last, size) =>
      `HTTP/1.1 206 Partial Content\r\nContent-Type: ${type}\r\nContent-Range: bytes ${first}-${last}/${size}\r\n` +
      `Content-Length: ${last - first + 1}\r\nCache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n`;
    const cases = [
      ['/library/big.mp3', 'bytes=1000001-8999999', 'audio/mpeg', big, 1000001, 8999999],
      ['/library/big.mp3', 'bytes=-5', 'audio/mpeg', big, big.length - 5, big.length - 1],
      ['/library/a.mp3', 'bytes=2-', 'audio/mpeg', Buffer.from('tone a'), 2, 5],
      ['/skins/stainless-02.jpg', 'bytes=0-1', 'image/jpeg', photo, 0, 1],
      ['/skins/stainless-02.jpg', 'bytes=30000-', 'image/jpeg', photo, 30000, photo.length - 1],
    ];
    for (const [target, range, type, bytes, first, last] of cases) {
      const r = await get(s.port, target, `Range: ${range}\r\n`);
      assert.equal(r.head, partial(type, first, last, bytes.length), `${target} ${range}`);
      assert.ok(r.body.equals(bytes.subarray(first, last + 1)), `${target} ${range}`);
    }
    const unsatisfiable = `HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */${big.length}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`;
    assert.equal((await get(s.port, '/library/big.mp3', `Range: bytes=${big.length}-\r\n`)).bytes.toString(), unsatisfiable);
    // Several ranges or a malformed header: the same bytes as no header at all.
    const whole = (await get(s.port, '/library/big.mp3')).bytes;
    assert.ok(whole.equals(Buffer.concat([Buffer.from(okHead('audio/mpeg', big.length)), big])));
    for (const range of ['bytes=0-1,5-6', 'bytes=9-2', 'pages=1-2']) {
      assert.ok((await get(s.port, '/library/big.mp3', `Range: ${range}\r\n`)).bytes.equals(whole), range);
    }
    assert.ok((await get(s.port, '/', 'Range: bytes=0-1\r\n')).bytes.equals(ok('text/html; charset=utf-8', PAGE())));
  });

  test('a Host that is not this machine is refused', async () => {
    for (const host of ['evil.example', `evil.example:${s.port}`, '127.0.0.1.nip.example']) {
      const r = await exchange(s.port, `GET /library/a.mp3 HTTP/1.1\r\nHost: ${host}\r\n\r\n`);
      assert.equal(r.bytes.toString(), FORBIDDEN, host);
    }
    const r = await exchange(s.port, `GET /library/a.mp3 HTTP/1.1\r\nHost: localhost:${s.port}\r\n\r\n`);
    assert.equal(r.status, 200);
  });
});
