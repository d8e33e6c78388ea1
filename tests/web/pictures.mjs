// Small pictures and sounds for the preview's tests, its benchmark and its
// screenshot, written byte by byte here (only writers: what they decode to
// is asked of the worker itself, through worker()), and the archive that
// holds one of each.

import { spawnSync } from 'node:child_process';
import { promises as fs } from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { ROOT, pak } from './fixtures.mjs';

const le16 = (n) => { const b = Buffer.alloc(2); b.writeUInt16LE(n); return b; };
const le32 = (n) => { const b = Buffer.alloc(4); b.writeUInt32LE(n); return b; };

// A deterministic pattern of n bytes, different for each seed.
export function pattern(n, seed) {
  const out = Buffer.alloc(n);
  for (let i = 0; i < n; i++) out[i] = (i * 37 + seed * 101 + (i >> 3) * 11) & 255;
  return out;
}

// A Truevision image of true colour (bits 24 or 32) from BGR(A) pixels
// stored bottom row first unless topDown, run-length encoded when rle (each
// row one run packet when all its pixels are alike, else one raw packet).
export function tga({ width, height, bits, pixels, topDown = false, rle = false }) {
  const header = Buffer.alloc(18);
  header[2] = rle ? 10 : 2;
  header.writeUInt16LE(width, 12);
  header.writeUInt16LE(height, 14);
  header[16] = bits;
  header[17] = (bits === 32 ? 8 : 0) | (topDown ? 0x20 : 0);
  if (!rle) return Buffer.concat([header, pixels]);
  const size = bits / 8;
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = pixels.subarray(y * width * size, (y + 1) * width * size);
    const alike = row.every((b, i) => b === row[i % size]);
    rows.push(alike ? Buffer.concat([Buffer.from([0x80 | (width - 1)]), row.subarray(0, size)])
      : Buffer.concat([Buffer.from([width - 1]), row]));
  }
  return Buffer.concat([header, ...rows]);
}

// An 8-bit, one-plane ZSoft image, run-length encoded, with its palette at
// the end.
export function pcx(width, height, indices, palette) {
  const header = Buffer.alloc(128);
  header[0] = 0x0a;
  header[1] = 5;
  header[2] = 1;
  header[3] = 8;
  header.writeUInt16LE(width - 1, 8);
  header.writeUInt16LE(height - 1, 10);
  header[65] = 1;
  header.writeUInt16LE(width, 66);
  const body = [];
  for (const b of indices) body.push(...(b >= 0xc0 ? [0xc1, b] : [b]));
  return Buffer.concat([header, Buffer.from(body), Buffer.from([0x0c]), palette]);
}

// A texture of four mip levels of colour indices, level l (width >> l by
// height >> l) given by indices(l), or patterned.
export function wal(width, height, indices = (l) => pattern((width >> l) * (height >> l), l)) {
  const levels = [0, 1, 2, 3].map(indices);
  const header = Buffer.alloc(100);
  header.write('textures/test', 0);
  header.writeUInt32LE(width, 32);
  header.writeUInt32LE(height, 36);
  let offset = 100;
  for (const [l, level] of levels.entries()) {
    header.writeUInt32LE(offset, 40 + 4 * l);
    offset += level.length;
  }
  return Buffer.concat([header, ...levels]);
}

export function lmp(width, height, seed) {
  return Buffer.concat([le32(width), le32(height), pattern(width * height, seed)]);
}

const be32 = (n) => { const b = Buffer.alloc(4); b.writeUInt32BE(n); return b; };

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  return Buffer.concat([be32(data.length), body, be32(zlib.crc32(body))]);
}

// An RGB PNG of width × height.
export function png(width, height) {
  const ihdr = Buffer.concat([be32(width), be32(height), Buffer.from([8, 2, 0, 0, 0])]);
  const rows = [];
  for (let y = 0; y < height; y++) rows.push(Buffer.from([0]), pattern(width * 3, y));
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

// A tenth of a second of 8-bit mono sound at 8000 Hz.
export function wav() {
  const samples = pattern(800, 3);
  const fmt = Buffer.concat([le16(1), le16(1), le32(8000), le32(8000), le16(1), le16(8)]);
  return Buffer.concat([Buffer.from('RIFF'), le32(36 + samples.length), Buffer.from('WAVEfmt '),
    le32(16), fmt, Buffer.from('data'), le32(samples.length), samples]);
}

export const MIB = 1 << 20;

// The members of the preview's archive, in order, each with what a test
// expects to see of it; big.bin is a hole of 300 MiB in a sparse file, past
// the size read unasked and long enough to convert that a preview can be
// seen while it is.
export function previewMembers() {
  const palette = pattern(768, 9);
  const tgaPixels = pattern(5 * 3 * 3, 1);
  // Opaque, so that the canvas gives back exactly what was drawn.
  const opaque = (bgr) => Buffer.from(Array.from({ length: bgr.length / 3 * 4 },
    (_, i) => (i % 4 === 3 ? 255 : bgr[(i >> 2) * 3 + i % 4])));
  const striped = opaque(Buffer.concat([Buffer.alloc(12, 0x40), pattern(12, 2), Buffer.alloc(12, 0xc0)]));
  return [
    ['readme.txt', Buffer.from('Hello, préviews!\n\tindented line\n')],
    ['scripts/long.cfg', Buffer.from('bind x "say hello"\n'.repeat(20000))],
    ['pics/bottom.tga', tga({ width: 5, height: 3, bits: 24, pixels: tgaPixels })],
    ['pics/top-rle.TGA', tga({ width: 4, height: 3, bits: 32, pixels: striped, topDown: true, rle: true })],
    ['pics/colormap.pcx', pcx(6, 2, pattern(12, 4), palette)],
    ['textures/wall.wal', wal(16, 8)],
    ['gfx/pic.lmp', lmp(3, 2, 6)],
    ['pics/photo.png', png(7, 5)],
    ['sound/blip.wav', wav()],
    ['maps/data.bin', Buffer.concat([Buffer.from([0, 1, 2, 0xff]), pattern(5000, 7)])],
    ['pics/broken.tga', tga({ width: 8, height: 8, bits: 24, pixels: pattern(50, 8) })],
    ['big.bin', Buffer.alloc(0), 300 * MIB],
  ];
}

// A PAK of members as pak() takes them, where a member that claims more
// bytes than it has (the last one only) is a hole in a sparse file.
export async function writeSparsePak(file, members) {
  const last = members[members.length - 1];
  const hole = last[2] ?? last[1].length;
  const whole = pak(members.map(([name, bytes, length]) => [name, bytes, length]));
  const directory = whole.subarray(whole.length - 64 * members.length);
  const dataEnd = whole.length - directory.length;
  await fs.writeFile(file, whole.subarray(0, dataEnd));
  const handle = await fs.open(file, 'r+');
  try {
    const header = Buffer.from(whole.subarray(0, 12));
    header.writeUInt32LE(dataEnd + hole, 4);
    await handle.write(header, 0, 12, 0);
    await handle.write(directory, 0, directory.length, dataEnd + hole);
  } finally {
    await handle.close();
  }
}

// What the worker itself reports for each request on archive, run under
// Node.js by the tests of the worker's host: the 'preview' message (its
// bytes and RGBA in base64) and the 'done' one.
export function worker(workerJs, archive, requests) {
  const file = path.join(path.dirname(archive), 'requests.json');
  const list = requests.map((r) => ({ job: 'preview', file: archive, ...r }));
  return fs.writeFile(file, JSON.stringify(list)).then(() => {
    const run = spawnSync('node', [path.join(ROOT, 'tests', 'wasm', 'worker-host.js'), workerJs, file],
      { maxBuffer: 1 << 30 });
    if (run.status !== 0) throw new Error(`worker-host: ${run.stderr}`);
    const answers = [];
    let preview = null;
    for (const line of run.stdout.toString().split('\n').filter(Boolean)) {
      const m = JSON.parse(line);
      if (m.type === 'preview') preview = m;
      if (m.type === 'done') {
        answers.push({ preview, done: m });
        preview = null;
      }
    }
    return answers;
  });
}
