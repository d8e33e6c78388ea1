// Changing an archive in the page, served and opened as one file from disk,
// as a person does it: members chosen, removed, renamed, given new bytes and
// added, changes undone, the result saved as PAK and PKZ. Every saved file
// must be the bytes the library writes for the same changes: the example
// program pakedit, built against the installed library, makes them.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { download, job, launch, openForm, text, upload, visible } from './browser.mjs';
import { QUARNEL, ROOT, pak, quarnelFails, quarnelOk } from './fixtures.mjs';

const WEB = process.env.QUARNEL_WEB ?? path.join(ROOT, 'build-web');
const WORK = await fs.mkdtemp(path.join(os.tmpdir(), 'quarnel-edit-'));
const at = (...parts) => path.join(WORK, ...parts);

function run(command, ...args) {
  const done = spawnSync(command, args, { encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${done.stderr}`);
  return done;
}

// pakedit, built as a user of the library builds it: against the library
// installed from the build tree the program comes from.
function buildPakedit() {
  const build = path.dirname(QUARNEL);
  run('cmake', '--install', build, '--prefix', at('prefix'), '--component', 'dev');
  run('cmake', '-S', path.join(ROOT, 'examples', 'pakdemo'), '-B', at('demo'), '-G', 'Ninja',
    '-DCMAKE_BUILD_TYPE=Release', `-DCMAKE_PREFIX_PATH=${at('prefix')}`);
  run('cmake', '--build', at('demo'), '--target', 'pakedit');
  return at('demo', 'pakedit');
}

// The archive as -c never makes it: names in capitals, a duplicate pair.
const MEMBERS = [
  ['maps/e1m1.bsp', Buffer.from('the first map')],
  ['sound/Hit.wav', Buffer.alloc(300, 7)],
  ['Docs/Read.TXT', Buffer.from('read me\n')],
  ['dup', Buffer.from('first of two')],
  ['dup', Buffer.from('second of two')],
];

let pakedit;
before(async () => {
  await fs.writeFile(at('game.pak'), pak(MEMBERS));
  await fs.writeFile(at('new-map.bsp'), Buffer.from('a better map, longer than the first'));
  await fs.mkdir(at('Textures', 'Sub'), { recursive: true });
  await fs.writeFile(at('Textures', 'Wall.PNG'), Buffer.from('wall'));
  await fs.writeFile(at('Textures', 'Sub', 'Ä.png'), Buffer.from('floor'));
  quarnelOk('-z', at('game.pak'), at('game.pkz'));
  pakedit = buildPakedit();
});

// The library's save of the changes: pakedit's arguments, applied to input
// (a PAK archive), into a file named name; as PKZ, -z of that.
function libraryEdit(input, changes, name, as = 'pak') {
  const edited = at(`library-${name}.pak`);
  run(pakedit, input, ...changes, '-o', edited);
  if (as === 'pak') return edited;
  quarnelOk('-z', edited, at(`library-${name}.pkz`));
  return at(`library-${name}.pkz`);
}

async function rows(page) {
  return page.$$eval('[data-testid=listing] tbody tr', (trs) => trs.map((tr) => ({
    name: tr.querySelector('td.name').textContent,
    mark: tr.querySelector('td.name').dataset.edit ?? '',
    size: tr.cells[2].dataset.bytes,
    selected: tr.getAttribute('aria-selected') === 'true',
  })));
}

const row = (n) => `[data-testid=listing] tbody tr:nth-child(${n}) td.name`;

// Acts, then waits for the line of pending changes to change.
async function change(page, act) {
  const before = await text(page, 'edit-pending');
  await act();
  await page.waitForFunction((b) => document.querySelector('[data-testid=edit-pending]').textContent !== b,
    { polling: 20 }, before);
  return text(page, 'edit-pending');
}

async function renameCurrent(page, name) {
  await page.keyboard.press('F2');
  await page.waitForSelector('[data-testid=rename-input]');
  await page.$eval('[data-testid=rename-input]', (input) => { input.value = ''; });
  await page.keyboard.type(name);
  const info = await text(page, 'rename-info');
  await change(page, () => page.keyboard.press('Enter'));
  return info;
}

async function withModifier(page, key, act) {
  await page.keyboard.down(key);
  await act();
  await page.keyboard.up(key);
}

async function saveAs(page, as) {
  await job(page, () => page.click(`[data-testid=edit-save-${as}]`));
  assert.equal(await text(page, 'error'), '');
  return download(page);
}

async function assertSame(saved, expected) {
  assert.deepEqual(await fs.readFile(saved), await fs.readFile(expected));
}

// After a failed save: the program's message, and nothing to download.
async function assertFailed(page, message) {
  assert.match(await text(page, 'error'), message);
  assert.equal(await visible(page, 'error'), true);
  assert.equal(await visible(page, 'download'), false);
}

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const FORMS = [
  { name: 'served from 127.0.0.1', served: true },
  { name: 'one file opened from disk', served: false },
];

for (const form of FORMS) {
  describe(`editing, ${form.name}`, () => {
    let server;
    let page;

    before(async () => {
      ({ server, page } = await openForm(browser, WEB, form.served));
      await page.setViewport({ width: 1000, height: 900 });
    });

    after(async () => {
      assert.deepEqual(page.problems, []);
      await page.close();
      server?.close();
    });

    test('rows are chosen by clicks, Shift and Ctrl, and the keyboard', async () => {
      await upload(page, 'pick-file', at('game.pak'));
      const chosen = async () => (await rows(page)).map((r) => r.selected);
      await page.click(row(2));
      assert.deepEqual(await chosen(), [false, true, false, false, false]);
      await withModifier(page, 'Shift', () => page.click(row(4)));
      assert.deepEqual(await chosen(), [false, true, true, true, false]);
      await withModifier(page, 'Control', () => page.click(row(3)));
      assert.deepEqual(await chosen(), [false, true, false, true, false]);
      // From the row last toggled, Shift and the arrows extend the range.
      await withModifier(page, 'Shift', () => page.keyboard.press('ArrowDown'));
      assert.deepEqual(await chosen(), [false, false, true, true, false]);
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press(' ');
      assert.deepEqual(await chosen(), [false, false, true, true, true]);
      // Ctrl+A takes every row the filter lets through, drawn or not.
      await page.type('[data-testid=filter]', 'du');
      await page.waitForFunction(() => document.querySelectorAll('#rows tr').length === 2);
      await page.focus('#rows tr');
      await withModifier(page, 'Control', () => page.keyboard.press('a'));
      assert.match(await text(page, 'edit-pending'), /2 selected/);
      await page.$eval('[data-testid=filter]', (input) => { input.value = ''; input.dispatchEvent(new Event('input')); });
      await page.waitForFunction(() => document.querySelectorAll('#rows tr').length === 5);
      assert.deepEqual(await chosen(), [false, false, false, true, true]);
      await page.focus('#rows tr');
      await page.keyboard.press('Escape');
      assert.deepEqual(await chosen(), [false, false, false, false, false]);
    });

    test('remove, rename, replace, add a folder and undo, then save as PAK and PKZ', async () => {
      await upload(page, 'pick-file', at('game.pak'));
      await page.click(row(2));
      assert.match(await change(page, () => page.keyboard.press('Delete')), /1 removed/);

      await page.click(row(3));
      // The bytes used and a duplicate show as the name is typed.
      assert.equal(await renameCurrent(page, 'dup'), '3 of 56 bytes; member 4 has this name too');
      await page.click(row(3));
      assert.equal(await renameCurrent(page, 'docs/readme.txt'), '15 of 56 bytes');

      await page.click(row(1));
      const replacing = await page.$('[data-testid=edit-replace-file]');
      await change(page, () => replacing.uploadFile(at('new-map.bsp')));

      // A change undone is the last one made, and only that one.
      await page.click(row(4));
      await change(page, () => page.keyboard.press('Delete'));
      assert.match(await change(page, () => page.click('[data-testid=edit-undo]')),
        /^Not saved yet: 1 removed, 1 renamed, 1 replaced\./);

      // Into a folder typed by hand, named as -c names what it packs.
      await page.type('[data-testid=edit-folder]', 'Extra/');
      await upload(page, 'edit-add-folder', at('Textures'));
      assert.deepEqual(await rows(page), [
        { name: 'maps/e1m1.bsp', mark: 'bytes of new-map.bsp', size: '35', selected: false },
        { name: 'sound/Hit.wav', mark: 'removed', size: '300', selected: false },
        { name: 'docs/readme.txt', mark: 'renamed', size: '8', selected: false },
        { name: 'dup', mark: '', size: '12', selected: false },
        { name: 'dup', mark: '', size: '13', selected: false },
        // -c's names: lower-cased, in the order of a walk.
        { name: 'extra/textures/sub/ä.png', mark: 'added', size: '5', selected: false },
        { name: 'extra/textures/wall.png', mark: 'added', size: '4', selected: false },
      ]);

      // The README's picture of an edit.
      if (form.served) await page.screenshot({ path: path.join(WEB, 'web-edit.png'), fullPage: true });

      const changes = [
        '-d', 'sound/Hit.wav', '-m', 'Docs/Read.TXT=docs/readme.txt', '-r', `maps/e1m1.bsp=${at('new-map.bsp')}`,
        '-a', `extra/textures/sub/ä.png=${at('Textures', 'Sub', 'Ä.png')}`,
        '-a', `extra/textures/wall.png=${at('Textures', 'Wall.PNG')}`,
      ];
      const tag = form.served ? 'served' : 'single';
      const savedPak = await saveAs(page, 'pak');
      assert.equal(savedPak.name, 'game.pak');
      await assertSame(savedPak.file, libraryEdit(at('game.pak'), changes, tag));
      const savedPkz = await saveAs(page, 'pkz');
      assert.equal(savedPkz.name, 'game.pkz');
      await assertSame(savedPkz.file, libraryEdit(at('game.pak'), changes, tag, 'pkz'));

      // The saved archive opens in the page as it was shown.
      const shown = (await rows(page)).filter((r) => r.mark !== 'removed').map((r) => [r.name, r.size]);
      await upload(page, 'pick-file', savedPak.file);
      assert.deepEqual((await rows(page)).map((r) => [r.name, r.size]), shown);
      assert.equal(await text(page, 'edit-pending'), 'No changes.');
    });

    test('a ZIP file is changed as the PAK archive -u makes of it', async () => {
      await upload(page, 'pick-file', at('game.pkz'));
      assert.equal(await visible(page, 'edit-zip'), true);
      await page.click(row(4));
      await change(page, () => page.keyboard.press('Delete'));
      const saved = await saveAs(page, 'pak');
      assert.equal(saved.name, 'game.pak');
      quarnelOk('-u', at('game.pkz'), at('unzipped.pak'));
      await assertSame(saved.file, libraryEdit(at('unzipped.pak'), ['-d', 'dup'], `zip-${form.served}`));
      // From ZIP to PKZ the job holds three files of its own at once.
      const pkz = await saveAs(page, 'pkz');
      await assertSame(pkz.file, libraryEdit(at('unzipped.pak'), ['-d', 'dup'], `zip-${form.served}`, 'pkz'));
    });

    test('a file dropped on a row replaces its bytes; dropped elsewhere on the listing, files are added', async () => {
      await upload(page, 'pick-file', at('game.pak'));
      await page.$eval('[data-testid=edit-folder]', (input) => { input.value = ''; });
      const drop = (selector, files) => page.$eval(selector, (target, files) => {
        const data = new DataTransfer();
        for (const [name, text] of files) data.items.add(new File([text], name));
        target.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      }, files);
      await change(page, () => drop(row(2), [['Hit.wav', 'new sound']]));
      const before = (await rows(page)).length;
      await job(page, () => drop('[data-testid=summary]', [['Two.TXT', 'two'], ['One.txt', 'one']]));
      const got = await rows(page);
      assert.deepEqual(got.slice(1, 2).map((r) => [r.mark, r.size]), [['bytes of Hit.wav', '9']]);
      assert.deepEqual(got.slice(before).map((r) => [r.name, r.mark]), [['one.txt', 'added'], ['two.txt', 'added']]);
      // Nothing was opened in the archive's place.
      assert.match(await page.$eval('#archive-title', (e) => e.textContent), /^game\.pak /);
    });

    test('a save that fails gives the program\'s message and nothing to download', async () => {
      await upload(page, 'pick-file', at('game.pak'));
      await page.click(row(1));
      const info = await renameCurrent(page, 'n'.repeat(57));
      assert.equal(info, '57 of 56 bytes, too long: saving will fail');
      assert.match(await text(page, 'edit-pending'), /1 name longer than 56 bytes: saving will fail/);
      await job(page, () => page.click('[data-testid=edit-save-pak]'));
      const tooLong = quarnelFails('-c', at('long.pak'), await longTree());
      await assertFailed(page, new RegExp(`^${tooLong}$`));

      // A file gone from the disk since it was picked cannot be read.
      await change(page, () => page.click('[data-testid=edit-undo]'));
      const gone = at(`gone-${form.served}.txt`);
      await fs.writeFile(gone, 'soon gone');
      await upload(page, 'edit-add-files', gone);
      await fs.rm(gone);
      await job(page, () => page.click('[data-testid=edit-save-pkz]'));
      // The reason as the program words it there, first letter lower-cased.
      await assertFailed(page, /^read \/in\/files\/\d+\/gone-(true|false)\.txt: i\/O error$/);
    });
  });
}

// A folder whose one file -c names with 57 bytes.
async function longTree() {
  const dir = at('long');
  await fs.mkdir(dir, { recursive: true });
  await fs.writeFile(path.join(dir, 'n'.repeat(57)), 'x');
  return dir;
}
