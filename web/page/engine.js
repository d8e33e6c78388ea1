// The worker and the jobs it runs.

// The single-file page carries the worker's source in a text script, since a
// page opened from disk may not start a worker from another file; one Blob
// URL serves every restart.
function workerUrl() {
  const inline = document.getElementById('quarnel-worker-source');
  return inline
    ? URL.createObjectURL(new Blob([inline.textContent], { type: 'text/javascript' }))
    : 'quarnel-worker.js';
}

/**
 * What a job's caller hears while it runs.
 * @typedef {object} JobCallbacks
 * @property {(m: ProgressMessage) => void} [onProgress]
 * @property {(text: string) => void} [onWarning]
 * @property {(m: ListingMessage) => void} [onListing]
 * @property {(m: PreviewMessage) => void} [onPreview]
 * @property {(m: NamesMessage) => void} [onNames]
 */

// Runs one job at a time on the worker. Cancelling terminates the worker,
// which is the only way to stop wasm mid-call, and starts a fresh one.
// A job waits for its worker's ready signal before it is posted; a worker
// replaced or dropped in the meantime never sends one, so nothing may
// await it: the job ends through finish() whatever the worker does.
class Engine {
  constructor() {
    this.url = workerUrl();
    this.nextId = 1;
    /** @type {{id: number, message: Omit<RunMessage, 'type' | 'id'>, callbacks: JobCallbacks, resolve: (m: DoneMessage) => void, posted: boolean} | null} */
    this.job = null;
    /** @type {Worker | null} */
    this.worker = null;
    this.started = false;
    this.start();
  }

  start() {
    const worker = new Worker(this.url);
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

  /** @param {WorkerMessage} message */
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
      case 'preview': job.callbacks.onPreview?.(message); break;
      case 'names': job.callbacks.onNames?.(message); break;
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

  /** @param {DoneMessage} result */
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

  /**
   * Runs a job. Aborting signal cancels it.
   * @param {Omit<RunMessage, 'type' | 'id'>} message
   * @param {JobCallbacks} callbacks
   * @param {AbortSignal} signal
   * @returns {Promise<DoneMessage>} the worker's 'done' message, or
   *   { cancelled: true }
   */
  run(message, callbacks, signal) {
    if (this.worker === null) this.start();
    const id = this.nextId++;
    const result = new Promise((resolve) => {
      this.job = { id, message, callbacks, resolve, posted: false };
    });
    signal.addEventListener('abort', () => this.cancel(id), { once: true });
    this.post();
    return result;
  }

  cancel(id) {
    if (this.job?.id !== id) return;
    this.worker.terminate();
    this.start();
    this.finish({ type: 'done', ok: false, cancelled: true });
  }
}
