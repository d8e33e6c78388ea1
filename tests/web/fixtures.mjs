// Inputs for the page tests, and what the Linux program makes of them: the
// page must give the same bytes, trees, warnings and messages.

import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createReadStream, promises as fs } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const QUARNEL = process.env.QUARNEL ?? path.join(ROOT, 'build', 'quarnel');

const MIB = 1 << 20;

// Runs the program; stderr split into its lines.
export function quarnel(...args) {
  const run = spawnSync(QUARNEL, args, { maxBuffer: 1 << 30 });
  if (run.error) throw run.error;
  const lines = run.stderr.toString('utf8').split('\n').filter((line) => line !== '');
  return { status: run.status, stdout: run.stdout, stderr: lines };
}

// Runs the program and insists that it succeeds.
export function quarnelOk(...args) {
  const run = quarnel(...args);
  if (run.status !== 0) throw new Error(`quarnel ${args.join(' ')}: ${run.stderr.join('\n')}`);
  return run;
}

// Runs the program and insists that it fails; returns its one message.
export function quarnelFails(...args) {
  const run = quarnel(...args);
  if (run.status !== 1 || run.stderr.length !== 1) {
    throw new Error(`quarnel ${args.join(' ')} should fail with one message: ${run.stderr}`);
  }
  return run.stderr[0];
}

export async function sha256(file) {
  const hash = createHash('sha256');
  for await (const chunk of createReadStream(file)) hash.update(chunk);
  return hash.digest('hex');
}

// Every directory (with a trailing slash) and file below root, with the
// files' digests, sorted: the same shape the page's walk of a browser folder
// gives.
export async function tree(root, prefix = '', out = []) {
  for (const entry of await fs.readdir(root, { withFileTypes: true })) {
    const rel = prefix + entry.name;
    if (entry.isDirectory()) {
      out.push([`${rel}/`, '']);
      await tree(path.join(root, entry.name), `${rel}/`, out);
    } else {
      out.push([rel, await sha256(path.join(root, entry.name))]);
    }
  }
  return out.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

// A PAK archive from [name, data, length] triples, in that order; length,
// when given, is what the directory claims instead of the data's own.
export function pak(members) {
  const data = [];
  const directory = [];
  let offset = 12;
  for (const [name, bytes, length = bytes.length] of members) {
    const entry = Buffer.alloc(64);
    Buffer.from(name).copy(entry);
    entry.writeUInt32LE(offset, 56);
    entry.writeUInt32LE(length, 60);
    directory.push(entry);
    data.push(bytes);
    offset += bytes.length;
  }
  const header = Buffer.alloc(12);
  header.write('PACK');
  header.writeUInt32LE(offset, 4);
  header.writeUInt32LE(64 * members.length, 8);
  return Buffer.concat([header, ...data, ...directory]);
}

// A small deterministic generator, so every run tests the same bytes.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

const WORDS = 'worldspawn origin angle light monster_army item_health trigger_once target speed { } 0 16 -64\n'
  .split(' ');

// Text that compresses well and noise that does not, in the proportions
// given: Deflate has both literals and matches to work on.
function content(next, size, noise) {
  const out = Buffer.alloc(size);
  let at = 0;
  while (at < size) {
    if (next() < noise) {
      const n = Math.min(size - at, 64 + Math.floor(next() * 4096));
      for (let i = 0; i < n; i++) out[at + i] = Math.floor(next() * 256);
      at += n;
    } else {
      at += out.write(`${WORDS[Math.floor(next() * WORDS.length)]} `, at);
    }
  }
  return out;
}

async function write(file, bytes) {
  await fs.mkdir(path.dirname(file), { recursive: true });
  await fs.writeFile(file, bytes);
}

// A tree of nested folders, names beyond ASCII in several scripts and in
// both cases, an empty file and files of a few hundred KiB.
async function makeTree(root) {
  const next = random(19);
  const files = [
    'Config.CFG',
    'empty.dat',
    'Maps/Episode1/E1M1.BSP',
    'Maps/Episode1/E1M2.BSP',
    'Maps/Épisode2/Carte Été.bsp',
    'Sound/Größe/Straße.WAV',
    'Sound/ΦΩνή/ΑΒΓ.ogg',
    'Textures/Кирпич/Стена01.TGA',
    'Textures/日本/テクスチャ.png',
    'scripts/zz last.txt',
    'scripts/AA first.txt',
  ];
  for (const [i, name] of files.entries()) {
    const size = name === 'empty.dat' ? 0 : Math.floor(next() * 100000 * (1 + i % 3));
    await write(path.join(root, name), content(next, size, 0.3));
  }
}

// Python's zipfile writes entries as other tools do: Deflate and stored ones,
// a folder entry and data descriptors' absence all mixed.
const PYTHON_ZIP = `
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w") as z:
    z.writestr(zipfile.ZipInfo("Folder/"), b"")
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for i, f in enumerate(sorted(files)):
            p = os.path.join(root, f)
            kind = zipfile.ZIP_STORED if i % 2 else zipfile.ZIP_DEFLATED
            z.write(p, os.path.relpath(p, src), compress_type=kind)
`;

// A ZIP file whose one stored entry's data no longer matches its CRC-32.
const BAD_CRC_ZIP = `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("Readme.txt", b"hello, this text will be damaged", compress_type=zipfile.ZIP_STORED)
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"hello")
data[at] ^= 0x20
open(sys.argv[1], "wb").write(data)
`;

// Entry names around the 56 bytes a PAK member's name may have, counted in
// bytes: 'é' is two. The ones past it are LONG_NAMES.
export const LONG_NAMES = ['a'.repeat(57), 'é'.repeat(29), `dir/${'b'.repeat(60)}`];
const LONG_ZIP = `
import sys, zipfile
names = ["short.txt", "c" * 56, sys.argv[2], "d" * 55 + "/", "é" * 28, sys.argv[3], sys.argv[4]]
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in names:
        z.writestr(name, b"" if name.endswith("/") else name.encode())
`;

function python(script, ...args) {
  const run = spawnSync('python3', ['-c', script, ...args]);
  if (run.status !== 0) throw new Error(`python3: ${run.stderr}`);
}

// Makes every input under work. Returns their paths.
export async function makeFixtures(work) {
  const f = (name) => path.join(work, name);
  await fs.rm(work, { recursive: true, force: true });
  await fs.mkdir(work, { recursive: true });

  quarnelOk('-c', f('sample.pak'), path.join(ROOT, 'examples', 'sample'));
  quarnelOk('-z', f('sample.pak'), f('sample.pkz'));

  await makeTree(f('tree'));
  python(PYTHON_ZIP, f('tree'), f('python.zip'));
  const zip = spawnSync('zip', ['-q', '-r', f('infozip.zip'), '.'], { cwd: f('tree') });
  if (zip.status !== 0) throw new Error(`zip: ${zip.stderr}`);

  // Member names that extraction maps, skips and lower-cases.
  const odd = [
    'Maps/E1M1.BSP', '..\\..\\evil.txt', '', '/abs/Path.txt', 'sub/./X.txt',
    'Ünï/Grüße.TXT', Buffer.from('bad\xffbyte.txt', 'latin1'), 'a/../../b.txt', '.',
  ];
  await fs.writeFile(f('odd.pak'), pak(odd.map((name, i) => [name, Buffer.from(`member ${i}\n`.repeat(i + 1))])));

  // Inputs the program refuses.
  // -z makes a folder entry of an empty member named as a folder, and stops
  // at one that holds bytes.
  await fs.writeFile(f('folder.pak'), pak([
    ['textures/', Buffer.alloc(0)], ['maps/e1m1.bsp', Buffer.from('map')], ['maps/', Buffer.from('not a folder')],
  ]));
  await fs.writeFile(f('bad.pak'), Buffer.from('This is no archive at all.\n'));
  // Its second member claims more bytes than the file holds: it lists, but
  // its bytes cannot be copied.
  await fs.writeFile(f('cut.pak'), pak([
    ['maps/e1m1.bsp', Buffer.from('some map data')],
    ['sound/cut.wav', Buffer.alloc(100, 7), 4000],
  ]));
  // Its third member runs past the end: -x leaves the first two, in folders
  // of their own, and what it could read of the third, then fails.
  await fs.writeFile(f('cut-third.pak'), pak([
    ['maps/e1m1.bsp', Buffer.from('some map data')],
    ['sound/misc/talk.wav', Buffer.alloc(300, 5)],
    ['sound/cut.wav', Buffer.alloc(100, 7), 4000],
  ]));
  // Nothing that -x makes anything of: no members, or only skipped ones.
  await fs.writeFile(f('empty.pak'), pak([]));
  await fs.writeFile(f('skipped.pak'), pak([['../', Buffer.from('up')], ['/', Buffer.from('root')]]));
  python(BAD_CRC_ZIP, f('crc.zip'));
  python(LONG_ZIP, f('long.zip'), ...LONG_NAMES);
  const pkz = await fs.readFile(f('sample.pkz'));
  await fs.writeFile(f('half.zip'), pkz.subarray(0, pkz.length >> 1));
  await write(f(`long/${'n'.repeat(30)}/${'m'.repeat(26)}`), Buffer.from('a name of 57 bytes'));

  return { file: f };
}

// A PAK archive of about size bytes in members of a few MiB, made once per
// work directory: large enough that converting it takes a while.
export async function makeLarge(file, size) {
  if (await fs.stat(file).then((s) => s.size > 0, () => false)) return file;
  const next = random(7);
  const block = content(next, 8 * MIB, 0.5);
  const members = [];
  for (let i = 0; i * 4 * MIB < size; i++) {
    const start = Math.floor(next() * 4 * MIB);
    members.push([`data/part${String(i).padStart(3, '0')}.bin`, block.subarray(start, start + 4 * MIB)]);
  }
  await fs.writeFile(`${file}.tmp`, pak(members));
  await fs.rename(`${file}.tmp`, file);
  return file;
}
