import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { exchange, get, serverCommand, startServer, tempDir } from './server.mjs';

// Descriptors are counted where the server is a plain Linux process.
const countsDescriptors = process.platform === 'linux' && serverCommand().length === 1;
const BIG = 64 * 1024 * 1024;
const CAP = 256; // connections served at once; the rest wait in the backlog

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

describe('faults', () => {
  let s, lib, baseline;
  const descriptors = () => fs.readdirSync(`/proc/${s.proc.pid}/fd`).length;

  // After every fault: the page comes at once and every descriptor the fault
  // cost is given back.
  async function assertRecovered() {
    const r = await exchange(s.port, 'GET / HTTP/1.1\r\n\r\n', { timeoutMs: 5000 });
    assert.equal(r.status, 200);
    assert.equal(Number(r.headers['content-length']), r.body.length);
    if (!countsDescriptors) return;
    for (let i = 0; i < 100 && descriptors() !== baseline; ++i) await sleep(50);
    assert.equal(descriptors(), baseline, 'open descriptors back to where they started');
  }

  before(async () => {
    lib = tempDir();
    fs.writeFileSync(path.join(lib, 'a.mp3'), 'tone a');
    fs.truncateSync(fs.openSync(path.join(lib, 'big.mp3'), 'w') && path.join(lib, 'big.mp3'), BIG);
    s = await startServer({ env: { MP3_LIBRARY_DIR: lib } });
    if (countsDescriptors) baseline = descriptors();
  });
  after(async () => {
    await s.stop();
    fs.rmSync(lib, { recursive: true, force: true });
  });

  test('hundreds of connections opened at once and left idle', async () => {
    // More than the cap and the backlog hold: the last ones are still
    // knocking when all are dropped.
    const socks = Array.from({ length: CAP + 44 }, () => net.connect(s.port, '127.0.0.1').on('error', () => {}));
    await sleep(500);
    await Promise.all(socks.map((c) => (c.destroy(), closed(c))));
    await assertRecovered();
  });

  test('the connection cap: a request waits while the cap is full and is served once a slot frees', async () => {
    // Connected in groups the backlog holds, so none is dropped and retried:
    // the request below then queues behind every one of them.
    const idle = [];
    try {
      while (idle.length < CAP) idle.push(...(await Promise.all(Array.from({ length: 16 }, () => connect(s.port)))));
      let answered = false;
      const waiting = exchange(s.port, 'GET / HTTP/1.1\r\n\r\n', { timeoutMs: 10000 }).then((r) => ((answered = true), r));
      await sleep(500);
      assert.equal(answered, false, 'nothing is served past the cap');
      idle[0].destroy();
      assert.equal((await waiting).status, 200);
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
    const whole = await exchange(s.port, padded(4095));
    assert.equal(whole.body.toString(), 'tone a');
    for (const n of [4096, 4097, 20000]) {
      // The answer rests on the first 4095 bytes; the unread rest may make the
      // close a reset, which the client may see before the answer.
      await exchange(s.port, padded(n)).then(
        (r) => assert.equal(r.body.toString(), 'tone a'),
        (e) => assert.equal(e.code, 'ECONNRESET'),
      );
      await assertRecovered();
    }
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
});
