// What the worker's own file systems share. Emscripten appends the
// worker's scripts to its module script (--post-js), in the order
// web/CMakeLists.txt lists them, so they run in the module's scope, beside
// FS and the compiled jobs. They destructure nothing: emscripten's
// minifier of this version breaks destructuring.

// The errno values of emscripten's own numbering, which is not Linux's.
const ERRNO = Object.freeze({ EIO: 29, EINVAL: 28, ENOENT: 44, ENOSPC: 51, EPERM: 63 });

/** @param {keyof typeof ERRNO} name */
function fsError(name) {
  return new FS.ErrnoError(ERRNO[name]);
}

// One reader for every synchronous read of a Blob.
const blobReader = new FileReaderSync();

/** @param {Blob} blob */
function readBlob(blob) {
  return new Uint8Array(blobReader.readAsArrayBuffer(blob));
}

// Emscripten hands file systems its heap as signed bytes; copying between
// arrays of different types goes element by element, so every copy here is
// between unsigned byte views.
/**
 * @param {ArrayBufferView} buffer
 * @param {number} offset
 * @param {number} length
 */
function bytesOf(buffer, offset, length) {
  return new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length);
}

// What stat() says of a node of these file systems.
function nodeAttributes(node, size) {
  const time = new Date(node.timestamp || 0);
  return {
    dev: 1, ino: node.id, mode: node.mode, nlink: 1, uid: 0, gid: 0, rdev: 0, size,
    atime: time, mtime: time, ctime: time, blksize: 4096, blocks: Math.ceil(size / 4096),
  };
}

// The operations of a directory whose entries are made once, at mount.
const fixedDirOps = {
  getattr: (node) => nodeAttributes(node, 4096),
  setattr() {},
  lookup() { throw fsError('ENOENT'); },
  mknod() { throw fsError('EPERM'); },
  rename() { throw fsError('EPERM'); },
  unlink() { throw fsError('EPERM'); },
  rmdir() { throw fsError('EPERM'); },
  symlink() { throw fsError('EPERM'); },
  readdir: (node) => ['.', '..'].concat(Object.keys(node.contents)),
};

// Reading a directory seeks in it.
const fixedDirStreamOps = {
  llseek: (stream, offset, whence) => seekTo(stream, offset, whence, () => 0),
};

// A node of a tree made whole at mount: a directory (fixedDirOps) or a
// file with the given operations. Its mount is named at once, so that
// unmounting forgets it.
function fixedNode(mount, parent, name, mode, fileOps = null, streamOps = null) {
  const node = FS.createNode(parent, name, mode, 0);
  node.mount = mount;
  node.timestamp = Date.now();
  if (FS.isDir(mode)) {
    node.node_ops = fixedDirOps;
    node.stream_ops = fixedDirStreamOps;
    node.contents = {};
  } else {
    node.node_ops = fileOps;
    node.stream_ops = streamOps;
  }
  if (parent) parent.contents[name] = node;
  return node;
}

// The new position of an lseek() on a file of the given size.
function seekTo(stream, offset, whence, size) {
  let position = offset;
  if (whence === 1 /* SEEK_CUR */) position += stream.position;
  else if (whence === 2 /* SEEK_END */) position += size();
  if (position < 0) throw fsError('EINVAL');
  return position;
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
