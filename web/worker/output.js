// The output file at /out: in the Origin Private File System through a
// sync access handle where the page may use it (served over HTTP), else in
// memory handed to Blobs as it grows (a page opened from disk may not).

// The browser's failures as the errno a file system would give; running
// out of quota is running out of space.
function handleCall(f) {
  try {
    return f();
  } catch (e) {
    if (e instanceof FS.ErrnoError) throw e;
    throw fsError(e && e.name === 'QuotaExceededError' ? 'ENOSPC' : 'EIO');
  }
}

// A file system of one file, backed by an Origin Private File System file's
// sync access handle (large outputs need not fit in memory), or by memory
// through the same calls. Mounted with {name, handle}.
const SAHFS = {
  mount(mount) {
    const root = fixedNode(mount, null, '/', 0o40777);
    const file = fixedNode(mount, root, mount.opts.name, 0o100666, SAHFS.fileOps, SAHFS.streamOps);
    file.handle = mount.opts.handle;
    return root;
  },
  fileOps: {
    getattr: (node) => nodeAttributes(node, handleCall(() => node.handle.getSize())),
    setattr(node, attr) {
      if (attr.size !== undefined) handleCall(() => node.handle.truncate(attr.size));
      if (attr.timestamp !== undefined) node.timestamp = attr.timestamp;
    },
  },
  streamOps: {
    read: (stream, buffer, offset, length, position) =>
      handleCall(() => stream.node.handle.read(bytesOf(buffer, offset, length), { at: position })),
    write: (stream, buffer, offset, length, position) =>
      handleCall(() => stream.node.handle.write(bytesOf(buffer, offset, length), { at: position })),
    close: (stream) => handleCall(() => stream.node.handle.drain()),
    llseek: (stream, offset, whence) =>
      seekTo(stream, offset, whence, () => handleCall(() => stream.node.handle.getSize())),
  },
};

// A sync access handle's calls over memory, in pages that never move: the
// file grows without copying. The pages the writing has left behind go to
// the browser as one Blob per GROUP pages, so that the worker holds only
// the pages near the write position and the first one, where an archive's
// header is written last; the output is then in one place, the browser's
// store of Blobs, which may keep it on disk. Frozen pages cannot change: a
// write there is an I/O error (no job writes behind itself but in the
// first page). A job may read them back (an edit reads the files it makes
// on the way): a read there takes their group from the browser, whole, and
// keeps it until the next group is read.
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
  /** @type {{group: number, bytes: Uint8Array} | null} */
  let readBack = null;
  const frozenPage = (p) => {
    const group = Math.floor((p - 1) / GROUP);
    if (readBack === null || readBack.group !== group) {
      readBack = { group, bytes: readBlob(groups[group]) };
    }
    const start = ((p - 1) % GROUP) * PAGE;
    return readBack.bytes.subarray(start, start + PAGE);
  };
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
        const page = frozen(p) ? frozenPage(p) : pages[p];
        if (page) view.set(page.subarray(at, at + count), done);
        else view.fill(0, done, done + count);
      });
      return n;
    },
    write(view, options) {
      pieces(options.at, view.length, (p, at, count, done) => {
        if (frozen(p)) throw fsError('EIO');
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
      if (n !== 0) throw fsError('EIO');
      pages = [];
      groups = [];
      readBack = null;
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
      readBack = null;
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
      if (n <= 0) throw fsError('EIO');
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

/**
 * An output file being written, at path.
 * @typedef {object} Output
 * @property {string} path
 * @property {() => Promise<Blob>} close hands back the Blob or File
 * @property {() => Promise<void>} discard drops it
 * @property {() => Promise<void>} [remove] drops it once closed, when the
 *   job made it for itself
 */

/** @returns {Output} */
function mountOutput(name, handle, close, discard, remove = async () => {}) {
  FS.mkdir('/out');
  FS.mount(SAHFS, { name, handle }, '/out');
  const unmount = () => FS.unmount('/out');
  return {
    path: '/out/' + name,
    close: async () => close(unmount),
    discard: async () => discard(unmount),
    remove,
  };
}

/**
 * An output file at /out/<name>, for the job of message.
 * @param {string} name
 * @param {RunMessage} message
 * @returns {Promise<Output>}
 */
async function openOutput(name, message) {
  const opfs = await opfsRoot();
  if (opfs === null) {
    const memory = memoryHandle();
    return mountOutput(name, memory, (unmount) => {
      unmount();
      return memory.blob();
    }, (unmount) => unmount());
  }
  const file = await newOutputFile(opfs, message);
  const access = await file.handle.createSyncAccessHandle();
  access.truncate(0);
  const release = (unmount) => {
    access.close();
    unmount();
  };
  return mountOutput(name, gathering(access), async (unmount) => {
    release(unmount);
    return file.handle.getFile();
  }, async (unmount) => {
    release(unmount);
    await file.remove();
  }, file.remove);
}
