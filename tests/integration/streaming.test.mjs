import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { canTraceCalls, get, peakResidentKiB, sanitized, serverCommand, sparseFile, startServer, tempDir, traceCalls } from './server.mjs';

const BIG = 300 * 1024 * 1024; // sparse, so it costs no disk
const FULL_PACKETS = 16 * 1024 * 1024; // a file answer's bytes that leave corked
const tracesCalls = canTraceCalls();

// From a trace of setsockopt, sendmsg and sendfile: for each file answer
// (a cork, then its head) the file bytes it sent, how often the cork came
// off and went on again, and how many bytes had gone when it first came off.
function corkings(trace) {
  const answers = [];
  const lines = trace.split('\n');
  const cork = (l, on) => new RegExp(`^setsockopt\\(\\d+, SOL_TCP, TCP_CORK, \\[${on}\\]`).test(l);
  lines.forEach((l, i) => {
    const a = answers.at(-1);
    if (cork(l, 1) && lines[i + 1]?.startsWith('sendmsg(')) answers.push({ sent: 0, off: 0, on: 0, offAt: null });
    else if (cork(l, 1) && a) a.on += 1;
    else if (cork(l, 0) && a) {
      a.off += 1;
      a.offAt ??= a.sent;
    } else if (l.startsWith('sendfile(') && a) a.sent += Number(/= (\d+)$/.exec(l)?.[1] ?? 0);
  });
  return answers;
}

// Connects and sends `request`; resolves the socket once its first answer bytes arrive.
function startDownload(port, request) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1', () => sock.write(request));
    sock.once('data', () => resolve(sock));
    sock.once('error', reject);
  });
}

describe('streaming and slow peers', () => {
  let s, lib;
  before(async () => {
    lib = tempDir();
    sparseFile(path.join(lib, 'big.mp3'), BIG);
    s = await startServer({ env: { MP3_LIBRARY_DIR: lib } });
  });
  after(async () => {
    await s.stop();
    fs.rmSync(lib, { recursive: true, force: true });
  });

  test('a large file arrives whole while the server stays small', async () => {
    const { length, headers } = await new Promise((resolve, reject) => {
      let head = Buffer.alloc(0), length = -1, headers = '';
      const sock = net.connect(s.port, '127.0.0.1', () => sock.write('GET /library/big.mp3 HTTP/1.1\r\n\r\n'));
      sock.on('data', (d) => {
        if (length >= 0) return void (length += d.length);
        head = Buffer.concat([head, d]);
        const end = head.indexOf('\r\n\r\n');
        if (end >= 0) {
          headers = head.subarray(0, end).toString();
          length = head.length - end - 4;
        }
      });
      sock.on('error', reject);
      sock.on('close', () => resolve({ length, headers }));
    });
    assert.match(headers, new RegExp(`\r\nContent-Length: ${BIG}\r\n`));
    assert.equal(length, BIG);
    if (!sanitized && process.platform === 'linux' && serverCommand().length === 1) {
      const peak = peakResidentKiB(s.proc.pid);
      assert.ok(peak < 16 * 1024, `peak resident ${peak} KiB`);
    }
  });

  const traced = { skip: !tracesCalls && 'the system calls are traced (strace) for a plain Linux process only' };
  test('a file answer sending alone leaves in full packets for its first 16 MiB, then as its bytes come', traced, async () => {
    // Real bytes, so that the switch is seen to lose and repeat none.
    const odd = Buffer.alloc(FULL_PACKETS + 3 * 1024 * 1024 + 12345);
    for (let i = 0; i + 4 <= odd.length; i += 4) odd.writeUInt32LE((i * 2654435761) >>> 0, i);
    fs.writeFileSync(path.join(lib, 'odd.mp3'), odd);
    const dir = tempDir();
    const file = path.join(dir, 'trace');
    // Attached once a file answer shows in the trace.
    const nudge = async () => {
      await get(s.port, '/library/odd.mp3', 'Range: bytes=0-0\r\n');
      await new Promise((r) => setTimeout(r, 20));
    };
    const stopTrace = await traceCalls(s.proc.pid, file, 'setsockopt,sendmsg,sendfile', nudge);
    try {
      const cases = [
        // range, first byte, bytes in the answer
        ['', 0, odd.length],
        ['bytes=1000-', 1000, odd.length - 1000],
        [`bytes=0-${FULL_PACKETS}`, 0, FULL_PACKETS + 1],
        [`bytes=5-${FULL_PACKETS + 4}`, 5, FULL_PACKETS],
        [`bytes=${FULL_PACKETS}-`, FULL_PACKETS, odd.length - FULL_PACKETS],
      ];
      for (const [range, first, length] of cases) {
        const r = await get(s.port, '/library/odd.mp3', range ? `Range: ${range}\r\n` : '');
        assert.ok(r.body.equals(odd.subarray(first, first + length)), range || 'whole');
      }
      await stopTrace();
      const answers = corkings(fs.readFileSync(file, 'utf8')).slice(-cases.length);
      assert.equal(answers.length, cases.length);
      answers.forEach((a, i) => {
        const [range, , length] = cases[i];
        assert.equal(a.sent, length, range);
        assert.equal(a.on, 0, range);
        if (length > FULL_PACKETS) {
          // Let go once, by the piece that went past the first 16 MiB.
          assert.equal(a.off, 1, range);
          assert.ok(a.offAt > FULL_PACKETS && a.offAt - FULL_PACKETS <= 1024 * 1024, `${range}: at ${a.offAt}`);
        } else {
          assert.equal(a.off, 0, range);
        }
      });
    } finally {
      await stopTrace();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('an idle connection and a paused download delay no one, then the idle one is closed', async () => {
    let idleBytes = 0;
    const idle = net.connect(s.port, '127.0.0.1');
    idle.on('data', (d) => (idleBytes += d.length));
    const idleClosed = new Promise((resolve) => idle.on('close', resolve));

    const paused = await startDownload(s.port, 'GET /library/big.mp3 HTTP/1.1\r\n\r\n');
    paused.pause(); // stops reading: the server's sends soon find the socket full

    for (const target of ['/', '/skins/stainless-02.jpg', '/library/missing.mp3']) {
      const r = await get(s.port, target); // rejects unless complete within its time limit
      assert.ok([200, 302].includes(r.status), target);
    }
    paused.destroy();

    // Spare connections that never speak are let go after ten seconds.
    await Promise.race([idleClosed, new Promise((_, no) => setTimeout(() => no(new Error('idle connection kept')), 20000))]);
    assert.equal(idleBytes, 0);
  });

  test('peers that leave or reset mid-answer do not disturb the next one', async () => {
    for (let i = 0; i < 10; ++i) {
      const sock = await startDownload(s.port, 'GET /library/big.mp3 HTTP/1.1\r\n\r\n');
      if (i % 2) sock.resetAndDestroy();
      else sock.destroy();
    }
    const early = net.connect(s.port, '127.0.0.1', () => {
      early.end('GET / HTTP/1.1\r\n\r\n'); // closes before its answer can be read
      early.destroy();
    });
    await new Promise((r) => early.on('close', r));
    const r = await get(s.port, '/');
    assert.equal(r.status, 200);
    assert.equal(Number(r.headers['content-length']), r.body.length);
    assert.equal(s.proc.exitCode, null, 'still running');
  });
});
