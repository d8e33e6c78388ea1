// Remakes the README's pictures of the page, examples/sample's archive
// listed: docs/web.png on a desktop (1000 px wide) and docs/web-360.png on
// a phone (360 px), both in the light scheme.
//
// usage: tests/web/run --install-only && node tests/web/screenshot.mjs
//   with QUARNEL and QUARNEL_WEB as for tests/web/run.

import { promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launch, openPage, serve, upload } from './browser.mjs';
import { ROOT, quarnelOk } from './fixtures.mjs';

const WEB = process.env.QUARNEL_WEB ?? path.join(ROOT, 'build-web');
const SHOTS = [
  // file, width, height
  ['web.png', 1000, 760],
  ['web-360.png', 360, 740],
];

const work = await fs.mkdtemp(path.join(os.tmpdir(), 'quarnel-shot-'));
const sample = path.join(work, 'sample.pak');
quarnelOk('-c', sample, path.join(ROOT, 'examples', 'sample'));
const browser = await launch();
const server = await serve(path.join(WEB, 'site'));
try {
  for (const [name, width, height] of SHOTS) {
    const page = await openPage(browser, server.url);
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
    await page.setViewport({ width, height });
    await upload(page, 'pick-file', sample);
    // No focus ring or caret in the picture.
    await page.evaluate(() => document.activeElement?.blur());
    await page.screenshot({ path: path.join(ROOT, 'docs', name), fullPage: true });
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
  await fs.rm(work, { recursive: true });
}
