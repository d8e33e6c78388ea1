// What emscripten's module script gives the worker's scripts, which run in
// its scope, as far as they use it; and what this TypeScript's library
// lacks of the browser's file system access.

// A node of emscripten's file system: each file system keeps its own fields.
type FSNode = any;

declare const FS: {
  ErrnoError: new (errno: number) => Error;
  createNode(parent: FSNode | null, name: string, mode: number, dev: number): FSNode;
  mkdir(path: string): void;
  mount(type: object, opts: object, mountpoint: string): void;
  unmount(mountpoint: string): void;
  chdir(path: string): void;
  readdir(path: string): string[];
  rmdir(path: string): void;
  unlink(path: string): void;
  lstat(path: string): { mode: number };
  lookupPath(path: string, opts?: { follow_mount?: boolean }): { node: FSNode };
  analyzePath(path: string): { exists: boolean };
  isDir(mode: number): boolean;
  isFile(mode: number): boolean;
  hashRemoveNode(node: FSNode): void;
};
declare const HEAPU8: Uint8Array;
declare function _malloc(size: number): number;
declare function _free(address: number): void;
declare const MEMFS: any;
declare const runtimeInitialized: boolean;
declare function cwrap(name: string, returns: 'number', args: ('string' | 'number')[]):
  (...args: (string | number)[]) => number;
declare const Module: {
  quarnelReport: object;
  onAbort: (what: unknown) => void;
  onRuntimeInitialized: () => void;
  _quarnel_self_test_oom?: () => number;
};

interface FileSystemSyncAccessHandle {
  read(view: Uint8Array, options: { at: number }): number;
  write(view: Uint8Array, options: { at: number }): number;
  truncate(size: number): void;
  getSize(): number;
  close(): void;
}
interface FileSystemFileHandle {
  createSyncAccessHandle(): Promise<FileSystemSyncAccessHandle>;
  createWritable(): Promise<{ write(data: Blob | Uint8Array): Promise<void>; close(): Promise<void> }>;
}
interface FileSystemDirectoryHandle {
  keys(): AsyncIterableIterator<string>;
}
