// Runs one job in the web worker's script under Node.js, the way the page
// runs it in a browser's worker: the script gets the same messages, reads
// its input through a File stand-in, and writes into folder and Origin
// Private File System stand-ins, all over files on disk.
//
// usage: node worker-host.js WORKER_JS REQUEST_JSON
// REQUEST_JSON holds one request or a list of them, run in turn by one
// worker, with ids 7, 8, ... The request: {job, file, index, mipLevel,
// force, name, files: [{path, file}], dir, opfs, out, countReads,
// steps: [{kind, member, name, file}], as, paths} with disk paths for file,
// files[].file, dir (the folder to extract into), opfs (a folder standing in
// for the Origin Private File System; without it outputs stay in memory),
// quota (what the stand-in may hold, in bytes) and out (where the output's
// bytes go).
// Prints every message the worker posts as one JSON line, outputs as
// {name, size}, byte arrays (a preview's) in base64, and with countReads
// the bytes the job read of its input as the 'done' message's bytesRead.
'use strict';

const fs = require('fs');
const path = require('path');
const vm = require('vm');

// What DiskFiles have read since the request began, which the 'done'
// message carries as bytesRead when the request asks (countReads).
let bytesRead = 0;

// A File over bytes [start, end) of a file on disk, read only when asked.
class DiskFile {
  constructor(file, name, start = 0, end = fs.statSync(file).size) {
    this.file = file;
    this.name = name;
    this.start = start;
    this.size = Math.max(0, end - start);
  }
  slice(from = 0, to = this.size) {
    const clamp = (n) => Math.min(Math.max(n, 0), this.size);
    return new DiskFile(this.file, '', this.start + clamp(from), this.start + clamp(to));
  }
  read() {
    bytesRead += this.size;
    const bytes = Buffer.alloc(this.size);
    const fd = fs.openSync(this.file, 'r');
    try {
      let done = 0;
      while (done < this.size) {
        const n = fs.readSync(fd, bytes, done, this.size - done, this.start + done);
        if (n === 0) break;
        done += n;
      }
    } finally {
      fs.closeSync(fd);
    }
    return bytes;
  }
  async arrayBuffer() {
    const b = this.read();
    return b.buffer.slice(b.byteOffset, b.byteOffset + b.length);
  }
}

// A browser's FileReaderSync reads any Blob; Node.js has no way to read one
// synchronously, so the Blobs made here keep their bytes beside them.
const blobBytes = new WeakMap();
const bufferOf = (part) => (ArrayBuffer.isView(part)
  ? Buffer.from(part.buffer, part.byteOffset, part.byteLength)
  : blobBytes.get(part) ?? part.read());
globalThis.Blob = class extends Blob {
  constructor(parts = [], options = undefined) {
    super(parts, options);
    blobBytes.set(this, Buffer.concat(parts.map(bufferOf)));
  }
  // A part of an output read back as an input.
  slice(start = 0, end = this.size) {
    return new globalThis.Blob([blobBytes.get(this).subarray(start, end)]);
  }
};

globalThis.FileReaderSync = class {
  readAsArrayBuffer(blob) {
    const b = bufferOf(blob);
    return b.buffer.slice(b.byteOffset, b.byteOffset + b.length);
  }
};

// A sync access handle over a file on disk. Like the browser's, it throws
// QuotaExceededError for a write that would take the file past the
// origin's quota, which a request may set (quota, in bytes).
let quota = Infinity;
class DiskAccessHandle {
  constructor(file) {
    this.fd = fs.openSync(file, 'r+');
  }
  read(view, { at }) {
    return fs.readSync(this.fd, view, 0, view.byteLength, at);
  }
  write(view, { at }) {
    if (at + view.byteLength > quota) throw new DOMException('over quota', 'QuotaExceededError');
    return fs.writeSync(this.fd, view, 0, view.byteLength, at);
  }
  truncate(size) {
    fs.ftruncateSync(this.fd, size);
  }
  getSize() {
    return fs.fstatSync(this.fd).size;
  }
  flush() {}
  close() {
    fs.closeSync(this.fd);
  }
}

class FileSystemFileHandle {
  constructor(file) {
    this.file = file;
    this.name = path.basename(file);
  }
  async createSyncAccessHandle() {
    return new DiskAccessHandle(this.file);
  }
  async getFile() {
    return new DiskFile(this.file, this.name);
  }
  async createWritable() {
    const fd = fs.openSync(this.file, 'w');
    return {
      async write(data) {
        fs.writeSync(fd, data instanceof Blob ? Buffer.from(await data.arrayBuffer()) : data);
      },
      async close() {
        fs.closeSync(fd);
      },
    };
  }
}
globalThis.FileSystemFileHandle = FileSystemFileHandle;

// A directory handle over a folder on disk. Like the browser's, it makes
// nothing outside its folder: a name is one path element.
class DiskDirectory {
  constructor(dir) {
    this.dir = dir;
    this.name = path.basename(dir);
  }
  child(name) {
    if (name === '' || name === '.' || name === '..' || name.includes('/')) {
      throw new TypeError('bad name: ' + name);
    }
    return path.join(this.dir, name);
  }
  async getDirectoryHandle(name, { create = false } = {}) {
    const p = this.child(name);
    if (create && !fs.existsSync(p)) fs.mkdirSync(p);
    if (!fs.statSync(p).isDirectory()) throw new TypeError('not a folder: ' + name);
    return new DiskDirectory(p);
  }
  async getFileHandle(name, { create = false } = {}) {
    const p = this.child(name);
    if (create && !fs.existsSync(p)) fs.writeFileSync(p, '');
    if (!fs.statSync(p).isFile()) throw new TypeError('not a file: ' + name);
    return new FileSystemFileHandle(p);
  }
  async removeEntry(name) {
    fs.rmSync(this.child(name), { recursive: true });
  }
  async *keys() {
    for (const name of fs.readdirSync(this.dir)) yield name;
  }
}

function messageOf(request, id) {
  const message = { type: 'run', id, job: request.job, session: 'host' };
  if (request.file) message.file = new DiskFile(request.file, request.name || path.basename(request.file));
  if (request.index !== undefined) message.index = request.index;
  if (request.mipLevel !== undefined) message.mipLevel = request.mipLevel;
  if (request.force !== undefined) message.force = request.force;
  if (request.files) {
    message.name = request.name;
    message.files = request.files.map((f) => ({ path: f.path, file: new DiskFile(f.file, path.basename(f.file)) }));
  }
  if (request.dir) message.dir = new DiskDirectory(request.dir);
  // An edit's steps, their files by disk path.
  if (request.steps) {
    message.as = request.as;
    message.steps = request.steps.map((s) => Object.assign({}, s,
      s.file ? { file: new DiskFile(s.file, path.basename(s.file)) } : {}));
  }
  if (request.paths) message.paths = request.paths;
  return message;
}

async function main() {
  const [workerJs, requestJson] = process.argv.slice(2);
  // One request, or several run in turn by the same worker.
  const requests = [].concat(JSON.parse(fs.readFileSync(requestJson, 'utf8')));
  const opfs = requests[0].opfs;
  quota = requests[0].quota ?? Infinity;
  if (opfs) globalThis.navigator = { storage: { getDirectory: async () => new DiskDirectory(opfs) } };

  let arrived = () => {};
  const inbox = [];
  globalThis.postMessage = (m) => {
    inbox.push(m);
    arrived();
  };
  const next = async () => {
    while (inbox.length === 0) await new Promise((resolve) => { arrived = resolve; });
    return inbox.shift();
  };
  // What the script finds in a browser's worker.
  globalThis.self = globalThis;
  globalThis.importScripts = () => {
    throw new Error('importScripts');
  };
  globalThis.require = require;
  vm.runInThisContext(fs.readFileSync(workerJs, 'utf8'), { filename: workerJs });
  const ready = await next();
  if (ready.type !== 'ready') throw new Error('not ready: ' + JSON.stringify(ready));

  for (const [i, request] of requests.entries()) {
    bytesRead = 0;
    self.onmessage({ data: messageOf(request, 7 + i) });
    for (;;) {
      const m = await next();
      if (m.type === 'done' && request.countReads) m.bytesRead = bytesRead;
      if (m.type === 'done' && m.output) {
        fs.writeFileSync(request.out, Buffer.from(await m.output.blob.arrayBuffer()));
        m.output = { name: m.output.name, size: m.output.size };
      }
      // Written at once: process.exit() would cut short a pending write
      // of a long line to a pipe.
      fs.writeSync(1, `${JSON.stringify(m, (key, value) => (ArrayBuffer.isView(value)
        ? Buffer.from(value.buffer, value.byteOffset, value.byteLength).toString('base64')
        : value))}\n`);
      if (m.type === 'done') break;
    }
  }
  process.exit(0);
}

main();
