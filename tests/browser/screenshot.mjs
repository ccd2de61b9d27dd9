// Takes a 1280x900 screenshot of the page (default theme and skin) from the
// real program: node tests/browser/screenshot.mjs [OUT.png]
// Needs FERROVANE_SERVER and FERROVANE_MIRROR like the tests.
import { launch, load, openPage, startServer } from './harness.mjs';

const out = process.argv[2] || '/tmp/page-shot.png';
const server = await startServer();
const browser = await launch();
try {
  const { page, origin, log } = await openPage(browser, server, { viewport: { width: 1280, height: 900 } });
  await load(page, origin);
  await page.waitForLoadState('networkidle');
  await page.screenshot({ path: out });
  console.log(`${out}: ${await page.evaluate(() => `${document.body.dataset.theme} / ${document.body.dataset.skin}`)}`);
  if (log.stray.length) console.log('refused:', log.stray.join(' '));
} finally {
  await browser.close();
  await server.stop();
}
