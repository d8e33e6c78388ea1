// Makes docs/web-preview.png, the README's picture of a texture preview: the
// page served from the web build, an archive of a WAL texture coloured by
// the archive's own colormap.pcx (both drawn here: a brick wall and a
// palette of browns and greys), its row chosen.
//
// usage: node tests/web/screenshot-preview.mjs [build-web] [output png]
//   needs tests/web/run --install-only run once for the web build.

import { promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launch, openPage, serve, upload } from './browser.mjs';
import { ROOT, pak } from './fixtures.mjs';
import { pcx, wal } from './pictures.mjs';

const web = path.resolve(process.argv[2] ?? path.join(ROOT, 'build-web'));
const output = path.resolve(process.argv[3] ?? path.join(ROOT, 'docs', 'web-preview.png'));

// Colours 0-127 browns from dark to light, 128-255 greys.
function palette() {
  const rgb = Buffer.alloc(768);
  for (let i = 0; i < 128; i++) rgb.set([40 + i, 20 + (i * 3 >> 2), 10 + (i >> 1)], i * 3);
  for (let i = 0; i < 128; i++) rgb.set([60 + i, 60 + i, 58 + i], (128 + i) * 3);
  return rgb;
}

// Bricks of 16 × 8 in rows offset by half a brick, grey mortar between.
function bricks(width, height, level) {
  const w = width >> level;
  const h = height >> level;
  const out = Buffer.alloc(w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const by = (y << level) >> 3;
      const bx = ((x << level) + (by % 2) * 8) >> 4;
      const mortar = ((y << level) & 7) === 0 || (((x << level) + (by % 2) * 8) & 15) === 0;
      const grain = (x * 7 + y * 13 + bx * 29 + by * 31) % 23;
      out[y * w + x] = mortar ? 170 + grain : 30 + ((bx * 37 + by * 17) % 50) + grain;
    }
  }
  return out;
}

const work = await fs.mkdtemp(path.join(os.tmpdir(), 'quarnel-screenshot-'));
const archive = path.join(work, 'textures.pak');
const colours = palette();
await fs.writeFile(archive, pak([
  ['pics/colormap.pcx', pcx(16, 16, Buffer.from(Array.from({ length: 256 }, (_, i) => i)), colours)],
  ['textures/city/brick_wall1.wal', wal(64, 64, (l) => bricks(64, 64, l))],
  ['textures/city/floor_2.wal', wal(32, 32, (l) => bricks(32, 32, l))],
  ['scripts/city.shader', Buffer.from('textures/city/brick_wall1\n{\n\tsurfaceparm stone\n}\n')],
]));

const browser = await launch();
const server = await serve(path.join(web, 'site'));
try {
  const page = await openPage(browser, server.url);
  await page.setViewport({ width: 1000, height: 640 });
  await upload(page, 'pick-file', archive);
  await page.click('#rows tr[data-index="1"] td.name');
  await page.waitForFunction(() => document.getElementById('preview').dataset.state === 'shown');
  const section = await page.$('#archive');
  await section.screenshot({ path: output });
  console.log(`wrote ${output}`);
} finally {
  await browser.close();
  server.close();
  await fs.rm(work, { recursive: true, force: true });
}
