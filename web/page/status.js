// The job status: progress, warnings, errors, the download.

// Jobs that end sooner than this show no progress bar, so short jobs do not
// flash one.
const PROGRESS_DELAY_MS = 500;
const TICK_MS = 250;
const WARNINGS_SHOWN = 200;

const NO_FILE = 'Nothing was saved: a job that fails gives no file.';

/**
 * How a job is shown: what it is doing, and what a failure leaves behind.
 * @typedef {object} JobLabels
 * @property {string} label
 * @property {string} failNote
 * @property {(m: ListingMessage) => void} [onListing]
 * @property {(m: NamesMessage) => void} [onNames]
 */

class JobStatus {
  /** @param {Engine} engine */
  constructor(engine) {
    this.engine = engine;
    this.ui = {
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
    this.busy = false;
    this.finishedJobs = 0;
    this.warningCount = 0;
    /** @type {string | null} */
    this.downloadUrl = null;
    // The name of the file in the Origin Private File System behind the
    // output offered last, if it is one: the worker keeps it while the next
    // job runs, since the browser may still be saving it after the page
    // stopped offering it.
    /** @type {string | null} */
    this.offeredFile = null;
    // This page's part of its output files' names. Other tabs of the page
    // share the Origin Private File System; a Web Lock of this name, held
    // while the page is open, tells their workers to leave this page's
    // files alone, and that they may remove them once it is closed.
    this.session = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
    navigator.locks?.request(`quarnel-session-${this.session}`, () => new Promise(() => {}));
    /** @type {AbortController | null} the running job's */
    this.cancelling = null;
    $('cancel').addEventListener('click', () => this.cancelling?.abort());
  }

  /** @param {string} text */
  say(text) {
    this.ui.status.textContent = text;
  }

  /** @param {boolean} value */
  setBusy(value) {
    this.busy = value;
    document.documentElement.dataset.busy = value ? 'true' : 'false';
    /** @type {NodeListOf<HTMLButtonElement | HTMLInputElement>} */
    const controls = document.querySelectorAll('[data-job]');
    for (const control of controls) control.disabled = value;
  }

  clearOutcome() {
    const ui = this.ui;
    ui.error.hidden = true;
    ui.warnings.hidden = true;
    ui.warningList.replaceChildren();
    this.warningCount = 0;
    ui.downloadBox.hidden = true;
    ui.download.removeAttribute('href');
    if (this.downloadUrl !== null) {
      URL.revokeObjectURL(this.downloadUrl);
      this.downloadUrl = null;
    }
  }

  showError(text, note) {
    this.ui.errorText.textContent = text;
    this.ui.errorNote.textContent = note;
    this.ui.error.hidden = false;
  }

  /** @param {string} text */
  addWarning(text) {
    const ui = this.ui;
    this.warningCount++;
    ui.warnings.hidden = false;
    if (this.warningCount <= WARNINGS_SHOWN) {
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
    more.textContent = `… and ${plural(this.warningCount - WARNINGS_SHOWN, 'more warning')}`;
  }

  /** @param {JobOutput} output */
  offer(output) {
    const ui = this.ui;
    this.offeredFile = /** @type {File} */ (output.blob).name ?? null;
    this.downloadUrl = URL.createObjectURL(output.blob);
    ui.download.href = this.downloadUrl;
    ui.download.download = output.name;
    ui.download.textContent = `Save ${output.name} (${human(output.size)})`;
    ui.downloadBox.hidden = false;
    ui.download.focus();
  }

  /** @param {ProgressMessage | null} progress @param {number} started */
  drawProgress(progress, started) {
    const ui = this.ui;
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
  refuseWhileBusy() {
    if (this.busy) this.say('One job at a time: wait for this one to end, or cancel it.');
    return this.busy;
  }

  /**
   * Runs one job and reports on it.
   * @param {JobRequest} message
   * @param {JobLabels} labels
   * @returns {Promise<DoneMessage | null>} the worker's 'done' message;
   *   null when another job is running
   */
  async run(message, { label, failNote, onListing, onNames }) {
    if (this.refuseWhileBusy()) return null;
    this.setBusy(true);
    this.clearOutcome();
    this.say(`${label}…`);
    const started = performance.now();
    let progress = null;
    const tick = () => this.drawProgress(progress, started);
    const reveal = setTimeout(() => {
      tick();
      this.ui.progressBox.hidden = false;
    }, PROGRESS_DELAY_MS);
    const ticker = setInterval(tick, TICK_MS);

    this.cancelling = new AbortController();
    const result = await this.engine.run(
      { ...message, keep: this.offeredFile, session: this.session },
      { onProgress: (m) => { progress = m; }, onWarning: (text) => this.addWarning(text), onListing,
        onNames },
      this.cancelling.signal);
    this.cancelling = null;

    clearTimeout(reveal);
    clearInterval(ticker);
    this.ended(result, label, failNote, started);
    return result;
  }

  /** @param {DoneMessage} result */
  ended(result, label, failNote, started) {
    const ui = this.ui;
    const hadFocus = ui.progressBox.contains(document.activeElement);
    ui.progressBox.hidden = true;
    this.setBusy(false);
    if (result.cancelled) {
      this.say(`${label}: cancelled.`);
    } else if (!result.ok) {
      this.say(`${label}: failed.`);
      this.showError(result.error, failNote);
    } else {
      this.say(`${label}: done in ${clock(performance.now() - started)}.`);
      if (result.output) this.offer(result.output);
    }
    if (hadFocus && ui.downloadBox.hidden) ui.status.focus();
    this.markFinished();
  }

  // Counts what the page has finished, a job or a failure before one could
  // start, on <html data-finished>, for tests to wait on.
  markFinished() {
    document.documentElement.dataset.finished = String(++this.finishedJobs);
  }
}
