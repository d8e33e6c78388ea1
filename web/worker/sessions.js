// The outputs in the Origin Private File System: each page names its files
// after its session, and holds a Web Lock of that name while it is open, so
// that every tab's worker knows which files it may remove.

const OUTPUT_PREFIX = 'quarnel-output-';

// The Origin Private File System's root, or null where the page may not
// use it (opened from disk) or the browser lacks it; asked once.
/** @type {Promise<FileSystemDirectoryHandle | null> | null} */
let opfsAsked = null;
function opfsRoot() {
  if (opfsAsked === null) opfsAsked = (async () => {
    try {
      const root = await navigator.storage.getDirectory();
      if (typeof FileSystemFileHandle !== 'undefined' &&
          !('createSyncAccessHandle' in FileSystemFileHandle.prototype)) return null;
      return root;
    } catch (e) {
      return null;
    }
  })();
  return opfsAsked;
}

// A new file for the output of message's job, once the old ones are gone:
// the page's outputs older than the one it offered last (message.keep),
// what a cancelled worker left behind, and those of pages no longer open;
// the one behind the open archive (message.opened) stays too.
// The one offered last may still be being saved: a File of the Origin
// Private File System cannot be read once its file is gone, so removing it
// would cut the download. Other open tabs hold their session's lock.
/** @param {FileSystemDirectoryHandle} opfs @param {RunMessage} message */
async function newOutputFile(opfs, message) {
  const locks = navigator.locks ? await navigator.locks.query() : { held: [] };
  const open = new Set(locks.held.map((lock) => lock.name));
  const old = [];
  for await (const key of opfs.keys()) {
    if (!key.startsWith(OUTPUT_PREFIX) || key === message.keep || key === message.opened) continue;
    const session = key.slice(OUTPUT_PREFIX.length, key.lastIndexOf('-'));
    if (session === message.session || !open.has(`quarnel-session-${session}`)) old.push(key);
  }
  for (const key of old) await opfs.removeEntry(key).catch(() => {});
  const name = `${OUTPUT_PREFIX}${message.session}-${message.id}`;
  return {
    handle: await opfs.getFileHandle(name, { create: true }),
    remove: () => opfs.removeEntry(name).catch(() => {}),
  };
}
