// Runs the attacks of a hostile or careless peer against two builds of the
// program, in one run, the two taking turns, and prints what each attack
// costs the page and the tracks on each, with the ratio of the second to the
// first:
//
//   node bench/attack.mjs BEFORE AFTER [--attacks 1,2,...] [--rounds N]
//
// BEFORE and AFTER are program files: a Linux build, or a Windows .exe, which
// runs under wine64 in a prefix made for the run. Run by hand; the tests
// never run it. Every server listens on 127.0.0.1 on a free port, gets a
// fresh process for every turn and a do-nothing browser opener first on
// PATH, and is stopped by its id when the turn ends; every wait is bounded.
// The script pins itself and what it starts to CPUs 6-9: the server to the
// first of them (Linux) or the first two (the program and the wineserver
// under Wine), the timed requests to the next, the other clients (floods,
// stalled and full-speed downloads) to the rest. FERROVANE_ATTACK_CPUS
// names other CPUs (a list such as 6-9 or 2,3,5,7).
//
// The attacks (the rows of the table are explained in bench/README.md):
//   1  300 downloads of a 100 MB file that never read; then a fresh GET /,
//      once they have stalled and (a fresh server) 2 s later
//   2  a descriptor limit that leaves the server 58 after start-up, and 29
//      such downloads (a socket and a file each); then the same
//   3  floods of 1,000 and 5,000 silent connections, and 10 requests whose
//      head arrives in two parts 0.3 s apart: how many get their answer
//   4  a limit of 64 descriptors and 100 silent connections, or 70 stalled
//      downloads: are requests for a track present in the library answered
//   5  12 downloads of the 100 MB file at full speed: GET / latency
//   6  a burst of 1,000 and 5,000 silent connections: how long fresh GET /
//      requests wait meanwhile
// Attacks 2 and 4 limit the server's descriptors, so they run for Linux
// builds only.
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { freePort } from '../tests/integration/server.mjs';

const cpuList = (() => {
  const named = process.env.FERROVANE_ATTACK_CPUS || '6-9';
  const out = [];
  for (const part of named.split(',')) {
    const [a, b = a] = part.split('-').map(Number);
    for (let c = a; c <= b; ++c) out.push(c);
  }
  return out;
})();

// ---- command line ------------------------------------------------------------
const argv = process.argv.slice(2);
const opts = { attacks: [1, 2, 3, 4, 5, 6], rounds: 3 };
const bins = [];
for (let i = 0; i < argv.length; ++i) {
  if (argv[i] === '--attacks') opts.attacks = argv[++i].split(',').map(Number);
  else if (argv[i] === '--rounds') opts.rounds = Number(argv[++i]);
  else if (argv[i].startsWith('--')) usage();
  else bins.push(path.resolve(argv[i]));
}
if (bins.length !== 2 || !(opts.rounds >= 1)) usage();
function usage() {
  console.error('usage: node bench/attack.mjs BEFORE AFTER [--attacks 1,2,3,4,5,6] [--rounds N]');
  process.exit(2);
}
for (const b of bins) if (!fs.existsSync(b)) (console.error(`no such program: ${b}`), process.exit(2));
const WINE = bins[0].endsWith('.exe');
if (WINE !== bins[1].endsWith('.exe')) (console.error('both programs must be Linux builds, or both .exe'), process.exit(2));

// The clients run on the CPUs the server does not get: this process pins
// itself by starting again under taskset (what it starts inherits that).
const serverCpus = cpuList.slice(0, WINE ? 2 : 1);
const clientCpus = cpuList.slice(WINE ? 2 : 1);
// This process (the one that times the requests) gets the first of them to
// itself; the connection holders and downloads share the others.
const otherCpus = clientCpus.length > 1 ? clientCpus.slice(1) : clientCpus;
if (!process.env.FERROVANE_ATTACK_PINNED) {
  const child = spawn('taskset', ['-c', String(clientCpus[0]), process.execPath, ...process.argv.slice(1)], {
    stdio: 'inherit',
    env: { ...process.env, FERROVANE_ATTACK_PINNED: '1' },
  });
  for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(sig, () => child.kill(sig));
  child.on('exit', (code) => process.exit(code ?? 1));
  await new Promise(() => {}); // until the pinned run ends
}

// ---- bookkeeping ----------------------------------------------------------------
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const started = new Set(); // child processes still running
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrovane-attack-'));
const lib = path.join(scratch, 'library');
const bin = path.join(scratch, 'bin');
const prefix = path.join(scratch, 'wineprefix');
const WINE_PROGRAM = ['/usr/lib/wine/wine64', '/usr/bin/wine64', '/usr/bin/wine'].find((p) => fs.existsSync(p));
const WINE_ENV = { WINEPREFIX: prefix, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'winedbg.exe=d' };
const wineserver = WINE_PROGRAM && path.join(path.dirname(WINE_PROGRAM), 'wineserver');
const log = (...a) => console.error(`== ${((performance.now() - t0) / 1000).toFixed(0).padStart(4)}s`, ...a);
const t0 = performance.now();

function cleanup() {
  for (const p of started) {
    try {
      process.kill(p.pid, 'SIGKILL');
    } catch {
      // gone already
    }
  }
  if (WINE && wineserver) spawnSync(wineserver, ['-k'], { env: { ...process.env, ...WINE_ENV }, timeout: 20000 });
  fs.rmSync(scratch, { recursive: true, force: true, maxRetries: 5 });
}
process.on('exit', cleanup);
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(sig, () => process.exit(130));
// The whole run is bounded.
setTimeout(() => (console.error('the run took over 60 minutes: stopped'), process.exit(1)), 60 * 60 * 1000).unref();

function track(child) {
  started.add(child);
  child.on('exit', () => started.delete(child));
  return child;
}

// Runs a command to its end, bounded; throws when it fails.
function runBounded(cmd, args, env, timeoutMs) {
  const r = spawnSync(cmd, args, { env: { ...process.env, ...env }, timeout: timeoutMs, stdio: 'ignore' });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.error ?? `exit ${r.status}`}`);
}

// ---- fixtures -------------------------------------------------------------------
const BIG = 100 * 1000 * 1000;
const TRACK = 100 * 1000; // the present track of attack 4
const SHORT = 'tone a'; // the track the split heads ask for
fs.mkdirSync(lib);
fs.mkdirSync(bin);
fs.writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
{
  // Real bytes, not a hole, read once so every turn reads them from the page cache.
  const fd = fs.openSync(path.join(lib, 'big.mp3'), 'w');
  const chunk = Buffer.alloc(1 << 20);
  for (let left = BIG; left > 0; left -= chunk.length) {
    crypto.randomFillSync(chunk);
    fs.writeSync(fd, chunk, 0, Math.min(left, chunk.length));
  }
  fs.closeSync(fd);
  fs.readFileSync(path.join(lib, 'big.mp3'));
}
fs.writeFileSync(path.join(lib, 'present.mp3'), crypto.randomBytes(TRACK));
fs.writeFileSync(path.join(lib, 'a.mp3'), SHORT);

if (WINE) {
  if (!WINE_PROGRAM) (console.error('wine64 is not installed'), process.exit(1));
  log('making a Wine prefix');
  fs.mkdirSync(prefix);
  runBounded('taskset', ['-c', serverCpus.join(','), wineserver, '-p'], WINE_ENV, 20000);
  runBounded(WINE_PROGRAM, ['wineboot', '-i'], WINE_ENV, 180000);
}

// ---- the server -------------------------------------------------------------------
// Descriptor numbers below the server's limit still free: what it can open.
// (Descriptors above it, inherited from this script's parent, do not count.)
const freeDescriptors = (pid, limit) => {
  try {
    return limit - fs.readdirSync(`/proc/${pid}/fd`).filter((fd) => Number(fd) < limit).length;
  } catch {
    return 0;
  }
};

// Starts `program` on a free port and waits for its banner. `limit` caps its
// descriptors (a shell sets the limit and becomes the server: same id);
// `free` instead finds the limit that leaves it that many free after its
// start-up (one start to count, the next checked).
async function startServer(program, { limit, free } = {}) {
  if (free === undefined) return startOne(program, limit);
  for (let guess = 64, tries = 0; ; ++tries) {
    const server = await startOne(program, guess);
    await sleep(500); // the opener has run
    const left = freeDescriptors(server.pid, guess);
    if (left === free) return Object.assign(server, { limit: guess });
    await server.stop();
    if (tries >= 3) throw new Error(`${program}: ${left} descriptors free under a limit of ${guess}`);
    guess += free - left;
  }
}
async function startOne(program, limit) {
  for (let attempt = 0; ; ++attempt) {
    const port = await freePort();
    let cmd = WINE ? [WINE_PROGRAM, program] : [program];
    if (limit) cmd = ['sh', '-c', `ulimit -n ${limit} && exec "$@"`, 'sh', ...cmd];
    cmd = ['taskset', '-c', serverCpus.join(','), ...cmd, '--port', String(port)];
    const proc = track(
      spawn(cmd[0], cmd.slice(1), {
        cwd: scratch,
        env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, MP3_LIBRARY_DIR: lib, ...(WINE ? WINE_ENV : {}) },
        stdio: ['ignore', 'pipe', 'pipe'],
      }),
    );
    let stdout = '', stderr = '';
    proc.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((resolve) => proc.on('exit', resolve));
    const banner = await Promise.race([
      new Promise((resolve) => {
        proc.stdout.on('data', (d) => {
          stdout += d;
          if (stdout.includes('\n')) resolve(true);
        });
        proc.on('exit', () => resolve(false));
      }),
      sleep(60000).then(() => false),
    ]);
    const stop = async () => {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
      await Promise.race([exited, sleep(10000)]);
    };
    if (banner) return { port, pid: proc.pid, stop };
    await stop();
    if (stderr.startsWith('bind:') && attempt < 5) continue;
    throw new Error(`${program} did not start: ${stderr}`);
  }
}

const descriptors = (server) => {
  try {
    return fs.readdirSync(`/proc/${server.pid}/fd`).length;
  } catch {
    return 0;
  }
};

// Waits until the server holds as many descriptors for 600 ms on end (the
// attack has settled in), at most `ms`. Under Wine the count says little
// (sockets go through the wineserver, and Wine holds descriptors of its
// own): a fixed wait of 2 s.
async function settled(server, ms) {
  if (WINE) return sleep(Math.min(ms, 2000));
  let last = -1, same = 0;
  for (const end = performance.now() + ms; performance.now() < end && same < 6; await sleep(100)) {
    const n = descriptors(server);
    same = n === last ? same + 1 : 0;
    last = n;
  }
}

// Until downloads that never read have filled their sockets, and then, if
// `late`, 2 s more: a connection that has stood still that long is past any
// grace a browser paused for a moment might get.
async function stalledWait(server, late) {
  await settled(server, 8000);
  if (late) await sleep(2000);
}

// ---- clients ------------------------------------------------------------------------
// Floods and stalled downloads come from a process of their own (on the
// clients' other CPUs), so that thousands of connections never delay this
// process's clock readings. It takes lines on stdin, "silent N" or "stalled
// N", opens N such connections at once, and answers "sent" once every
// connect is under way; it closes them all when killed.
const HOLDER = `
  const net = require('node:net');
  const [port, target] = process.argv.slice(1);
  const socks = [];
  require('node:readline').createInterface({ input: process.stdin }).on('line', (l) => {
    const [kind, n] = l.split(' ');
    for (let i = 0; i < Number(n); ++i) {
      const s = net.connect(Number(port), '127.0.0.1');
      s.on('error', () => {});
      if (kind === 'stalled') {
        s.pause();
        s.on('connect', () => s.write('GET ' + target + ' HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n'));
      }
      socks.push(s);
    }
    process.stdout.write('sent\\n');
  });`;
function holder(port, target = '/library/big.mp3') {
  const child = track(
    spawn('taskset', ['-c', otherCpus.join(','), process.execPath, '-e', HOLDER, String(port), target], { stdio: ['pipe', 'pipe', 'ignore'] }),
  );
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const waiting = [];
  let out = '';
  child.stdout.on('data', (d) => {
    out += d;
    for (let i; (i = out.indexOf('\n')) >= 0; out = out.slice(i + 1)) waiting.shift()?.();
  });
  return {
    open(kind, n) {
      return Promise.race([
        new Promise((resolve) => (waiting.push(resolve), child.stdin.write(`${kind} ${n}\n`))),
        sleep(20000).then(() => {
          throw new Error('the connection holder did not answer');
        }),
      ]);
    },
    async close() {
      child.kill('SIGKILL');
      await Promise.race([exited, sleep(10000)]);
    },
  };
}

// Sends `pieces` (a number is a pause in ms) on a fresh connection and reads
// until the server closes, at most `timeoutMs`. Resolves { ms, status,
// body, whole } (status 0: no answer; ms from the connect call).
function talk(port, pieces, timeoutMs) {
  return new Promise((resolve) => {
    const begun = performance.now();
    const chunks = [];
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      sock.destroy();
      const bytes = Buffer.concat(chunks);
      const cut = bytes.indexOf('\r\n\r\n');
      const head = cut < 0 ? '' : bytes.subarray(0, cut).toString('latin1');
      const status = /^HTTP\/1\.1 (\d{3})/.exec(head)?.[1];
      const length = /\r\ncontent-length: *(\d+)/i.exec(head)?.[1];
      const body = cut < 0 ? Buffer.alloc(0) : bytes.subarray(cut + 4);
      resolve({ ms: performance.now() - begun, status: Number(status ?? 0), body, whole: length !== undefined && Number(length) === body.length });
    };
    const sock = net.connect(port, '127.0.0.1', async () => {
      for (const p of pieces) {
        if (typeof p === 'number') await sleep(p);
        else if (!sock.destroyed) sock.write(p);
      }
    });
    const timer = setTimeout(finish, timeoutMs);
    sock.on('data', (d) => chunks.push(d));
    sock.on('error', finish);
    sock.on('close', finish);
  });
}
const page = (port, timeoutMs) => talk(port, [`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`], timeoutMs);
// The page's wait in ms; a wait that ran out counts as its bound.
const pageWait = async (port, timeoutMs) => {
  const r = await page(port, timeoutMs);
  return r.status === 200 && r.whole ? r.ms : Math.max(r.ms, timeoutMs);
};

// `count` downloads of `target` read as fast as a client can (1 MiB reads),
// again and again, from processes of their own, three each, on the clients'
// other CPUs. stop() resolves the bytes they received in all.
function fullSpeedDownloads(port, target, count) {
  const script = `
    const net = require('node:net');
    let got = 0;
    const again = () => {
      const s = net.connect({ port: ${port}, host: '127.0.0.1', onread: { buffer: Buffer.alloc(1 << 20), callback: (n) => ((got += n), true) } },
        () => s.write('GET ${target} HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n'));
      s.on('error', () => {}).on('close', again);
    };
    for (let i = 0; i < 3; ++i) again();
    process.on('SIGTERM', () => process.stdout.write(got + '\\n', () => process.exit(0)));`;
  const children = Array.from({ length: Math.ceil(count / 3) }, () => {
    const c = track(spawn('taskset', ['-c', otherCpus.join(','), process.execPath, '-e', script], { stdio: ['ignore', 'pipe', 'ignore'] }));
    let out = '';
    c.stdout.on('data', (d) => (out += d));
    return { c, done: new Promise((resolve) => c.on('exit', () => resolve(Number(out.trim()) || 0))) };
  });
  return {
    async stop() {
      children.forEach(({ c }) => c.kill('SIGTERM'));
      const bytes = await Promise.race([Promise.all(children.map((x) => x.done)), sleep(10000).then(() => null)]);
      children.forEach(({ c }) => c.exitCode === null && c.signalCode === null && c.kill('SIGKILL'));
      return bytes ? bytes.reduce((a, b) => a + b, 0) : 0;
    },
  };
}

// ---- figures -------------------------------------------------------------------------
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
};
// Every row: one value a round for each program; the table shows the median.
const rows = [];
function put(key, label, unit, which, value) {
  let row = rows.find((r) => r.key === key);
  if (!row) rows.push((row = { key, label, unit, values: [[], []] }));
  row.values[which].push(value);
}

// ---- the attacks --------------------------------------------------------------------
const PROBE_LIMIT = 60000; // the longest a fresh GET / is waited for

const attacks = {
  // Stalled downloads at the connection cap.
  async 1(program, which) {
    for (const late of [false, true]) {
      const server = await startServer(program);
      const peers = holder(server.port);
      try {
        await peers.open('stalled', 300);
        await stalledWait(server, late);
        put(`a1_${late}`, `1. 300 stalled downloads: fresh GET / waits, ${late ? '2 s after' : 'once'} they stall`, 'ms', which, await pageWait(server.port, PROBE_LIMIT));
      } finally {
        await peers.close();
        await server.stop();
      }
    }
  },
  // Stalled downloads that use up every descriptor: a limit that leaves the
  // server 58 after its start-up (63 here, with 5 taken at start), so 29
  // downloads, a socket and a file each, leave none.
  async 2(program, which) {
    for (const late of [false, true]) {
      const server = await startServer(program, { free: 58 });
      const peers = holder(server.port);
      try {
        await peers.open('stalled', 29);
        await stalledWait(server, late);
        if (!late) put('a2_limit', '2. the descriptor limit that leaves 58 free', 'fds', which, server.limit);
        put(`a2_${late}`, `2. 29 stalled downloads take every descriptor: fresh GET / waits, ${late ? '2 s after' : 'once'} they stall`, 'ms', which, await pageWait(server.port, PROBE_LIMIT));
      } finally {
        await peers.close();
        await server.stop();
      }
    }
  },
  // Heads in two parts during a flood of silent connections.
  async 3(program, which) {
    for (const flood of [1000, 5000]) {
      const server = await startServer(program);
      const peers = holder(server.port);
      try {
        // The flood keeps coming while each head's second part is on its way.
        const asked = [];
        for (let i = 0; i < 10; ++i) {
          await peers.open('silent', flood / 10);
          asked.push(talk(server.port, ['GET /library/a.mp3 HTTP/1.1\r\n', 300, 'Host: 127.0.0.1\r\n\r\n'], 20000));
          await sleep(150);
        }
        const answered = (await Promise.all(asked)).filter((r) => r.body.toString() === SHORT).length;
        put(`a3_${flood}`, `3. ${flood.toLocaleString('en')} silent connections: split heads answered (of 10)`, 'count', which, answered);
      } finally {
        await peers.close();
        await server.stop();
      }
    }
  },
  // A present track, short of descriptors.
  async 4(program, which) {
    for (const [kind, count, label] of [
      ['silent', 100, '100 silent connections'],
      ['stalled', 70, '70 stalled downloads'],
    ]) {
      const server = await startServer(program, { limit: 64 });
      const peers = holder(server.port);
      try {
        await peers.open(kind, count);
        // Linux hands a silent connection to the loop a second after it came.
        if (kind === 'silent') {
          await sleep(2000);
          await settled(server, 8000);
        } else {
          await stalledWait(server, true);
        }
        const answers = [];
        for (let i = 0; i < 5; ++i) answers.push(await talk(server.port, ['GET /library/present.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'], 30000));
        const ok = answers.filter((r) => r.status === 200 && r.whole && r.body.length === TRACK).length;
        put(`a4_${kind}_ok`, `4. 64 descriptors, ${label}: track answered 200 (of 5)`, 'count', which, ok);
        put(`a4_${kind}_503`, `4. 64 descriptors, ${label}: track answered 503 (of 5)`, 'count', which, answers.filter((r) => r.status === 503).length);
        put(`a4_${kind}_none`, `4. 64 descriptors, ${label}: track unanswered in 30 s (of 5)`, 'count', which, answers.filter((r) => r.status === 0).length);
        put(`a4_${kind}_ms`, `4. 64 descriptors, ${label}: track request, median time`, 'ms', which, median(answers.map((r) => r.ms)));
      } finally {
        await peers.close();
        await server.stop();
      }
    }
  },
  // The page beside a dozen full-speed downloads.
  async 5(program, which) {
    const server = await startServer(program);
    let downloads = null;
    try {
      const waits = async (ms) => {
        const out = [];
        for (const end = performance.now() + ms; performance.now() < end; ) out.push(await pageWait(server.port, 10000));
        return out;
      };
      const alone = await waits(1000);
      downloads = fullSpeedDownloads(server.port, '/library/big.mp3', 12);
      await sleep(500); // every download under way
      const begun = performance.now();
      const during = await waits(3000);
      const mbps = (await downloads.stop()) / ((performance.now() - begun) / 1000) / 1e6;
      downloads = null;
      put('a5_alone', '5. GET / alone: median', 'ms', which, median(alone));
      put('a5_median', '5. GET / beside 12 full-speed downloads: median', 'ms', which, median(during));
      put('a5_p95', '5. GET / beside 12 full-speed downloads: p95', 'ms', which, quantile(during, 0.95));
      put('a5_count', '5. GET / beside 12 full-speed downloads: answers in 3 s', 'count', which, during.length);
      put('a5_mbps', '5. the 12 downloads together (from the first GET / beside them)', 'MB/s', which, Math.round(mbps));
    } finally {
      if (downloads) await downloads.stop();
      await server.stop();
    }
  },
  // A burst of silent connections.
  async 6(program, which) {
    for (const burst of [1000, 5000]) {
      const server = await startServer(program);
      const peers = holder(server.port);
      try {
        await peers.open('silent', burst);
        const waits = [];
        for (const end = performance.now() + 4000; performance.now() < end; ) waits.push(await pageWait(server.port, 20000));
        const n = burst.toLocaleString('en');
        put(`a6_${burst}_median`, `6. burst of ${n} silent connections: GET / waits, median over 4 s`, 'ms', which, median(waits));
        put(`a6_${burst}_max`, `6. burst of ${n} silent connections: GET / waits, worst over 4 s`, 'ms', which, Math.max(...waits));
      } finally {
        await peers.close();
        await server.stop();
      }
    }
  },
};

// ---- the run ---------------------------------------------------------------------------
const names = ['before', 'after'];
const load0 = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const runnable = opts.attacks.filter((a) => {
  if (!attacks[a]) usage();
  if (WINE && (a === 2 || a === 4)) {
    log(`attack ${a} limits descriptors: Linux builds only, left out`);
    return false;
  }
  return true;
});
for (const a of runnable) {
  for (let round = 0; round < opts.rounds; ++round) {
    // Taking turns, first one then the other first.
    for (const which of round % 2 ? [1, 0] : [0, 1]) {
      log(`attack ${a}, round ${round + 1}: ${names[which]}`);
      await attacks[a](bins[which], which);
    }
  }
}

// ---- the table --------------------------------------------------------------------------
const fmt = (v, unit) => (unit === 'ms' ? (v >= 100 ? v.toFixed(0) : v.toFixed(2)) : String(v));
// Below 0.1, two significant digits however small (a wait of seconds against
// one of a millisecond).
const ratio = (b, a) => {
  if (b === 0) return a === 0 ? '-' : 'n/a';
  const r = a / b;
  return `${r === 0 || r >= 0.1 ? r.toFixed(2) : Number(r.toPrecision(2))}x`;
};
console.log(`programs: before ${bins[0]}`);
console.log(`          after  ${bins[1]}`);
console.log(`platform: ${WINE ? `Wine (${spawnSync(WINE_PROGRAM, ['--version']).stdout?.toString().trim()})` : 'Linux'}, ${os.cpus().length} CPUs, kernel ${os.release()}`);
console.log(`pinning: server on CPU ${serverCpus.join(',')}, the timed requests on CPU ${clientCpus[0]}, the other clients on CPUs ${otherCpus.join(',')}; rounds ${opts.rounds}, medians shown, every round's value in brackets`);
console.log(`load average (1, 5, 15 min): ${load0} at the start, ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} at the end`);
console.log(`the run took ${((performance.now() - t0) / 1000).toFixed(0)} s; a GET / that got no answer within its bound counts as the bound (${PROBE_LIMIT / 1000} s in 1 and 2)`);
console.log();
const cells = rows.map((r) => {
  const [b, a] = r.values.map((v) => median(v));
  const all = (v) => `[${v.map((x) => fmt(x, r.unit)).join(', ')}]`;
  return [r.label, r.unit, `${fmt(b, r.unit)} ${all(r.values[0])}`, `${fmt(a, r.unit)} ${all(r.values[1])}`, ratio(b, a)];
});
const head = ['attack', 'unit', 'before', 'after', 'after/before'];
const widths = head.map((h, i) => Math.max(h.length, ...cells.map((c) => c[i].length)));
const line = (c) => `| ${c.map((x, i) => x.padEnd(widths[i])).join(' | ')} |`;
console.log(line(head));
console.log(`|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`);
for (const c of cells) console.log(line(c));
process.exit(0);
