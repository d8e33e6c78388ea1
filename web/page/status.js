// The job status: progress, warnings, errors, the download.

// Jobs that end sooner than this show no progress bar, so short jobs do not
// flash one.
const PROGRESS_DELAY_MS = 500;
const TICK_MS = 250;
const WARNINGS_SHOWN = 200;
// A running job's progress is read out at these fractions only: the bar and
// the clock change four times a second, far too often to hear.
const PROGRESS_SAID_AT = [0.25, 0.5, 0.75];

const NO_FILE = 'Nothing was saved: a job that fails gives no file.';

/**
 * How a job is shown: what it is doing, and what a failure leaves behind.
 * @typedef {object} JobLabels
 * @property {string} label
 * @property {string} failNote
 * @property {(m: ListingMessage) => void} [onListing]
 * @property {FailureContext} [context] what the page knows of a failure
 * @property {boolean} [start] the output's download starts at once, as a
 *   link's would: one press saves
 * @property {boolean} [followed] when it succeeds, its caller runs another
 *   job at once, with follows: the page stays busy between the two, which
 *   finish as one
 * @property {boolean} [follows] the job follows one run with followed,
 *   whose outcome stays on show
 * @property {(m: NamesMessage) => void} [onNames]
 */

// Moves focus without scrolling: a job started from a row far down the
// listing leaves the page where it was, not at the status panel on top.
/** @param {HTMLElement} element */
function focusInPlace(element) {
  element.focus({ preventScroll: true });
}

class JobStatus {
  /** @param {Engine} engine */
  constructor(engine) {
    this.engine = engine;
    this.ui = {
      status: $('status'),
      progressBox: $('progress-box'),
      progressBar: $('progress-bar'),
      progressText: $('progress-text'),
      progressSaid: $('progress-said'),
      elapsed: $('elapsed'),
      error: $('error'),
      errorText: $('error-text'),
      errorWhy: $('error-why'),
      errorNote: $('error-note'),
      warnings: $('warnings'),
      warningList: $('warning-list'),
      downloadBox: $('download-box'),
      download: $('download'),
    };
    this.busy = false;
    this.finishedJobs = 0;
    this.warningCount = 0;
    // How many of PROGRESS_SAID_AT the running job has passed.
    this.progressSaid = 0;
    /** @type {string | null} */
    this.downloadUrl = null;
    // The name of the file in the Origin Private File System behind the
    // output offered last, if it is one: the worker keeps it while the next
    // job runs, since the browser may still be saving it after the page
    // stopped offering it.
    /** @type {string | null} */
    this.offeredFile = null;
    // The file in the Origin Private File System behind the open archive,
    // when the page made it: it stays while the archive is open.
    /** @type {string | null} */
    this.openedFile = null;
    // This page's part of its output files' names. Other tabs of the page
    // share the Origin Private File System; a Web Lock of this name, held
    // while the page is open, tells their workers to leave this page's
    // files alone, and that they may remove them once it is closed.
    this.session = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
    navigator.locks?.request(`quarnel-session-${this.session}`, () => new Promise(() => {}));
    /** @type {AbortController | null} the running job's */
    this.cancelling = null;
    $('cancel').addEventListener('click', () => this.cancelling?.abort());
    // The download link looks like a button, and acts like one.
    this.ui.download.addEventListener('keydown', (event) => {
      if (event.key !== ' ') return;
      event.preventDefault();
      if (!event.repeat) this.ui.download.click();
    });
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

  /**
   * @param {string | null | undefined} text the program's message, if it ran
   * @param {string} note
   * @param {(string | Node)[]} [why] what it means, in plain words
   */
  showError(text, note, why = []) {
    this.ui.errorText.textContent = text ?? '';
    this.ui.errorText.parentElement.hidden = text == null;
    this.ui.errorWhy.replaceChildren(...why);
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

  /**
   * @param {JobOutput} output
   * @param {boolean} start saving starts at once; the link stays for
   *   saving again
   */
  offer(output, start = false) {
    const ui = this.ui;
    this.offeredFile = /** @type {File} */ (output.blob).name ?? null;
    this.downloadUrl = URL.createObjectURL(output.blob);
    ui.download.href = this.downloadUrl;
    ui.download.download = output.name;
    ui.download.textContent =
      `Save ${output.name} (${human(output.size)})${start ? ' again' : ''}`;
    ui.downloadBox.hidden = false;
    if (start) ui.download.click();
    focusInPlace(ui.download);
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
    if (ui.progressBar.position >= 0) this.sayProgress(ui.progressBar.position);
  }

  /** @param {number} fraction */
  sayProgress(fraction) {
    let passed = this.progressSaid;
    while (passed < PROGRESS_SAID_AT.length && fraction >= PROGRESS_SAID_AT[passed]) passed++;
    if (passed === this.progressSaid) return;
    this.progressSaid = passed;
    this.ui.progressSaid.textContent = `${Math.round(PROGRESS_SAID_AT[passed - 1] * 100)}% done`;
  }

  // Whether focus is where a job may move it: on nothing, on the control
  // that starts a job (disabled while it runs, which drops focus to the
  // body), or in the job's own panel.
  mayMoveFocus() {
    const active = document.activeElement;
    return active === null || active === document.body || active.matches('[data-job]') ||
      $('job').contains(active);
  }

  // Focus on what a job ended with: the file to save, the error, or the
  // status line.
  focusOutcome() {
    const ui = this.ui;
    if (!ui.downloadBox.hidden) focusInPlace(ui.download);
    else if (!ui.error.hidden) focusInPlace(ui.error);
    else focusInPlace(ui.status);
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
  async run(message, labels) {
    const { label, onListing, onNames } = labels;
    let moveFocus = false;
    if (!labels.follows) {
      if (this.refuseWhileBusy()) return null;
      moveFocus = this.mayMoveFocus();
      this.setBusy(true);
      this.clearOutcome();
    }
    this.say(`${label}…`);
    this.progressSaid = 0;
    this.ui.progressSaid.textContent = '';
    if (moveFocus) focusInPlace(this.ui.status);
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
      { ...message, keep: this.offeredFile, opened: this.openedFile, session: this.session },
      { onProgress: (m) => { progress = m; }, onWarning: (text) => this.addWarning(text), onListing,
        onNames },
      this.cancelling.signal);
    this.cancelling = null;

    clearTimeout(reveal);
    clearInterval(ticker);
    this.ended(result, labels, started);
    return result;
  }

  /** @param {DoneMessage} result @param {JobLabels} labels @param {number} started */
  ended(result, { label, failNote, context = {}, start = false, followed = false }, started) {
    const ui = this.ui;
    const moveFocus = this.mayMoveFocus();
    ui.progressBox.hidden = true;
    const goesOn = followed && result.ok;
    if (!goesOn) this.setBusy(false);
    if (result.cancelled) {
      this.say(`${label}: cancelled.`);
    } else if (!result.ok) {
      this.say(`${label}: failed.`);
      if (result.longNames?.length) this.showError(null, failNote, longNamesNote(result.longNames));
      else this.showError(result.error, failNote, [paragraph(failureSentence(result, context))]);
    } else {
      this.say(`${label}: done in ${clock(performance.now() - started)}.`);
      if (result.output) this.offer(result.output, start);
    }
    if (moveFocus) this.focusOutcome();
    if (!goesOn) this.markFinished();
  }

  // Counts what the page has finished, a job or a failure before one could
  // start, on <html data-finished>, for tests to wait on.
  markFinished() {
    document.documentElement.dataset.finished = String(++this.finishedJobs);
  }
}
