import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { get, peakResidentKiB, sanitized, serverCommand, sparseFile, startServer, tempDir } from './server.mjs';

const BIG = 300 * 1024 * 1024; // sparse, so it costs no disk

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
