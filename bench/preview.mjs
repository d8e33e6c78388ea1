// The time from a click on a member's row to its preview drawn on the
// page, for a 1024 × 1024 TGA texture (32-bit, 4 MiB) in a PAK archive,
// in headless Chromium with the page served from 127.0.0.1. Each run
// clicks a small text member first, then the texture, so that every
// timed preview is read and decoded afresh; the first, which also starts
// the preview's worker, is not timed. The clock starts at the click
// event's time stamp and stops once the frame after the canvas was drawn
// has begun. Prints each run's milliseconds and their median.
//
// usage: node bench/preview.mjs [build-web] [runs, default 9]
//   needs tests/web/run --install-only run once for the web build.

import { promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launch, openPage, serve, upload } from '../tests/web/browser.mjs';
import { ROOT, pak } from '../tests/web/fixtures.mjs';
import { pattern, tga } from '../tests/web/pictures.mjs';

const web = path.resolve(process.argv[2] ?? path.join(ROOT, 'build-web'));
const runs = Number(process.argv[3] ?? 9);
const SIDE = 1024;

const work = await fs.mkdtemp(path.join(os.tmpdir(), 'quarnel-bench-preview-'));
const archive = path.join(work, 'texture.pak');
await fs.writeFile(archive, pak([
  ['readme.txt', Buffer.from('a small member, clicked between the timed ones\n')],
  ['textures/big.tga', tga({ width: SIDE, height: SIDE, bits: 32, pixels: pattern(SIDE * SIDE * 4, 1) })],
]));

const browser = await launch();
const server = await serve(path.join(web, 'site'));
try {
  const page = await openPage(browser, server.url);
  await page.setViewport({ width: 1200, height: 900 });
  await upload(page, 'pick-file', archive);

  // Clicks member index's row; resolves with the milliseconds from the
  // click to the frame after its preview was drawn.
  const timed = (index) => page.evaluate((i) => new Promise((resolve) => {
    const panel = document.getElementById('preview');
    const before = Number(panel.dataset.drawn ?? 0);
    const row = document.querySelector(`#rows tr[data-index="${i}"] td.name`);
    let clicked = 0;
    row.addEventListener('click', (event) => { clicked = event.timeStamp; }, { once: true });
    const observer = new MutationObserver(() => {
      if (Number(panel.dataset.drawn ?? 0) <= before) return;
      observer.disconnect();
      requestAnimationFrame(() => resolve(performance.now() - clicked));
    });
    observer.observe(panel, { attributes: true });
    row.click();
  }), index);

  await timed(1);
  const times = [];
  for (let run = 0; run < runs; run++) {
    await timed(0);
    times.push(await timed(1));
  }
  const state = await page.$eval('#preview', (e) => [e.dataset.state, e.querySelector('canvas')?.width]);
  if (state[0] !== 'shown' || state[1] !== SIDE) throw new Error(`no texture shown: ${state}`);
  times.sort((a, b) => a - b);
  console.log(`runs (ms): ${times.map((t) => t.toFixed(1)).join(' ')}`);
  console.log(`median: ${times[times.length >> 1].toFixed(1)} ms from the click to the ${SIDE} × ${SIDE} TGA drawn (goal: 100 ms)`);
} finally {
  await browser.close();
  server.close();
  await fs.rm(work, { recursive: true, force: true });
}
