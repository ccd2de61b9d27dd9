// Starts the real program on a free loopback port with a stand-in browser
// opener first on PATH, and speaks raw HTTP to it.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

// The command that starts the server: a path, or a JSON array (a runner such
// as wine followed by the program).
export function serverCommand() {
  const setting = process.env.FERROVANE_SERVER;
  if (!setting) throw new Error('FERROVANE_SERVER names the program to test');
  return setting.startsWith('[') ? JSON.parse(setting) : [setting];
}

export const sanitized = ['1', 'ON', 'TRUE'].includes((process.env.FERROVANE_SANITIZED || '').toUpperCase());
export const PAGE = () => fs.readFileSync(process.env.FERROVANE_PAGE);
export const PHOTO = () => fs.readFileSync(process.env.FERROVANE_PHOTO);
export const MIRROR = process.env.FERROVANE_MIRROR;

export function tempDir(prefix = 'ferrovane-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A file of `size` zero bytes that takes no disk space (a hole), for the
// tests of large downloads.
export function sparseFile(file, size) {
  fs.closeSync(fs.openSync(file, 'w'));
  fs.truncateSync(file, size);
  return file;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A directory holding `xdg-open` and `open` that write their arguments, one
// per line, to `log`.
export function standInOpener(dir, log) {
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  const script = `#!/bin/sh\nprintf '%s\\n' "$@" > '${log}.part' && mv '${log}.part' '${log}'\n`;
  for (const name of ['xdg-open', 'open']) fs.writeFileSync(path.join(bin, name), script, { mode: 0o755 });
  return bin;
}

// Runs the program to its exit (for the command-line answers).
export function run(args, { env = {}, cwd } = {}) {
  const [cmd, ...pre] = serverCommand();
  return new Promise((resolve) => {
    const p = spawn(cmd, [...pre, ...args], { cwd, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '', stderr = '';
    p.stdout.on('data', (d) => (stdout += d));
    p.stderr.on('data', (d) => (stderr += d));
    p.on('close', (status) => resolve({ status, stdout, stderr }));
  });
}

// Starts a server and waits for its banner. `stop()` kills it. With
// `descriptorLimit`, the server may hold at most that many descriptors (a
// shell sets the limit and then becomes the server, so the pid is the same).
export async function startServer({ args = [], env = {}, cwd, descriptorLimit } = {}) {
  const dir = tempDir();
  const openerLog = path.join(dir, 'opened');
  const bin = standInOpener(dir, openerLog);
  let [cmd, ...pre] = serverCommand();
  if (descriptorLimit) [cmd, ...pre] = ['sh', '-c', `ulimit -n ${descriptorLimit} && exec "$@"`, 'sh', cmd, ...pre];
  for (let attempt = 0; ; ++attempt) {
    const port = await freePort();
    const proc = spawn(cmd, [...pre, ...args, '--port', String(port)], {
      cwd: cwd ?? dir,
      env: { ...process.env, PATH: `${bin}${path.delimiter}${process.env.PATH}`, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '', stderr = '';
    proc.stderr.on('data', (d) => (stderr += d));
    const banner = await new Promise((resolve) => {
      proc.stdout.on('data', (d) => {
        stdout += d;
        if (stdout.includes('\n')) resolve(stdout);
      });
      proc.on('exit', () => resolve(null));
    });
    if (banner === null) {
      // Someone took the free port in between: try another.
      if (stderr.startsWith('bind:') && attempt < 5) continue;
      throw new Error(`server did not start: ${stderr}`);
    }
    const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
    return {
      port,
      proc,
      banner,
      dir,
      exited,
      stderr: () => stderr,
      async opened(timeoutMs = 10000) {
        for (const end = Date.now() + timeoutMs; Date.now() < end; ) {
          if (fs.existsSync(openerLog)) return fs.readFileSync(openerLog, 'utf8');
          await new Promise((r) => setTimeout(r, 50));
        }
        return null;
      },
      async stop() {
        if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
        await exited;
        // The stand-in opener may still be writing its log when a test stops early.
        fs.rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
      },
    };
  }
}

// Sends `request` (text or bytes) and the end of the stream, so even an empty
// request is complete, then collects everything until the server closes.
// Resolves { bytes, status, head, headers, body }.
export function exchange(port, request, { timeoutMs = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const sock = net.connect(port, '127.0.0.1', () => sock.end(request));
    const timer = setTimeout(() => {
      sock.destroy();
      reject(new Error(`no complete answer within ${timeoutMs} ms`));
    }, timeoutMs);
    sock.on('data', (d) => chunks.push(d));
    sock.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    sock.on('close', () => {
      clearTimeout(timer);
      resolve(parse(Buffer.concat(chunks)));
    });
  });
}

export function get(port, target, headers = '') {
  return exchange(port, `GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n${headers}\r\n`);
}

export function parse(bytes) {
  const end = bytes.indexOf('\r\n\r\n');
  if (end < 0) return { bytes, status: null, head: bytes.toString('latin1'), headers: {}, body: Buffer.alloc(0) };
  const head = bytes.subarray(0, end).toString('latin1');
  const [statusLine, ...lines] = head.split('\r\n');
  const headers = {};
  for (const l of lines) {
    const i = l.indexOf(':');
    headers[l.slice(0, i).toLowerCase()] = l.slice(i + 1).trim();
  }
  return { bytes, status: Number(statusLine.split(' ')[1]), head: head + '\r\n\r\n', headers, body: bytes.subarray(end + 4) };
}

export function okHead(type, length) {
  return `HTTP/1.1 200 OK\r\nContent-Type: ${type}\r\nContent-Length: ${length}\r\nCache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n`;
}

// Peak resident memory of a Linux process, in KiB.
export function peakResidentKiB(pid) {
  const m = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : NaN;
}

// Whether the server's system calls can be traced: it is a plain Linux
// process, and strace is there.
export function canTraceCalls() {
  return process.platform === 'linux' && serverCommand().length === 1 && spawnSync('strace', ['-V']).status === 0;
}

// Traces the system calls `calls` (strace's names, joined by commas) of
// process `pid` into `file`. Resolves, once the trace has begun, to a function
// that stops it; `nudge` runs while it waits, for a process that makes none
// of those calls until asked.
export async function traceCalls(pid, file, calls, nudge = () => new Promise((r) => setTimeout(r, 20))) {
  const tracer = spawn('strace', ['-qq', '-e', `trace=${calls}`, '-o', file, '-p', String(pid)], { stdio: 'ignore' });
  const exited = new Promise((resolve) => tracer.on('exit', resolve));
  for (let i = 0; i < 100 && !(fs.existsSync(file) && fs.statSync(file).size > 0); ++i) await nudge();
  return () => (tracer.kill('SIGINT'), exited);
}
