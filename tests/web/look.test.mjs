// The page as people with the keyboard alone, a screen reader, a phone or a
// dark desktop meet it: where focus goes, what is read out, how the listing
// reads at 360 px, how it sorts, the contrast of controls, and axe-core's
// WCAG A/AA rules over the page's states. Served from 127.0.0.1, in the
// system's Chromium.

import assert from 'node:assert/strict';
import { promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { finished, job, launch, openPage, serve, upload, waitFinished } from './browser.mjs';
import { ROOT, makeFixtures, makeLarge, pak } from './fixtures.mjs';

const WEB = process.env.QUARNEL_WEB ?? path.join(ROOT, 'build-web');
const WORK = process.env.QUARNEL_WEB_WORK ?? await fs.mkdtemp(path.join(os.tmpdir(), 'quarnel-web-'));
const file = (await makeFixtures(path.join(WORK, 'inputs'))).file;

// Names and sizes as a mod's archive has them: paths of several folders,
// numbers in names, names alike but for case, sizes around each unit's
// rounding. [name, size, as the table shows the size]
const MEMBERS = [
  ['maps/oacmpdm10.bsp', 1201624, '1.1 MiB'],
  ['maps/oacmpdm2.bsp', 1000, '1.0 KiB'],
  ['Maps/OACMPDM1.bsp', 999, '999 B'],
  ['textures/gothic_block/blocks18cgrate2.tga', 10189, '10 KiB'],
  ['sound/player/announce/youhavetakenthelead.wav', 1, '1 B'],
  ['models/players/sarge/upper_default.skin', 0, '0 B'],
  ['env/stormydays_bk.tga', 1023488, '1.0 MiB'],
  ['a.txt', 10188, '9.9 KiB'],
  ['A.txt', 2048, '2.0 KiB'],
];
const MODS = path.join(WORK, 'mods.pak');
await fs.writeFile(MODS, pak(MEMBERS.map(([name, size]) => [name, Buffer.alloc(size, 0x61)])));
const TOTAL = MEMBERS.reduce((sum, [, size]) => sum + size, 0);

const AXE = path.join(WEB, 'web-test-deps', 'node_modules', 'axe-core', 'axe.min.js');

// What a person at the keyboard has in focus: the test id, else the id,
// else the tag ('BODY' when focus fell to the page).
function focused(page) {
  return page.evaluate(() => {
    const e = document.activeElement;
    return e?.dataset.testid ?? (e?.id || e?.tagName);
  });
}

// The table's rows as [#, name, exact bytes, size as shown].
function rows(page) {
  return page.$$eval('[data-testid=listing] tbody tr', (trs) => trs.map((tr) => {
    const size = tr.cells[2];
    const shown = [...size.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.data).join('');
    return [tr.cells[0].textContent, tr.cells[1].textContent, size.dataset.bytes, shown];
  }));
}

// Types into the filter at once, and waits for the small archive's table to
// follow, which it does in a timer of no delay.
async function filter(page, value) {
  await page.$eval('[data-testid=filter]', async (input, v) => {
    input.value = v;
    input.dispatchEvent(new Event('input'));
    await new Promise((resolve) => setTimeout(resolve, 20));
  }, value);
}

// The WCAG contrast ratio of two computed colours, rgb() or rgba() over
// what lies beneath.
function contrast(a, b) {
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((c) => {
      const s = c / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// For the element: its outline's and border's colours, and the background
// around it (its parent's, the first that is not transparent), as [r, g, b].
function colours(page, selector) {
  return page.$eval(selector, (e) => {
    const rgb = (css) => css.match(/[\d.]+/g).slice(0, 3).map(Number);
    let around = e.parentElement;
    while (around !== null && /rgba\(.*, 0\)|transparent/.test(getComputedStyle(around).backgroundColor)) {
      around = around.parentElement;
    }
    const style = getComputedStyle(e);
    return {
      outline: style.outlineStyle === 'none' ? null : rgb(style.outlineColor),
      border: style.borderTopStyle === 'none' ? null : rgb(style.borderTopColor),
      around: rgb(getComputedStyle(around ?? document.documentElement).backgroundColor),
    };
  });
}

describe('the page for the keyboard, screen readers and small screens', () => {
  let browser;
  let server;
  let page;

  before(async () => {
    browser = await launch();
    server = await serve(path.join(WEB, 'site'));
    page = await openPage(browser, server.url);
    await page.setViewport({ width: 1000, height: 760 });
    // Where focus is at the moment each job starts: the page sets
    // data-busy then, in the same task as everything it does at the start.
    await page.evaluate(() => {
      window.focusAtStart = [];
      new MutationObserver(() => {
        if (document.documentElement.dataset.busy !== 'true') return;
        const e = document.activeElement;
        window.focusAtStart.push(e?.dataset.testid ?? (e?.id || e?.tagName));
        window.atJobStart?.();
      }).observe(document.documentElement, { attributes: true, attributeFilter: ['data-busy'] });
    });
  });

  after(async () => {
    await browser?.close();
    server?.close();
  });

  // Each job started from the keyboard: focus goes to the status line while
  // it runs (the control that started it is disabled meanwhile) and to its
  // outcome at the end.
  const pressed = (testid, key) => async () => {
    await page.focus(`[data-testid=${testid}]`);
    await page.keyboard.press(key);
  };
  const picked = (testid, input) => async () => {
    await page.focus(`[data-testid=${testid}]`);
    await (await page.$(`[data-testid=${testid}]`)).uploadFile(input);
  };
  const jobs = [
    // what, how it starts, where focus ends
    ['open', picked('pick-file', MODS), ['status']],
    ['open a damaged file', picked('pick-file', file('bad.pak')), ['error']],
    ['open again', picked('pick-file', file('sample.pak')), ['status']],
    ['convert, with Enter', pressed('compress', 'Enter'), ['download']],
    ['save a member, with Space', async () => {
      await page.focus('button[data-index="2"]');
      await page.keyboard.press('Space');
    }, ['download']],
    ['extract, with Space', async () => {
      await page.evaluate(async () => {
        const root = await navigator.storage.getDirectory();
        const dir = await root.getDirectoryHandle('look-extract', { create: true });
        window.showDirectoryPicker = async () => dir;
      });
      await pressed('extract', 'Space')();
    }, ['status']],
    // Creating may end with the file to save or with the new archive listed.
    ['create', picked('pick-folder', file('tree')), ['download', 'status']],
  ];
  test('moves focus to each job while it runs and to its outcome when it ends', async () => {
    for (const [what, start, outcome] of jobs) {
      await page.evaluate(() => { window.focusAtStart = []; });
      await job(page, start);
      assert.deepEqual(await page.evaluate(() => window.focusAtStart), ['status'], what);
      const now = await focused(page);
      assert.ok(outcome.includes(now), `${what}: focus on ${now}`);
    }
  });

  test('leaves the page where it is when a job starts far down the listing', async () => {
    await page.setViewport({ width: 360, height: 740 });
    try {
      await upload(page, 'pick-file', MODS);
      const save = 'tbody tr:last-child button';
      // Focusing it scrolls it into view, far below the status panel.
      await page.focus(save);
      const inView = () => page.$eval(save, (b) => {
        const box = b.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= window.innerHeight;
      });
      assert.ok(await page.evaluate(() => window.scrollY > 400));
      await page.evaluate((save) => {
        window.atJobStart = () => {
          const box = document.querySelector(save).getBoundingClientRect();
          window.inViewAtStart = box.top >= 0 && box.bottom <= window.innerHeight;
        };
      }, save);
      await job(page, () => page.keyboard.press('Enter'));
      assert.equal(await page.evaluate(() => window.inViewAtStart), true, 'at the start');
      assert.equal(await inView(), true, 'at the end');
      assert.equal(await focused(page), 'download');
    } finally {
      await page.evaluate(() => { window.atJobStart = null; });
      await page.setViewport({ width: 1000, height: 760 });
    }
  });

  test('reads out a job\'s start, a few steps and its end, never its clock', async () => {
    const large = await makeLarge(path.join(WORK, 'look-large.pak'), 128 << 20);
    await upload(page, 'pick-file', large);
    // Every text a live region takes, in order.
    await page.evaluate(() => {
      window.said = [];
      const live = '[aria-live], [role=status], [role=alert], [role=log]';
      const regions = [...document.querySelectorAll(live)].filter((e) => e.closest('[aria-live=off]') === null);
      window.liveRegions = regions.length;
      for (const region of regions) {
        new MutationObserver(() => {
          const text = region.textContent.trim();
          if (text !== '') window.said.push(text);
        }).observe(region, { childList: true, subtree: true, characterData: true });
      }
    });
    const before = await finished(page);
    await page.click('[data-testid=compress]');
    await page.waitForSelector('[data-testid=progress]', { visible: true });
    const focusWhileRunning = await focused(page);
    const clocks = new Set();
    while (await finished(page) === before) {
      clocks.add(await page.$eval('[data-testid=elapsed]', (e) => e.textContent));
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    assert.ok(clocks.size >= 2, `the clock showed ${[...clocks]}`);
    const said = await page.evaluate(() => window.said);
    assert.match(said[0], /^Converting look-large\.pak to PKZ…$/);
    assert.match(said.at(-1), /: done in \d+:\d\d\.$/);
    assert.ok(said.length <= 5, `read out ${said.length} times: ${said.join(' | ')}`);
    assert.ok(said.some((words) => /^\d+% done$/.test(words)), said.join(' | '));
    assert.match(focusWhileRunning, /^(status|cancel)$/);
    for (const testid of ['elapsed', 'progress-text']) {
      assert.equal(await page.$eval(`[data-testid=${testid}]`,
        (e) => e.closest('[aria-live], [role=status], [role=alert], [role=log]')), null, testid);
    }
  });

  test('shows sizes short, with the exact count read out and in the summary', async () => {
    await upload(page, 'pick-file', MODS);
    const listed = await rows(page);
    assert.deepEqual(listed.map(([, name, bytes, shown]) => [name, Number(bytes), shown]), MEMBERS);
    // What a screen reader says for the first size cell.
    const cell = await page.$('[data-testid=listing] tbody tr td:nth-child(3)');
    const read = await page.accessibility.snapshot({ root: cell, interestingOnly: false });
    const words = JSON.stringify(read);
    assert.match(words, /1\.1 MiB/);
    assert.match(words, /1201624 bytes/);
    const summary = await page.$eval('[data-testid=summary]', (e) => e.innerText);
    assert.deepEqual(summary.split('\n'), ['9 members, 2.1 MiB in all.', `${TOTAL} bytes`]);
  });

  test('says how many members a filter leaves, none included', async () => {
    await upload(page, 'pick-file', MODS);
    const matches = () => page.$eval('[data-testid=matches]', (e) => e.textContent);
    const cases = [
      // filter, line, rows
      ['MAPS/', '3 of 9 members match', 3],
      ['no such name', '0 of 9 members match', 0],
      ['', '', 9],
    ];
    for (const [value, line, count] of cases) {
      await filter(page, value);
      assert.equal(await matches(), line, value);
      assert.equal((await rows(page)).length, count, value);
    }
    assert.equal(await page.$eval('[data-testid=matches]', (e) => e.getAttribute('role')), 'status');
  });

  test('sorts names as file managers do, the archive\'s order one key press away', async () => {
    await upload(page, 'pick-file', MODS);
    const byName = ['a.txt', 'A.txt', 'env/stormydays_bk.tga', 'Maps/OACMPDM1.bsp', 'maps/oacmpdm2.bsp',
      'maps/oacmpdm10.bsp', 'models/players/sarge/upper_default.skin',
      'sound/player/announce/youhavetakenthelead.wav', 'textures/gothic_block/blocks18cgrate2.tga'];
    const inArchive = MEMBERS.map(([name]) => name);
    const bySize = MEMBERS.slice().sort((a, b) => a[1] - b[1]).map(([name]) => name);
    const width = (key) => page.$eval(`th button[data-sort=${key}]`, (b) => b.getBoundingClientRect().width);
    const indexWidth = await width('index');
    const steps = [
      // header, key, names in order, the header's aria-sort
      ['name', 'Space', byName, 'ascending'],
      ['name', 'Enter', byName.slice().reverse(), 'descending'],
      ['index', 'Space', inArchive, 'ascending'],
      ['size', 'Enter', bySize, 'ascending'],
      ['index', 'Enter', inArchive, 'ascending'],
    ];
    for (const [key, press, names, sort] of steps) {
      await page.focus(`th button[data-sort=${key}]`);
      if (key !== 'index') assert.ok(await width('index') >= indexWidth, 'the # header shrank');
      await page.keyboard.press(press);
      assert.deepEqual((await rows(page)).map(([, name]) => name), names, `${key} ${sort}`);
      assert.equal(await page.$eval(`th:has(button[data-sort=${key}])`, (th) => th.getAttribute('aria-sort')), sort);
    }
    // Unsorted headers show that they sort too.
    const marks = await page.$$eval('th button[data-sort]', (buttons) =>
      buttons.map((b) => getComputedStyle(b, '::after').content));
    assert.ok(marks.every((mark) => mark !== 'none' && mark !== ''), marks);
  });

  test('gives names the room at 360 px and breaks them after a "/" first', async () => {
    await page.setViewport({ width: 360, height: 740 });
    try {
      await upload(page, 'pick-file', MODS);
      const layout = await page.$$eval('[data-testid=listing] tbody td.name', (cells) => cells.map((td) => {
        // Where each line starts, from the characters' boxes.
        const chars = [];
        const walker = document.createTreeWalker(td, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
          for (let i = 0; i < node.length; i++) {
            const range = document.createRange();
            range.setStart(node, i);
            range.setEnd(node, i + 1);
            chars.push({ char: node.data[i], top: range.getBoundingClientRect().top });
          }
        }
        const name = chars.map((c) => c.char).join('');
        const style = getComputedStyle(td);
        const room = td.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        // The width of a folder's or file's name on one line, in the cell's font.
        const oneLine = (text) => {
          const span = Object.assign(document.createElement('span'), { textContent: text });
          span.style.whiteSpace = 'nowrap';
          td.append(span);
          const w = span.getBoundingClientRect().width;
          span.remove();
          return w;
        };
        const wrongBreaks = [];
        for (let i = 1; i < chars.length; i++) {
          if (chars[i].top <= chars[i - 1].top + 1 || chars[i - 1].char === '/') continue;
          const start = name.lastIndexOf('/', i - 1) + 1;
          const end = name.indexOf('/', i);
          const part = name.slice(start, end < 0 ? name.length : end + 1);
          if (oneLine(part) <= room) wrongBreaks.push(`${name.slice(0, i)}|${name.slice(i)}`);
        }
        return { name, wrongBreaks, width: td.getBoundingClientRect().width };
      }));
      assert.deepEqual(layout.flatMap((cell) => cell.wrongBreaks), []);
      // The names' column gets the room the others leave (110 of 318 px
      // when sizes were byte counts and names broke anywhere).
      const table = await page.$eval('[data-testid=listing]', (t) => t.getBoundingClientRect().width);
      assert.ok(layout[0].width >= table * 0.45, `names get ${layout[0].width} of ${table} px`);
      const pageWidth = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(pageWidth <= 360, `the page is ${pageWidth} px wide`);
    } finally {
      await page.setViewport({ width: 1000, height: 760 });
    }
  });

  test('draws focus rings and control borders at 3:1 or more, light and dark', async () => {
    await upload(page, 'pick-file', MODS);
    // An even row, on a stripe.
    const controls = ['[data-testid=filter]', '[data-testid=compress]', 'tbody tr:nth-child(2) button'];
    try {
      for (const scheme of ['light', 'dark']) {
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
        for (const selector of controls) {
          // Focus as the keyboard gives it, so that :focus-visible applies.
          await page.focus(selector);
          await page.keyboard.down('Shift');
          await page.keyboard.press('Tab');
          await page.keyboard.up('Shift');
          await page.keyboard.press('Tab');
          const c = await colours(page, selector);
          for (const part of ['outline', 'border']) {
            assert.ok(c[part] !== null, `${scheme} ${selector}: no ${part}`);
            const ratio = contrast(c[part], c.around);
            assert.ok(ratio >= 3, `${scheme} ${selector}: ${part} ${c[part]} on ${c.around} is ${ratio.toFixed(2)}:1`);
          }
        }
      }
    } finally {
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
    }
  });

  test('breaks no WCAG A/AA rule of axe-core in any state', async () => {
    const source = await fs.readFile(AXE, 'utf8');
    // axe goes in through the DevTools protocol, which the page's policy
    // does not cover; it fetches nothing.
    const check = async (state) => {
      if (await page.evaluate(() => typeof window.axe === 'undefined')) await page.evaluate(source);
      const violations = await page.evaluate(async () => {
        const result = await window.axe.run(document, {
          runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
        });
        return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      assert.deepEqual(violations, [], state);
    };
    const fresh = async () => {
      await page.goto(server.url, { waitUntil: 'load' });
    };
    try {
      for (const scheme of ['light', 'dark']) {
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
        await fresh();
        await check(`${scheme}: at the start`);
        await upload(page, 'pick-file', MODS);
        await check(`${scheme}: an archive listed`);
        await filter(page, 'no such name');
        await check(`${scheme}: filtered to nothing`);
        await upload(page, 'pick-file', file('bad.pak'));
        await check(`${scheme}: an error shown`);
        await upload(page, 'pick-file', await makeLarge(path.join(WORK, 'look-large.pak'), 128 << 20));
        const before = await finished(page);
        await page.click('[data-testid=compress]');
        await page.waitForSelector('[data-testid=progress]', { visible: true });
        await check(`${scheme}: a job running`);
        await waitFinished(page, before);
        await check(`${scheme}: an output offered`);
      }
    } finally {
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
    }
  });
});
