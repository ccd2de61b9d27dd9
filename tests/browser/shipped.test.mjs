// With the program run from the project root, as the README's run command
// does, every skin picked shows its shipped photo without the mirror.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { TIMEOUT, launch, load, openPage, skinImg, startServer } from './harness.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
let browser, server;
before(async () => {
  server = await startServer({ cwd: ROOT });
  browser = await launch();
}, { timeout: 30000 });
after(async () => {
  await browser?.close();
  await server?.stop();
});

test('skins picked across the families show the local photo', { timeout: TIMEOUT }, async () => {
  const { context, page, origin, log } = await openPage(browser, server);
  try {
    await load(page, origin);
    // The shipped photos are 1600x1000; only the built-in one is 640x400.
    const picks = ['cement-01', 'vinyl-03', 'stainless-05', 'granite-04', 'water-05', 'bark-05', 'stainless-02'];
    for (const name of picks) {
      await page.selectOption('#skin-select', name);
      await page.waitForFunction((n) => document.body.dataset.skin === n, name);
      assert.equal(await skinImg(page), `url('skins/${name}.jpg')`, name);
      // The photo really is there: the page's own probe loaded it.
      const size = await page.evaluate((n) => new Promise((done) => {
        const img = new Image();
        img.onload = () => done(`${img.naturalWidth}x${img.naturalHeight}`);
        img.onerror = () => done('failed');
        img.src = `skins/${n}.jpg`;
      }), name);
      assert.equal(size, name === 'stainless-02' ? '640x400' : '1600x1000', name);
    }
    assert.deepEqual(log.mirror, [], 'nothing came from the mirror');
  } finally {
    await context.close();
  }
});
