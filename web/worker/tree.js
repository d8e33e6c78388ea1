// The tree -x writes, at /job: in memory and in Blobs, copied into the
// user's folder afterwards and freed file by file.

// Up to RESIDENT bytes of closed files stay as they are; past that, each
// file leaves the worker for a Blob when it is closed, so that the worker
// holds at most that much and the file being written, and the browser's
// store of Blobs, which keeps large ones on disk, the rest. Small trees
// never pay for Blobs.
const RESIDENT = 64 << 20;

// Emscripten's memory file system, whose files spill to Blobs when they
// are closed and come back when they are opened again.
const TREEFS = {
  resident: 0,
  dirOps: null,
  fileStreamOps: null,
  mount(mount) {
    TREEFS.resident = 0;
    const root = MEMFS.mount(mount);
    // MEMFS makes its tables with its first node.
    TREEFS.dirOps = Object.assign({}, MEMFS.ops_table.dir.node, {
      mknod: (parent, name, mode, dev) => TREEFS.adopt(MEMFS.node_ops.mknod(parent, name, mode, dev)),
    });
    TREEFS.fileStreamOps = Object.assign({}, MEMFS.ops_table.file.stream, { open: thaw, close: spill });
    return TREEFS.adopt(root);
  },
  adopt(node) {
    if (FS.isDir(node.mode)) node.node_ops = TREEFS.dirOps;
    else if (FS.isFile(node.mode)) node.stream_ops = TREEFS.fileStreamOps;
    return node;
  },
};

function spill(stream) {
  const node = stream.node;
  if (TREEFS.resident + node.usedBytes <= RESIDENT) {
    TREEFS.resident += node.usedBytes;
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
  if (node.usedBytes > 0) node.contents = readBlob(node.spilled);
  node.spilled = null;
}

// Makes /job, for a tree, and goes there.
function mountTree() {
  FS.mkdir('/job');
  FS.mount(TREEFS, {}, '/job');
  FS.chdir('/job');
}

// Copies the tree at path into the directory handle dir, freeing each file
// once it is written: the extracted tree never sits in memory twice.
/** @param {string} path @param {FileSystemDirectoryHandle} dir */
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
