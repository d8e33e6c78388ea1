// The page: it hands every job to one Web Worker, which runs quarnel's own
// code compiled to WebAssembly, and draws what comes back. No byte of any
// output is decided here; the page only picks files, shows the listing,
// progress, warnings and errors, and offers the worker's output as a
// download. One job runs at a time.

const ROWS_PER_PAGE = 500;
// Jobs that end sooner than this show no progress bar, so short jobs do not
// flash one.
const PROGRESS_DELAY_MS = 500;
const TICK_MS = 250;
const WARNINGS_SHOWN = 200;

const $ = (id) => document.getElementById(id);

// ---------------------------------------------------------------------------
// The worker

// The single-file page carries the worker's source in a text script, since a
// page opened from disk may not start a worker from another file; one Blob
// URL serves every restart.
let workerUrl = null;

function newWorker() {
  if (workerUrl === null) {
    const inline = document.getElementById('quarnel-worker-source');
    workerUrl = inline
      ? URL.createObjectURL(new Blob([inline.textContent], { type: 'text/javascript' }))
      : 'quarnel-worker.js';
  }
  return new Worker(workerUrl);
}

// Runs one job at a time on the worker. Cancelling terminates the worker,
// which is the only way to stop wasm mid-call, and starts a fresh one.
// A job waits for its worker's ready signal before it is posted; a worker
// replaced or dropped in the meantime never sends one, so nothing may
// await it: the job ends through finish() whatever the worker does.
class Engine {
  constructor() {
    this.nextId = 1;
    this.job = null;
    this.start();
  }

  start() {
    const worker = newWorker();
    this.worker = worker;
    this.started = false;
    // A worker that was replaced may still have events queued.
    const own = (handle) => (event) => {
      if (this.worker === worker) handle(event);
    };
    worker.onmessage = own((event) => this.receive(event.data));
    worker.onerror = own((event) => {
      event.preventDefault();
      // A script that failed to load gives a bare event, with no message.
      if (this.started) this.crash(event.message || 'the worker stopped');
      else this.failedToStart(event.message || 'its script did not load');
    });
    worker.onmessageerror = own(() => this.crash('a message from the worker could not be read'));
  }

  receive(message) {
    if (message.type === 'ready') {
      this.started = true;
      this.post();
      return;
    }
    if (message.type === 'failed') {
      this.failedToStart(message.text);
      return;
    }
    const job = this.job;
    if (job === null || message.id !== job.id) return;
    switch (message.type) {
      case 'progress': job.callbacks.onProgress?.(message); break;
      case 'warning': job.callbacks.onWarning?.(message.text); break;
      case 'listing': job.callbacks.onListing?.(message); break;
      case 'done': this.finish(message); break;
    }
  }

  // Hands the waiting job to the worker once it is ready.
  post() {
    const job = this.job;
    if (!this.started || job === null || job.posted) return;
    job.posted = true;
    this.worker.postMessage({ type: 'run', id: job.id, ...job.message });
  }

  finish(result) {
    const job = this.job;
    this.job = null;
    job?.resolve(result);
  }

  // A worker that threw, or whose wasm aborted, is in no state to run the
  // next job. The next job starts a fresh one: starting it here would loop
  // if the worker cannot start at all.
  crash(text) {
    this.worker.terminate();
    this.worker = null;
    this.finish({ type: 'done', ok: false, error: text });
  }

  failedToStart(reason) {
    this.crash(`the page's worker could not start: ${reason}`);
  }

  // Resolves with the worker's 'done' message, or { cancelled: true }.
  run(message, callbacks) {
    if (this.worker === null) this.start();
    const id = this.nextId++;
    const result = new Promise((resolve) => {
      this.job = { id, message, callbacks, resolve, posted: false };
    });
    this.post();
    return result;
  }

  cancel() {
    if (this.job === null) return;
    this.worker.terminate();
    this.start();
    this.finish({ type: 'done', ok: false, cancelled: true });
  }
}

// ---------------------------------------------------------------------------
// Small helpers

function human(bytes) {
  if (bytes < 1024) return `${bytes} ${bytes === 1 ? 'byte' : 'bytes'}`;
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

function clock(ms) {
  const seconds = Math.floor(ms / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

function plural(n, word) {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

// ---------------------------------------------------------------------------
// Job status: progress, warnings, errors, the download

const ui = {
  status: $('status'),
  progressBox: $('progress-box'),
  progressBar: $('progress-bar'),
  progressText: $('progress-text'),
  elapsed: $('elapsed'),
  error: $('error'),
  errorText: $('error-text'),
  errorNote: $('error-note'),
  warnings: $('warnings'),
  warningList: $('warning-list'),
  downloadBox: $('download-box'),
  download: $('download'),
};

const engine = new Engine();
let busy = false;
let finishedJobs = 0;
let downloadUrl = null;
// The name of the file in the Origin Private File System behind the output
// offered last, if it is one: the worker keeps it while the next job runs,
// since the browser may still be saving it after the page stopped offering
// it.
let offeredFile = null;
// This page's part of its output files' names. Other tabs of the page share
// the Origin Private File System; a Web Lock of this name, held while the
// page is open, tells their workers to leave this page's files alone, and
// that they may remove them once it is closed.
const session = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
navigator.locks?.request(`quarnel-session-${session}`, () => new Promise(() => {}));
let warningCount = 0;

function setBusy(value) {
  busy = value;
  document.documentElement.dataset.busy = value ? 'true' : 'false';
  for (const control of document.querySelectorAll('[data-job]')) control.disabled = value;
}

function clearOutcome() {
  ui.error.hidden = true;
  ui.warnings.hidden = true;
  ui.warningList.replaceChildren();
  warningCount = 0;
  ui.downloadBox.hidden = true;
  ui.download.removeAttribute('href');
  if (downloadUrl !== null) {
    URL.revokeObjectURL(downloadUrl);
    downloadUrl = null;
  }
}

function showError(text, note) {
  ui.errorText.textContent = text;
  ui.errorNote.textContent = note;
  ui.error.hidden = false;
}

function addWarning(text) {
  warningCount++;
  ui.warnings.hidden = false;
  if (warningCount <= WARNINGS_SHOWN) {
    const item = document.createElement('li');
    item.append(Object.assign(document.createElement('code'), { textContent: text }));
    ui.warningList.append(item);
    return;
  }
  let more = ui.warningList.querySelector('.more');
  if (more === null) {
    more = Object.assign(document.createElement('li'), { className: 'more' });
    ui.warningList.append(more);
  }
  more.textContent = `… and ${plural(warningCount - WARNINGS_SHOWN, 'more warning')}`;
}

function offer(output) {
  offeredFile = output.blob.name ?? null;
  downloadUrl = URL.createObjectURL(output.blob);
  ui.download.href = downloadUrl;
  ui.download.download = output.name;
  ui.download.textContent = `Save ${output.name} (${human(output.size)})`;
  ui.downloadBox.hidden = false;
  ui.download.focus();
}

function drawProgress(progress, started) {
  ui.elapsed.textContent = clock(performance.now() - started);
  if (progress === null) {
    ui.progressBar.removeAttribute('value');
    ui.progressText.textContent = 'Starting…';
    return;
  }
  const { members, membersTotal, bytes, bytesTotal } = progress;
  if (bytesTotal > 0) ui.progressBar.value = bytes / bytesTotal;
  else if (membersTotal > 0) ui.progressBar.value = members / membersTotal;
  else ui.progressBar.removeAttribute('value');
  ui.progressText.textContent =
    `${members} of ${plural(membersTotal, 'member')}, ${human(bytes)} of ${human(bytesTotal)}`;
}

// True, and says so, while a job runs.
function refuseWhileBusy() {
  if (busy) ui.status.textContent = 'One job at a time: wait for this one to end, or cancel it.';
  return busy;
}

// Runs one job and reports on it. failNote says what a failure leaves behind.
// Resolves with the worker's 'done' message; null when another job is running.
async function runJob(message, { label, failNote, onListing }) {
  if (refuseWhileBusy()) return null;
  setBusy(true);
  clearOutcome();
  ui.status.textContent = `${label}…`;
  const started = performance.now();
  let progress = null;
  const tick = () => drawProgress(progress, started);
  const reveal = setTimeout(() => {
    tick();
    ui.progressBox.hidden = false;
  }, PROGRESS_DELAY_MS);
  const ticker = setInterval(tick, TICK_MS);

  const result = await engine.run({ ...message, keep: offeredFile, session }, {
    onProgress: (m) => { progress = m; },
    onWarning: addWarning,
    onListing,
  });

  clearTimeout(reveal);
  clearInterval(ticker);
  const hadFocus = ui.progressBox.contains(document.activeElement);
  ui.progressBox.hidden = true;
  setBusy(false);
  if (result.cancelled) {
    ui.status.textContent = `${label}: cancelled.`;
  } else if (!result.ok) {
    ui.status.textContent = `${label}: failed.`;
    showError(result.error, failNote);
  } else {
    ui.status.textContent = `${label}: done in ${clock(performance.now() - started)}.`;
    if (result.output) offer(result.output);
  }
  if (hadFocus && ui.downloadBox.hidden) ui.status.focus();
  markFinished();
  return result;
}

// Counts what the page has finished, a job or a failure before one could
// start, on <html data-finished>, for tests to wait on.
function markFinished() {
  document.documentElement.dataset.finished = String(++finishedJobs);
}

$('cancel').addEventListener('click', () => engine.cancel());

const NO_FILE = 'Nothing was saved: a job that fails gives no file.';

// ---------------------------------------------------------------------------
// The open archive and its listing

const view = {
  archive: $('archive'),
  title: $('archive-title'),
  actions: $('actions'),
  compress: $('compress'),
  uncompress: $('uncompress'),
  extract: $('extract'),
  noExtract: $('no-extract'),
  listing: $('listing'),
  summary: $('summary'),
  refused: $('refused'),
  filter: $('filter'),
  rows: $('rows'),
  moreBox: $('more-box'),
  more: $('more'),
  text: $('listing-text'),
};

// Names sort by code point, the order of their UTF-8 bytes: the order
// quarnel -c packs a folder in, and fast enough for 999999 members.
const orders = {
  index: (a, b) => a.index - b.index,
  name: (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : a.index - b.index),
  size: (a, b) => a.size - b.size || a.index - b.index,
};

let archive = null; // { file, kind, entries, lower, sorted, visible, shown }
let sort = { key: 'index', direction: 1 };

async function openArchive(file) {
  if (refuseWhileBusy()) return;
  archive = { file, kind: null, entries: [], lower: null, sorted: null, visible: [], shown: 0 };
  view.title.textContent = `${file.name} (${human(file.size)})`;
  view.archive.hidden = false;
  view.listing.hidden = true;
  view.actions.hidden = true;
  view.noExtract.hidden = true;
  view.filter.value = '';

  let text = '';
  let total = 0;
  const result = await runJob({ job: 'list', file }, {
    label: `Reading ${file.name}`,
    failNote: 'It cannot be listed, converted or extracted.',
    onListing: (m) => {
      // 'pak' or 'zip', as the worker found the file to be.
      archive.kind = m.kind;
      archive.entries = m.entries;
      text = m.text;
      total = m.total;
    },
  });
  if (!result?.ok || archive?.file !== file) return;
  ui.status.textContent = `${file.name}: ${plural(archive.entries.length, 'member')}.`;
  view.text.textContent = text;
  view.summary.textContent = `${plural(archive.entries.length, 'member')}, ${total} bytes in all.`;
  const isPak = archive.kind === 'pak';
  view.compress.hidden = !isPak;
  view.uncompress.hidden = isPak;
  const canExtract = typeof window.showDirectoryPicker === 'function';
  view.extract.hidden = !isPak || !canExtract;
  view.noExtract.hidden = !isPak || canExtract;
  view.actions.hidden = false;
  view.listing.hidden = false;
  showRefused();
  refreshListing();
}

// What each kind's conversion refuses, as the worker marked it: the
// conversion still runs on request and stops with the program's message,
// but the user learns which member stops it before waiting for that.
const REFUSALS = {
  zip: {
    mark: 'too long for PAK',
    why: (n) => `${n === 1 ? 'name is' : 'names are'} longer than the 56 bytes a PAK ` +
      'member\'s name may have, so Convert to PAK will stop',
  },
  pak: {
    mark: 'a folder in ZIP',
    why: (n) => `${n === 1 ? 'name ends' : 'names end'} in “/”, which makes a folder in a ZIP ` +
      `file, yet ${n === 1 ? 'holds' : 'hold'} bytes, so Convert to PKZ will stop`,
  },
};

function showRefused() {
  const refused = archive.entries.filter((e) => e.refused);
  view.refused.hidden = refused.length === 0;
  if (refused.length === 0) return;
  const n = refused.length;
  const first = Object.assign(document.createElement('code'), { textContent: refused[0].name });
  view.refused.replaceChildren(
    `${n} ${REFUSALS[archive.kind].why(n)} ${n === 1 ? 'at it' : 'at the first'}: `, first,
    n === 1 ? '' : ` (marked, with the others, in the table).`);
}

function refreshListing() {
  if (archive.sorted?.key !== sort.key) {
    archive.sorted = { key: sort.key, entries: archive.entries.slice().sort(orders[sort.key]) };
  }
  let entries = archive.sorted.entries;
  if (sort.direction < 0) entries = entries.slice().reverse();
  const fragment = view.filter.value.trim().toLowerCase();
  if (fragment !== '') {
    archive.lower ??= archive.entries.map((e) => e.name.toLowerCase());
    entries = entries.filter((e) => archive.lower[e.index].includes(fragment));
  }
  archive.visible = entries;
  archive.shown = 0;
  view.rows.replaceChildren();
  showMoreRows();
}

function showMoreRows() {
  const rows = document.createDocumentFragment();
  const end = Math.min(archive.visible.length, archive.shown + ROWS_PER_PAGE);
  for (let i = archive.shown; i < end; i++) rows.append(row(archive.visible[i]));
  view.rows.append(rows);
  archive.shown = end;
  const left = archive.visible.length - end;
  view.moreBox.hidden = left === 0;
  view.more.textContent = `Show ${Math.min(left, ROWS_PER_PAGE)} more (${left} not shown)`;
  const all = archive.entries.length;
  view.filter.setAttribute('aria-description',
    archive.visible.length === all ? `all ${all} shown` : `${archive.visible.length} of ${all} match`);
}

function row(entry) {
  const tr = document.createElement('tr');
  const cell = (text, className) => {
    const td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    return td;
  };
  const save = document.createElement('button');
  save.type = 'button';
  save.textContent = 'Save';
  save.dataset.job = 'member';
  save.dataset.index = entry.index;
  save.disabled = busy;
  save.setAttribute('aria-label', `Save ${entry.name}`);
  const action = document.createElement('td');
  action.append(save);
  const size = cell(String(entry.size), 'num');
  size.title = human(entry.size);
  const name = cell(entry.name, 'name');
  if (entry.refused) {
    tr.className = 'refused';
    name.dataset.refused = REFUSALS[archive.kind].mark;
  }
  tr.append(cell(String(entry.index + 1), 'num'), name, size, action);
  return tr;
}

view.rows.addEventListener('click', (event) => {
  const button = event.target.closest('button[data-index]');
  if (button === null) return;
  const entry = archive.entries[Number(button.dataset.index)];
  runJob({ job: 'member', file: archive.file, index: entry.index }, {
    label: `Saving ${entry.name}`,
    failNote: NO_FILE,
  });
});

view.more.addEventListener('click', showMoreRows);

let filterTimer = 0;
view.filter.addEventListener('input', () => {
  clearTimeout(filterTimer);
  filterTimer = setTimeout(refreshListing, archive.entries.length > 20000 ? 250 : 0);
});

for (const button of document.querySelectorAll('th button[data-sort]')) {
  button.addEventListener('click', () => {
    const key = button.dataset.sort;
    sort = { key, direction: sort.key === key ? -sort.direction : 1 };
    for (const th of document.querySelectorAll('th[aria-sort]')) {
      const own = th.querySelector('button').dataset.sort === key;
      th.setAttribute('aria-sort', own ? (sort.direction > 0 ? 'ascending' : 'descending') : 'none');
    }
    refreshListing();
  });
}

// ---------------------------------------------------------------------------
// Converting and extracting the open archive

view.compress.dataset.job = 'compress';
view.compress.addEventListener('click', () => runJob({ job: 'compress', file: archive.file }, {
  label: `Converting ${archive.file.name} to PKZ`,
  failNote: NO_FILE,
}));

view.uncompress.dataset.job = 'uncompress';
view.uncompress.addEventListener('click', () => runJob({ job: 'uncompress', file: archive.file }, {
  label: `Converting ${archive.file.name} to PAK`,
  failNote: NO_FILE,
}));

view.extract.dataset.job = 'extract';
view.extract.addEventListener('click', async () => {
  let dir;
  try {
    dir = await window.showDirectoryPicker({ id: 'quarnel-extract', mode: 'readwrite' });
  } catch (error) {
    if (error.name !== 'AbortError') {
      clearOutcome();
      showError(error.message, 'Nothing was extracted.');
    }
    return;
  }
  const file = archive.file;
  const result = await runJob({ job: 'extract', file, dir }, {
    label: `Extracting ${file.name} into ${dir.name}`,
    failNote: `What was extracted before the failure stays in ${dir.name}.`,
  });
  if (result?.ok) ui.status.textContent = `Extracted ${file.name} into ${dir.name}.`;
});

// ---------------------------------------------------------------------------
// Creating an archive from a folder

async function createArchive(name, files) {
  await runJob({ job: 'create', name, files }, {
    label: `Packing ${plural(files.length, 'file')} from ${name}`,
    failNote: NO_FILE,
  });
}

const pickFile = $('pick-file');
pickFile.dataset.job = 'open';
pickFile.addEventListener('change', () => {
  const file = pickFile.files[0];
  pickFile.value = '';
  if (file) openArchive(file);
});

const pickFolder = $('pick-folder');
pickFolder.dataset.job = 'create';
pickFolder.addEventListener('change', () => {
  const picked = [...pickFolder.files];
  pickFolder.value = '';
  if (picked.length === 0) {
    clearOutcome();
    ui.status.textContent = 'That folder holds no files to pack.';
    return;
  }
  // webkitRelativePath starts with the picked folder's own name.
  const root = picked[0].webkitRelativePath.split('/')[0];
  createArchive(root, picked.map((file) => ({
    path: file.webkitRelativePath.slice(root.length + 1),
    file,
  })));
});

// Every file below a dropped folder, with its path relative to that folder,
// through the File System Access API's handle: Chromium's older entries API
// cannot read a folder dropped on a page opened from disk.
async function filesInHandle(dir, prefix, out) {
  for await (const [name, child] of dir.entries()) {
    if (child.kind === 'directory') await filesInHandle(child, `${prefix}${name}/`, out);
    else out.push({ path: prefix + name, file: await child.getFile() });
  }
  return out;
}

const entryCall = (call) => new Promise((resolve, reject) => call(resolve, reject));

// The same through the entries API, for browsers without those handles.
async function filesBelow(dirEntry, prefix, out) {
  const reader = dirEntry.createReader();
  for (;;) {
    const batch = await entryCall((ok, fail) => reader.readEntries(ok, fail));
    if (batch.length === 0) return out;
    for (const entry of batch) {
      if (entry.isDirectory) {
        await filesBelow(entry, `${prefix}${entry.name}/`, out);
      } else if (entry.isFile) {
        out.push({ path: prefix + entry.name, file: await entryCall((ok, fail) => entry.file(ok, fail)) });
      }
    }
  }
}

function dragsFiles(event) {
  return event.dataTransfer?.types.includes('Files');
}

document.addEventListener('dragover', (event) => {
  if (!dragsFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = busy ? 'none' : 'copy';
  document.body.classList.add('dragging');
});

document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) document.body.classList.remove('dragging');
});

document.addEventListener('drop', async (event) => {
  if (!dragsFiles(event)) return;
  event.preventDefault();
  document.body.classList.remove('dragging');
  const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file');
  if (items.length !== 1) {
    ui.status.textContent = 'Drop one archive or one folder at a time.';
    return;
  }
  // All three must be asked for before the handler first awaits: the drop's
  // data is gone after that.
  const item = items[0];
  const handle = item.getAsFileSystemHandle?.() ?? null;
  const entry = item.webkitGetAsEntry?.() ?? null;
  const file = item.getAsFile();
  if (!entry?.isDirectory) {
    if (file !== null) openArchive(file);
    return;
  }
  if (refuseWhileBusy()) return;
  clearOutcome();
  ui.status.textContent = `Reading the folder ${entry.name}…`;
  let files;
  try {
    files = handle !== null ? await filesInHandle(await handle, '', []) : await filesBelow(entry, '', []);
  } catch (error) {
    ui.status.textContent = `Reading the folder ${entry.name}: failed.`;
    showError(error.message, NO_FILE);
    markFinished();
    return;
  }
  await createArchive(entry.name, files);
});

setBusy(false);
