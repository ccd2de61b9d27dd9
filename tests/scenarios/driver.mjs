// The one driver adapter the shared scenarios are written against, whatever
// drives the browser (playwright-core for Chromium, puppeteer-core for
// Firefox). A scenario is { name, run(t) } and, optionally, `on` (a server
// of world.mjs: 'library', the default, 'bare' or 'long'), `autoplay: false`
// (the browser's own autoplay policy, which refuses sound without a gesture),
// `init` and `initArg` (a script run in every document before the page's
// own), `stored` (storage entries before the first document), `local` and
// `mirror` (answers of the local server's and the mirror's requests, as each
// harness's openPage takes them; both also get the world), `viewport`
// and `reducedMotion: true` (the browser's own setting asks for reduced
// motion: a context option in Chromium, a browser of its own in Firefox).
//
// `t` offers:
//   browser                 'chromium' or 'firefox'
//   page, origin, log       the driver's own page; the local server's origin;
//                           what the page asked for: `requests` (every URL),
//                           `mirror` (the mirror's URLs asked for, in order),
//                           `redirected` (for each of those, whether it came by
//                           the local server's redirect), `origins` (for each,
//                           the Origin header the browser sent), `stray`
//                           (refused URLs) and `errors` (uncaught page errors)
//   server, world           the program serving the page; the shared fixtures
//   evaluate(fn, arg)       runs `fn` (or an expression) in the page
//   until(what, fn, arg)    waits until `fn` in the page returns something
//                           truthy, and gives it back
//   goto(target, {early})   goes to the path and query `target`; `early`: back
//                           once the document is parsed, not loaded
//   load(target), reload()  goes there or reloads, and waits until start-up is
//                           complete (the first skin probe has settled)
//   click(selector), clickAt(selector, x, y), focus(selector)
//   drag(selector, from, to) a press at the fraction `from` of the element's
//                           width, a move to `to` and a release there
//   press(combo)            a key, or modifiers and a key joined by "+":
//                           "Space", "Shift+K", "Control+ArrowRight"
//   select(selector, value) chooses an option as a user does
//   upload(selector, path)  chooses a file in a file input
//   console(prefix)         the text of the first console message starting
//                           with `prefix` from now on
//   wait(ms)
import assert from 'node:assert/strict';

// In the page: whether start-up is complete (the first skin probe has settled).
export const started = () => document.body.hasAttribute('data-skin');

// The adapter over an opened page: what both drivers' pages do alike, and
// `own`, what each does its own way (until, clickAt, press, select, upload,
// console, wait; evaluate, and `ready`, the wait for `started`, where the
// driver's own would count as a user gesture).
export function adapter(browser, { page, origin, log }, own) {
  const ready = own.ready ?? (() => page.waitForFunction(started));
  return {
    browser,
    page,
    origin,
    log,
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    goto: (target, { early = false } = {}) => page.goto(origin + target, early ? { waitUntil: 'domcontentloaded' } : {}),
    load: async (target = '/') => {
      await page.goto(origin + target);
      await ready();
    },
    reload: async () => {
      await page.reload();
      await ready();
    },
    click: (selector) => page.click(selector),
    focus: (selector) => page.focus(selector),
    // Presses the mouse at `from` of the width of the element at `selector`
    // (0 its left edge, 1 its right one), moves it to `to` and lets go there.
    drag: async (selector, from, to) => {
      const r = await page.evaluate((s) => {
        const b = document.querySelector(s).getBoundingClientRect();
        return { x: b.left, y: b.top + b.height / 2, w: b.width };
      }, selector);
      await page.mouse.move(r.x + r.w * from, r.y);
      await page.mouse.down();
      await page.mouse.move(r.x + r.w * to, r.y, { steps: 5 });
      await page.mouse.up();
    },
    ...own,
  };
}

// What a page is opened with for scenario `c` in `world`.
export function pageOptions(c, world) {
  const mirror = c.mirror ?? world.mirror;
  const local = c.local && ((url) => c.local(url, world));
  const options = { local, init: c.init, initArg: c.initArg, stored: c.stored, viewport: c.viewport, reducedMotion: c.reducedMotion ? 'reduce' : undefined };
  for (const k of Object.keys(options)) if (options[k] === undefined) delete options[k];
  return { ...options, mirror: (pathname) => mirror(pathname, world) };
}

// Runs scenario `c` with the adapter `t`; then no request was refused and the
// page threw nothing. `close` ends the page in any case.
export async function runScenario(c, t, close) {
  try {
    await c.run(t);
    assert.deepEqual(t.log.stray, [], 'requests refused');
    assert.deepEqual(t.log.errors, [], 'page errors');
  } finally {
    await close();
  }
}
