import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { canTraceCalls, exchange, get, okHead, parse, serverCommand, sparseFile, startServer, tempDir, traceCalls } from './server.mjs';

// Descriptors are counted, and system calls traced, where the server is a
// plain Linux process.
const countsDescriptors = process.platform === 'linux' && serverCommand().length === 1;
const tracesCalls = canTraceCalls();
const windowsProgram = serverCommand().at(-1).endsWith('.exe');
const BIG = 64 * 1024 * 1024;
const MID = 908973; // a 0.9 MB track
const CAP = 256; // connections served at once
const HEAD_LIMIT = 32 * 1024; // the longest head read whole
const PIECE = 1024 * 1024; // files leave in pieces of this many bytes, whichever downloads they go to
const PROBE_MS = 2000; // a fresh GET / is answered within this, whatever else goes on
const TOO_LARGE = 'HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n';
const UNAVAILABLE = 'HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n';
const FORBIDDEN = 'HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function connect(port) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1', () => resolve(sock));
    sock.on('error', reject);
  });
}

// Resolves once the socket is closed; errors (a reset) count as closed.
function closed(sock) {
  return new Promise((resolve) => {
    if (sock.destroyed) return resolve();
    sock.on('error', () => {});
    sock.on('close', resolve);
  });
}

// Connects and sends `pieces` in turn (a number is a pause in ms), like a
// browser without ending its side unless `end`, and collects everything until
// the server closes. A reset ends the answer too, and says so.
function talk(port, pieces, { end = false, timeoutMs = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let reset = false;
    const sock = net.connect(port, '127.0.0.1', async () => {
      for (const piece of pieces) {
        if (typeof piece === 'number') await sleep(piece);
        else if (!sock.destroyed) sock.write(piece);
      }
      if (end && !sock.destroyed) sock.end();
    });
    const timer = setTimeout(() => {
      sock.destroy();
      reject(new Error(`no complete answer within ${timeoutMs} ms`));
    }, timeoutMs);
    sock.on('data', (d) => chunks.push(d));
    sock.on('error', (e) => {
      if (['ECONNRESET', 'EPIPE'].includes(e.code)) return void (reset = true);
      clearTimeout(timer);
      reject(e);
    });
    sock.on('close', () => {
      clearTimeout(timer);
      resolve({ ...parse(Buffer.concat(chunks)), reset });
    });
  });
}

// A download that never reads: the server's sends soon find the socket full.
function stalledDownload(port, target) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1', () => {
      sock.write(`GET ${target} HTTP/1.1\r\n\r\n`);
      resolve(sock);
    });
    sock.pause();
    sock.on('error', reject);
  });
}

// Reads a stalled download to its end: the bytes it got in all.
function readToEnd(sock, timeoutMs = 10000) {
  return new Promise((resolve, reject) => {
    let got = 0;
    const timer = setTimeout(() => {
      sock.destroy();
      reject(new Error(`download still going after ${timeoutMs} ms`));
    }, timeoutMs);
    sock.on('data', (d) => (got += d.length));
    sock.on('error', () => {});
    sock.on('close', () => {
      clearTimeout(timer);
      resolve(got);
    });
    sock.resume();
  });
}

// `count` downloads of `target` read as fast as a client can, again and
// again, until stopped: from processes of their own, three downloads each,
// so that the server is the one that cannot keep up.
function fullSpeedDownloads(port, target, count) {
  const script = `
    const net = require('node:net');
    const again = () => {
      const s = net.connect(${port}, '127.0.0.1', () => s.write('GET ${target} HTTP/1.1\\r\\n\\r\\n'));
      s.on('data', () => {}).on('error', () => {}).on('close', again);
    };
    for (let i = 0; i < 3; ++i) again();`;
  const children = Array.from({ length: Math.ceil(count / 3) }, () => spawn(process.execPath, ['-e', script], { stdio: 'ignore' }));
  const exited = children.map((c) => new Promise((resolve) => c.on('exit', resolve)));
  return () => (children.forEach((c) => c.kill('SIGKILL')), Promise.all(exited));
}

// From a trace: each time a wait reported the listener ready, how many bytes
// of files went out before the next accept. The listener is tagged with the
// cap in the epoll set, and is the socket accepted from under poll.
function piecesBeforeAccept(trace) {
  const lines = trace.split('\n');
  const listenerFd = lines.map((l) => /^accept4\((\d+),/.exec(l)).find(Boolean)?.[1];
  const seesListener = (l) =>
    (/^epoll_p?wait\(/.test(l) && l.includes(`u64=${CAP}}`)) ||
    (/^p?poll\(/.test(l) && new RegExp(`= \\d+ \\(\\[.*\\{fd=${listenerFd}, revents=POLLIN`).test(l));
  const counts = [];
  let bytes = null; // null: the listener not seen since the last accept
  for (const l of lines) {
    if (l.startsWith('accept4(')) {
      if (bytes !== null) counts.push(bytes);
      bytes = null;
    } else if (l.startsWith('sendfile(')) {
      if (bytes !== null) bytes += Number(/= (\d+)$/.exec(l)?.[1] ?? 0);
    } else if (bytes === null && seesListener(l)) {
      bytes = 0;
    }
  }
  return { counts, sendfiles: lines.filter((l) => l.startsWith('sendfile(')).length };
}

// CPU seconds a Linux process has used, user and system.
function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

const descriptorsOf = (server) => fs.readdirSync(`/proc/${server.proc.pid}/fd`).length;
// Descriptor numbers below the server's limit still free: what it can open.
// (Descriptors above it, inherited from the test's own parent, do not count.)
const freeDescriptors = (server) =>
  server.limit - fs.readdirSync(`/proc/${server.proc.pid}/fd`).filter((fd) => Number(fd) < server.limit).length;

// The same bytes every run, none of them a valid head.
function trackBytes(n) {
  const b = Buffer.alloc(n);
  for (let i = 0, x = 1; i < n; ++i) b[i] = (x = (x * 1103515245 + 12345) >>> 0) >>> 24;
  return b;
}

// A WAV file of `n` bytes of silence, 8 kHz mono.
function wav(n) {
  const b = Buffer.alloc(44 + n);
  b.write('RIFF', 0, 'latin1');
  b.writeUInt32LE(36 + n, 4);
  b.write('WAVEfmt ', 8, 'latin1');
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(8000, 24);
  b.writeUInt32LE(16000, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36, 'latin1');
  b.writeUInt32LE(n, 40);
  return b;
}

describe('faults', () => {
  let s, lib, baseline, lateReads;
  const mid = trackBytes(MID);

  // The page, whole, within `timeoutMs`.
  async function assertPage(server, timeoutMs) {
    const r = await exchange(server.port, `GET / HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`, { timeoutMs });
    assert.equal(r.status, 200);
    assert.equal(Number(r.headers['content-length']), r.body.length);
  }

  // Linux hands the loop a connection that stays silent only about a second
  // after it connected (when its request would have come): waits until the
  // loop holds `count` more sockets than at start (elsewhere, a moment).
  // The most seen counts: where connections take the places of others, one
  // reading may fall between a close and the open after it.
  async function held(count) {
    if (!countsDescriptors) return sleep(300);
    let most = 0;
    for (let i = 0; i < 100 && (most = Math.max(most, descriptorsOf(s))) < baseline + count; ++i) await sleep(50);
    assert.ok(most >= baseline + count, `${count} connections have a slot`);
  }

  // `count` connections that never speak, against a server with `free`
  // descriptors: the first take them all, and each of the rest takes the
  // place of an idle one, which is closed. Resolves once those closes have
  // all come: until then the count of free descriptors flickers between a
  // close and the accept after it.
  async function idleOverLimit(server, count, free) {
    let closes = 0;
    const idle = Array.from({ length: count }, () =>
      net.connect(server.port, '127.0.0.1').on('error', () => {}).once('end', () => ++closes),
    );
    // Silent connections reach the loop about a second late (see held).
    for (let i = 0; i < 200 && closes < count - free; ++i) await sleep(50);
    for (let i = 0; i < 20 && freeDescriptors(server) > 0; ++i) await sleep(50);
    return { idle, closes: () => closes };
  }

  // `count` downloads that never read, one after another, each accepted with
  // its file open and given time to stop before the next: so the first is
  // the one that has made no progress the longest.
  async function stallDownloads(server, count) {
    const stalled = [];
    const before = freeDescriptors(server);
    while (stalled.length < count) {
      stalled.push(await stalledDownload(server.port, '/library/big.mp3'));
      for (let i = 0; i < 40 && freeDescriptors(server) > before - 2 * stalled.length; ++i) await sleep(25);
      await sleep(20);
    }
    return stalled;
  }

  // After every fault: the page comes at once and every descriptor the fault
  // cost is given back (closes after a lingering answer may take a moment).
  async function assertRecovered(server = s, start = baseline) {
    await assertPage(server, 5000);
    if (!countsDescriptors) return;
    // Judged on the reading that ended the wait: a music scan holds a
    // descriptor for a moment now and then.
    let open;
    for (let i = 0; i < 200 && (open = descriptorsOf(server)) !== start; ++i) await sleep(50);
    assert.equal(open, start, 'open descriptors back to where they started');
  }

  before(async () => {
    lib = tempDir();
    fs.writeFileSync(path.join(lib, 'a.mp3'), 'tone a');
    fs.writeFileSync(path.join(lib, 'mid.mp3'), mid);
    sparseFile(path.join(lib, 'big.mp3'), BIG);
    // Names that pass the library rule but are no regular file.
    execFileSync('mkfifo', [path.join(lib, 'fifo.mp3')]);
    execFileSync('mkfifo', [path.join(lib, 'reset.mp3')]); // shows whether it was ever opened
    fs.symlinkSync('/dev/zero', path.join(lib, 'zero.mp3'));
    fs.mkdirSync(path.join(lib, 'dir.mp3'));
    fs.writeFileSync(path.join(lib, 'tone.wav'), wav(4000)); // the one track when the folder is a music folder
    if (countsDescriptors) {
      lateReads = path.join(lib, 'late_reads.so');
      execFileSync('cc', ['-shared', '-fPIC', '-O2', '-o', lateReads, path.join(import.meta.dirname, 'late_reads.c')]);
    }
    s = await startServer({ env: { MP3_LIBRARY_DIR: lib } });
    if (countsDescriptors) baseline = descriptorsOf(s);
  });
  after(async () => {
    await s.stop();
    fs.rmSync(lib, { recursive: true, force: true });
  });

  test('hundreds of connections opened at once and left idle', async () => {
    // More than the cap: the last ones wait in the listen queue, or take the
    // slots of the first, when all are dropped.
    const socks = Array.from({ length: CAP + 44 }, () => net.connect(s.port, '127.0.0.1').on('error', () => {}));
    await held(CAP);
    await Promise.all(socks.map((c) => (c.destroy(), closed(c))));
    await assertRecovered();
  });

  test('the connection cap: a new connection takes the slot of the one idle longest', async () => {
    // Silent connections reach the loop in no set order, so the first
    // sixteen are held before the rest connect, and all are held before the
    // next one meets the full house.
    const idle = [];
    try {
      while (idle.length < CAP) {
        idle.push(...(await Promise.all(Array.from({ length: 16 }, () => connect(s.port)))));
        if (idle.length === 16) await held(16);
      }
      const gone = new Set();
      idle.forEach((c, i) => c.on('close', () => gone.add(i)));
      await held(CAP);
      // Where connecting is slow (Wine on a busy machine), the first ones may
      // reach the idle limit meanwhile; those let go are the oldest either way.
      await assertPage(s, PROBE_MS);
      for (let i = 0; i < 40 && gone.size === 0; ++i) await sleep(50);
      assert.ok(gone.size > 0, 'one made room');
      const newest = Math.max(...gone);
      assert.ok(newest < gone.size + 16, `those let go were the first connected, not #${newest}`);
    } finally {
      await Promise.all(idle.map((c) => (c.destroy(), closed(c))));
    }
    await assertRecovered();
  });

  test('a hundred large downloads aborted at random points', async () => {
    let seed = 12345; // a fixed sequence, so a failure can be replayed
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    const abortOne = () =>
      new Promise((resolve) => {
        const stopAt = Math.floor(random() * 4 * 1024 * 1024);
        const reset = random() < 0.5;
        let got = 0;
        const sock = net.connect(s.port, '127.0.0.1', () => sock.write('GET /library/big.mp3 HTTP/1.1\r\n\r\n'));
        sock.on('error', () => {});
        sock.on('close', resolve);
        sock.on('data', (d) => {
          got += d.length;
          if (got >= stopAt) reset ? sock.resetAndDestroy() : sock.destroy();
        });
      });
    for (let batch = 0; batch < 10; ++batch) await Promise.all(Array.from({ length: 10 }, abortOne));
    await assertRecovered();
  });

  test('requests of 4095 bytes and longer', async () => {
    const padded = (n) => {
      const start = 'GET /library/a.mp3 HTTP/1.1\r\nX-Pad: ';
      return start + 'p'.repeat(n - start.length - 4) + '\r\n\r\n';
    };
    assert.equal(padded(4095).length, 4095);
    // Read to their end and answered, without a reset.
    for (const n of [4095, 4096, 4097, 20000, HEAD_LIMIT]) {
      const r = await talk(s.port, [padded(n)]);
      assert.equal(r.body.toString(), 'tone a', `${n} bytes`);
      assert.equal(r.reset, false, `${n} bytes`);
    }
    // Past the limit, the 431 answer, still without a reset: the rest is drained.
    for (const n of [HEAD_LIMIT + 1, 100000, 1000000]) {
      const r = await talk(s.port, [padded(n)]);
      assert.equal(r.bytes.toString(), TOO_LARGE, `${n} bytes`);
      assert.equal(r.reset, false, `${n} bytes`);
    }
    await assertRecovered();
  });

  test('targets of 511 characters and longer are cut, not overrun', async () => {
    for (const n of [511, 512, 600, 3000]) {
      const target = '/library/a.mp3?' + 'q'.repeat(n - 15);
      assert.equal(target.length, n);
      const r = await get(s.port, target);
      assert.equal(r.body.toString(), 'tone a', `${n} characters`);
    }
    await assertRecovered();
  });

  test('bytes above 127 and NUL in the target', async () => {
    const cases = [
      [Buffer.from('GET /library/\xff\xfe.mp3 HTTP/1.1\r\n\r\n', 'latin1'), 404],
      [Buffer.from('GET /skins/wood-0\x80.jpg HTTP/1.1\r\n\r\n', 'latin1'), 404],
      [Buffer.from('GET /library/a.mp3\0/../../x HTTP/1.1\r\n\r\n', 'latin1'), 200], // the scan stops at NUL
      [Buffer.from('GET \0/library/a.mp3 HTTP/1.1\r\n\r\n', 'latin1'), 200],          // empty target: the page
      [Buffer.from('\0\0\0\0', 'latin1'), 200],
    ];
    for (const [request, status] of cases) assert.equal((await exchange(s.port, request)).status, status, JSON.stringify(request.toString('latin1')));
    await assertRecovered();
  });

  test('a peer that resets before and after its request', async () => {
    const early = await connect(s.port);
    early.resetAndDestroy();
    const late = await connect(s.port);
    late.write('GET /library/big.mp3 HTTP/1.1\r\n\r\n');
    await new Promise((r) => late.once('data', r));
    late.resetAndDestroy();
    await Promise.all([closed(early), closed(late)]);
    await assertRecovered();
  });

  test('a peer that resets in the middle of its head is not answered', async () => {
    // A writer waits on a FIFO until someone opens it for reading: an answer
    // to the cut head would open it, and the writer's open would return.
    const writer = spawn('sh', ['-c', 'exec 3>"$0" && echo opened', path.join(lib, 'reset.mp3')], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const writerExited = new Promise((resolve) => writer.on('exit', resolve));
    let opened = false;
    writer.stdout.on('data', () => (opened = true));
    try {
      const sock = await connect(s.port);
      sock.write('GET /library/reset.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n');
      await sleep(100);
      sock.resetAndDestroy();
      await closed(sock);
      await sleep(1000); // past the half second after which a cut head is answered
      // Wine reports a reset to the program as the end of the stream (its
      // receive returns 0, with no error left on the socket), which is
      // answered; Windows itself fails the receive.
      if (!windowsProgram) assert.equal(opened, false, 'the file named by the cut head was opened');
      // The same head, whole, does open it (and gets no answer: a FIFO).
      assert.equal((await talk(s.port, ['GET /library/reset.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'])).bytes.length, 0);
      for (let i = 0; i < 40 && !opened; ++i) await sleep(50);
      assert.equal(opened, true, 'a whole head opens the file');
    } finally {
      writer.kill('SIGKILL');
      await writerExited;
    }
    await assertRecovered();
  });

  // Attacks, and a heavy browser's habits. During each, `probe` asks for the
  // page on a fresh connection and wants it within PROBE_MS; afterwards every
  // descriptor is back. `freeDescriptors` gives the attack a server of its own
  // that has just that many descriptors free after its start-up.
  const attacks = [
    {
      name: 'library names that are a FIFO, a device or a directory get no answer and block no one',
      async run({ s, probe }) {
        const names = ['fifo.mp3', 'zero.mp3', 'dir.mp3', ...(windowsProgram ? ['nul.mp3'] : [])];
        const asked = names.map((n) => talk(s.port, [`GET /library/${n} HTTP/1.1\r\n\r\n`]));
        await probe();
        const answers = await Promise.all(asked);
        answers.forEach((r, i) => assert.equal(r.bytes.length, 0, `${names[i]}: ${r.head}`));
      },
    },
    {
      name: 'heads of several kilobytes, as browsers send with many cookies, get their answer whole',
      async run({ s, probe }) {
        const cookie = `Cookie: ${'k=v; '.repeat(1000)}\r\n`; // 5 KB
        const asked = Array.from({ length: 10 }, () =>
          talk(s.port, [`GET /library/mid.mp3 HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\n${cookie}\r\n`]),
        );
        // A head in two pieces, then a body the answer does not wait for.
        asked.push(talk(s.port, [`POST /library/mid.mp3 HTTP/1.1\r\n${cookie}`, 30, `Content-Length: 300000\r\n\r\n`, 30, 'b'.repeat(300000)]));
        await probe();
        for (const r of await Promise.all(asked)) {
          assert.equal(r.reset, false, 'closed without a reset');
          assert.equal(r.head, okHead('audio/mpeg', MID));
          assert.ok(r.body.equals(mid), `the track whole: ${r.body.length} of ${MID} bytes`);
        }
      },
    },
    {
      name: 'a Host header past the first 4095 bytes or in a later piece is refused',
      async run({ s, probe }) {
        const evil = `Host: evil.example:${s.port}\r\n`;
        const asked = [
          talk(s.port, [`GET /skins/stainless-02.jpg?${'q'.repeat(4200)} HTTP/1.1\r\n${evil}\r\n`]),
          talk(s.port, [`GET /skins/stainless-02.jpg HTTP/1.1\r\n`, 50, `${evil}\r\n`]),
          talk(s.port, [`GET /library/a.mp3 HTTP/1.1\r\nHost: localhost\r\nCookie: ${'c'.repeat(6000)}\r\n`, 50, `${evil}\r\n`]),
        ];
        await probe();
        for (const r of await Promise.all(asked)) assert.equal(r.bytes.toString(), FORBIDDEN);
        // A loopback Host in a later piece is fine.
        const r = await talk(s.port, ['GET /library/a.mp3 HTTP/1.1\r\n', 50, 'Host: localhost\r\n\r\n']);
        assert.equal(r.body.toString(), 'tone a');
      },
    },
    {
      name: 'a request in pieces is answered once its head is complete, or once it stops arriving',
      async run({ s, probe }) {
        const cases = [
          [['GET /libr', 50, 'ary/a.mp3 HTTP/1.1\r\n', 50, 'Host: 127.0.0.1\r\n\r\n'], {}, 'tone a'],
          // stops arriving: answered from what arrived, after a pause or at the end of the stream
          [['GET /library/a.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n'], {}, 'tone a'],
          [['GET /library/a.mp3'], { end: true }, 'tone a'],
          [['GET /libr'], {}, 'page'],
          [['GET /libr', 300, 'ary/a.mp3'], {}, 'tone a'],
          [['GET /library/a.mp3 HTTP/1.1\r\n', 50, 'Range: bytes=1-2\r\n\r\n'], {}, 'on'], // the Range in the later piece counts
        ];
        const asked = cases.map(([pieces, options]) => talk(s.port, pieces, options));
        await probe();
        const answers = await Promise.all(asked);
        answers.forEach((r, i) => {
          const [pieces, , want] = cases[i];
          if (want === 'page') assert.match(r.head, /^HTTP\/1.1 200 OK\r\nContent-Type: text\/html/, JSON.stringify(pieces));
          else assert.equal(r.body.toString(), want, JSON.stringify(pieces));
        });
      },
    },
    {
      name: 'readers that stop reading are let go after a while, and block no one meanwhile',
      async run({ s, probe }) {
        const started = Date.now();
        const stalled = await Promise.all(Array.from({ length: 8 }, () => stalledDownload(s.port, '/library/big.mp3')));
        await probe();
        await sleep(34000 - (Date.now() - started)); // the server gives up after 30 s without progress
        for (const got of await Promise.all(stalled.map((c) => readToEnd(c)))) assert.ok(got < BIG, `the download went on: ${got} bytes`);
      },
    },
    {
      name: 'five thousand connections that never speak do not keep the page waiting',
      async run({ s, probe }) {
        const idle = Array.from({ length: 5000 }, () => net.connect(s.port, '127.0.0.1').on('error', () => {}));
        try {
          await sleep(2000);
          await probe();
          await probe();
        } finally {
          await Promise.all(idle.map((c) => (c.destroy(), closed(c))));
        }
      },
    },
    {
      name: 'connections that never speak, given up for newer ones in a burst, are all closed soon after',
      async run({ s, probe }) {
        const burst = 2000;
        let ended = 0;
        const idle = Array.from({ length: burst }, () => {
          const c = net.connect(s.port, '127.0.0.1').on('error', () => {});
          c.on('close', () => ++ended);
          return c;
        });
        try {
          await probe();
          // Well before the idle limit (10 s) could close any of them: only
          // those given up for newer ones end, all but a house full.
          for (let i = 0; i < 160 && ended < burst - CAP; ++i) await sleep(50);
          assert.ok(ended >= burst - CAP, `${ended} of ${burst} closed, ${CAP} may stay`);
          await probe();
        } finally {
          await Promise.all(idle.map((c) => (c.destroy(), closed(c))));
        }
      },
    },
    {
      name: 'out of descriptors with idle connections: an idle one gives way to a file, nothing spins',
      freeDescriptors: 24,
      async run({ s, probe }) {
        const { idle, closes } = await idleOverLimit(s, 60, 24);
        try {
          assert.equal(closes(), 36, 'each idle connection past the limit took the place of one');
          assert.equal(freeDescriptors(s), 0, 'the idle connections take every descriptor');
          await probe();
          const cpu = cpuSeconds(s.proc.pid);
          await sleep(1000);
          assert.ok(cpuSeconds(s.proc.pid) - cpu < 0.5, 'the loop waits instead of spinning');
          // The file needs a descriptor of its own besides the connection's.
          for (const [name, bytes] of [['a.mp3', Buffer.from('tone a')], ['mid.mp3', mid]]) {
            const r = await talk(s.port, [`GET /library/${name} HTTP/1.1\r\n\r\n`]);
            assert.equal(r.head, okHead('audio/mpeg', bytes.length), name);
            assert.ok(r.body.equals(bytes), name);
          }
          assert.equal((await talk(s.port, ['GET /skins/stainless-02.jpg HTTP/1.1\r\n\r\n'])).status, 200);
        } finally {
          await Promise.all(idle.map((c) => (c.destroy(), closed(c))));
        }
      },
    },
    {
      name: 'with one descriptor free and nothing to give up, a file gets 503 and the page still comes',
      freeDescriptors: 1,
      async run({ s, probe }) {
        await probe();
        // The connection takes the one descriptor, so its file has none.
        assert.equal((await talk(s.port, ['GET /library/a.mp3 HTTP/1.1\r\n\r\n'])).bytes.toString(), UNAVAILABLE);
        assert.equal((await talk(s.port, ['GET /skins/stainless-02.jpg HTTP/1.1\r\n\r\n'])).status, 200);
      },
    },
    {
      name: 'out of descriptors, a connection whose request has arrived but is not read yet is not given up',
      freeDescriptors: 1,
      // Every connection's reads find nothing for its first 300 ms.
      env: () => ({ LD_PRELOAD: lateReads, ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'verify_asan_link_order=0'].filter(Boolean).join(':') }),
      async run({ s, probe }) {
        // The page, which needs no descriptor of its own.
        const first = talk(s.port, ['GET / HTTP/1.1\r\n\r\n']);
        for (let i = 0; i < 100 && freeDescriptors(s) > 0; ++i) await sleep(10);
        assert.equal(freeDescriptors(s), 0, 'the first connection takes the last descriptor');
        // The second finds none: the first, which holds the one there is,
        // has its request waiting to be read.
        const second = talk(s.port, ['GET / HTTP/1.1\r\n\r\n']);
        for (const [i, r] of (await Promise.all([first, second])).entries()) {
          assert.equal(r.status, 200, `request ${i + 1}`);
          assert.equal(r.body.length, Number(r.headers['content-length']), `request ${i + 1}`);
        }
        await probe();
      },
    },
    {
      name: 'out of descriptors with stalled downloads: the one stalled longest gives way after a short grace',
      freeDescriptors: 24, // twelve stalled downloads, a socket and a file each, take them all
      async run({ s, probe }) {
        const stalled = await stallDownloads(s, 12);
        try {
          assert.equal(freeDescriptors(s), 0, 'every descriptor in use');
          // Within the grace no one may go, and the page waits in the
          // listen queue; after it, the download without progress the
          // longest makes room.
          const cpu = cpuSeconds(s.proc.pid), started = Date.now();
          await probe(5000);
          const waited = (Date.now() - started) / 1000;
          assert.ok(cpuSeconds(s.proc.pid) - cpu < 0.2 + waited / 2, 'the loop waits instead of spinning');
          const first = await readToEnd(stalled.shift());
          assert.ok(first < BIG, `the first stalled download was let go: ${first} bytes`);
        } finally {
          await Promise.all(stalled.map((c) => (c.destroy(), closed(c))));
        }
      },
    },
    {
      name: 'out of descriptors with stalled downloads: a file that finds none takes those of the one stalled longest',
      freeDescriptors: 25, // twelve stalled downloads leave one: a connection, but not its file
      async run({ s, probe }) {
        const stalled = await stallDownloads(s, 12);
        try {
          assert.equal(freeDescriptors(s), 1, 'one descriptor left');
          await probe();
          await sleep(1500); // past the grace of every one
          const r = await talk(s.port, ['GET /library/mid.mp3 HTTP/1.1\r\n\r\n'], { timeoutMs: 5000 });
          assert.equal(r.head, okHead('audio/mpeg', MID));
          assert.ok(r.body.equals(mid), `the track whole: ${r.body.length} of ${MID} bytes`);
          const first = await readToEnd(stalled.shift());
          assert.ok(first < BIG, `the first stalled download was let go: ${first} bytes`);
        } finally {
          await Promise.all(stalled.map((c) => (c.destroy(), closed(c))));
        }
      },
    },
    {
      name: 'at the cap, downloads nobody reads give their slots to fresh requests after a short grace',
      async run({ s, probe }) {
        const stalled = [];
        try {
          // More than the cap: the last ones wait in the listen queue, and
          // then take the slots of the first.
          while (stalled.length < CAP + 44)
            stalled.push(...(await Promise.all(Array.from({ length: 50 }, () => stalledDownload(s.port, '/library/big.mp3')))));
          await held(2 * CAP); // a socket and a file each
          // Answers that still fill their sockets make progress; the
          // Windows program takes a second or two to fill them all.
          await probe(10000);
          const r = await talk(s.port, ['GET /library/mid.mp3 HTTP/1.1\r\n\r\n'], { timeoutMs: 10000 });
          assert.ok(r.body.equals(mid), `the track whole: ${r.body.length} of ${MID} bytes`);
        } finally {
          await Promise.all(stalled.map((c) => (c.destroy(), closed(c))));
        }
      },
    },
    {
      name: 'out of descriptors with a music folder: an idle connection gives way to a track, the index loses nothing',
      freeDescriptors: 24,
      music: true, // the library is the music folder too: its FIFO, device and directory are passed over
      async run({ s, probe }) {
        const listed = async () => JSON.parse((await get(s.port, '/music/index.json')).body.toString());
        const { tracks } = await listed();
        assert.deepEqual(tracks.map((t) => t.path), ['tone.wav']);
        const track = `/music/track/${tracks[0].id}`;
        const { idle, closes } = await idleOverLimit(s, 60, 24);
        try {
          assert.equal(closes(), 36, 'each idle connection past the limit took the place of one');
          assert.equal(freeDescriptors(s), 0, 'the idle connections take every descriptor');
          await probe();
          assert.equal((await talk(s.port, [`GET ${track} HTTP/1.1\r\n\r\n`])).head, okHead('audio/wav', 4044));
          await sleep(2500); // passes over the folder that cannot open it
          assert.deepEqual((await listed()).tracks, tracks, 'the index as it was');
        } finally {
          await Promise.all(idle.map((c) => (c.destroy(), closed(c))));
        }
        assert.equal((await get(s.port, track)).head, okHead('audio/wav', 4044));
      },
    },
    {
      name: 'during a flood of connections that never speak, heads that arrive in two parts are answered',
      async run({ s, probe }) {
        const idle = [];
        const asked = [];
        try {
          // Silent connections keep coming while each head's second part is
          // on its way, so the cap turns over many times meanwhile.
          for (let i = 0; i < 10; ++i) {
            idle.push(...Array.from({ length: 500 }, () => net.connect(s.port, '127.0.0.1').on('error', () => {})));
            asked.push(talk(s.port, ['GET /library/a.mp3 HTTP/1.1\r\n', 300, 'Host: 127.0.0.1\r\n\r\n'], { timeoutMs: 20000 }));
            await sleep(150);
          }
          await probe();
          const answers = await Promise.all(asked);
          const unanswered = answers.filter((r) => r.body.toString() !== 'tone a').length;
          assert.equal(unanswered, 0, `${unanswered} of ${answers.length} heads in two parts went unanswered`);
        } finally {
          await Promise.all(idle.map((c) => (c.destroy(), closed(c))));
        }
      },
    },
    {
      name: 'a request beside a dozen full-speed downloads waits for one piece of theirs at most',
      skip: !tracesCalls && 'the system calls are traced (strace) for a plain Linux process only',
      async run({ s, probe }) {
        const stopDownloads = fullSpeedDownloads(s.port, '/library/big.mp3', 12);
        const dir = tempDir();
        try {
          await sleep(300); // every download under way
          const stopTrace = await traceCalls(s.proc.pid, path.join(dir, 'trace'), 'epoll_wait,epoll_pwait,poll,ppoll,accept4,sendfile');
          // Long enough for many pieces however slow the build is.
          for (const end = Date.now() + 1500; Date.now() < end; ) await probe();
          await stopTrace();
          const { counts, sendfiles } = piecesBeforeAccept(fs.readFileSync(path.join(dir, 'trace'), 'utf8'));
          assert.ok(sendfiles > 100 && counts.length >= 20, `${sendfiles} file sends, ${counts.length} new connections seen`);
          // Whichever downloads are sending, the new connection is taken
          // before more than a piece (a MiB) of theirs has gone.
          const most = Math.max(...counts);
          assert.ok(most <= PIECE, `${most} bytes of files sent while a new connection waited`);
        } finally {
          await stopDownloads();
          fs.rmSync(dir, { recursive: true, force: true });
        }
      },
    },
    {
      name: 'HEAD gets the head a GET gets, and no body',
      async run({ s, probe }) {
        const cases = [
          ['/library/mid.mp3', okHead('audio/mpeg', MID)],
          ['/library/big.mp3', okHead('audio/mpeg', BIG)],
          ['/skins/stainless-02.jpg', okHead('image/jpeg', fs.statSync(process.env.FERROVANE_PHOTO).size)],
          ['/', okHead('text/html; charset=utf-8', fs.statSync(process.env.FERROVANE_PAGE).size)],
        ];
        const asked = cases.map(([target]) => talk(s.port, [`HEAD ${target} HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\n\r\n`]));
        await probe();
        const answers = await Promise.all(asked);
        answers.forEach((r, i) => assert.equal(r.bytes.toString('latin1'), cases[i][1], cases[i][0]));
      },
    },
  ];

  for (const attack of attacks) {
    const skip =
      attack.skip || (attack.freeDescriptors && !countsDescriptors && 'descriptors are limited and counted for a plain Linux process only');
    test(attack.name, { skip }, async () => {
      let server = s, start = baseline;
      if (attack.freeDescriptors) {
        // A server of its own, whose limit leaves it just that many descriptors
        // after start-up: found by one start, checked (and mended) on the next.
        for (let limit = 64, tries = 0; ; ++tries) {
          const args = attack.music ? ['--music', lib] : [];
          server = await startServer({ args, env: { MP3_LIBRARY_DIR: lib, ...attack.env?.() }, descriptorLimit: limit });
          server.limit = limit;
          // The stand-in opener is done with the server's directory. (It is a
          // shell script, and the shell moves it to descriptor 10: under a
          // lower limit it cannot run, and there is nothing to wait for.)
          if (limit > 10) await server.opened();
          // The most free over half a second: a music scan holds a descriptor
          // for a moment now and then, and must not be counted as taken.
          let free = 0;
          for (let i = 0; i < 6; ++i, await sleep(100)) free = Math.max(free, freeDescriptors(server));
          if (free === attack.freeDescriptors) break;
          await server.stop();
          assert.ok(tries < 3, `${free} descriptors free under a limit of ${limit}`);
          limit += attack.freeDescriptors - free;
        }
        start = descriptorsOf(server);
      }
      let probes = 0;
      const probe = (timeoutMs = PROBE_MS) => (++probes, assertPage(server, timeoutMs));
      try {
        await attack.run({ s: server, probe });
        assert.ok(probes > 0, 'the attack probed the page');
        await assertRecovered(server, start);
      } finally {
        if (server !== s) await server.stop();
      }
    });
  }
});
