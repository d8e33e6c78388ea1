// The Web Worker's side of quarnel in the browser. Emscripten appends this
// to its module script (--post-js), so it runs in the module's scope, beside
// FS and the compiled jobs (exports.cc).
//
// The page sends {type:'run', id, job, keep, session, ...} (see openOutput)
// and gets back, each with the id:
// 'progress', 'warning', 'listing' and last 'done', with the output as a
// Blob or File, or with the program's one failure line. Before any job the
// worker says 'ready', or 'failed' with the reason it could not start.
// Every byte of an output and every name in an extracted tree is decided by
// the C++ jobs; this script only lays out emscripten's file system for them
// and moves bytes between it and the browser:
//   /in    the input: the user's File(s) on a WORKERFS mount, read a slice
//          at a time as the job asks, never copied whole
//   /out   the output file: in the Origin Private File System through a
//          sync access handle where the page may use it (served over
//          HTTP), else in memory handed to Blobs as it grows (a page
//          opened from disk may not)
//   /job   the tree -x writes, in memory and in Blobs, copied into the
//          user's folder afterwards and freed file by file

const quarnelDecoder = new TextDecoder('utf-8');
const OUTPUT_PREFIX = 'quarnel-output-';
// Progress messages at most this often.
const PROGRESS_MS = 100;

// What the running job has reported so far.
let quarnelJob = null;

Module.quarnelReport = {
  // The end of a listing: 'pak' or 'zip', the sizes added up, the count.
  listed(kind, total, count) {
    Object.assign(quarnelJob, { kind, total, count });
  },
  // refused: the conversion the page offers for the archive will stop at
  // this member's name.
  entry(index, name, size, refused) {
    quarnelJob.entries.push({ index, name: quarnelDecoder.decode(name), size, refused });
  },
  memberName(bytes) {
    quarnelJob.memberName = quarnelDecoder.decode(bytes);
  },
  // Listing pieces may split a character; they are decoded once joined.
  listingText(bytes) {
    quarnelJob.text.push(bytes.slice());
  },
  warning(bytes) {
    postMessage({ type: 'warning', id: quarnelJob.id, text: quarnelDecoder.decode(bytes) });
  },
  progress(members, membersTotal, bytes, bytesTotal) {
    const now = performance.now();
    const done = members === membersTotal && bytes === bytesTotal;
    if (quarnelJob.progressAt !== null && now - quarnelJob.progressAt < PROGRESS_MS && !done) return;
    quarnelJob.progressAt = now;
    postMessage({ type: 'progress', id: quarnelJob.id, members, membersTotal, bytes, bytesTotal });
  },
  failure(bytes) {
    quarnelJob.failure = quarnelDecoder.decode(bytes);
  },
};

// Emscripten hands file systems its heap as signed bytes; copying between
// arrays of different types goes element by element, so every copy here is
// between unsigned byte views.
function bytesOf(buffer, offset, length) {
  return new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length);
}

// A file system of one file, backed by an Origin Private File System file's
// sync access handle (large outputs need not fit in memory), or by memory
// through the same calls. Mounted with {name, handle}.
const SAHFS = {
  mount(mount) {
    const root = FS.createNode(null, '/', 0o40777, 0);
    root.node_ops = SAHFS.dirOps;
    root.contents = {};
    const file = FS.createNode(root, mount.opts.name, 0o100666, 0);
    file.mount = mount;
    file.node_ops = SAHFS.fileOps;
    file.stream_ops = SAHFS.streamOps;
    file.handle = mount.opts.handle;
    file.timestamp = Date.now();
    root.contents[mount.opts.name] = file;
    return root;
  },
  attributes(node, size) {
    const time = new Date(node.timestamp || 0);
    return {
      dev: 1, ino: node.id, mode: node.mode, nlink: 1, uid: 0, gid: 0, rdev: 0, size,
      atime: time, mtime: time, ctime: time, blksize: 4096, blocks: Math.ceil(size / 4096),
    };
  },
  // The browser's failures as the errno a file system would give; running
  // out of quota is running out of space.
  call(f) {
    try {
      return f();
    } catch (e) {
      if (e instanceof FS.ErrnoError) throw e;
      throw new FS.ErrnoError(e && e.name === 'QuotaExceededError' ? 51 /* ENOSPC */ : 29 /* EIO */);
    }
  },
  dirOps: {
    getattr: (node) => SAHFS.attributes(node, 4096),
    setattr() {},
    lookup() { throw new FS.ErrnoError(44 /* ENOENT */); },
    mknod() { throw new FS.ErrnoError(63 /* EPERM */); },
    rename() { throw new FS.ErrnoError(63); },
    unlink() { throw new FS.ErrnoError(63); },
    rmdir() { throw new FS.ErrnoError(63); },
    symlink() { throw new FS.ErrnoError(63); },
    readdir: (node) => ['.', '..'].concat(Object.keys(node.contents)),
  },
  fileOps: {
    getattr: (node) => SAHFS.attributes(node, SAHFS.call(() => node.handle.getSize())),
    setattr(node, attr) {
      if (attr.size !== undefined) SAHFS.call(() => node.handle.truncate(attr.size));
      if (attr.timestamp !== undefined) node.timestamp = attr.timestamp;
    },
  },
  streamOps: {
    read: (stream, buffer, offset, length, position) =>
      SAHFS.call(() => stream.node.handle.read(bytesOf(buffer, offset, length), { at: position })),
    write: (stream, buffer, offset, length, position) =>
      SAHFS.call(() => stream.node.handle.write(bytesOf(buffer, offset, length), { at: position })),
    close: (stream) => SAHFS.call(() => stream.node.handle.drain()),
    llseek(stream, offset, whence) {
      let position = offset;
      if (whence === 1) position += stream.position;
      else if (whence === 2) position += SAHFS.call(() => stream.node.handle.getSize());
      if (position < 0) throw new FS.ErrnoError(28 /* EINVAL */);
      return position;
    },
  },
};

// Each FileReaderSync read is a round trip to the browser, costing far more
// than copying what it brings: WORKERFS reads ahead in large blocks, one
// block for all inputs (so that a folder of many files costs no more). A
// read that goes on where the block ended doubles the next block, up to
// READ_AHEAD_MAX: in Chromium a call costs about as much as 8 MiB of
// reading, so a stream read through in 32 MiB blocks spends a fifth of its
// time on calls, while a look at a directory stays one small read.
const READ_AHEAD = 4 << 20;
const READ_AHEAD_MAX = 32 << 20;
let quarnelReadAhead = null;
WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
  const node = stream.node;
  if (position >= node.size) return 0;
  let block = quarnelReadAhead;
  if (!block || block.node !== node || position < block.start ||
      position + Math.min(length, node.size - position) > block.start + block.bytes.length) {
    const goesOn = block && block.node === node && position >= block.start &&
      position <= block.start + block.bytes.length;
    const ahead = goesOn ? Math.min(block.ahead * 2, READ_AHEAD_MAX) : READ_AHEAD;
    const end = Math.min(node.size, position + Math.max(length, ahead));
    const bytes = new Uint8Array(WORKERFS.reader.readAsArrayBuffer(node.contents.slice(position, end)));
    block = quarnelReadAhead = { node, start: position, bytes, ahead };
  }
  const from = position - block.start;
  const n = Math.min(length, block.bytes.length - from);
  bytesOf(buffer, offset, n).set(block.bytes.subarray(from, from + n));
  return n;
};

// A sync access handle's calls over memory, in pages that never move: the
// file grows without copying. The pages the writing has left behind go to
// the browser as one Blob per GROUP pages, so that the worker holds only
// the pages near the write position and the first one, where an archive's
// header is written last; the output is then in one place, the browser's
// store of Blobs, which may keep it on disk. Frozen pages cannot change: a
// write or a read there is an I/O error (no job reads its output, and none
// writes behind itself but in the first page).
const PAGE = 1 << 20;
const GROUP = 16;
function memoryHandle() {
  // pages[0] and pages[frozenTo...] are Uint8Arrays, or undefined for a
  // hole that reads as zeros; pages [1, frozenTo) are in groups, Blobs of
  // GROUP whole pages each.
  let pages = [];
  let groups = [];
  let frozenTo = 1;
  let size = 0;
  const spare = [];
  // Calls f(page, offset in it, count, offset in the caller's bytes) for
  // each page's part of [pos, pos + length).
  const pieces = (pos, length, f) => {
    for (let done = 0; done < length;) {
      const at = (pos + done) % PAGE;
      const n = Math.min(PAGE - at, length - done);
      f(Math.floor((pos + done) / PAGE), at, n, done);
      done += n;
    }
  };
  const frozen = (p) => p > 0 && p < frozenTo;
  const freezeBelow = (p) => {
    for (; frozenTo + GROUP < p; frozenTo += GROUP) {
      const group = [];
      for (let i = frozenTo; i < frozenTo + GROUP; i++) {
        group.push(pages[i] ?? new Uint8Array(PAGE));
        if (pages[i]) spare.push(pages[i]);
        pages[i] = undefined;
      }
      groups.push(new Blob(group));
    }
  };
  return {
    read(view, options) {
      const n = Math.max(0, Math.min(view.length, size - options.at));
      pieces(options.at, n, (p, at, count, done) => {
        if (frozen(p)) throw new FS.ErrnoError(29 /* EIO */);
        if (pages[p]) view.set(pages[p].subarray(at, at + count), done);
        else view.fill(0, done, done + count);
      });
      return n;
    },
    write(view, options) {
      pieces(options.at, view.length, (p, at, count, done) => {
        if (frozen(p)) throw new FS.ErrnoError(29 /* EIO */);
        if (!pages[p]) pages[p] = spare.length ? spare.pop().fill(0) : new Uint8Array(PAGE);
        pages[p].set(view.subarray(done, done + count), at);
      });
      size = Math.max(size, options.at + view.length);
      freezeBelow(Math.floor(size / PAGE));
      return view.length;
    },
    // Only ever to nothing: the jobs truncate their output when they
    // create it.
    truncate(n) {
      if (n !== 0) throw new FS.ErrnoError(29 /* EIO */);
      pages = [];
      groups = [];
      frozenTo = 1;
      size = 0;
    },
    getSize: () => size,
    drain() {},
    blob() {
      const parts = [...groups];
      for (let p = frozenTo; p * PAGE < size; p++) {
        const count = Math.min(PAGE, size - p * PAGE);
        parts.push(pages[p] ? pages[p].subarray(0, count) : new Uint8Array(count));
      }
      const first = pages[0] ?? new Uint8Array(PAGE);
      parts.unshift(first.subarray(0, Math.min(PAGE, size)));
      pages = [];
      groups = [];
      return new Blob(parts);
    },
  };
}

// Gathers the writes that follow each other on a sync access handle into
// blocks: each call is a round trip to the browser that costs more than
// copying 32 KiB, the size the jobs write in. Everything else drains the
// block first, closing the file included, so a failed write still fails the
// job.
const GATHER = 4 << 20;
function gathering(handle) {
  const block = new Uint8Array(GATHER);
  let start = 0;
  let used = 0;
  const drain = () => {
    for (let done = 0; done < used;) {
      const n = handle.write(block.subarray(done, used), { at: start + done });
      if (n <= 0) throw new FS.ErrnoError(29 /* EIO */);
      done += n;
    }
    used = 0;
  };
  return {
    write(view, options) {
      if (used && (options.at !== start + used || used + view.length > GATHER)) drain();
      if (view.length >= GATHER) return handle.write(view, options);
      if (!used) start = options.at;
      block.set(view, used);
      used += view.length;
      return view.length;
    },
    read(view, options) {
      drain();
      return handle.read(view, options);
    },
    truncate(n) {
      drain();
      handle.truncate(n);
    },
    getSize() {
      drain();
      return handle.getSize();
    },
    drain,
  };
}

// The Origin Private File System's root, or null where the page may not
// use it (opened from disk) or the browser lacks it.
let quarnelOpfs;
async function opfsRoot() {
  if (quarnelOpfs === undefined) {
    try {
      quarnelOpfs = await navigator.storage.getDirectory();
      if (typeof FileSystemFileHandle !== 'undefined' &&
          !('createSyncAccessHandle' in FileSystemFileHandle.prototype)) quarnelOpfs = null;
    } catch (e) {
      quarnelOpfs = null;
    }
  }
  return quarnelOpfs;
}

// An output file at /out/<name>. close() hands back the Blob or File;
// discard() drops it. The page names the file of the output it offered
// last (message.keep), which stays, and its session (message.session),
// the first part of its files' names.
async function openOutput(name, message) {
  const opfs = await opfsRoot();
  if (opfs === null) {
    const memory = memoryHandle();
    FS.mkdir('/out');
    FS.mount(SAHFS, { name, handle: memory }, '/out');
    return {
      path: '/out/' + name,
      async close() {
        FS.unmount('/out');
        return memory.blob();
      },
      async discard() {
        FS.unmount('/out');
      },
    };
  }
  // The page's outputs older than the one it offered last go now, and what
  // a cancelled worker left behind; so do those of pages no longer open.
  // The one offered last may still be being saved: a File of the Origin
  // Private File System cannot be read once its file is gone, so removing
  // it would cut the download. Other open tabs hold their session's lock.
  const locks = navigator.locks ? await navigator.locks.query() : { held: [] };
  const open = new Set(locks.held.map((lock) => lock.name));
  const old = [];
  for await (const key of opfs.keys()) {
    if (!key.startsWith(OUTPUT_PREFIX) || key === message.keep) continue;
    const session = key.slice(OUTPUT_PREFIX.length, key.lastIndexOf('-'));
    if (session === message.session || !open.has(`quarnel-session-${session}`)) old.push(key);
  }
  for (const key of old) await opfs.removeEntry(key).catch(() => {});
  const fileName = `${OUTPUT_PREFIX}${message.session}-${message.id}`;
  const handle = await opfs.getFileHandle(fileName, { create: true });
  const access = await handle.createSyncAccessHandle();
  access.truncate(0);
  FS.mkdir('/out');
  FS.mount(SAHFS, { name, handle: gathering(access) }, '/out');
  const release = () => {
    access.close();
    FS.unmount('/out');
  };
  return {
    path: '/out/' + name,
    async close() {
      release();
      return handle.getFile();
    },
    async discard() {
      release();
      await opfs.removeEntry(fileName).catch(() => {});
    },
  };
}

// Mounts blobs [{name, data}] read-only at /in.
function mountInput(blobs) {
  FS.mkdir('/in');
  FS.mount(WORKERFS, { blobs }, '/in');
}

// name when it is one path element, as the user knows it from messages,
// else fallback.
function element(name, fallback) {
  return !name || name === '.' || name === '..' || name.includes('/') ? fallback : name;
}

function inputName(file) {
  return element(file.name, 'archive');
}

// Removes what a job left in the file system, mounts included.
function resetFileSystem() {
  FS.chdir('/');
  for (const dir of ['/in', '/out', '/job']) {
    let lookup;
    try {
      lookup = FS.lookupPath(dir, { follow_mount: false });
    } catch (e) {
      continue;
    }
    if (lookup.node.mounted) FS.unmount(dir);
    removeTree(dir);
  }
}

function removeTree(path) {
  const stat = FS.lstat(path);
  if (FS.isDir(stat.mode)) {
    for (const name of FS.readdir(path)) {
      if (name !== '.' && name !== '..') removeTree(path + '/' + name);
    }
    FS.rmdir(path);
  } else {
    FS.unlink(path);
  }
}

// The tree -x makes under /job stays in the worker's memory until it is
// copied into the user's folder. Up to RESIDENT bytes of closed files stay
// as they are; past that, each file leaves the worker for a Blob when it
// is closed, so that the worker holds at most that much and the file being
// written, and the browser's store of Blobs, which keeps large ones on
// disk, the rest. Small trees never pay for Blobs.
const RESIDENT = 64 << 20;
let quarnelResident = 0;
let jobFileStream = null;
const memfsCreateNode = MEMFS.createNode;
MEMFS.createNode = (parent, name, mode, dev) => {
  const node = memfsCreateNode(parent, name, mode, dev);
  if (FS.isFile(node.mode) && (FS.getPath(parent) + '/').startsWith('/job/')) {
    if (jobFileStream === null) {
      jobFileStream = Object.assign({}, node.stream_ops, { open: thaw, close: spill });
    }
    node.stream_ops = jobFileStream;
  }
  return node;
};

function spill(stream) {
  const node = stream.node;
  if (quarnelResident + node.usedBytes <= RESIDENT) {
    quarnelResident += node.usedBytes;
    return;
  }
  node.spilled = new Blob([node.contents.subarray(0, node.usedBytes)]);
  node.contents = null;
}

// MEMFS looks for a file's bytes in node.contents: a file opened again gets
// them back (-x opens a file it met before only to truncate it, but every
// call must find the bytes where it looks).
function thaw(stream) {
  const node = stream.node;
  if (!node.spilled) return;
  if (node.usedBytes > 0) {
    node.contents = new Uint8Array(WORKERFS.reader.readAsArrayBuffer(node.spilled));
  }
  node.spilled = null;
}

// Copies the tree at path into the directory handle dir, freeing each file
// once it is written: the extracted tree never sits in memory twice.
async function copyOut(path, dir) {
  for (const name of FS.readdir(path)) {
    if (name === '.' || name === '..') continue;
    const child = path + '/' + name;
    const node = FS.lookupPath(child).node;
    if (FS.isDir(node.mode)) {
      await copyOut(child, await dir.getDirectoryHandle(name, { create: true }));
      FS.rmdir(child);
      continue;
    }
    const handle = await dir.getFileHandle(name, { create: true });
    const writable = await handle.createWritable();
    await writable.write(node.spilled ?? (node.contents ? node.contents.subarray(0, node.usedBytes)
      : new Uint8Array(0)));
    await writable.close();
    FS.unlink(child);
  }
}

// The suggested download name of a member: its last path element, the way
// -x reads paths (either slash).
function lastElement(name) {
  const parts = name.split(/[\\/]/).filter((p) => p !== '' && p !== '.' && p !== '..');
  return parts.length ? parts[parts.length - 1] : 'member';
}

function withExtension(name, ext) {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + ext;
}

function concat(pieces) {
  const all = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    all.set(p, at);
    at += p.length;
  }
  return all;
}

// The compiled jobs (exports.cc), each bound once by its signature; each
// returns 0 on success, else 1 after reporting its failure.
const quarnelJobs = {
  list: cwrap('quarnel_list', 'number', ['string']),
  member: cwrap('quarnel_member', 'number', ['string', 'string', 'number']),
  create: cwrap('quarnel_create', 'number', ['string', 'string']),
  extract: cwrap('quarnel_extract', 'number', ['string', 'string']),
  compress: cwrap('quarnel_compress', 'number', ['string', 'string']),
  uncompress: cwrap('quarnel_uncompress', 'number', ['string', 'string']),
};
// Only the test build of the worker has the test hooks.
if (typeof Module._quarnel_self_test_oom === 'function') {
  quarnelJobs['self-test-oom'] = cwrap('quarnel_self_test_oom', 'number', []);
}

function runJob(job, ...args) {
  return quarnelJobs[job](...args) === 0;
}

// Runs one job; returns the 'done' message.
async function quarnelRun(message) {
  const id = message.id;
  const job = message.job;
  resetFileSystem();
  quarnelReadAhead = null;
  quarnelResident = 0;
  quarnelJob = {
    id, kind: null, total: null, count: null, entries: [], text: [], memberName: null,
    failure: null, progressAt: null,
  };
  let output = null;
  let outputName = null;
  let ok;
  try {
    switch (job) {
      case 'list': {
        const name = inputName(message.file);
        mountInput([{ name, data: message.file }]);
        ok = runJob('list', '/in/' + name);
        if (ok) {
          postMessage({
            type: 'listing', id, kind: quarnelJob.kind, entries: quarnelJob.entries,
            text: quarnelDecoder.decode(concat(quarnelJob.text)),
            total: quarnelJob.total, count: quarnelJob.count,
          });
        }
        break;
      }
      case 'member':
      case 'compress':
      case 'uncompress': {
        const name = inputName(message.file);
        mountInput([{ name, data: message.file }]);
        // A member's name is known only once the job has found it; the
        // file is renamed for the download, not in the file system.
        outputName = job === 'compress' ? withExtension(name, '.pkz')
          : job === 'uncompress' ? withExtension(name, '.pak') : 'member';
        output = await openOutput(outputName, message);
        ok = job === 'member' ? runJob(job, '/in/' + name, output.path, message.index || 0)
          : runJob(job, '/in/' + name, output.path);
        if (quarnelJob.memberName !== null) outputName = lastElement(quarnelJob.memberName);
        break;
      }
      case 'create': {
        mountInput(message.files.map((f) => ({ name: f.path, data: f.file })));
        outputName = element(message.name, 'folder') + '.pak';
        output = await openOutput(outputName, message);
        ok = runJob('create', output.path, '/in');
        break;
      }
      case 'extract': {
        const name = inputName(message.file);
        mountInput([{ name, data: message.file }]);
        // Relative to /job, so that messages name the folder as the user
        // knows it.
        const folder = element(message.dir.name, 'folder');
        FS.mkdir('/job');
        FS.chdir('/job');
        ok = runJob('extract', '/in/' + name, folder);
        FS.chdir('/');
        // What -x made before a failure stays, as the program leaves it;
        // an archive with nothing to extract makes no folder at all.
        if (FS.analyzePath('/job/' + folder).exists) await copyOut('/job/' + folder, message.dir);
        break;
      }
      case 'self-test-oom':
        if (quarnelJobs[job]) {
          ok = runJob(job);
          break;
        }
      // falls through: the page's worker has no test hooks
      default:
        quarnelJob.failure = 'unknown job: ' + job;
        ok = false;
    }
  } catch (e) {
    // The browser refused something the C++ side never saw: a folder
    // that may not be written, a file that changed since it was picked.
    ok = false;
    quarnelJob.failure = quarnelJob.failure || String((e && e.message) || e);
  }
  if (!ok) {
    if (output) await output.discard();
    return { type: 'done', id, ok: false, error: quarnelJob.failure };
  }
  if (!output) return { type: 'done', id, ok: true, output: null };
  const blob = await output.close();
  return { type: 'done', id, ok: true, output: { name: outputName, blob, size: blob.size } };
}

// Jobs run one after another, in the order they came.
let quarnelQueue = Promise.resolve();
self.onmessage = (event) => {
  const message = event.data;
  if (!message || message.type !== 'run') return;
  quarnelQueue = quarnelQueue.then(async () => {
    let reply;
    try {
      reply = await quarnelRun(message);
    } catch (e) {
      reply = { type: 'done', id: message.id, ok: false, error: String((e && e.message) || e) };
    } finally {
      quarnelJob = null;
    }
    postMessage(reply);
  });
};

function quarnelReady() {
  postMessage({ type: 'ready' });
}
// A runtime that cannot start, its wasm missing or refused, aborts inside a
// promise: the page would see no error, only no 'ready', for ever.
Module.onAbort = (what) => {
  if (!runtimeInitialized) postMessage({ type: 'failed', text: String(what) });
};
if (runtimeInitialized) quarnelReady();
else Module.onRuntimeInitialized = quarnelReady;
