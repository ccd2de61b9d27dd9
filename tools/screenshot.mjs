// Renders screenshot.png: the player in demo mode at 1280x900 in headless
// Chromium, a track of the shipped library playing and the spectrum moving;
// then screenshot-library.png: the player started with --music on a folder
// made by tools/cover_library.py (Debian's /usr/bin/python3 with python3-pil
// and python3-mutagen; ffmpeg and lame), a track of it playing with its cover
// in the art box and the library panel in view.
//   node tools/screenshot.mjs [PROGRAM] [OUT.png] [LIBRARY_OUT.png]
// PROGRAM defaults to build/player-127-ferrovane; it is run from the project
// root so it serves library/ and skins/. The browser tests' harness starts it
// and Debian's chromium (CHROMIUM or PATH); it needs `npm ci --prefix
// tests/browser` for playwright-core. The fonts of fonts-noto-color-emoji and
// fonts-symbola draw the page's symbols.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const program = path.resolve(process.argv[2] || path.join(ROOT, 'build/player-127-ferrovane'));
const out = path.resolve(process.argv[3] || path.join(ROOT, 'screenshot.png'));
const libraryOut = path.resolve(process.argv[4] || path.join(ROOT, 'screenshot-library.png'));

// The harness routes the mirror's addresses to a stand-in, so it needs the
// mirror the page was built with: FERROVANE_MIRROR, else the one in the CMake
// cache beside the program.
function builtMirror() {
  const cache = path.join(path.dirname(program), 'CMakeCache.txt');
  const found = fs.existsSync(cache) && /^MIRROR_ORIGIN:STRING=(.+)$/m.exec(fs.readFileSync(cache, 'utf8'));
  if (!found) throw new Error(`no MIRROR_ORIGIN in ${cache}: set FERROVANE_MIRROR to the mirror the program was built with`);
  return found[1];
}

// The harness takes the program and the mirror from the environment when it
// is loaded.
process.env.FERROVANE_SERVER = program;
process.env.FERROVANE_MIRROR ||= builtMirror();
const { freshPage, launch, startServer } = await import('../tests/browser/harness.mjs');

const VIEWPORT = { width: 1280, height: 900 };
// A returning listener's page: the once-only hint has been seen, so the bar
// shows the track and its time.
const returning = (page) => page.addInitScript(() => localStorage.setItem('mp3-hint', '1'));
const playingFor = (page, seconds) => page.waitForFunction(
  (s) => typeof playing !== 'undefined' && playing && audio.currentTime > s, seconds, { timeout: 20000 });

async function demoPicture(browser) {
  const server = await startServer({ cwd: ROOT });
  try {
    // Nothing comes from the mirror: its stand-in has no files, and every
    // other address is refused.
    const { page, origin } = await freshPage(browser, server, { viewport: VIEWPORT });
    await returning(page);
    await page.goto(`${origin}/?demo&theme=solarized-dark&skin=stainless-02`);
    await playingFor(page, 3);
    await page.screenshot({ path: out });
    console.log(`${out}: ${await page.evaluate(() => `${document.body.dataset.theme}, ${document.body.dataset.skin}, ${$('#track').textContent}`)}`);
  } finally {
    await server.stop();
  }
}

async function libraryPicture(browser) {
  const lib = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrovane-shot-library-'));
  let server;
  try {
    console.log(execFileSync('/usr/bin/python3', [path.join(ROOT, 'tools/cover_library.py'), lib], { encoding: 'utf8' }).trim());
    server = await startServer({ cwd: ROOT, args: ['--music', lib] });
    const { page, origin } = await freshPage(browser, server, { viewport: VIEWPORT });
    await returning(page);
    await page.goto(`${origin}/?music&theme=solarized-dark&skin=stainless-02`);
    // The whole folder listed, then a row of the second album played.
    await page.waitForFunction(() => document.getElementById('libCount')?.textContent === '48 tracks', null, { timeout: 20000 });
    await page.click('#libList .librow:nth-child(5)');
    await playingFor(page, 3);
    // Its cover drawn in the art box.
    await page.waitForFunction(async () => {
      const m = /url\("(.+)"\)/.exec(document.querySelector('.art')?.style.backgroundImage || '');
      if (!m) return false;
      const img = new Image();
      img.src = m[1];
      await img.decode();
      return true;
    }, null, { timeout: 20000 });
    // The panel sits below the described sections: the picture is the whole
    // page, art box and panel together.
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: libraryOut, fullPage: true });
    console.log(`${libraryOut}: ${await page.evaluate(() => `${$('#track').textContent}, ${$('#libCount').textContent}`)}`);
  } finally {
    await server?.stop();
    fs.rmSync(lib, { recursive: true, force: true });
  }
}

let browser;
try {
  browser = await launch();
  await demoPicture(browser);
  await libraryPicture(browser);
} finally {
  await browser?.close();
}
