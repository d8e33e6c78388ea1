// The input at /in: the user's File(s), read a slice at a time as the job
// asks, never copied whole.

// Each FileReaderSync read is a round trip to the browser, costing far more
// than copying what it brings: the input reads ahead in large blocks, one
// block for all inputs (so that a folder of many files costs no more). A
// read that goes on where the block ended doubles the next block, up to
// READ_AHEAD_MAX: in Chromium a call costs about as much as 8 MiB of
// reading, so a stream read through in 32 MiB blocks spends a fifth of its
// time on calls, while a look at a directory stays one small read.
const READ_AHEAD = 4 << 20;
const READ_AHEAD_MAX = 32 << 20;
// A job that reads a few known places, a preview's header, directory and
// member, reads ahead less: each member read asks for all it needs at once.
const READ_AHEAD_FEW = 64 << 10;

// A read-only file system of Blobs, mounted with {blobs: [{name, data}],
// readAhead}; a name may hold slashes, which make folders.
const INPUTFS = {
  block: null,
  readAhead: READ_AHEAD,
  mount(mount) {
    INPUTFS.block = null;
    INPUTFS.readAhead = mount.opts.readAhead;
    const root = fixedNode(mount, null, '/', 0o40777);
    const folders = new Map([['', root]]);
    for (const blob of mount.opts.blobs) {
      const parts = blob.name.split('/');
      let parent = root;
      for (let i = 0; i < parts.length - 1; i++) parent = INPUTFS.folder(mount, folders, parent, parts, i);
      const file = fixedNode(mount, parent, parts[parts.length - 1], 0o100777, INPUTFS.fileOps,
                             INPUTFS.streamOps);
      file.contents = blob.data;
      file.size = blob.data.size;
    }
    return root;
  },
  // The folder of parts [0, i] in parent, made the first time.
  folder(mount, folders, parent, parts, i) {
    const path = parts.slice(0, i + 1).join('/');
    if (!folders.has(path)) folders.set(path, fixedNode(mount, parent, parts[i], 0o40777));
    return folders.get(path);
  },
  fileOps: {
    getattr: (node) => nodeAttributes(node, node.size),
    setattr() {},
  },
  streamOps: {
    read(stream, buffer, offset, length, position) {
      const node = stream.node;
      if (position >= node.size) return 0;
      const block = INPUTFS.blockFor(node, position, Math.min(length, node.size - position));
      const from = position - block.start;
      const n = Math.min(length, block.bytes.length - from);
      bytesOf(buffer, offset, n).set(block.bytes.subarray(from, from + n));
      return n;
    },
    write() { throw fsError('EIO'); },
    llseek: (stream, offset, whence) => seekTo(stream, offset, whence, () => stream.node.size),
  },
  // The block that holds [position, position + length) of node, read now
  // if the last one does not.
  blockFor(node, position, length) {
    const block = INPUTFS.block;
    const same = block !== null && block.node === node && position >= block.start;
    if (same && position + length <= block.start + block.bytes.length) return block;
    const goesOn = same && position <= block.start + block.bytes.length;
    const ahead = goesOn ? Math.min(block.ahead * 2, READ_AHEAD_MAX) : INPUTFS.readAhead;
    const end = Math.min(node.size, position + Math.max(length, ahead));
    // A file changed or gone since the user picked it cannot be read: to
    // the job that is a failed read, as it would be on disk.
    let bytes;
    try {
      bytes = readBlob(node.contents.slice(position, end));
    } catch (e) {
      throw fsError('EIO');
    }
    INPUTFS.block = { node, start: position, bytes, ahead };
    return INPUTFS.block;
  },
};

/**
 * Mounts blobs read-only at /in.
 * @param {{name: string, data: Blob}[]} blobs
 * @param {number} [readAhead] the first read of a place, at least
 */
function mountInput(blobs, readAhead = READ_AHEAD) {
  FS.mkdir('/in');
  FS.mount(INPUTFS, { blobs, readAhead }, '/in');
}

// Mounts blobs at /in in place of what is mounted there.
/** @param {{name: string, data: Blob}[]} blobs */
function remountInput(blobs) {
  FS.unmount('/in');
  FS.rmdir('/in');
  mountInput(blobs);
}
