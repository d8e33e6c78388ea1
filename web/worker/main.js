// The worker's message loop: it runs the jobs the page sends (see
// web/protocol.js), one after another, and answers each with 'done'.
// Every byte of an output and every name in an extracted tree is decided by
// the C++ jobs; the worker only lays out emscripten's file system for them
// (/in, /out, /job) and moves bytes between it and the browser.

// The compiled jobs (exports.cc), each bound once by its signature; each
// returns 0 on success, else 1 after reporting its failure.
const compiled = {
  list: cwrap('quarnel_list', 'number', ['string']),
  member: cwrap('quarnel_member', 'number', ['string', 'string', 'number']),
  preview: cwrap('quarnel_preview', 'number', ['string', 'number', 'number', 'number']),
  create: cwrap('quarnel_create', 'number', ['string', 'string']),
  extract: cwrap('quarnel_extract', 'number', ['string', 'string']),
  compress: cwrap('quarnel_compress', 'number', ['string', 'string']),
  uncompress: cwrap('quarnel_uncompress', 'number', ['string', 'string']),
  longNames: cwrap('quarnel_long_names', 'number', ['string']),
};

/**
 * A job's handler lays out the file system, runs the compiled job and
 * tells whether it succeeded; one that makes a file opens it as
 * running.output, so that it is dropped if anything fails.
 * @type {Object<string, (message: RunMessage) => Promise<boolean>>}
 */
const handlers = {
  async list(message) {
    const ok = compiled.list(mountFile(message.file)) === 0;
    if (ok) {
      tell({
        type: 'listing', id: running.id, kind: running.kind, entries: running.entries,
        text: decoder.decode(concat(running.text)), total: running.total, count: running.count,
      });
    }
    return ok;
  },
  // A member's name is known only once the job has found it; the file is
  // renamed for the download, not in the file system.
  member: (message) => convert(message, 'member', (input, out) =>
    compiled.member(input, out, message.index || 0)),
  preview: previewJob,
  compress: (message) => convert(message, withExtension(inputName(message.file), '.pkz'),
    compiled.compress),
  uncompress: (message) => convert(message, withExtension(inputName(message.file), '.pak'),
    compiled.uncompress),
  async create(message) {
    mountInput(message.files.map((f) => ({ name: f.path, data: f.file })));
    // -c stops at the first name too long, after packing what came before
    // it: all of them are found first, and nothing runs.
    if (compiled.longNames('/in') !== 0) return false;
    if (running.longNames.length > 0) {
      running.failureKind = 'nameTooLong';
      return false;
    }
    const output = await openRunningOutput(element(message.name, 'folder') + '.pak', message);
    return compiled.create(output.path, '/in') === 0;
  },
  edit: editArchive,
  names: memberNames,
  extract: (message) => extractTree(mountFile(message.file), message.dir),
  // The tree of `quarnel -u` then `quarnel -x`: the PAK that -u writes is
  // extracted, then dropped; -x runs only once -u has succeeded.
  async extractZip(message) {
    const zip = mountFile(message.file);
    const name = withExtension(inputName(message.file), '.pak');
    const pak = await openOutput(name, message);
    let made = false;
    try {
      made = compiled.uncompress(zip, pak.path) === 0;
    } finally {
      if (!made) await pak.discard();
    }
    if (!made) return false;
    const file = await pak.close();
    try {
      remountInput([{ name, data: file }]);
      return await extractTree('/in/' + name, message.dir);
    } finally {
      if (pak.remove) await pak.remove();
    }
  },
};
// Only the test build of the worker has the test hooks.
if (typeof Module._quarnel_self_test_oom === 'function') {
  const selfTestOom = cwrap('quarnel_self_test_oom', 'number', []);
  handlers['self-test-oom'] = async () => selfTestOom() === 0;
}

// Extracts the archive at input into the folder dir, as -x would.
/** @param {string} input @param {FileSystemDirectoryHandle} dir */
async function extractTree(input, dir) {
  // Relative to /job, so that messages name the folder as the user knows
  // it.
  const folder = element(dir.name, 'folder');
  mountTree();
  const ok = compiled.extract(input, folder) === 0;
  FS.chdir('/');
  // What -x made before a failure stays, as the program leaves it; an
  // archive with nothing to extract makes no folder at all.
  if (FS.analyzePath('/job/' + folder).exists) await copyOut('/job/' + folder, dir);
  return ok;
}

// Runs job(input path, output path) on message's file into a new output.
async function convert(message, outputName, job) {
  const input = mountFile(message.file);
  const output = await openRunningOutput(outputName, message);
  const ok = job(input, output.path) === 0;
  if (running.memberName !== null) running.outputName = lastElement(running.memberName);
  return ok;
}

async function openRunningOutput(name, message) {
  running.outputName = name;
  running.output = await openOutput(name, message);
  return running.output;
}

// Mounts file at /in; returns its path there.
function mountFile(file, readAhead = READ_AHEAD) {
  const name = inputName(file);
  mountInput([{ name, data: file }], readAhead);
  return '/in/' + name;
}

/**
 * Runs one job.
 * @param {RunMessage} message
 * @returns {Promise<DoneMessage>}
 */
async function runJob(message) {
  const id = message.id;
  resetFileSystem();
  startReport(id);
  let ok = false;
  try {
    if (Object.hasOwn(handlers, message.job)) ok = await handlers[message.job](message);
    else running.failure = 'unknown job: ' + message.job;
  } catch (e) {
    // The browser refused something the C++ side never saw: a folder
    // that may not be written, a file that changed since it was picked.
    if (!running.failure) {
      running.failure = String((e && e.message) || e);
      running.failureKind = browserFailureKind(e);
    }
  }
  return finish(id, ok);
}

// The browser's errors (DOMException names) that are a full store or a
// refusal.
const BROWSER_FAILURES = {
  QuotaExceededError: 'noSpace',
  NotAllowedError: 'refused',
  SecurityError: 'refused',
  NoModificationAllowedError: 'refused',
  InvalidModificationError: 'refused',
  NotReadableError: 'refused',
};

/** @returns {FailureKind} */
function browserFailureKind(e) {
  const name = e && e.name;
  return Object.hasOwn(BROWSER_FAILURES, name) ? BROWSER_FAILURES[name] : 'other';
}

/** @param {number} id @param {boolean} ok @returns {Promise<DoneMessage>} */
async function finish(id, ok) {
  const output = running.output;
  if (!ok) {
    if (output) await output.discard();
    /** @type {DoneMessage} */
    const failed = { type: 'done', id, ok: false, error: running.failure, kind: running.failureKind ?? 'other' };
    if (running.longNames.length > 0) failed.longNames = running.longNames;
    return failed;
  }
  if (!output) return { type: 'done', id, ok: true, output: null };
  const blob = await output.close();
  return { type: 'done', id, ok: true, output: { name: running.outputName, blob, size: blob.size } };
}

// Jobs run one after another, in the order they came.
let queue = Promise.resolve();
self.onmessage = (event) => {
  /** @type {RunMessage} */
  const message = event.data;
  if (!message || message.type !== 'run') return;
  queue = queue.then(async () => {
    /** @type {DoneMessage} */
    let reply;
    try {
      reply = await runJob(message);
    } catch (e) {
      reply = { type: 'done', id: message.id, ok: false, error: String((e && e.message) || e) };
    } finally {
      running = null;
    }
    tell(reply);
  });
};

// A runtime that cannot start, its wasm missing or refused, aborts inside a
// promise: the page would see no error, only no 'ready', for ever.
Module.onAbort = (what) => {
  if (!runtimeInitialized) tell({ type: 'failed', text: String(what) });
};
if (runtimeInitialized) tell({ type: 'ready' });
else Module.onRuntimeInitialized = () => tell({ type: 'ready' });
