// What the page says and offers around the jobs, in the system's Chromium,
// served from 127.0.0.1: a plain sentence beside each failure's own
// message, names too long to pack found before packing, one press to save
// a member, no panel left of a file that is gone, and a ZIP file extracted
// as quarnel -u then -x would.
//
// Environment: as page.test.mjs.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  click, downloadBy, drop, job, launch, openPage, opfsTree, pickFolderInOpfs, serve, text, upload, visible,
} from './browser.mjs';
import {
  LONG_NAMES, ROOT, makeFixtures, pak, quarnel, quarnelFails, quarnelOk, sha256, tree,
} from './fixtures.mjs';

const WEB = process.env.QUARNEL_WEB ?? path.join(ROOT, 'build-web');
const WORK = await fs.mkdtemp(path.join(process.env.QUARNEL_WEB_WORK ?? os.tmpdir(), 'quarnel-msgs-'));

const fixtures = await makeFixtures(path.join(WORK, 'inputs'));
after(() => fs.rm(WORK, { recursive: true, force: true }));
const file = (name) => fixtures.file(name);

function python(script, ...args) {
  const run = spawnSync('python3', ['-c', script, ...args]);
  if (run.status !== 0) throw new Error(`python3: ${run.stderr}`);
}

// A header claiming a directory of dirlen bytes at offset 12, and nothing
// else.
function header(dirlen) {
  const bytes = Buffer.alloc(12);
  bytes.write('PACK');
  bytes.writeUInt32LE(12, 4);
  bytes.writeUInt32LE(dirlen, 8);
  return bytes;
}

// A ZIP file whose one entry is compressed by bzip2.
const BZIP2_ZIP = `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("readme.txt", b"bzip2 " * 100, compress_type=zipfile.ZIP_BZIP2)
`;

// Entry names that -x maps, lower-cases and skips, a folder entry that -u
// leaves out, names beyond ASCII.
const ODD_PK3 = `
import sys, zipfile
names = ["Maps/E1M1.BSP", "..\\\\..\\\\evil.txt", "/abs/Path.txt", "sub/./X.txt",
         "\\u00dcn\\u00ef/Gr\\u00fc\\u00dfe.TXT", "a/../../b.txt", ".", "Folder/", "..\\\\",
         "Textures/\\u041a\\u0438\\u0440\\u043f\\u0438\\u0447.TGA"]
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for i, name in enumerate(names):
        z.writestr(zipfile.ZipInfo(name), b"" if name.endswith("/") else ("entry %d\\n" % i).encode() * (i + 1),
                   compress_type=zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)
`;

// 56 bytes in the folder, 57 as a member: U+023A lower-cases to U+2C65, a
// byte longer in UTF-8.
const GROWS = `\u023a${'q'.repeat(54)}`;

async function makeMine() {
  const f = file;
  const sample = await fs.readFile(f('sample.pak'));
  await fs.writeFile(f('short.pak'), sample.subarray(0, 8));
  await fs.writeFile(f('dirlen.pak'), header(10));
  await fs.writeFile(f('toomany.pak'), header(64 * 1000000));
  python(BZIP2_ZIP, f('bzip2.zip'));
  python(ODD_PK3, f('odd.pk3'));
  await fs.writeFile(f('many.pak'), pak(Array.from({ length: 60 }, (_, i) =>
    [`maps/m${String(i).padStart(2, '0')}.bsp`, Buffer.from(`map ${i}\n`.repeat(i + 1))])));
  const folder = f('longmany');
  await fs.mkdir(path.join(folder, 'deep'), { recursive: true });
  for (let i = 0; i < 12; i++) {
    await fs.writeFile(path.join(folder, 'deep', `${'x'.repeat(52)}${String(i).padStart(2, '0')}`), `${i}`);
  }
  await fs.writeFile(path.join(folder, 'ok.txt'), 'fits');
  await fs.writeFile(path.join(folder, GROWS), 'grows');
}
await makeMine();

// A path named name in a fresh folder of its own, for one of the program's
// outputs.
async function scratch(name) {
  return path.join(await fs.mkdtemp(path.join(WORK, 'native-')), name);
}

async function openArchive(page, input) {
  await upload(page, 'pick-file', input);
}

async function warnings(page) {
  if (!await visible(page, 'warnings')) return [];
  return page.$$eval('[data-testid=warnings] li code', (items) => items.map((e) => e.textContent));
}

async function rows(page) {
  return page.$$eval('[data-testid=listing] tbody tr',
    (trs) => trs.map((tr) => [...tr.cells].slice(0, 3).map((td) => td.textContent)));
}

// The failure on show: the message in its code line (null when hidden), the
// plain words beside it, and whether anything is offered to save.
function failure(page) {
  return page.evaluate(() => {
    const code = document.querySelector('[data-testid=error]');
    return {
      shown: document.querySelector('#error').checkVisibility(),
      message: code.checkVisibility() ? code.textContent : null,
      why: document.querySelector('[data-testid=error-why]').textContent,
      items: [...document.querySelectorAll('[data-testid=error-why] li')].map((li) => li.textContent),
      offered: document.querySelector('[data-testid=download]').checkVisibility(),
    };
  });
}

describe('the page\'s messages and offers, served', () => {
  let browser;
  let server;
  let page;

  before(async () => {
    browser = await launch();
    server = await serve(path.join(WEB, 'site'));
    page = await openPage(browser, server.url);
    await page.setViewport({ width: 1000, height: 760 });
  });

  after(async () => {
    await browser?.close();
    server?.close();
  });

  // One input per kind of failure: the program's message stays as it is,
  // and a sentence of its kind goes beside it.
  const kinds = [
    // what, input, what is pressed once it is open (null: opening fails),
    // the program's switch that fails on it, the sentence
    ['a file cut short', 'short.pak', null, '-l', /^The file ends too soon: it was cut short/],
    ['a member past the end', 'cut.pak', 'compress', '-z', /^A member's data runs past the end/],
    ['a member past the end, saved alone', 'cut.pak', 'row 1', '-x', /^A member's data runs past the end/],
    ['a file that is no archive', 'bad.pak', null, '-l', /^This is neither a PAK archive nor a ZIP file/],
    ['a ZIP file cut short', 'half.zip', null, '-u', /^This is neither a PAK archive nor a ZIP file/],
    ['a damaged directory', 'dirlen.pak', null, '-l', /^The archive is damaged/],
    ['too many members', 'toomany.pak', null, '-l', /^A PAK archive holds at most 999999 members/],
    ['a compression method', 'bzip2.zip', 'uncompress', '-u', /^A member of this ZIP file is compressed by a method/],
    ['a name too long', 'long.zip', 'uncompress', '-u',
      new RegExp(`^A PAK member's name may have at most 56 bytes, and ${LONG_NAMES[0]} has 57\\.`)],
    ['a checksum', 'crc.zip', 'uncompress', '-u', /^A member's data does not match the checksum/],
    ['anything else', 'folder.pak', 'compress', '-z', /^This is quarnel's own message/],
  ];
  for (const [what, input, press, flag, sentence] of kinds) {
    test(`explains ${what} beside the program's message`, async () => {
      const out = flag === '-l' ? [] : [await scratch('out')];
      const message = quarnelFails(flag, file(input), ...out);
      await openArchive(page, file(input));
      if (press === 'row 1') await job(page, () => page.click('button[data-index="1"]'));
      else if (press !== null) await click(page, press);
      const shown = await failure(page);
      assert.equal(shown.message, message);
      assert.match(shown.why, sentence);
      assert.equal(shown.offered, false);
    });
  }

  test('explains a browser store that is full', async () => {
    const origin = server.url.replace(/\/$/, '');
    const cdp = await page.createCDPSession();
    await openArchive(page, file('sample.pak'));
    const usage = await page.evaluate(async () => (await navigator.storage.estimate()).usage);
    await cdp.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: usage });
    try {
      await click(page, 'compress');
    } finally {
      await cdp.send('Storage.overrideQuotaForOrigin', { origin });
      await cdp.detach();
    }
    const shown = await failure(page);
    assert.ok(shown.message, 'no message');
    assert.match(shown.why, /^The disk, or the space this browser allows the page, is full/);
  });

  // The browser refuses to read a picked file that changed since; the
  // worker makes that a failed read, as on disk.
  test('explains a file that changed since it was picked', async () => {
    const changing = path.join(WORK, 'changing.pak');
    await fs.copyFile(file('sample.pak'), changing);
    await openArchive(page, changing);
    await fs.writeFile(changing, await fs.readFile(file('many.pak')));
    await click(page, 'compress');
    const shown = await failure(page);
    assert.ok(shown.message, 'no message');
    assert.match(shown.why, /^A read or a write failed: the disk failed, or a file changed/, shown.message);
  });

  test('lists the names too long to pack before packing, after -c\'s mapping', async () => {
    const message = quarnelFails('-c', await scratch('longmany.pak'), file('longmany'));
    assert.equal(message, 'pak: file name too long');
    await openArchive(page, file('sample.pak'));
    await upload(page, 'pick-folder', file('longmany'));
    const shown = await failure(page);
    assert.equal(shown.message, null);
    assert.equal(shown.offered, false);
    // Twelve too long in the folder, one more once lower-cased; the first
    // ten by name, in -c's order.
    assert.match(shown.why, /^13 files would get a member name longer than the 56 bytes/);
    const expected = Array.from({ length: 10 }, (_, i) =>
      `deep/${'x'.repeat(52)}${String(i).padStart(2, '0')} (59 bytes)`);
    assert.deepEqual(shown.items, [...expected, '… and 3 more']);
    // Nothing of the folder, nor the archive open before, is on show.
    assert.equal(await visible(page, 'archive'), false);

    // A dropped folder is checked the same way.
    await openArchive(page, file('sample.pak'));
    await drop(page, file('long'));
    assert.deepEqual((await failure(page)).items, [`${'n'.repeat(30)}/${'m'.repeat(26)} (57 bytes)`]);
    assert.equal(await visible(page, 'archive'), false);
  });

  test('shows no panel of a file that could not be opened', async () => {
    await openArchive(page, file('sample.pak'));
    await openArchive(page, file('bad.pak'));
    assert.equal(await visible(page, 'archive'), false);
    await openArchive(page, file('sample.pak'));
    assert.equal((await rows(page)).length, 5);
  });

  // The archive made is open in place of the one before, and stays
  // readable while later jobs make and drop their outputs.
  test('lists the archive just made, and converts it as quarnel -z does', async () => {
    await openArchive(page, file('sample.pak'));
    await upload(page, 'pick-folder', file('tree'));
    const made = await scratch('tree.pak');
    quarnelOk('-c', made, file('tree'));
    assert.equal(await text(page, 'listing-text'), quarnelOk('-l', made).stdout.toString('utf8'));
    assert.match(await page.$eval('#archive-title', (h) => h.textContent), /^tree\.pak /);
    const offered = await downloadBy(page, () => page.click('[data-testid=download]'));
    assert.equal(offered.name, 'tree.pak');
    assert.equal(await sha256(offered.file), await sha256(made));

    const pkz = await scratch('tree.pkz');
    quarnelOk('-z', made, pkz);
    for (let i = 0; i < 3; i++) {
      await click(page, 'compress');
      assert.equal((await failure(page)).shown, false);
      const saved = await downloadBy(page, () => page.click('[data-testid=download]'));
      assert.equal(await sha256(saved.file), await sha256(pkz));
    }
  });

  test('saves a member with one press and stays at its row, 360 px wide', async () => {
    await page.setViewport({ width: 360, height: 740 });
    try {
      await openArchive(page, file('many.pak'));
      const extracted = await scratch('many');
      quarnelOk('-x', file('many.pak'), extracted);
      const button = 'button[data-index="50"]';
      await page.$eval(button, (b) => b.scrollIntoView({ block: 'center' }));
      const before = await page.evaluate(() => scrollY);
      assert.ok(before > 1000, `scrolled to ${before}`);
      const saved = await downloadBy(page, () => job(page, () => page.click(button)));
      assert.equal(saved.name, 'm50.bsp');
      assert.equal(await sha256(saved.file), await sha256(path.join(extracted, 'maps', 'm50.bsp')));
      const [after, top] = await page.$eval(button,
        (b) => [scrollY, b.getBoundingClientRect().top / innerHeight]);
      assert.ok(Math.abs(after - before) < 200, `the page scrolled from ${before} to ${after}`);
      assert.ok(top > 0 && top < 1, `the row is ${top} screens down`);
    } finally {
      await page.setViewport({ width: 1000, height: 760 });
    }
  });

  test('says beside the members that a download keeps no folders', async () => {
    await openArchive(page, file('many.pak'));
    const note = await text(page, 'member-note');
    assert.match(note, /browsers allow no folders in a download's name, so maps\/m00\.bsp is saved as m00\.bsp/);
    assert.match(note, /Extract all into a folder/);
    await openArchive(page, file('empty.pak'));
    assert.equal(await visible(page, 'member-note'), false);
  });

  test('saves from the download control with Space or Enter, as from a button', async () => {
    await openArchive(page, file('sample.pak'));
    await click(page, 'compress');
    for (const key of ['Space', 'Enter']) {
      await page.focus('[data-testid=download]');
      const before = await page.evaluate(() => scrollY);
      const saved = await downloadBy(page, () => page.keyboard.press(key));
      assert.equal(saved.name, 'sample.pkz', key);
      assert.equal(await page.evaluate(() => scrollY), before, key);
    }
  });

  test('says what PKZ is beside its conversion', async () => {
    await openArchive(page, file('sample.pak'));
    assert.equal(await visible(page, 'pkz-note'), true);
    assert.match(await text(page, 'pkz-note'), /PKZ is a ZIP file.*Rename it to \.pk3 for games that load those/s);
    await openArchive(page, file('python.zip'));
    assert.equal(await visible(page, 'pkz-note'), false);
  });

  // A failure of -u leaves nothing, since -x never runs.
  for (const input of ['odd.pk3', 'long.zip']) {
    test(`extracts ${input} into a picked folder as quarnel -u then -x leaves it`, async () => {
      await openArchive(page, file(input));
      assert.equal(await visible(page, 'extract'), true);
      const folder = `extract-${input}`;
      await pickFolderInOpfs(page, folder);
      await click(page, 'extract');

      const pakFile = await scratch('converted.pak');
      const u = quarnel('-u', file(input), pakFile);
      const out = await scratch('out');
      const x = u.status === 0 ? quarnel('-x', pakFile, out) : { status: 1, stderr: [] };
      const stderr = [...u.stderr, ...x.stderr];
      const made = await fs.stat(out).then(() => tree(out), () => []);
      assert.deepEqual(await opfsTree(page, folder), made);
      if (u.status === 0 && x.status === 0) {
        assert.ok(made.length > 5, made);
        assert.equal((await failure(page)).shown, false);
        assert.deepEqual(await warnings(page), stderr);
      } else {
        assert.equal((await failure(page)).message, stderr.at(-1));
        assert.deepEqual(await warnings(page), stderr.slice(0, -1));
      }
    });
  }

  test('logged no errors', () => {
    assert.deepEqual(page.problems, []);
  });
});
