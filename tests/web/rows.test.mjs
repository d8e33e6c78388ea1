// The listing's current row: one tab stop for the table, moved by a click or
// the arrow keys, which the parts beside the listing follow.

import assert from 'node:assert/strict';
import { promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launch, openPage, serve, upload } from './browser.mjs';
import { ROOT, pak } from './fixtures.mjs';

const WEB = process.env.QUARNEL_WEB ?? path.join(ROOT, 'build-web');
const WORK = await fs.mkdtemp(path.join(os.tmpdir(), 'quarnel-rows-'));

// 502 members: more than the 500 rows the listing draws at first.
const MEMBERS = Array.from({ length: 502 }, (_, i) => [`m/${String(i).padStart(3, '0')}`, Buffer.from([i & 255])]);
const ARCHIVE = path.join(WORK, 'many.pak');
await fs.writeFile(ARCHIVE, pak(MEMBERS));

let browser;
let server;
let page;

before(async () => {
  browser = await launch();
  server = await serve(path.join(WEB, 'site'));
  page = await openPage(browser, server.url);
  await upload(page, 'pick-file', ARCHIVE);
});

after(async () => {
  await browser?.close();
  server?.close();
});

// The focused row's member number (1-based, as shown) and which rows claim
// to be current and in the tab order.
function state() {
  return page.evaluate(() => ({
    focused: document.activeElement?.closest?.('tr')?.cells[0].textContent ?? null,
    current: [...document.querySelectorAll('#rows tr[aria-current=true]')].map((tr) => tr.cells[0].textContent),
    tabStops: document.querySelectorAll('#rows tr[tabindex="0"]').length,
    rows: document.querySelectorAll('#rows tr').length,
  }));
}

test('the table is one tab stop, on its first row until one is chosen', async () => {
  assert.deepEqual(await state(), { focused: null, current: [], tabStops: 1, rows: 500 });
  // From the last sort header, the next tab stop is the table's body.
  await page.focus('th button[data-sort=size]');
  await page.keyboard.press('Tab');
  assert.equal((await state()).focused, '1');
});

test('keys and clicks move the current row', async () => {
  const steps = [
    [() => page.keyboard.press('ArrowDown'), '2'],
    [() => page.keyboard.press('ArrowDown'), '3'],
    [() => page.keyboard.press('ArrowUp'), '2'],
    [() => page.keyboard.press('End'), '500'],
    // Past the rows drawn, the next ones are drawn.
    [() => page.keyboard.press('ArrowDown'), '501'],
    [() => page.keyboard.press('Home'), '1'],
    [() => page.keyboard.press('ArrowUp'), '1'],
    [() => page.click('#rows tr:nth-child(7) td.name'), '7'],
  ];
  for (const [act, expected] of steps) {
    await act();
    const now = await state();
    assert.equal(now.focused, expected);
    assert.deepEqual(now.current, [expected]);
    assert.equal(now.tabStops, 1);
  }
  assert.equal((await state()).rows, 502);
});

test('the current row stays current through a filter that keeps it', async () => {
  await page.type('[data-testid=filter]', 'm/00');
  await page.waitForFunction(() => document.querySelectorAll('#rows tr').length === 10);
  const now = await state();
  assert.deepEqual([now.current, now.tabStops], [['7'], 1]);
  await page.click('[data-testid=filter]', { clickCount: 3 });
  await page.type('[data-testid=filter]', 'm/01');
  await page.waitForFunction(() => document.querySelector('#rows tr').cells[0].textContent === '11');
  const other = await state();
  assert.deepEqual([other.current, other.tabStops], [[], 1]);
});
