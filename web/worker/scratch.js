// A folder at /out where a job may create, read back, rename and remove
// files, for the jobs that save through files of their own beside the
// output (an edit goes through a new file renamed over the old, and a ZIP
// input or a PKZ output through one more pass each). One file in it is the
// output; the others are gone by the job's end.
//
// Each file is backed by a sync access handle: a file of the Origin
// Private File System where the page may use one, opened before the job
// (the job's calls cannot wait for the browser), else memory handed to
// Blobs as it fills (memoryHandle), which the job may read back.

// Files a job may have at once: an edit of a ZIP file saved as PKZ holds
// the PAK archive -u made, the edited archive and its new file.
const SCRATCH_FILES = 4;

/**
 * A file's store: a sync access handle's calls, and what becomes of it.
 * @typedef {object} Backing
 * @property {any} handle read, write, truncate, getSize, drain
 * @property {() => Promise<Blob>} blob the bytes, for the download
 * @property {() => Promise<void>} drop
 */

const SCRATCHFS = {
  mount(mount) {
    const root = fixedNode(mount, null, '/', 0o40777);
    root.node_ops = SCRATCHFS.dirOps;
    return root;
  },
  dirOps: {
    getattr: (node) => nodeAttributes(node, 4096),
    setattr() {},
    lookup() { throw fsError('ENOENT'); },
    mknod(parent, name, mode) {
      if (!FS.isFile(mode)) throw fsError('EPERM');
      const backing = parent.mount.opts.take();
      const node = fixedNode(parent.mount, parent, name, mode, SCRATCHFS.fileOps, SCRATCHFS.streamOps);
      node.backing = backing;
      return node;
    },
    rename(node, dir, name) {
      const old = dir.contents[name];
      if (old) {
        FS.hashRemoveNode(old);
        SCRATCHFS.release(old);
      }
      delete node.parent.contents[node.name];
      node.name = name;
      dir.contents[name] = node;
    },
    unlink(parent, name) {
      SCRATCHFS.release(parent.contents[name]);
      delete parent.contents[name];
    },
    rmdir() { throw fsError('EPERM'); },
    symlink() { throw fsError('EPERM'); },
    readdir: (node) => ['.', '..'].concat(Object.keys(node.contents)),
  },
  release(node) {
    node.mount.opts.released.push(node.backing);
  },
  fileOps: {
    getattr: (node) => nodeAttributes(node, handleCall(() => node.backing.handle.getSize())),
    setattr(node, attr) {
      if (attr.size !== undefined) handleCall(() => node.backing.handle.truncate(attr.size));
      if (attr.mode !== undefined) node.mode = attr.mode;
      if (attr.timestamp !== undefined) node.timestamp = attr.timestamp;
    },
  },
  streamOps: {
    read: (stream, buffer, offset, length, position) =>
      handleCall(() => stream.node.backing.handle.read(bytesOf(buffer, offset, length), { at: position })),
    write: (stream, buffer, offset, length, position) =>
      handleCall(() => stream.node.backing.handle.write(bytesOf(buffer, offset, length), { at: position })),
    close: (stream) => handleCall(() => stream.node.backing.handle.drain()),
    llseek: (stream, offset, whence) =>
      seekTo(stream, offset, whence, () => handleCall(() => stream.node.backing.handle.getSize())),
  },
};

/** @returns {Backing} */
function memoryBacking() {
  const handle = memoryHandle();
  return { handle, blob: async () => handle.blob(), drop: async () => {} };
}

// SCRATCH_FILES files of the Origin Private File System, named after the
// job's output file, opened for the job.
/** @param {FileSystemDirectoryHandle} opfs @param {RunMessage} message @returns {Promise<Backing[]>} */
async function opfsBackings(opfs, message) {
  const first = await newOutputFile(opfs, message);
  const files = [first];
  for (let k = 1; k < SCRATCH_FILES; k++) {
    const name = `${OUTPUT_PREFIX}${message.session}-${message.id}.${k}`;
    const handle = await opfs.getFileHandle(name, { create: true });
    files.push({ handle, remove: () => opfs.removeEntry(name).catch(() => {}) });
  }
  const backings = [];
  for (const file of files) {
    const access = await file.handle.createSyncAccessHandle();
    access.truncate(0);
    backings.push({
      handle: gathering(access),
      blob: async () => {
        access.close();
        return file.handle.getFile();
      },
      drop: async () => {
        access.close();
        await file.remove();
      },
    });
  }
  return backings;
}

/**
 * Mounts the folder at /out for message's job; its output is the file
 * named name there when the job ends.
 * @param {string} name
 * @param {RunMessage} message
 * @returns {Promise<Output>}
 */
async function openScratch(name, message) {
  const opfs = await opfsRoot();
  /** @type {Backing[]} */
  const free = opfs === null ? [] : await opfsBackings(opfs, message);
  /** @type {Backing[]} */
  const released = [];
  const all = free.slice();
  // A file given back by a rename or a removal is emptied for the next.
  const take = () => {
    const backing = free.pop() ?? released.pop() ?? memoryBacking();
    if (!all.includes(backing)) all.push(backing);
    backing.handle.truncate(0);
    return backing;
  };
  FS.mkdir('/out');
  FS.mount(SCRATCHFS, { take, released }, '/out');
  const dropAll = async (keep) => {
    FS.unmount('/out');
    for (const backing of all) if (backing !== keep) await backing.drop();
  };
  return {
    path: '/out/' + name,
    close: async () => {
      const node = FS.lookupPath('/out/' + name).node;
      await dropAll(node.backing);
      return node.backing.blob();
    },
    discard: () => dropAll(null),
  };
}
