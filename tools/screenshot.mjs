// Renders screenshot.png: the player in demo mode at 1280x900 in headless
// Chromium, a track of the shipped library playing and the spectrum moving.
//   node tools/screenshot.mjs [PROGRAM] [OUT.png]
// PROGRAM defaults to build/player-127-ferrovane; it is run from the project
// root so it serves library/ and skins/. The browser tests' harness starts it
// and Debian's chromium (CHROMIUM or PATH); it needs `npm ci --prefix
// tests/browser` for playwright-core. The fonts of fonts-noto-color-emoji and
// fonts-symbola draw the page's symbols.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const program = path.resolve(process.argv[2] || path.join(ROOT, 'build/player-127-ferrovane'));
const out = path.resolve(process.argv[3] || path.join(ROOT, 'screenshot.png'));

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

const server = await startServer({ cwd: ROOT });
let browser;
try {
  browser = await launch();
  // Nothing comes from the mirror: its stand-in has no files, and every other
  // address is refused.
  const { page, origin } = await freshPage(browser, server, { viewport: { width: 1280, height: 900 } });
  // A returning listener's page: the once-only hint has been seen, so the bar
  // shows the track and its time.
  await page.addInitScript(() => localStorage.setItem('mp3-hint', '1'));
  await page.goto(`${origin}/?demo&theme=solarized-dark&skin=stainless-02`);
  await page.waitForFunction(() => typeof playing !== 'undefined' && playing && audio.currentTime > 3, null, { timeout: 20000 });
  await page.screenshot({ path: out });
  console.log(`${out}: ${await page.evaluate(() => `${document.body.dataset.theme}, ${document.body.dataset.skin}, ${$('#track').textContent}`)}`);
} finally {
  await browser?.close();
  await server.stop();
}
