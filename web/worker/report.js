// What the running job reports through the compiled jobs' callbacks
// (exports.cc): kept for its 'listing' and 'done' messages, or passed on
// to the page at once.

/**
 * Posts message to the page, moving the buffers in transfer.
 * @param {WorkerMessage} message
 * @param {Transferable[]} [transfer]
 */
function tell(message, transfer = []) {
  postMessage(message, transfer);
}

const decoder = new TextDecoder('utf-8');
// Progress messages at most this often.
const PROGRESS_MS = 100;

/**
 * What the running job has reported so far.
 * @typedef {object} JobState
 * @property {number} id
 * @property {'pak' | 'zip' | null} kind
 * @property {number | null} total
 * @property {number | null} count
 * @property {Entry[]} entries
 * @property {Uint8Array[]} text listing pieces, which may split a character
 * @property {string | null} memberName
 * @property {string | null} failure
 * @property {FailureKind | null} failureKind
 * @property {LongName[]} longNames
 * @property {number | null} progressAt
 * @property {Output | null} output the file the job makes, if it makes one
 * @property {string | null} outputName the name it is offered under
 */
/** @type {JobState | null} */
let running = null;

// What the compiled jobs call back (exports.cc).
Module.quarnelReport = {
  // The end of a listing: 'pak' or 'zip', the sizes added up, the count.
  listed(kind, total, count) {
    Object.assign(running, { kind, total, count });
  },
  // refused: the conversion the page offers for the archive will stop at
  // this member's name.
  entry(index, name, size, refused) {
    running.entries.push({ index, name: decoder.decode(name), size, refused });
  },
  memberName(bytes) {
    running.memberName = decoder.decode(bytes);
  },
  listingText(bytes) {
    running.text.push(bytes.slice());
  },
  warning(bytes) {
    tell({ type: 'warning', id: running.id, text: decoder.decode(bytes) });
  },
  progress(members, membersTotal, bytes, bytesTotal) {
    const now = performance.now();
    const done = members === membersTotal && bytes === bytesTotal;
    if (running.progressAt !== null && now - running.progressAt < PROGRESS_MS && !done) return;
    running.progressAt = now;
    tell({ type: 'progress', id: running.id, members, membersTotal, bytes, bytesTotal });
  },
  failure(bytes, kind) {
    running.failure = decoder.decode(bytes);
    running.failureKind = /** @type {FailureKind} */ (decoder.decode(kind));
  },
  longName(path, bytes) {
    running.longNames.push({ path: decoder.decode(path), bytes });
  },
};

// A new job, with nothing reported yet.
/** @param {number} id */
function startReport(id) {
  running = {
    id, kind: null, total: null, count: null, entries: [], text: [], memberName: null,
    failure: null, failureKind: null, longNames: [], progressAt: null, output: null,
    outputName: null,
  };
}
