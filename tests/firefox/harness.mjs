// Drives Debian's firefox-esr (headless, through puppeteer-core over WebDriver
// BiDi, never a downloaded browser) against the real program, with a sound
// server of the run's own: without an audio output Firefox keeps every
// AudioContext suspended, so the page would play in silence and draw nothing.
//
// Nothing reaches a network. Every request the page makes is intercepted:
// the local server's answers pass through, the mirror is answered by the
// test's stand-in, anything else is refused and recorded. Below that, the
// browser's own traffic is sent to a loopback guard that answers nothing and
// records what came, every host name resolves to 127.0.0.1, and the
// background services are switched off.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { BidiDeserializer } from 'puppeteer-core/internal/bidi/Deserializer.js';
import { MIRROR, startServer as startProgram, tempDir as makeTempDir } from '../integration/server.mjs';
import { adapter, started } from '../scenarios/driver.mjs';

export { MIRROR };

if (!MIRROR) throw new Error('FERROVANE_MIRROR names the mirror origin the page was built with');

function onPath(names, setting, hint) {
  if (setting) return setting;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  throw new Error(`no ${names[0]} on PATH (${hint})`);
}
const firefoxPath = () => onPath(['firefox-esr', 'firefox'], process.env.FIREFOX, 'apt-get install firefox-esr, or set FIREFOX');
const pulseaudioPath = () => onPath(['pulseaudio'], process.env.PULSEAUDIO, 'apt-get install pulseaudio, or set PULSEAUDIO');

// For one case, so that a stuck page fails its case instead of hanging the
// run; a single wait gives up sooner.
export const TIMEOUT = 30000;
const WAIT = 8000;

// Children of this run, ended by their process id however the run ends (at
// the normal end, on an uncaught error, or on a signal), and its directories.
const children = new Set();
const dirs = new Set();
process.on('exit', () => {
  for (const pid of children) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  for (const dir of dirs) fs.rmSync(dir, { recursive: true, force: true });
});
for (const [signal, code] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
  process.on(signal, () => process.exit(code));
}

export function tempDir(prefix) {
  const dir = makeTempDir(prefix);
  dirs.add(dir);
  return dir;
}

function waitFor(check, what, timeoutMs) {
  return new Promise((resolve, reject) => {
    const end = Date.now() + timeoutMs;
    const poll = async () => {
      if (await check()) return resolve();
      if (Date.now() > end) return reject(new Error(`${what} did not come within ${timeoutMs} ms`));
      setTimeout(poll, 50);
    };
    poll();
  });
}

const connects = (socket) => new Promise((resolve) => {
  const s = net.connect(socket, () => (s.destroy(), resolve(true)));
  s.on('error', () => resolve(false));
});

// A PulseAudio daemon of the run's own with one null sink: its own runtime,
// state and configuration directories, no default script, no cookie (the
// socket takes anonymous clients and lies in a directory only we can
// enter), no autospawn for its clients. `env` points a client at it.
export async function startPulse() {
  const dir = tempDir('ferrovane-pulse-');
  const runtime = path.join(dir, 'runtime');
  fs.mkdirSync(runtime, { mode: 0o700 });
  fs.mkdirSync(path.join(dir, 'home'));
  const socket = path.join(runtime, 'native');
  const clientConf = path.join(dir, 'client.conf');
  fs.writeFileSync(clientConf, 'autospawn = no\n');
  const proc = spawn(pulseaudioPath(), [
    '-n', '--daemonize=no', '--system=no', '--use-pid-file=no', '--exit-idle-time=-1',
    '--realtime=no', '--high-priority=no', '--log-target=stderr', '--log-level=error',
    '--load=module-null-sink sink_name=ferrovane',
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
  ], {
    env: {
      PATH: process.env.PATH,
      HOME: path.join(dir, 'home'),
      XDG_CONFIG_HOME: path.join(dir, 'home'),
      XDG_RUNTIME_DIR: runtime,
      PULSE_RUNTIME_PATH: runtime,
      PULSE_STATE_PATH: path.join(dir, 'state'),
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  children.add(proc.pid);
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  const stop = async () => {
    if (proc.exitCode === null && proc.signalCode === null) {
      process.kill(proc.pid, 'SIGTERM');
      const late = setTimeout(() => proc.exitCode === null && proc.signalCode === null && process.kill(proc.pid, 'SIGKILL'), 3000);
      await exited;
      clearTimeout(late);
    }
    children.delete(proc.pid);
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    await waitFor(async () => {
      if (proc.exitCode !== null) throw new Error(`pulseaudio exited with ${proc.exitCode}: ${stderr}`);
      return fs.existsSync(socket) && (await connects(socket));
    }, 'the sound server', 10000);
  } catch (e) {
    await stop();
    throw e;
  }
  return { pid: proc.pid, env: { PULSE_SERVER: `unix:${socket}`, PULSE_CLIENTCONFIG: clientConf }, stop };
}

// A proxy on the loopback address that answers no one: it records the first
// line of what each connection sends and closes it.
export async function startGuard() {
  const seen = [];
  const sockets = new Set();
  const server = net.createServer((s) => {
    sockets.add(s);
    const i = seen.push('(a connection that sent nothing)') - 1;
    s.on('close', () => sockets.delete(s));
    s.on('error', () => {});
    s.once('data', (d) => {
      seen[i] = d.toString('latin1').split('\r\n')[0];
      s.destroy();
    });
    s.setTimeout(500, () => s.destroy());
  });
  await new Promise((resolve, reject) => server.once('error', reject).listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    seen,
    stop: () => new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      server.close(resolve);
    }),
  };
}

// Preferences on top of puppeteer's own for Firefox, which already turn off
// the updates, most reporting and the first-run pages.
function preferences(guardPort, autoplay) {
  return {
    // Every connection that is not to the loopback address goes to the guard,
    // never around it; every name resolves to 127.0.0.1, never over DNS-over-HTTPS.
    'network.proxy.type': 1,
    'network.proxy.http': '127.0.0.1',
    'network.proxy.http_port': guardPort,
    'network.proxy.ssl': '127.0.0.1',
    'network.proxy.ssl_port': guardPort,
    'network.proxy.share_proxy_settings': false,
    'network.proxy.no_proxies_on': '',
    'network.proxy.allow_hijacking_localhost': false,
    'network.proxy.failover_direct': false,
    'network.dns.forceResolve': '127.0.0.1',
    'network.dns.disableIPv6': true,
    'network.trr.mode': 5,
    // No speculative or background connections.
    'network.dns.disablePrefetch': true,
    'network.prefetch-next': false,
    'network.predictor.enabled': false,
    'network.preconnect': false,
    'network.http.speculative-parallel-limit': 0,
    'network.captive-portal-service.enabled': false,
    'captivedetect.canonicalURL': '',
    'network.connectivity-service.enabled': false,
    // Remote settings, experiments and studies (the server override counts
    // only with MOZ_DISABLE_NONLOCAL_CONNECTIONS, set in launch below).
    'services.settings.server': 'data:,#remote-settings-dummy/v1',
    'app.normandy.enabled': false,
    'app.normandy.api_url': '',
    'app.shield.optoutstudies.enabled': false,
    'messaging-system.rsexperimentloader.enabled': false,
    'nimbus.rsexperimentloader.enabled': false,
    // Updates of the browser, its add-ons, plugins and search engines.
    'app.update.auto': false,
    'app.update.disabledForTesting': true,
    'extensions.update.enabled': false,
    'extensions.systemAddon.update.enabled': false,
    'extensions.blocklist.enabled': false,
    'extensions.getAddons.cache.enabled': false,
    'media.gmp-manager.updateEnabled': false,
    'media.gmp-gmpopenh264.enabled': false,
    'media.gmp-widevinecdm.enabled': false,
    'browser.search.update': false,
    'browser.search.suggest.enabled': false,
    'browser.region.update.enabled': false,
    'browser.region.network.url': '',
    // Telemetry and reporting.
    'toolkit.telemetry.enabled': false,
    'toolkit.telemetry.unified': false,
    'toolkit.telemetry.archive.enabled': false,
    'toolkit.telemetry.server': 'data:,',
    'datareporting.policy.dataSubmissionEnabled': false,
    'datareporting.healthreport.uploadEnabled': false,
    'browser.ping-centre.telemetry': false,
    // Safe browsing lists, certificate checks and their lists.
    'browser.safebrowsing.malware.enabled': false,
    'browser.safebrowsing.phishing.enabled': false,
    'browser.safebrowsing.blockedURIs.enabled': false,
    'browser.safebrowsing.downloads.enabled': false,
    'browser.safebrowsing.downloads.remote.enabled': false,
    'browser.safebrowsing.provider.mozilla.updateURL': '',
    'browser.safebrowsing.provider.google.updateURL': '',
    'browser.safebrowsing.provider.google4.updateURL': '',
    'browser.safebrowsing.provider.google5.enabled': false,
    'browser.safebrowsing.provider.google5.updateURL': '',
    'security.OCSP.enabled': 0,
    'security.remote_settings.crlite_filters.enabled': false,
    'security.remote_settings.intermediates.enabled': false,
    'security.certerrors.mitm.priming.enabled': false,
    // New-tab feeds, push, accounts and the rest that phones home.
    'browser.newtabpage.activity-stream.feeds.topsites': false,
    'browser.newtabpage.activity-stream.feeds.system.topstories': false,
    'browser.newtabpage.activity-stream.telemetry': false,
    'browser.topsites.contile.enabled': false,
    'dom.push.connection.enabled': false,
    'dom.push.serverURL': '',
    'identity.fxaccounts.enabled': false,
    'browser.discovery.enabled': false,
    'browser.ml.enable': false,
    // Playback that no gesture started: allowed, or Firefox's default (audible
    // media refused).
    ...(autoplay ? { 'media.autoplay.default': 0 } : {}),
  };
}

// Starts Firefox against the sound server `pulse` and the guard.
// `autoplay` false keeps Firefox's default refusal of sound without a gesture;
// `prefs` go on top of the preferences above; `args` are added to the
// browser's command line.
export async function launch({ pulse, guard, autoplay = true, reducedMotion = false, prefs = {}, args = [] }) {
  const home = tempDir('ferrovane-firefox-');
  const browser = await puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: firefoxPath(),
    userDataDir: path.join(home, 'profile'),
    headless: true,
    args,
    timeout: 30000,
    extraPrefsFirefox: { ...preferences(guard.port, autoplay), ...(reducedMotion ? { 'ui.prefersReducedMotion': 1 } : {}), ...prefs },
    env: {
      ...process.env,
      ...pulse.env,
      HOME: home,
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      // Firefox refuses every socket to a non-local address, and honours the
      // remote-settings override above.
      MOZ_DISABLE_NONLOCAL_CONNECTIONS: '1',
      MOZ_CRASHREPORTER_DISABLE: '1',
    },
  });
  const pid = browser.process()?.pid;
  if (pid) children.add(pid);
  return {
    browser,
    async close() {
      await browser.close().catch(() => browser.process()?.kill('SIGKILL'));
      if (pid) children.delete(pid);
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}

// The program under test, ended with the run like the other children.
export async function startServer(options) {
  const server = await startProgram(options);
  const { pid } = server.proc;
  children.add(pid);
  dirs.add(server.dir);
  const stop = server.stop;
  server.stop = async () => {
    await stop();
    children.delete(pid);
  };
  return server;
}

const MIRROR_TYPES = { '.jpg': 'image/jpeg', '.mp3': 'audio/mpeg' };

// A fresh browser context (its own storage and cache) with one page on
// `server`. `mirror(pathname)` answers the stand-in mirror: a Buffer is sent
// as the file with the anonymous cross-origin permission the real mirror
// gives, null gets 404. `local(url)` may answer a local request itself: it
// resolves { status, contentType, body } to send, or nothing to let the
// server answer (and it may take its time, holding the request back).
// `init` runs in every document before the page's scripts, given `initArg`;
// `stored` entries are put into storage before the first document only.
// Resolves { page, origin, log, close } where log holds every request URL
// (`requests`), the local server's answers with the Range asked for
// (`answers`), the mirror URLs asked for (`mirror`, with `redirected`
// telling which came by the server's redirect), the Origin header of each
// mirror request (`origins`), refused URLs (`stray`) and page errors.
export async function openPage(browser, server, { mirror = () => null, local, init, initArg, stored, viewport } = {}) {
  const origin = `http://127.0.0.1:${server.port}`;
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT);
  if (viewport) await page.setViewport(viewport);
  // A script and its argument as one text: the preload scripts of WebDriver
  // BiDi take no arguments.
  const script = (fn, arg) => (arg === undefined ? fn : `(${fn})(${JSON.stringify(arg)})`);
  if (stored) {
    await page.evaluateOnNewDocument(script((entries) => {
      if (sessionStorage.getItem('preset')) return;
      sessionStorage.setItem('preset', '1');
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, stored));
  }
  if (init) await page.evaluateOnNewDocument(script(init, initArg));
  const log = { requests: [], answers: [], mirror: [], redirected: [], origins: [], stray: [], errors: [] };
  page.on('pageerror', (e) => log.errors.push(String(e)));
  page.on('response', (r) => {
    if (!r.url().startsWith(`${origin}/`)) return;
    const h = r.headers();
    log.answers.push({ url: r.url(), range: r.request().headers().range, status: r.status(), contentRange: h['content-range'], length: h['content-length'] });
  });
  await page.setRequestInterception(true);
  page.on('request', async (request) => {
    const url = request.url();
    log.requests.push(url);
    try {
      if (url.startsWith(`${origin}/`)) {
        const answer = local && (await local(url));
        return await (answer ? request.respond(answer) : request.continue());
      }
      if (url.startsWith(`${MIRROR}/`)) {
        log.mirror.push(url);
        log.redirected.push(request.redirectChain().length > 0);
        log.origins.push(request.headers().origin);
        const { pathname } = new URL(url);
        const body = mirror(pathname);
        return await (body
          ? request.respond({
            status: 200,
            contentType: MIRROR_TYPES[path.extname(pathname)] ?? 'application/octet-stream',
            headers: { 'Access-Control-Allow-Origin': '*' },
            body,
          })
          : request.respond({
            status: 404,
            contentType: 'text/plain',
            headers: { 'Access-Control-Allow-Origin': '*' },
            body: 'not on the mirror',
          }));
      }
      if (url.startsWith('file:') || url.startsWith('blob:') || url.startsWith('data:')) return await request.continue();
      log.stray.push(url);
      return await request.abort('blockedbyclient');
    } catch (e) {
      log.errors.push(`interception of ${url}: ${e}`);
    }
  });
  return { page, origin, log, close: () => context.close() };
}

// Calls the function `declaration` (its source) in the page with `arg` and
// gives back its value, as page.evaluate does, but as no user gesture:
// puppeteer asks WebDriver BiDi to activate the page for every evaluation it
// makes, and Firefox lets an activated page start sound, so a test that only
// reads the page would let it play without a press. Presses, clicks and keys
// still activate it.
async function call(page, declaration, arg) {
  const realm = page.mainFrame().mainRealm();
  const result = await realm.realm.callFunction(declaration, true, {
    arguments: [realm.serialize(arg)],
    resultOwnership: 'none',
    userActivation: false,
    serializationOptions: {},
  });
  if (result.type === 'exception') throw new Error(`in the page: ${result.exceptionDetails.text}`);
  return BidiDeserializer.deserialize(result.result);
}

// `fn` as the source of a function: an expression is returned by one.
const declaration = (fn) => (typeof fn === 'string' ? `() => (${fn})` : String(fn));

const evaluate = (page, fn, arg) => call(page, declaration(fn), arg);

// Waits until `fn` in the page returns something truthy and gives it back,
// looking every 50 ms, as no user gesture (see call); on a timeout the error
// names what was awaited. The truth is judged in the page (an element is
// truthy there, though it does not come back as a value). A look that finds
// no document (a navigation under way) looks again; an exception in `fn`
// ends the wait.
async function until(page, what, fn, arg, timeoutMs = WAIT) {
  const look = `async (arg) => { const value = await (${declaration(fn)})(arg); return value ? [value] : null; }`;
  const end = Date.now() + timeoutMs;
  for (let last = 'nothing truthy'; ; await new Promise((r) => setTimeout(r, 50))) {
    if (Date.now() > end) throw new Error(`waiting for ${what}: ${last} in ${timeoutMs} ms`);
    let found;
    try {
      found = await call(page, look, arg);
    } catch (e) {
      if (e.message.startsWith('in the page: ')) throw new Error(`waiting for ${what}: ${e.message}`);
      last = String(e.message).split('\n')[0];
      continue;
    }
    if (found) return found[0];
  }
}

// Presses `combo`, a key or modifiers and a key joined by "+" ("Shift+K"),
// with Playwright's names ("Space").
async function press(page, combo) {
  const keys = combo.split('+');
  const key = { Space: ' ' }[keys.at(-1)] ?? keys.at(-1);
  keys.pop();
  for (const m of keys) await page.keyboard.down(m);
  await page.keyboard.press(key);
  for (const m of keys.reverse()) await page.keyboard.up(m);
}

// The first console message from now on whose text starts with `prefix`.
function consoleMessage(page, prefix) {
  return new Promise((resolve) => {
    const seen = (m) => {
      if (!m.text().startsWith(prefix)) return;
      page.off('console', seen);
      resolve(m.text());
    };
    page.on('console', seen);
  });
}

// The driver adapter of the shared scenarios (tests/scenarios/driver.mjs)
// over a page of openPage.
export const driver = (opened) => {
  const { page } = opened;
  return adapter('firefox', opened, {
    evaluate: (fn, arg) => evaluate(page, fn, arg),
    until: (what, fn, arg) => until(page, what, fn, arg),
    ready: () => until(page, 'the start-up', started, undefined, 30000),
    clickAt: async (selector, x, y) => (await page.$(selector)).click({ offset: { x, y } }),
    press: (combo) => press(page, combo),
    select: (selector, value) => page.select(selector, value),
    upload: async (selector, file) => (await page.$(selector)).uploadFile(file),
    console: (prefix) => consoleMessage(page, prefix),
    wait: (ms) => new Promise((r) => setTimeout(r, ms)),
  });
};
