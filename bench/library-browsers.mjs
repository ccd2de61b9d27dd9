// The two browsers bench/library.mjs measures in, behind one small interface,
// each through the harness of its own browser tests (tests/browser for
// Chromium, tests/firefox for Firefox), so that both stay as offline as the
// tests are. open(server, { init, local }) gives a page with (`local`: the
// harness's own answers to addresses of the program's origin):
//   goto(target), evaluate(fn, arg), waitFor(fn, arg), focus(selector),
//   type(character), press(key), move(x, y), wheel(dy), memory(), close()
// memory() gives what the browser can tell of the page's memory:
//   heapMiB     the page's JS heap after a garbage collection. Chromium: the
//               DevTools protocol's Runtime.getHeapUsage after
//               HeapProfiler.collectGarbage. Firefox: what about:memory
//               reports under the page's window for its JS (the js-zone and
//               js-realm entries) after minimizeMemoryUsage (collections in
//               every process), read through WebDriver BiDi in the
//               browser's own chrome scope
//   processMiB  Firefox: the private memory (USS: private clean and dirty
//               pages, from /proc/PID/smaps_rollup) of the one content
//               process that holds the page (a browser of its own for each
//               page, with a single content process): the JS heap and
//               everything else of the page (DOM, style, layout, images,
//               the engine's own)
import fs from 'node:fs';

export const VIEWPORT = { width: 1280, height: 900 };
const WAIT = 30000;

export async function chromium() {
  const { freshPage, launch } = await import('../tests/browser/harness.mjs');
  const browser = await launch();
  return {
    name: `Chromium ${browser.version()}`,
    async open(server, { init, local } = {}) {
      const { page, origin, close } = await freshPage(browser, server, { viewport: VIEWPORT, local, ...(init ? { init } : {}) });
      return {
        goto: (target) => page.goto(origin + target),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        waitFor: (fn, arg) => page.waitForFunction(fn, arg, { timeout: WAIT }),
        focus: (selector) => page.focus(selector),
        type: (ch) => page.keyboard.type(ch),
        press: (key) => page.keyboard.press(key),
        move: (x, y) => page.mouse.move(x, y),
        wheel: (dy) => page.mouse.wheel(0, dy),
        async memory() {
          const cdp = await page.context().newCDPSession(page);
          await cdp.send('HeapProfiler.collectGarbage');
          const { usedSize } = await cdp.send('Runtime.getHeapUsage');
          await cdp.detach();
          return { heapMiB: usedSize / 2 ** 20, processMiB: null };
        },
        close,
      };
    },
    close: () => browser.close(),
  };
}

// The descendants of `pid`, from /proc (Firefox's content processes are
// children of its fork server).
const descendantsOf = (pid) => {
  let kids = [];
  try {
    kids = fs.readdirSync(`/proc/${pid}/task`).flatMap((t) => fs.readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number));
  } catch {}
  return kids.flatMap((k) => [k, ...descendantsOf(k)]);
};
const comm = (pid) => { try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; } };
const ussMiB = (pid) => {
  const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kib = (k) => Number(new RegExp(`^${k}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? NaN);
  return (kib('Private_Clean') + kib('Private_Dirty')) / 1024;
};

// Every page in the one content process, and none started ahead of need.
const ONE_CONTENT_PROCESS = {
  'dom.ipc.processCount': 1,
  'dom.ipc.processCount.webIsolated': 1,
  'dom.ipc.processPrelaunch.enabled': false,
  'dom.ipc.keepProcessesAlive.web': 0,
};

// The JS of the page on `port` as about:memory counts it, after the
// collections about:memory's "Minimize memory usage" runs.
async function jsOfPage(browser, port) {
  const { connection } = browser;
  const { result: tree } = await connection.send('browsingContext.getTree', { 'moz:scope': 'chrome' });
  const expression = `(async () => {
    const reporters = Cc['@mozilla.org/memory-reporter-manager;1'].getService(Ci.nsIMemoryReporterManager);
    await new Promise((r) => reporters.minimizeMemoryUsage(r));
    let js = 0, windows = 0;
    const top = (path) => path.startsWith('explicit/window-objects/top(') && path.split(')')[0].includes('127.0.0.1:${port}');
    await new Promise((done) => reporters.getReports((process, path, kind, units, amount) => {
      if (units !== Ci.nsIMemoryReporter.UNITS_BYTES || !top(path)) return;
      if (/\\/js-(zone|realm)\\(/.test(path)) js += amount;
      windows += 1;
    }, null, done, null, false));
    return { js, windows };
  })()`;
  const { result } = await connection.send('script.evaluate', { expression, target: { context: tree.contexts[0].context }, awaitPromise: true, resultOwnership: 'none' });
  if (result.type !== 'success') throw new Error(`the memory reporters: ${JSON.stringify(result.exceptionDetails ?? result)}`);
  const value = Object.fromEntries(result.result.value.map(([k, v]) => [k, v.value]));
  if (!value.windows) throw new Error(`no memory reported for the page on port ${port}`);
  return value.js / 2 ** 20;
}

export async function firefox() {
  const h = await import('../tests/firefox/harness.mjs');
  const [pulse, guard] = await Promise.all([h.startPulse(), h.startGuard()]);
  let name = 'Firefox';
  return {
    get name() { return name; },
    // A browser of its own for each page: its content process then holds
    // that page and nothing left over from another.
    async open(server, { init, local } = {}) {
      // The chrome scope, for the memory reporters: this run's own client only.
      const b = await h.launch({ pulse, guard, prefs: ONE_CONTENT_PROCESS, args: ['--remote-allow-system-access'] });
      name = `Firefox ${(await b.browser.version()).replace(/^firefox\//i, '')}`;
      const { page, origin, log, close } = await h.openPage(b.browser, server, { viewport: VIEWPORT, local, ...(init ? { init } : {}) });
      // The first window's blank page goes, and its process with it.
      for (const other of await b.browser.pages()) if (other !== page) await other.close();
      return {
        goto: (target) => page.goto(origin + target),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        waitFor: (fn, arg) => page.waitForFunction(fn, { timeout: WAIT, polling: 50 }, arg),
        focus: (selector) => page.focus(selector),
        type: (ch) => page.keyboard.type(ch),
        press: (key) => page.keyboard.press(key),
        move: (x, y) => page.mouse.move(x, y),
        wheel: (dy) => page.mouse.wheel({ deltaY: dy }),
        async memory() {
          // The one content process; another may come and go as the page
          // settles (a blank page's, closed above).
          const reading = async () => {
            for (let end = Date.now() + 10000; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
              const content = descendantsOf(b.browser.process().pid).filter((p) => comm(p) === 'Web Content');
              if (content.length !== 1) continue;
              try {
                return ussMiB(content[0]);
              } catch {}
            }
            throw new Error('not one content process');
          };
          // Let the page's own collections run once it is idle, as a
          // listener's page is; the last of a few readings.
          let mib = 0;
          for (let i = 0; i < 4; i++) {
            await new Promise((r) => setTimeout(r, 750));
            mib = await reading();
          }
          return { heapMiB: await jsOfPage(b.browser, server.port), processMiB: mib };
        },
        async close() {
          if (log.stray.length || log.errors.length) throw new Error(`refused: ${log.stray}; errors: ${log.errors}`);
          await close();
          await b.close();
        },
      };
    },
    async close() {
      await Promise.allSettled([pulse.stop(), guard.stop()]);
      if (guard.seen.length) throw new Error(`connections past the loopback address: ${guard.seen}`);
    },
  };
}
