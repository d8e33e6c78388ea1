// One timed job of the web page in headless Chromium, for bench/web.py: a
// fresh browser opens the page (served from 127.0.0.1, or the single file
// from disk), opens the input, then the job's button is pressed and the time
// until the job ends is measured. Prints one line of JSON: seconds, the peak
// resident memory of the page's process (the renderer, which runs the page
// and its worker) in KiB once the input is open and listed, and at the
// end, and the path of the saved output when asked for.
//
// usage: node bench/web.mjs served|single <build-web> <input> compress|uncompress|edit-save-pkz [save-dir]
//        node bench/web.mjs served|single <build-web> <input> edit-all
//
// edit-all times three changes of the listing instead, each from the key
// or click to the line of pending changes saying it is done: every row
// chosen (Ctrl+A), all of them removed, and the removal undone.


import { promises as fs } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import {
  download, finished, launch, openPage, serve, upload, waitFinished,
} from '../tests/web/browser.mjs';

const [form, web, input, job, saveDir] = process.argv.slice(2);

// The renderer processes below pid. /proc's VmHWM is each one's peak
// resident set since it started; the browser is fresh, so that is the
// peak of this run.
async function rendererPeakKiB(pid) {
  const children = new Map();
  for (const entry of await fs.readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const status = await fs.readFile(`/proc/${entry}/status`, 'utf8').catch(() => '');
    const parent = /^PPid:\s+(\d+)/m.exec(status)?.[1];
    if (parent) children.set(entry, { parent, status });
  }
  const below = (p) => {
    for (let at = children.get(p); at; at = children.get(at.parent)) {
      if (at.parent === String(pid)) return true;
    }
    return false;
  };
  let peak = 0;
  for (const [p, { status }] of children) {
    const cmdline = await fs.readFile(`/proc/${p}/cmdline`, 'utf8').catch(() => '');
    if (!cmdline.includes('--type=renderer') || !below(p)) continue;
    peak = Math.max(peak, Number(/^VmHWM:\s+(\d+)/m.exec(status)?.[1] ?? 0));
  }
  return peak;
}

// Seconds from act to the pending line matching done.
async function timed(page, act, done) {
  const start = performance.now();
  await act();
  await page.waitForFunction((d) => new RegExp(d).test(
    document.querySelector('[data-testid=edit-pending]').textContent), { polling: 10 }, done);
  return (performance.now() - start) / 1000;
}

async function editAll(page) {
  const summary = await page.$eval('[data-testid=summary]', (e) => e.textContent);
  const count = Number(/^\d+/.exec(summary)[0]);
  await page.focus('#rows tr');
  const select = await timed(page, async () => {
    await page.keyboard.down('Control');
    await page.keyboard.press('a');
    await page.keyboard.up('Control');
  }, `${count} selected`);
  const remove = await timed(page, () => page.click('[data-testid=edit-remove]'), `${count} removed`);
  const undo = await timed(page, () => page.click('[data-testid=edit-undo]'), '^No changes');
  return { count, select, remove, undo };
}

const browser = await launch();
let server = null;
try {
  let url;
  if (form === 'served') {
    server = await serve(path.join(web, 'site'));
    url = server.url;
  } else {
    url = pathToFileURL(path.join(web, 'quarnel.html')).href;
  }
  const page = await openPage(browser, url);
  await upload(page, 'pick-file', input);
  const openedKiB = await rendererPeakKiB(browser.process().pid);
  if (job === 'edit-all') {
    console.log(JSON.stringify(await editAll(page)));
    process.exit(0);
  }
  const before = await finished(page);
  const start = performance.now();
  await page.click(`[data-testid=${job}]`);
  await waitFinished(page, before);
  const seconds = (performance.now() - start) / 1000;
  const error = await page.$eval('[data-testid=error]', (e) => e.textContent);
  if (error !== '') throw new Error(`${job} of ${input}: ${error}`);
  const peakKiB = await rendererPeakKiB(browser.process().pid);
  let saved = null;
  if (saveDir) {
    const got = await download(page);
    saved = path.join(saveDir, got.name);
    await fs.copyFile(got.file, saved);
    await fs.rm(path.dirname(got.file), { recursive: true });
  }
  console.log(JSON.stringify({ seconds, openedKiB, peakKiB, saved }));
} finally {
  await browser.close();
  server?.close();
}
