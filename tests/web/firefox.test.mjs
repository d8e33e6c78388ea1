// The page's main paths in Firefox ESR, the other engine people use, driven
// over WebDriver BiDi: served from 127.0.0.1 and opened as one file from disk.
// Outputs must be the Linux program's bytes here too.
//
// A folder cannot be handed to the page here: Firefox's BiDi refuses a
// folder for a file input ("File error: Is directory") and cannot drag files
// onto a page, so packing a folder is left to the Chromium tests.
//
// Environment: QUARNEL, QUARNEL_WEB as for the Chromium tests, FIREFOX
// (default /usr/bin/firefox-esr).

import assert from 'node:assert/strict';
import { promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  click, download, downloadBy, job, launch, openForm, text, upload, visible,
} from './browser.mjs';
import { ROOT, makeFixtures, quarnelFails, quarnelOk, sha256 } from './fixtures.mjs';

const WEB = process.env.QUARNEL_WEB ?? path.join(ROOT, 'build-web');
const WORK = await fs.mkdtemp(path.join(os.tmpdir(), 'quarnel-firefox-'));
const fixtures = await makeFixtures(path.join(WORK, 'inputs'));
const file = fixtures.file;

// What the program writes with flag for input, in a folder of its own.
async function native(flag, input, outName) {
  const out = path.join(await fs.mkdtemp(path.join(WORK, 'native-')), outName);
  quarnelOk(flag, input, out);
  return out;
}

let browser;
before(async () => {
  browser = await launch({ engine: 'firefox' });
});
after(async () => {
  await browser?.close();
  await fs.rm(WORK, { recursive: true, force: true });
});

const FORMS = [
  { name: 'served from 127.0.0.1', served: true },
  { name: 'one file opened from disk', served: false },
];

for (const form of FORMS) {
  describe(`the page in Firefox, ${form.name}`, () => {
    let server;
    let page;
    let requestsAfterLoad;

    before(async () => {
      ({ server, page } = await openForm(browser, WEB, form.served));
      await page.setViewport({ width: 1000, height: 760 });
      // Each job here takes a second or so: a page broken in Firefox fails
      // each test in half a minute rather than in the usual five.
      page.setDefaultTimeout(30 * 1000);
    });

    after(async () => {
      await page?.close();
      server?.close();
    });

    // Firefox has no folder picker to write into: the note stands in for the
    // extraction button.
    test('opens a PAK archive from the keyboard, lists it as -l does, notes no extraction', async () => {
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'pick-file');
      const choosing = page.waitForFileChooser();
      // Puppeteer's keyboard over BiDi knows the space bar by its character.
      await page.keyboard.press(' ');
      const chooser = await choosing;
      await job(page, () => chooser.accept([file('sample.pak')]));
      requestsAfterLoad = server?.requests;
      const expected = quarnelOk('-l', file('sample.pak')).stdout.toString('utf8');
      assert.equal(await text(page, 'listing-text'), expected);
      const names = await page.$$eval('[data-testid=listing] tbody tr td.name',
        (cells) => cells.map((td) => td.textContent));
      assert.deepEqual(names, expected.split('\n').slice(0, -3).map((line) => line.slice(11)));
      assert.equal(await visible(page, 'extract'), false);
      assert.equal(await visible(page, 'no-extract'), true);
    });

    const conversions = [
      // input, button, suggested name, the program's switch
      ['sample.pak', 'compress', 'sample.pkz', '-z'],
      ['sample.pkz', 'uncompress', 'sample.pak', '-u'],
      ['python.zip', 'uncompress', 'python.pak', '-u'],
    ];
    for (const [input, button, outName, flag] of conversions) {
      test(`converts ${input} to the bytes of quarnel ${flag}`, async () => {
        await upload(page, 'pick-file', file(input));
        await click(page, button);
        const saved = await download(page);
        assert.equal(saved.name, outName);
        assert.equal(await sha256(saved.file), await sha256(await native(flag, file(input), outName)));
      });
    }

    test('saves one member under its own name', async () => {
      await upload(page, 'pick-file', file('sample.pak'));
      const extracted = await native('-x', file('sample.pak'), 'sample');
      const name = await page.$eval('[data-testid=listing] tbody tr:nth-child(5) td.name',
        (td) => td.textContent);
      const saved = await downloadBy(page, () => job(page, () => page.click('button[data-index="4"]')));
      assert.equal(saved.name, path.posix.basename(name));
      assert.equal(await sha256(saved.file), await sha256(path.join(extracted, name)));
    });

    const failures = [
      // input, the button pressed after opening it (none: opening fails),
      // the program's switch that fails on it
      ['bad.pak', null, '-l'],
      ['crc.zip', 'uncompress', '-u'],
    ];
    for (const [input, button, flag] of failures) {
      test(`shows the program's message for ${input} and offers nothing`, async () => {
        const out = flag === '-l' ? [] : [path.join(WORK, 'failed.out')];
        const message = quarnelFails(flag, file(input), ...out);
        await upload(page, 'pick-file', file(input));
        if (button !== null) await click(page, button);
        assert.equal(await text(page, 'error'), message);
        assert.equal(await visible(page, 'download'), false);
      });
    }

    test('fetched nothing after it loaded and logged no errors', () => {
      if (form.served) assert.equal(server.requests, requestsAfterLoad);
      assert.deepEqual(page.problems, []);
    });
  });
}
