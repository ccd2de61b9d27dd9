// The content that ships with the program: the playlist's tracks in library/
// and a photo for every catalog skin in skins/, served from the project root.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { PAGE, get, run, startServer } from './server.mjs';
import { CATALOG } from '../catalog.mjs';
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

  // The built-in photo keeps its small format; the shipped ones are made to
  // cover the card on a large screen without being enlarged.
  const FRAME = { baseline: true, components: 3, sampling: [0x22, 0x11, 0x11], endsInEoi: true };
  const SIZE = (name) => (name === 'stainless-02' ? { width: 640, height: 400 } : { width: 1600, height: 1000 });
  const SKINS_BUDGET = 24 * 1024 * 1024; // the photos in skins/ together
  const PHOTO_CAP = 480 * 1024; // the generator's cap for any one photo

  test('every catalog skin is served as a baseline photo of its size, none redirected', async () => {
    const skins = (await run(['--skin'])).stdout.trim().split(' ');
    assert.deepEqual(skins, CATALOG.skins);
    for (const name of skins) {
      const r = await get(s.port, `/skins/${name}.jpg`);
      assert.equal(r.status, 200, `${name} is served, not redirected`);
      assert.equal(r.headers['content-type'], 'image/jpeg');
      const frame = jpegFrame(r.body);
      assert.deepEqual(frame, { ...FRAME, ...SIZE(name) }, name);
      assert.ok(r.body.length < (name === 'stainless-02' ? 80 * 1024 : PHOTO_CAP), `${name}: ${r.body.length} bytes`);
    }
  });

  test('skins/ holds exactly the other catalog skins, within their budget', async () => {
    const skins = (await run(['--skin'])).stdout.trim().split(' ');
    const files = fs.readdirSync(path.join(ROOT, 'skins')).sort();
    assert.deepEqual(files, skins.filter((n) => n !== 'stainless-02').map((n) => `${n}.jpg`).sort());
    const total = files.map((f) => fs.statSync(path.join(ROOT, 'skins', f)).size).reduce((a, b) => a + b, 0);
    assert.ok(total < SKINS_BUDGET, `${total} bytes`);
  });

  test('the rest of the content stays small', () => {
    const total = fs.readdirSync(path.join(ROOT, 'library')).map((f) => fs.statSync(path.join(ROOT, 'library', f)).size)
      .reduce((a, b) => a + b, 0) + fs.statSync(path.join(ROOT, 'assets/stainless-02.jpg')).size;
    assert.ok(total < 12 * 1024 * 1024, `${total} bytes`);
  });
});
