// An installed or unpacked program (FERROVANE_SERVER), started from the
// folder FERROVANE_START_DIR with no search directories in its environment,
// serves every shipped skin and track byte for byte as the repository holds
// them, and opens the browser on its page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { get, startServer } from '../integration/server.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const startDir = process.env.FERROVANE_START_DIR;

// Every catalog skin but the built-in one, and every track of library/.
function shippedFiles() {
  const catalog = fs.readFileSync(path.join(repo, 'assets/catalog.txt'), 'utf8').split('\n');
  const words = (key) => catalog.filter((l) => l.startsWith(`${key} `)).flatMap((l) => l.split(' ').slice(1));
  const [builtIn] = words('default-skin');
  const skins = words('skins').filter((name) => name !== builtIn).map((name) => `skins/${name}.jpg`);
  const tracks = fs.readdirSync(path.join(repo, 'library')).filter((n) => n.endsWith('.mp3')).map((n) => `library/${n}`);
  assert.ok(skins.length > 0 && tracks.length > 0);
  return [...skins, ...tracks].map((name) => ({ target: `/${name}`, file: path.join(repo, name) }));
}

test('serves the shipped skins and tracks from where it was installed', async (t) => {
  assert.ok(startDir && fs.statSync(startDir).isDirectory(), 'FERROVANE_START_DIR names a folder');
  const s = await startServer({ cwd: startDir, env: { MP3_SKINS_DIR: undefined, MP3_LIBRARY_DIR: undefined } });
  t.after(() => s.stop());
  assert.match(await s.opened(), new RegExp(`^http://127\\.0\\.0\\.1:${s.port}/\\?demo&`), 'the browser opens on the page');

  for (const { target, file } of shippedFiles()) {
    const answer = await get(s.port, target);
    assert.equal(answer.status, 200, `${target}: ${answer.head}`);
    assert.ok(answer.body.equals(fs.readFileSync(file)), `${target} is the repository's file`);
  }
});
