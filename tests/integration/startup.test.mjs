import assert from 'node:assert/strict';
import net from 'node:net';
import { test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { freePort, run, serverCommand, standInOpener, startServer, tempDir } from './server.mjs';
import { CATALOG } from '../catalog.mjs';

// The processes whose parent is `pid`, as "pid state" texts.
function childrenOf(pid) {
  const out = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // "pid (name) state ppid ...": the name may hold blanks, so split after ")".
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(ppid) === pid) out.push(`${entry} ${state}`);
    } catch {} // gone meanwhile
  }
  return out;
}

test('banner and browser address carry the port, theme and skin', async (t) => {
  for (const { args, theme, skin } of [
    { args: [], theme: 'solarized-dark', skin: 'stainless-02' },
    { args: ['--theme', 'nord', '--skin=wood-01'], theme: 'nord', skin: 'wood-01' },
  ]) {
    const s = await startServer({ args });
    t.after(() => s.stop());
    const address = `http://127.0.0.1:${s.port}/?demo&theme=${theme}&skin=${skin}`;
    assert.equal(s.banner, `player-127-ferrovane playing at ${address} (Ctrl-C to stop)\n`);
    assert.equal(await s.opened(), `${address}\n`, 'the opener gets the address as its one argument');
    assert.equal(s.stderr(), '');
    if (process.platform === 'linux' && serverCommand().length === 1)
      assert.deepEqual(childrenOf(s.proc.pid), [], 'the opener is not left behind as a zombie child');
  }
});

test('command-line answers reach the right stream with their status', async () => {
  const help = await run(['--help']);
  assert.equal(help.status, 0);
  assert.match(help.stdout, /^Usage: player-127-ferrovane \[--theme NAME\]/);
  assert.equal(help.stderr, '');

  const bad = await run(['--theme=nope', '--skin=nope']);
  assert.equal(bad.status, 2);
  assert.equal(bad.stdout, '');
  const { themes } = CATALOG;
  assert.equal(bad.stderr, `invalid theme nope\nThemes (${themes.length}): ${themes.join(' ')}\n`);

  const port = await run(['--port', '70000']);
  assert.deepEqual([port.status, port.stderr], [2, 'invalid port 70000\n']);
});

test('a taken port fails with the bind report and status 1, before banner and browser', async (t) => {
  const port = await freePort();
  const taken = net.createServer().listen(port, '127.0.0.1');
  await new Promise((r) => taken.once('listening', r));
  t.after(() => taken.close());
  const dir = tempDir();
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const log = path.join(dir, 'opened');
  const bin = standInOpener(dir, log);
  const r = await run(['--port', String(port)], { env: { PATH: `${bin}${path.delimiter}${process.env.PATH}` } });
  assert.equal(r.status, 1);
  assert.equal(r.stdout, '');
  assert.match(r.stderr, /^bind: \S[^\n]*\S\n$/, 'one line: "bind: " and the reason');
  assert.equal(fs.existsSync(log), false, 'no browser opened');
  // The other listener still has the port to itself.
  const other = await new Promise((resolve) => {
    const c = net.connect(port, '127.0.0.1', () => { c.destroy(); resolve(true); });
    c.on('error', () => resolve(false));
  });
  assert.equal(other, true);
});
