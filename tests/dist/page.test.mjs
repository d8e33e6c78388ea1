// The page as the release archives ship it, where a user unpacked them:
// each single file opened from disk, and each site served as a static host
// serves it, lists a small archive as quarnel -l does.
//
// Environment: QUARNEL_PAGES, the unpacked quarnel.html files, and
// QUARNEL_SITES, the unpacked sites' folders, each a list separated by ':'.
// Run through tests/web/run.

import assert from 'node:assert/strict';
import { promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { launch, openPage, serve, text, upload } from '../web/browser.mjs';
import { pak } from '../web/fixtures.mjs';

const list = (name) => (process.env[name] ?? '').split(':').filter(Boolean);
const pages = list('QUARNEL_PAGES');
const sites = list('QUARNEL_SITES');

let browser;
let work;
let archive;

before(async () => {
  assert.ok(pages.length + sites.length > 0, 'name a page in QUARNEL_PAGES or QUARNEL_SITES');
  work = await fs.mkdtemp(path.join(os.tmpdir(), 'quarnel-dist-'));
  archive = path.join(work, 'small.pak');
  await fs.writeFile(archive,
    pak([['maps/e1m1.bsp', Buffer.from('map')], ['docs/read me.txt', Buffer.from('hello\n')]]));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  if (work) await fs.rm(work, { recursive: true });
});

async function listsSmall(url) {
  const page = await openPage(browser, url);
  await upload(page, 'pick-file', archive);
  assert.equal(await text(page, 'error'), '');
  assert.equal(await text(page, 'listing-text'),
    '        3  maps/e1m1.bsp\n        6  docs/read me.txt\n---------  ---------\n        9  2 files\n');
  assert.deepEqual(page.problems, []);
  await page.close();
}

for (const file of pages) {
  test(`${file}, opened from disk, lists an archive`, async () => {
    await listsSmall(pathToFileURL(path.resolve(file)).href);
  });
}

for (const root of sites) {
  test(`${root}, served, lists an archive`, async () => {
    const server = await serve(path.resolve(root));
    try {
      await listsSmall(server.url);
    } finally {
      server.close();
    }
  });
}
