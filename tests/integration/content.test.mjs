// The content that ships with the program: the playlist's tracks in library/
// and a photo for every catalog skin in skins/, served from the project root.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { PAGE, get, run, startServer } from './server.mjs';
import { jpegFrame, mp3Frames } from './media.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const playlist = () => [...PAGE().toString().matchAll(/data-file="([^"]*)"/g)].map((m) => m[1]);

describe('shipped content', () => {
  let s;
  before(async () => {
    s = await startServer({ cwd: ROOT }); // as the README's run command does
  });
  after(() => s.stop());

  test('every playlist track is served from library/: a whole MP3 of 40 to 90 s', async () => {
    const files = playlist();
    assert.equal(files.length, 6);
    for (const file of files) {
      const r = await get(s.port, `/library/${file}`);
      assert.equal(r.status, 200, `${file} is served, not redirected`);
      assert.equal(r.headers['content-type'], 'audio/mpeg');
      assert.ok(r.body.equals(fs.readFileSync(path.join(ROOT, 'library', file))), file);
      const mp3 = mp3Frames(r.body);
      assert.ok(mp3.seconds >= 40 && mp3.seconds <= 90, `${file}: ${mp3.seconds} s`);
      assert.deepEqual([mp3.rate, mp3.channels], [44100, 2], file);
    }
  });

  test('every catalog skin is served as a 640x400 baseline photo, none redirected', async () => {
    const skins = (await run(['--skin'])).stdout.trim().split(' ');
    assert.equal(skins.length, 100);
    for (const name of skins) {
      const r = await get(s.port, `/skins/${name}.jpg`);
      assert.equal(r.status, 200, `${name} is served, not redirected`);
      assert.equal(r.headers['content-type'], 'image/jpeg');
      const frame = jpegFrame(r.body);
      assert.deepEqual(frame, { baseline: true, height: 400, width: 640, components: 3, sampling: [0x22, 0x11, 0x11], endsInEoi: true }, name);
      assert.ok(r.body.length < 80 * 1024, `${name}: ${r.body.length} bytes`);
    }
  });

  test('the content stays small', () => {
    const total = ['library', 'skins']
      .flatMap((d) => fs.readdirSync(path.join(ROOT, d)).map((f) => fs.statSync(path.join(ROOT, d, f)).size))
      .reduce((a, b) => a + b, 0) + fs.statSync(path.join(ROOT, 'assets/stainless-02.jpg')).size;
    assert.ok(total < 12 * 1024 * 1024, `${total} bytes`);
  });
});
