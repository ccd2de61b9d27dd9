// The page while the first scan of a music folder runs: starts the program
// with --music TREE and asks for "/" one request after another from the
// banner on until index.json says the scan is complete; then, as the peer in
// the same run, the same program without --music for as many requests.
// Prints "key value" lines for bench/music.sh.
//
//   node bench/music_serve.mjs PROGRAM TREE
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const [program, tree] = process.argv.slice(2);
const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrovane-bench-'));
fs.writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\n', { mode: 0o755 });

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Starts the program; resolves once its banner is out, with the moment then.
async function start(args) {
  const port = await freePort();
  const proc = spawn(program, [...args, '--port', String(port)], {
    env: { ...process.env, PATH: `${bin}:${process.env.PATH}` },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  await new Promise((resolve) => proc.stdout.once('data', resolve));
  return { port, proc };
}

// One request; resolves its milliseconds and its body.
function ask(port, target) {
  return new Promise((resolve, reject) => {
    const began = process.hrtime.bigint();
    const chunks = [];
    const sock = net.connect(port, '127.0.0.1', () => sock.end(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`));
    sock.on('data', (d) => chunks.push(d));
    sock.on('error', reject);
    sock.on('close', () => {
      const bytes = Buffer.concat(chunks);
      resolve({ ms: Number(process.hrtime.bigint() - began) / 1e6, body: bytes.subarray(bytes.indexOf('\r\n\r\n') + 4) });
    });
  });
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const ours = await start(['--music', tree]);
const times = [];
for (let round = 0; ; ++round) {
  times.push((await ask(ours.port, '/')).ms);
  if (round % 8 === 7) {
    const listed = JSON.parse((await ask(ours.port, '/music/index.json')).body.toString());
    if (listed.complete || round > 200000) break;
  }
}
ours.proc.kill('SIGKILL');

const peer = await start([]);
const peerTimes = [];
for (let i = 0; i < times.length; ++i) peerTimes.push((await ask(peer.port, '/')).ms);
peer.proc.kill('SIGKILL');
fs.rmSync(bin, { recursive: true, force: true });

console.log(`scan_page_requests ${times.length}`);
console.log(`scan_page_first_ms ${times[0].toFixed(3)}`);
console.log(`scan_page_median_ms ${median(times).toFixed(3)}`);
console.log(`scan_page_max_ms ${Math.max(...times).toFixed(3)}`);
console.log(`peer_page_median_ms ${median(peerTimes).toFixed(3)}`);
console.log(`peer_page_max_ms ${Math.max(...peerTimes).toFixed(3)}`);
