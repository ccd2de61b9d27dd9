// Renders screenshot.png: the player in demo mode at 1280x900 in headless
// Chromium, a track of the shipped library playing and the spectrum moving.
//   node tools/screenshot.mjs [PROGRAM] [OUT.png]
// PROGRAM defaults to build/player-127-ferrovane; it is run from the project
// root so it serves library/ and skins/. Needs Debian's chromium (CHROMIUM or
// PATH) and `npm ci --prefix tests/browser` for playwright-core; the fonts of
// fonts-noto-color-emoji and fonts-symbola draw the page's symbols.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(path.join(ROOT, 'tests/browser/package.json'))('playwright-core');
const program = path.resolve(process.argv[2] || path.join(ROOT, 'build/player-127-ferrovane'));
const out = path.resolve(process.argv[3] || path.join(ROOT, 'screenshot.png'));

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter))
    for (const name of ['chromium', 'chromium-browser'])
      if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  throw new Error('no chromium on PATH and no CHROMIUM setting');
}

const port = await new Promise((resolve) => {
  const s = net.createServer().listen(0, '127.0.0.1', () => {
    const { port } = s.address();
    s.close(() => resolve(port));
  });
});
// The program opens a browser at start; a do-nothing opener stands in.
const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrovane-shot-'));
fs.writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\n', { mode: 0o755 });
const server = spawn(program, ['--port', String(port)], {
  cwd: ROOT,
  env: { ...process.env, PATH: `${bin}${path.delimiter}${process.env.PATH}` },
  stdio: ['ignore', 'pipe', 'inherit'],
});
await new Promise((resolve, reject) => {
  server.stdout.once('data', resolve);
  server.once('exit', () => reject(new Error('the program did not start')));
});

const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--autoplay-policy=no-user-gesture-required'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const origin = `http://127.0.0.1:${port}`;
  // Everything is local: anything else would be a fault, so it is refused.
  await page.route('**/*', (route) => (route.request().url().startsWith(origin) ? route.continue() : route.abort()));
  await page.goto(`${origin}/?demo&theme=solarized-dark&skin=stainless-02`);
  await page.waitForFunction(() => typeof playing !== 'undefined' && playing && audio.currentTime > 3, null, { timeout: 20000 });
  await page.screenshot({ path: out });
  console.log(`${out}: ${await page.evaluate(() => `${document.body.dataset.theme}, ${document.body.dataset.skin}, ${$('#track').textContent}`)}`);
} finally {
  await browser.close();
  server.kill();
  fs.rmSync(bin, { recursive: true, force: true });
}
