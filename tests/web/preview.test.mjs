// The preview beside the listing, as a person uses it: choose a member by a
// click or the keyboard and see what it holds. Game images are compared,
// pixel by pixel, with what the worker's own decoder makes of the same
// archive under Node.js; images the browser decodes by their size.

import assert from 'node:assert/strict';
import { promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { finished, launch, openPage, serve, upload, waitFinished } from './browser.mjs';
import { ROOT } from './fixtures.mjs';
import { previewMembers, worker, writeSparsePak } from './pictures.mjs';

const WEB = process.env.QUARNEL_WEB ?? path.join(ROOT, 'build-web');
const WORK = await fs.mkdtemp(path.join(os.tmpdir(), 'quarnel-preview-'));

const MEMBERS = previewMembers();
const ARCHIVE = path.join(WORK, 'preview.pak');
await writeSparsePak(ARCHIVE, MEMBERS);
const number = (name) => MEMBERS.findIndex(([n]) => n === name);

// What the decoder makes of each member (the WAL at each of its sizes), by
// the worker's single-file build.
const REQUESTS = [
  ...MEMBERS.map((_, index) => ({ index })),
  ...[1, 2, 3].map((mipLevel) => ({ index: number('textures/wall.wal'), mipLevel })),
];
const DECODED = await worker(path.join(WEB, 'quarnel-single.js'), ARCHIVE, REQUESTS);
const decoded = (name, mipLevel = 0) =>
  DECODED[REQUESTS.findIndex((r) => r.index === number(name) && (r.mipLevel ?? 0) === mipLevel)];

let browser;
let server;
let page;

before(async () => {
  browser = await launch();
  server = await serve(path.join(WEB, 'site'));
  page = await openPage(browser, server.url);
  await page.setViewport({ width: 1000, height: 760 });
  await upload(page, 'pick-file', ARCHIVE);
});

after(async () => {
  await browser?.close();
  server?.close();
});

// Waits until the panel has drawn a preview (or a message) after the one
// counted in `since`, for member number index; returns what it shows.
async function shown(p, index, since) {
  await p.waitForFunction((i, n) => {
    const panel = document.getElementById('preview');
    return panel.dataset.index === String(i) && panel.dataset.state !== 'reading' &&
      Number(panel.dataset.drawn ?? 0) > n;
  }, { polling: 'mutation' }, index, since);
  return p.evaluate(() => {
    const canvas = document.querySelector('#preview-body canvas');
    const img = document.querySelector('#preview-body img');
    let pixels = null;
    if (canvas !== null) {
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      pixels = btoa(String.fromCharCode(...data));
    }
    const text = (selector) => document.querySelector(selector)?.textContent ?? null;
    return {
      state: document.getElementById('preview').dataset.state,
      name: text('#preview-name'),
      about: text('#preview-about'),
      note: document.getElementById('preview-note').hidden ? null : text('#preview-note'),
      pre: text('#preview-body pre'),
      error: text('#preview-body .preview-error code'),
      read: text('#preview-body button'),
      pixels,
      rendering: canvas && getComputedStyle(canvas).imageRendering,
      image: img && [img.naturalWidth, img.naturalHeight, img.src.slice(0, 5)],
      audio: document.querySelector('#preview-body audio')?.src.slice(0, 5) ?? null,
    };
  });
}

const drawn = (p) => p.$eval('#preview', (e) => Number(e.dataset.drawn ?? 0));

// Clicks member number index's row and waits for its preview. A click on
// the current row changes nothing, and would wait for ever.
async function choose(index, p = page) {
  const row = `#rows tr[data-index="${index}"]`;
  assert.equal(await p.$eval(row, (tr) => tr.getAttribute('aria-current')), null, 'already current');
  const since = await drawn(p);
  await p.click(`${row} td.name`);
  return shown(p, index, since);
}

test('each game image is drawn as its decoder decoded it, pixel for pixel', async () => {
  const cases = [
    ['pics/bottom.tga', 'TGA image, 5 × 3', null],
    ['pics/top-rle.TGA', 'TGA image, 4 × 3', null],
    ['pics/colormap.pcx', 'PCX image, 6 × 2', null],
    ['textures/wall.wal', 'WAL texture, 16 × 8', 'Coloured by pics/colormap.pcx from this archive.'],
    ['gfx/pic.lmp', 'LMP picture, 3 × 2', 'In grey: this archive has no gfx/palette.lmp to colour it.'],
  ];
  for (const [name, about, note] of cases) {
    const view = await choose(number(name));
    const expected = decoded(name);
    assert.equal(expected.done.ok, true, name);
    assert.equal(view.pixels, expected.preview.image.rgba, name);
    assert.equal(view.name, name);
    assert.equal(view.about, `${MEMBERS[number(name)][1].length} bytes · ${about}`);
    assert.equal(view.note, note, name);
    assert.equal(view.rendering, 'pixelated', name);
  }
  // One pixel worked out by hand, lest the canvas and the worker agree on
  // something else: the file stores the bottom row first, as B, G, R.
  const view = await choose(number('pics/bottom.tga'));
  const stored = MEMBERS[number('pics/bottom.tga')][1].subarray(18 + 2 * 5 * 3);
  assert.deepEqual([...Buffer.from(view.pixels, 'base64').subarray(0, 4)],
    [stored[2], stored[1], stored[0], 255]);
});

test('a WAL texture shows each of its sizes on request', async () => {
  await choose(number('textures/wall.wal'));
  for (const [level, size] of [[2, '4 × 2'], [1, '8 × 4'], [3, '2 × 1'], [0, '16 × 8']]) {
    const since = await drawn(page);
    await page.focus('[data-testid=preview-mip]');
    await page.select('[data-testid=preview-mip]', String(level));
    const view = await shown(page, number('textures/wall.wal'), since);
    assert.equal(view.pixels, decoded('textures/wall.wal', level).preview.image.rgba, `level ${level}`);
    assert.ok(view.about.endsWith(`WAL texture, ${size}`), view.about);
    // The choice keeps the focus, for the next one by keyboard.
    assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'preview-mip');
  }
});

test('text, web images, sounds and other bytes each show their own way', async () => {
  const readme = await choose(number('readme.txt'));
  assert.deepEqual([readme.pre, readme.note], ['Hello, préviews!\n\tindented line\n', null]);
  assert.ok(readme.about.endsWith('· text'), readme.about);

  const long = await choose(number('scripts/long.cfg'));
  assert.equal(long.pre, MEMBERS[number('scripts/long.cfg')][1].subarray(0, 256 << 10).toString());
  assert.equal(long.note, 'Only the first 256.0 KiB of 371.1 KiB shown.');

  const photo = await choose(number('pics/photo.png'));
  assert.deepEqual(photo.image, [7, 5, 'blob:']);
  assert.ok(photo.about.endsWith('PNG image, 7 × 5'), photo.about);

  const sound = await choose(number('sound/blip.wav'));
  assert.equal(sound.audio, 'blob:');
  assert.ok(sound.about.endsWith('WAV sound'), sound.about);

  const bytes = await choose(number('maps/data.bin'));
  const lines = bytes.pre.split('\n');
  assert.equal(lines.length, 256);
  assert.match(lines[0], /^00000000 {2}00 01 02 ff( [0-9a-f]{2}){12} {2}\.\.\.\..{12}$/);
  assert.match(lines[255], /^00000ff0 /);
  assert.equal(bytes.note, 'Only the first 4.0 KiB of 4.9 KiB shown.');
});

test("a damaged image shows the decoder's message, and the page goes on", async () => {
  const expected = decoded('pics/broken.tga').done;
  assert.equal(expected.ok, false);
  const view = await choose(number('pics/broken.tga'));
  assert.deepEqual([view.state, view.error, view.pixels], ['failed', expected.error, null]);
  // The next member shows.
  const since = await drawn(page);
  await page.keyboard.press('ArrowDown');
  assert.equal((await shown(page, number('big.bin'), since)).state, 'not-read');
});

test('the keyboard moves through the members and the preview follows', async () => {
  await choose(0);
  const about = [(await shown(page, 0, 0)).about];
  for (let index = 1; index < 10; index++) {
    const since = await drawn(page);
    await page.keyboard.press('ArrowDown');
    const view = await shown(page, index, since);
    assert.equal(view.name, MEMBERS[index][0]);
    about.push(view.about);
  }
  // Keys pressed faster than previews come: whatever is drawn on the way
  // is the member then chosen, never one it replaced, and the last one
  // chosen is drawn last.
  await page.evaluate(() => {
    const panel = document.getElementById('preview');
    window.draws = [];
    new MutationObserver(() => window.draws.push(
      [Number(panel.dataset.index), document.getElementById('preview-about').textContent],
    )).observe(panel, { attributeFilter: ['data-drawn'] });
  });
  const since = await drawn(page);
  for (let i = 0; i < 8; i++) await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Home');
  assert.equal((await shown(page, 0, since)).name, 'readme.txt');
  const draws = await page.evaluate(() => window.draws);
  assert.deepEqual(draws.at(-1), [0, about[0]]);
  for (const [index, text] of draws) assert.equal(text, about[index], `member ${index}`);
});

test('a member over 64 MiB is read only when the user asks', async () => {
  const index = number('big.bin');
  const view = await choose(index);
  assert.equal(view.state, 'not-read');
  assert.equal(view.read, 'Read this member (300.0 MiB)');
  assert.equal(view.pre, null);
  const since = await drawn(page);
  await page.click('[data-testid=preview-read]');
  const read = await shown(page, index, since);
  assert.equal(read.state, 'shown');
  assert.equal(read.pre.split('\n')[0], `00000000  ${'00 '.repeat(15)}00  ${'.'.repeat(16)}`);
  assert.equal(read.note, 'Only the first 4.0 KiB of 300.0 MiB shown.');
});

test('a preview shows while a conversion runs', async () => {
  const before = await finished(page);
  // In the page, so that nothing comes between: start the conversion,
  // choose a member, and see whether the conversion still runs once its
  // preview is drawn.
  const busyWhenDrawn = await page.evaluate((index) => new Promise((resolve) => {
    const panel = document.getElementById('preview');
    const drawn = panel.dataset.drawn;
    const observer = new MutationObserver(() => {
      if (panel.dataset.drawn === drawn) return;
      observer.disconnect();
      resolve(document.documentElement.dataset.busy);
    });
    observer.observe(panel, { attributes: true });
    setTimeout(() => resolve('no preview within a minute'), 60000);
    document.querySelector('[data-testid=compress]').click();
    document.querySelector(`#rows tr[data-index="${index}"] td.name`).click();
  }), number('readme.txt'));
  assert.equal(busyWhenDrawn, 'true');
  // Its button shows only after half a second.
  await page.$eval('[data-testid=cancel]', (button) => button.click());
  await waitFinished(page, before);
});

test('on a 360 px screen the panel sits below the listing, within the page', async () => {
  await page.setViewport({ width: 360, height: 740 });
  for (const name of ['maps/data.bin', 'textures/wall.wal']) {
    await choose(number(name));
    const layout = await page.evaluate(() => {
      const table = document.querySelector('[data-testid=listing]').getBoundingClientRect();
      const panel = document.getElementById('preview').getBoundingClientRect();
      return { below: panel.top >= table.bottom, scroll: document.documentElement.scrollWidth };
    });
    assert.deepEqual(layout, { below: true, scroll: 360 }, name);
  }
  await page.setViewport({ width: 1000, height: 760 });
  const wide = await page.evaluate(() => document.getElementById('preview').getBoundingClientRect().left >
    document.querySelector('[data-testid=listing]').getBoundingClientRect().right);
  assert.equal(wide, true);
});

test("breaks no WCAG A/AA rule of axe-core in the panel's states", async () => {
  // axe goes in through the DevTools protocol, which the page's policy does
  // not cover; it fetches nothing.
  const axe = await fs.readFile(path.join(WEB, 'web-test-deps', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
  await page.evaluate(axe);
  const states = ['readme.txt', 'maps/data.bin', 'textures/wall.wal', 'gfx/pic.lmp', 'pics/photo.png',
    'sound/blip.wav', 'pics/broken.tga', 'big.bin'];
  try {
    for (const scheme of ['light', 'dark']) {
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
      for (const name of states) {
        await choose(number(name));
        const violations = await page.evaluate(async () => {
          const result = await window.axe.run(document, {
            runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
          });
          return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
        });
        assert.deepEqual(violations, [], `${scheme}: ${name}`);
      }
    }
  } finally {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  }
});

test('the panel goes when another archive opens, and nothing broke the page', async () => {
  await upload(page, 'pick-file', ARCHIVE);
  assert.equal(await page.$eval('#preview', (e) => e.hidden), true);
  assert.deepEqual(page.problems, []);
});

test('the page opened from disk shows previews under its own policy', async () => {
  const single = await openPage(browser, pathToFileURL(path.join(WEB, 'quarnel.html')).href);
  await upload(single, 'pick-file', ARCHIVE);
  const photo = await choose(number('pics/photo.png'), single);
  assert.deepEqual(photo.image, [7, 5, 'blob:']);
  const texture = await choose(number('pics/bottom.tga'), single);
  assert.equal(texture.pixels, decoded('pics/bottom.tga').preview.image.rgba);
  assert.equal((await choose(number('sound/blip.wav'), single)).audio, 'blob:');
  assert.deepEqual(single.problems, []);
  await single.close();
});
