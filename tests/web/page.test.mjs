// The web page in the system's Chromium, served from 127.0.0.1 and opened as
// one file from disk, used as a person would. Every output must be the bytes
// the Linux program writes for the same input, every message its text.
//
// Environment: QUARNEL (the Linux program, default build/quarnel),
// QUARNEL_WEB (the web build, default build-web), CHROMIUM (default
// /usr/bin/chromium), QUARNEL_WEB_WORK (scratch, default a fresh temporary
// folder; the large archive is kept there between runs when given).

import assert from 'node:assert/strict';
import { promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  click, download, downloadBy, drop, finished, job, launch, openForm, openPage, opfsTree,
  pickFolderInOpfs, serve, text, upload, visible,
} from './browser.mjs';
import {
  LONG_NAMES, ROOT, makeFixtures, makeLarge, quarnel, quarnelFails, quarnelOk, sha256, tree,
} from './fixtures.mjs';

const WEB = process.env.QUARNEL_WEB ?? path.join(ROOT, 'build-web');
const WORK = process.env.QUARNEL_WEB_WORK ?? await fs.mkdtemp(path.join(os.tmpdir(), 'quarnel-web-'));
const LARGE_SIZE = 320 << 20;

const fixtures = await makeFixtures(path.join(WORK, 'inputs'));
const file = fixtures.file;
// A path named name in a fresh folder of its own, for one of the program's
// outputs.
async function scratch(name) {
  return path.join(await fs.mkdtemp(path.join(WORK, 'native-')), name);
}

// What the program writes for flag and input: the output's path and the
// warnings.
async function native(flag, input, outName) {
  const out = await scratch(outName);
  const run = quarnelOk(...(flag === '-c' ? [flag, out, input] : [flag, input, out]));
  return { out, warnings: run.stderr };
}

async function warnings(page) {
  if (!await visible(page, 'warnings')) return [];
  return page.$$eval('[data-testid=warnings] li code', (items) => items.map((e) => e.textContent));
}

// The table's rows as [#, name, size in bytes].
async function rows(page) {
  return page.$$eval('[data-testid=listing] tbody tr',
    (trs) => trs.map((tr) => [...tr.cells].slice(0, 3).map((td) => td.dataset.bytes ?? td.textContent)));
}

// After a failure: the program's message, and nothing offered to save.
async function assertFailed(page, message) {
  assert.equal(await text(page, 'error'), message);
  assert.equal(await visible(page, 'error'), true);
  assert.equal(await visible(page, 'download'), false);
  assert.equal(await page.$eval('[data-testid=download]', (a) => a.hasAttribute('href')), false);
}

async function openArchive(page, input) {
  await upload(page, 'pick-file', input);
}

// The names of the output files in the page's private file system, and the
// number of the job that made one, which ends its name.
function outputs(page) {
  return page.evaluate(async () => {
    const names = [];
    for await (const name of (await navigator.storage.getDirectory()).keys()) {
      if (name.startsWith('quarnel-output-')) names.push(name);
    }
    return names;
  });
}
const id = (name) => Number(name.slice(name.lastIndexOf('-') + 1));

const FORMS = [
  { name: 'served from 127.0.0.1', served: true },
  { name: 'one file opened from disk', served: false },
];

for (const form of FORMS) {
  describe(`the page, ${form.name}`, () => {
    let browser;
    let server;
    let page;
    let requestsAfterLoad;

    before(async () => {
      browser = await launch();
      ({ server, page } = await openForm(browser, WEB, form.served));
      await page.setViewport({ width: 1000, height: 760 });
    });

    after(async () => {
      await browser?.close();
      server?.close();
    });

    test('works from the keyboard alone', async () => {
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'pick-file');
      // The chooser is intercepted once Chromium has taken the command
      // that asks for it; a round trip on the same session makes sure.
      const choosing = page.waitForFileChooser();
      await page.evaluate(() => 0);
      await page.keyboard.press('Space');
      const chooser = await choosing;
      await job(page, () => chooser.accept([file('sample.pak')]));
      requestsAfterLoad = server?.requests;
      // From the picker to the third member's Save button, then its download.
      let focused = '';
      for (let i = 0; i < 20 && focused !== 'Save docs/read me.txt'; i++) {
        await page.keyboard.press('Tab');
        focused = await page.evaluate(() => document.activeElement.getAttribute('aria-label'));
      }
      assert.equal(focused, 'Save docs/read me.txt');
      const saved = await downloadBy(page, () => job(page, () => page.keyboard.press('Enter')));
      assert.equal(saved.name, 'read me.txt');
      assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'download');
    });

    test('lists an archive as -l does, sorted and filtered on request', async () => {
      await openArchive(page, file('sample.pak'));
      const expected = quarnelOk('-l', file('sample.pak')).stdout.toString('utf8');
      assert.equal(await text(page, 'listing-text'), expected);
      const listed = await rows(page);
      const lines = expected.split('\n').slice(0, -3);
      assert.deepEqual(listed.map(([, name, size]) => `${size.padStart(9)}  ${name}`), lines);
      assert.deepEqual(listed.map(([n]) => n), lines.map((_, i) => String(i + 1)));
      if (form.served) await page.screenshot({ path: path.join(WEB, 'web.png'), fullPage: true });

      await page.click('th button[data-sort=size]');
      await page.click('th button[data-sort=size]');
      const bySize = (await rows(page)).map(([, , size]) => Number(size));
      assert.deepEqual(bySize, bySize.slice().sort((a, b) => b - a));
      await page.click('th button[data-sort=index]');
      await page.type('[data-testid=filter]', 'MAPS/');
      await page.waitForFunction(() => document.querySelectorAll('[data-testid=listing] tbody tr').length === 2);
      assert.deepEqual((await rows(page)).map(([, name]) => name),
        ['maps/episode1/e1m1.map', 'maps/episode1/e1m2.map']);
      await page.$eval('[data-testid=filter]', (input) => { input.value = ''; });
    });

    test('lists a ZIP file as the entries -u copies', async () => {
      await openArchive(page, file('python.zip'));
      const { out } = await native('-u', file('python.zip'), 'python.pak');
      const lines = quarnelOk('-l', out).stdout.toString('utf8').split('\n').slice(0, -3);
      assert.deepEqual((await rows(page)).map(([, name, size]) => `${size.padStart(9)}  ${name}`), lines);
    });

    test('saves one member under its own name', async () => {
      await openArchive(page, file('sample.pak'));
      const { out: extracted } = await native('-x', file('sample.pak'), 'sample');
      for (const index of [1, 4]) {
        const name = (await rows(page))[index][1];
        const saved = await downloadBy(page, () => job(page, () => page.click(`button[data-index="${index}"]`)));
        assert.equal(saved.name, path.posix.basename(name));
        assert.equal(await sha256(saved.file), await sha256(path.join(extracted, name)));
      }
    });

    const conversions = [
      // input, button, suggested name, the program's switch
      ['sample.pak', 'compress', 'sample.pkz', '-z'],
      ['odd.pak', 'compress', 'odd.pkz', '-z'],
      ['sample.pkz', 'uncompress', 'sample.pak', '-u'],
      ['python.zip', 'uncompress', 'python.pak', '-u'],
      ['infozip.zip', 'uncompress', 'infozip.pak', '-u'],
    ];
    for (const [input, button, outName, flag] of conversions) {
      test(`converts ${input} to the bytes of quarnel ${flag}`, async () => {
        await openArchive(page, file(input));
        await click(page, button);
        const saved = await download(page);
        assert.equal(saved.name, outName);
        const expected = await native(flag, file(input), outName);
        assert.equal(await sha256(saved.file), await sha256(expected.out));
        assert.deepEqual(await warnings(page), expected.warnings);
      });
    }

    // Each way a person hands the page a folder.
    const creations = [
      ['picked', (p, dir) => upload(p, 'pick-folder', dir)],
      ['dropped', (p, dir) => drop(p, dir)],
    ];
    for (const [how, give] of creations) {
      test(`creates from a ${how} folder the PAK of quarnel -c`, async () => {
        await give(page, file('tree'));
        const saved = await download(page);
        assert.equal(saved.name, 'tree.pak');
        const expected = await native('-c', file('tree'), 'tree.pak');
        assert.equal(await sha256(saved.file), await sha256(expected.out));
        assert.deepEqual(await warnings(page), expected.warnings);
      });
    }

    test('opens a dropped archive', async () => {
      await drop(page, file('sample.pkz'));
      assert.equal((await rows(page)).length, 5);
      assert.equal(await visible(page, 'uncompress'), true);
    });

    // A failure leaves what was made before it; nothing to extract makes
    // nothing and is no failure.
    const extractions = [
      // input, the program's status
      ['sample.pak', 0],
      ['odd.pak', 0],
      ['cut-third.pak', 1],
      ['empty.pak', 0],
      ['skipped.pak', 0],
    ];
    for (const [input, status] of extractions) {
      test(`extracts ${input} into a picked folder as quarnel -x leaves it`, { skip: !form.served && 'a page opened from disk has no Origin Private File System to stand in for a picked folder' }, async () => {
        await openArchive(page, file(input));
        const folder = `extract-${input}`;
        await pickFolderInOpfs(page, folder);
        await click(page, 'extract');
        const out = await scratch('out');
        const run = quarnel('-x', file(input), out);
        assert.equal(run.status, status);
        const made = await fs.stat(out).then(() => tree(out), () => []);
        assert.deepEqual(await opfsTree(page, folder), made);
        if (status === 0) {
          assert.equal(await visible(page, 'error'), false);
          assert.deepEqual(await warnings(page), run.stderr);
        } else {
          assert.equal(await text(page, 'error'), run.stderr.at(-1));
          assert.deepEqual(await warnings(page), run.stderr.slice(0, -1));
        }
      });
    }

    const failures = [
      // what, input, the button pressed after opening it, the program's
      // switch that fails on it
      ['a file that is no PAK', 'bad.pak', null, '-l'],
      ['a cut ZIP file', 'half.zip', null, '-u'],
      ['a member past the end', 'cut.pak', 'compress', '-z'],
      ['a damaged ZIP entry', 'crc.zip', 'uncompress', '-u'],
      ['a member named as a folder', 'folder.pak', 'compress', '-z'],
    ];
    for (const [what, input, button, flag] of failures) {
      test(`shows the program's message for ${what} and offers nothing`, async () => {
        const out = flag === '-l' ? [] : [await scratch('out')];
        const message = quarnelFails(flag, file(input), ...out);
        await openArchive(page, file(input));
        if (button === null) {
          assert.equal(await visible(page, 'listing'), false);
          assert.equal(await visible(page, 'compress') || await visible(page, 'uncompress'), false);
        } else {
          await click(page, button);
        }
        await assertFailed(page, message);
      });
    }

    // Names the conversion offered stops at are marked in the listing; the
    // conversion still runs on request, to the program's message.
    const refusals = [
      // input, its conversion's button and switch, the names it stops at
      ['long.zip', 'uncompress', '-u', LONG_NAMES],
      ['folder.pak', 'compress', '-z', ['maps/']],
      ['python.zip', 'uncompress', '-u', []],
    ];
    for (const [input, button, flag, names] of refusals) {
      test(`marks the names quarnel ${flag} stops at in ${input}`, async () => {
        await openArchive(page, file(input));
        const marked = await page.$$eval('[data-testid=listing] tbody tr.refused td.name',
          (cells) => cells.map((td) => td.textContent));
        assert.deepEqual(marked, names);
        assert.equal(await visible(page, 'refused'), names.length > 0);
        if (names.length === 0) return;
        const note = await text(page, 'refused');
        assert.ok(note.startsWith(`${names.length} name`) && note.includes(`: ${names[0]}`), note);
        const message = quarnelFails(flag, file(input), await scratch('out'));
        await click(page, button);
        await assertFailed(page, message);
      });
    }

    // The program stops at the name; the page finds it before packing.
    test('names a file whose name is too long to pack, and packs nothing', async () => {
      assert.equal(quarnelFails('-c', await scratch('long.pak'), file('long')), 'pak: file name too long');
      await upload(page, 'pick-folder', file('long'));
      assert.equal(await visible(page, 'error'), false);
      assert.equal(await visible(page, 'download'), false);
      assert.match(await text(page, 'error-why'), new RegExp(`${'n'.repeat(30)}/${'m'.repeat(26)} \\(57 bytes\\)`));
    });

    test('fits a 360 px wide screen', async () => {
      await page.setViewport({ width: 360, height: 740 });
      await openArchive(page, file('python.zip'));
      const [scroll, width] = await page.evaluate(() => [document.documentElement.scrollWidth, innerWidth]);
      await page.setViewport({ width: 1000, height: 760 });
      assert.ok(scroll <= width, `the page is ${scroll} px wide`);
    });

    test('fetched nothing after it loaded and logged no errors', () => {
      if (form.served) assert.equal(server.requests, requestsAfterLoad);
      assert.deepEqual(page.problems, []);
    });
  });
}

// The worker's files as a strict server or a stale cache serves them: not
// at all, or late.
describe('a worker that does not start, served', () => {
  let browser;
  const servers = [];

  before(async () => {
    browser = await launch();
  });

  after(async () => {
    await browser?.close();
    for (const server of servers) server.close();
  });

  // answer(rel, response) answers the request for rel and returns true, or
  // returns false to have it served as usual.
  async function pageServing(answer) {
    const server = await serve(path.join(WEB, 'site'), answer);
    servers.push(server);
    return openPage(browser, server.url);
  }

  for (const missing of ['quarnel-worker.js', 'quarnel.wasm']) {
    test(`ends the job with what went wrong when ${missing} is missing, and the next job runs`, async () => {
      let gone = true;
      const page = await pageServing((rel, response) =>
        gone && rel === `/${missing}` && !!response.writeHead(404).end());
      await openArchive(page, file('sample.pak'));
      assert.equal(await text(page, 'status'), 'Reading sample.pak: failed.');
      assert.match(await text(page, 'error'), /^the page's worker could not start: \S/);
      assert.match(await text(page, 'error-why'), /^The page's worker, which runs the jobs, stopped or could not start/);
      gone = false;
      await openArchive(page, file('sample.pak'));
      assert.equal((await rows(page)).length, 5);
    });
  }

  test('cancels a job whose worker is still starting, and the next job runs', async () => {
    const held = [];
    const page = await pageServing((rel, response) =>
      rel === '/quarnel-worker.js' && held.length === 0 && !!held.push(response));
    const input = await page.$('[data-testid=pick-file]');
    await input.uploadFile(file('sample.pak'));
    await page.waitForSelector('[data-testid=progress]', { visible: true });
    await click(page, 'cancel');
    assert.equal(await text(page, 'status'), 'Reading sample.pak: cancelled.');
    await openArchive(page, file('sample.pak'));
    assert.equal((await rows(page)).length, 5);
    for (const response of held) response.writeHead(404).end();
  });
});

describe('a large archive, served', () => {
  let browser;
  let server;
  let page;
  let large;

  before(async () => {
    large = await makeLarge(path.join(WORK, 'large.pak'), LARGE_SIZE);
    browser = await launch();
    server = await serve(path.join(WEB, 'site'));
    page = await openPage(browser, server.url);
    await openArchive(page, large);
  });

  after(async () => {
    await browser?.close();
    server?.close();
  });

  test('converts with progress shown and the page responsive', async () => {
    const jobsBefore = await finished(page);
    await page.click('[data-testid=compress]');
    await page.waitForSelector('[data-testid=progress]', { visible: true });
    const seen = new Set();
    const clock = new Set();
    let sorted = false;
    let slowest = 0;
    while (await finished(page) === jobsBefore) {
      const look = await page.evaluate(async () => {
        // How long the page takes to run a task queued now.
        const start = performance.now();
        await new Promise((resolve) => setTimeout(resolve, 0));
        const delay = performance.now() - start;
        return {
          delay,
          progress: document.querySelector('[data-testid=progress-text]').textContent,
          elapsed: document.querySelector('[data-testid=elapsed]').textContent,
        };
      });
      slowest = Math.max(slowest, look.delay);
      seen.add(look.progress);
      clock.add(look.elapsed);
      if (!sorted) {
        // The listing reacts to a click while the job runs.
        await page.click('th button[data-sort=name]');
        sorted = await page.$eval('th:has(button[data-sort=name])',
          (th) => th.getAttribute('aria-sort') === 'ascending');
      }
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    assert.equal(await text(page, 'error'), '');
    assert.ok(seen.size >= 3, `progress changed ${seen.size} times: ${[...seen]}`);
    assert.match([...seen].at(-1), /^\d+ of \d+ members, [\d.]+ \w+ of [\d.]+ MiB$/);
    assert.ok(clock.size >= 2, `the clock showed ${[...clock]}`);
    assert.ok(sorted, 'the listing did not sort during the job');
    assert.ok(slowest < 500, `a task waited ${slowest} ms`);
    const saved = await download(page);
    const out = path.join(WORK, 'large.pkz');
    quarnelOk('-z', large, out);
    assert.equal(await sha256(saved.file), await sha256(out));
    await fs.rm(saved.file);
    await fs.rm(out);
  });

  // Most of its members leave the worker for Blobs before the tree is
  // written into the folder.
  test('extracts it into a picked folder as quarnel -x does', async () => {
    await pickFolderInOpfs(page, 'extract-large');
    await click(page, 'extract');
    assert.equal(await text(page, 'error'), '');
    const expected = await native('-x', large, 'out');
    assert.deepEqual(await opfsTree(page, 'extract-large'), await tree(expected.out));
    await fs.rm(expected.out, { recursive: true });
    await page.evaluate(async () => {
      await (await navigator.storage.getDirectory()).removeEntry('extract-large', { recursive: true });
    });
  });

  test('cancels, and the next job runs on a fresh worker', async () => {
    await page.click('[data-testid=compress]');
    await page.waitForSelector('[data-testid=progress]', { visible: true });
    await click(page, 'cancel');
    assert.match(await text(page, 'status'), /cancelled/);
    assert.equal(await visible(page, 'download'), false);
    await openArchive(page, file('sample.pak'));
    await click(page, 'compress');
    const saved = await download(page);
    const expected = await native('-z', file('sample.pak'), 'sample.pkz');
    assert.equal(await sha256(saved.file), await sha256(expected.out));
  });

  // The browser may still be saving an output the page no longer offers:
  // its file stays until another output is offered and the job after that
  // starts. (A cancelled worker's file stays too, whatever the page does:
  // Chromium keeps it locked after the worker is stopped.)
  test('keeps the output offered last while the next job runs', async () => {
    const newest = async () => (await outputs(page)).reduce((a, b) => (id(a) > id(b) ? a : b));
    const compressSample = async () => {
      await openArchive(page, file('sample.pak'));
      await click(page, 'compress');
      return newest();
    };
    // The sample's PKZ, offered by the test before.
    const offered = await newest();
    const expected = await native('-z', file('sample.pak'), 'sample.pkz');
    // A failed job offers nothing new.
    await openArchive(page, file('cut.pak'));
    await click(page, 'compress');
    assert.equal(await newest(), offered);
    const next = await compressSample();
    assert.notEqual(next, offered);
    assert.ok((await outputs(page)).includes(offered));
    const size = await page.evaluate(async (name) => {
      const root = await navigator.storage.getDirectory();
      return (await (await root.getFileHandle(name)).getFile()).size;
    }, offered);
    assert.equal(size, (await fs.stat(expected.out)).size);
    const last = await compressSample();
    const now = await outputs(page);
    assert.ok(now.includes(next) && now.includes(last), now);
    assert.ok(!now.includes(offered), now);
  });

  // Tabs of the page share the private file system.
  test('leaves the outputs of another open tab alone, and removes them once it is closed', async () => {
    const before = await outputs(page);
    const other = await openPage(browser, server.url);
    await openArchive(other, file('sample.pak'));
    await click(other, 'compress');
    const [theirs] = (await outputs(other)).filter((name) => !before.includes(name));
    assert.ok(theirs, before);
    await page.bringToFront();
    await click(page, 'compress');
    assert.ok((await outputs(page)).includes(theirs));
    await other.close();
    // The closed tab's lock goes a moment after the tab does.
    const lock = `quarnel-session-${theirs.slice('quarnel-output-'.length, theirs.lastIndexOf('-'))}`;
    await page.waitForFunction(async (name) => !(await navigator.locks.query()).held.some((held) => held.name === name),
      { polling: 50 }, lock);
    await click(page, 'compress');
    assert.ok(!(await outputs(page)).includes(theirs));
  });
});
