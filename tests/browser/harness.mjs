// Drives Debian's chromium (through playwright-core, never a downloaded
// browser) against the real program. Every request the page makes is routed
// here: the local server's answers pass through, a redirect to the mirror is
// answered by the test's own stand-in mirror, and anything else is refused and
// recorded, so no test reaches a network.
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { MIRROR, get, run, startServer, tempDir } from '../integration/server.mjs';
import { adapter, pageOptions, runScenario } from '../scenarios/driver.mjs';
import { startWorld } from '../scenarios/world.mjs';
import { until } from './wait.mjs';

export { MIRROR, run, startServer, tempDir };

if (!MIRROR) throw new Error('FERROVANE_MIRROR names the mirror origin the page was built with');

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  throw new Error('no chromium on PATH (apt-get install chromium) and no CHROMIUM setting');
}

// Sound may start without a user's gesture unless `defaultAutoplay` asks
// for Chromium's own policy, which refuses such a start.
export function launch({ defaultAutoplay = false } = {}) {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: [
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      ...(defaultAutoplay ? [] : ['--autoplay-policy=no-user-gesture-required']),
      // A second guard: no host name but the loopback address ever resolves.
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
    ],
  });
}

// The built-in photo, fetched from the server itself: the tests' stand-in for
// every other JPEG (local skin files and the mirror's photos).
export async function photoFrom(server) {
  const r = await get(server.port, '/skins/stainless-02.jpg');
  if (r.status !== 200) throw new Error(`no built-in photo: ${r.status}`);
  return r.body;
}

// Puts `names` into the skin directory `dir`, each a copy of `photo`.
export function addSkins(dir, photo, names) {
  for (const n of names) fs.writeFileSync(path.join(dir, `${n}.jpg`), photo);
}

// For one group of tests, so that a stuck page fails its group instead of
// hanging the run; a single wait of Playwright gives up sooner.
export const TIMEOUT = 60000;
const WAIT = 15000;

// What the stand-in mirror sends for its two families of files.
const MIRROR_TYPES = { '.jpg': 'image/jpeg', '.mp3': 'audio/mpeg' };

// A browser context on `server`. `mirror(pathname)` answers the stand-in
// mirror: a Buffer is sent as the file (a JPEG under /skins/, an MP3 under
// /library/) with the anonymous cross-origin permission the real mirror
// gives, null gets 404. `local(url)` may answer a local request itself: it
// resolves { status, contentType, body } to send, or nothing to let the
// server answer (and it may take its time, holding the request back).
// Resolves { context, page, origin, log } where log holds every request URL
// (`requests`), the mirror URLs reached by redirect or directly (`mirror`),
// for each whether it came by the server's redirect (`redirected`) and the
// Origin header of the browser's request (`origins`), refused URLs (`stray`)
// and uncaught page errors (`errors`).
export async function openPage(browser, server, { mirror = () => null, local, ...options } = {}) {
  const origin = `http://127.0.0.1:${server.port}`;
  const context = await browser.newContext(options);
  context.setDefaultTimeout(WAIT);
  const log = { requests: [], mirror: [], redirected: [], origins: [], stray: [], errors: [] };
  context.on('request', (r) => log.requests.push(r.url()));
  const answerMirror = (route, url, redirected) => {
    log.mirror.push(url);
    log.redirected.push(redirected);
    log.origins.push(route.request().headers().origin);
    const { pathname } = new URL(url);
    const body = mirror(pathname);
    return body
      ? route.fulfill({
        status: 200,
        contentType: MIRROR_TYPES[path.extname(pathname)] ?? 'application/octet-stream',
        headers: { 'Access-Control-Allow-Origin': '*' },
        body,
      })
      : route.fulfill({ status: 404, contentType: 'text/plain', body: 'not on the mirror' });
  };
  // A request still in flight when a test closes its context fails to be
  // answered; that is the end of the test, not a fault of the page.
  const ended = (e) => /disposed|has been closed/.test(String(e?.message));
  await context.route('**/*', (route) => answerRoute(route).catch((e) => {
    if (!ended(e)) log.errors.push(`routing ${route.request().url()}: ${e}`);
  }));
  async function answerRoute(route) {
    const url = route.request().url();
    if (url.startsWith(`${origin}/`)) {
      const answer = local && (await local(url));
      if (answer) return route.fulfill(answer);
      // The browser would follow a redirect outside the routing, so the
      // redirect is followed here, to the stand-in mirror.
      const response = await route.fetch({ maxRedirects: 0 });
      const location = response.headers().location;
      if (response.status() === 302 && location?.startsWith(`${MIRROR}/`)) return answerMirror(route, location, true);
      return route.fulfill({ response });
    }
    if (url.startsWith(`${MIRROR}/`)) return answerMirror(route, url, false);
    // Files of a page opened from disk stay on this machine.
    if (url.startsWith('file:')) return route.continue();
    log.stray.push(url);
    return route.abort('blockedbyclient');
  }
  const page = await context.newPage();
  page.on('pageerror', (e) => log.errors.push(String(e)));
  return { context, page, origin, log };
}

// A new context and page on `server`. `stored` entries are put into the
// page's storage before its first load only (a reload sees what the page
// wrote itself); `init` runs before the page's own scripts on every load,
// given `initArg`. close() ends the context.
export async function freshPage(browser, server, { stored, init, initArg, ...options } = {}) {
  const opened = await openPage(browser, server, options);
  if (stored) {
    await opened.context.addInitScript((entries) => {
      if (sessionStorage.getItem('preset')) return;
      sessionStorage.setItem('preset', '1');
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, stored);
  }
  if (init) await opened.context.addInitScript(init, initArg);
  return { ...opened, close: () => opened.context.close() };
}

// Loads `target` (a path and query) and waits until the first skin probe has
// settled, which is when the page's start-up is complete.
export async function load(page, origin, target = '/') {
  await page.goto(origin + target);
  await page.waitForFunction(() => document.body.hasAttribute('data-skin'));
}

// The driver adapter of the shared scenarios (tests/scenarios/driver.mjs)
// over a page of freshPage.
export const driver = (opened) => {
  const { page } = opened;
  return adapter('chromium', opened, {
    until: (what, fn, arg) => until(page, what, fn, arg),
    clickAt: (selector, x, y) => page.click(selector, { position: { x, y } }),
    press: (combo) => page.keyboard.press(combo),
    select: (selector, value) => page.selectOption(selector, value),
    upload: (selector, file) => page.setInputFiles(selector, file),
    console: (prefix) => page.waitForEvent('console', { predicate: (m) => m.text().startsWith(prefix) }).then((m) => m.text()),
    wait: (ms) => page.waitForTimeout(ms),
  });
};

// The shared scenarios' fixtures (tests/scenarios/world.mjs) for a test file.
export const startTestWorld = () => startWorld({ startServer, tempDir });

// A test for each of the shared `scenarios`, each in a fresh context against
// the world's servers; afterwards no request was refused and the page threw
// nothing. A scenario with `autoplay: false` runs in a browser with
// Chromium's own autoplay policy. `world()` gives the file's own world, if
// it has one; else the scenarios start theirs.
export function scenarioTests(scenarios, { world: fileWorld } = {}) {
  let own;
  const browsers = {};
  const world = () => fileWorld?.() ?? own;
  before(async () => {
    if (!fileWorld) own = await startTestWorld();
  }, { timeout: 60000 });
  after(async () => {
    await Promise.allSettled(Object.values(browsers).map(async (b) => (await b).close()));
    await own?.stop();
  });
  for (const s of scenarios) {
    test(s.name, { timeout: TIMEOUT }, async () => {
      const autoplay = s.autoplay ?? true;
      const browser = await (browsers[autoplay] ??= launch({ defaultAutoplay: !autoplay }));
      const w = world();
      const server = w.servers[s.on ?? 'library'];
      const opened = await freshPage(browser, server, pageOptions(s, w));
      await runScenario(s, { ...driver(opened), server, world: w }, opened.close);
    });
  }
}

export const skinImg = (page) =>
  page.evaluate(() => document.documentElement.style.getPropertyValue('--skin-img'));
