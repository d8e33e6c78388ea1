// The open archive and its listing.

const ROWS_PER_PAGE = 500;

// "#" is the archive's own order, its directory's. Names sort as file
// managers show them: by the browser's collation, letters' case and accents
// aside, runs of digits by their value (map2 before map10); names that
// collate alike keep the archive's order. One collator, made once, serves
// every comparison.
const NAME_ORDER = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
const ORDERS = {
  index: (a, b) => a.index - b.index,
  name: (a, b) => NAME_ORDER.compare(a.name, b.name) || a.index - b.index,
  size: (a, b) => a.size - b.size || a.index - b.index,
};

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

// A name cell that wraps after a "/" before anywhere else: a path breaks
// between its folders, and inside one only when that alone is too wide.
/** @param {string} name */
function nameCell(name) {
  const td = document.createElement('td');
  td.className = 'name';
  const parts = name.split('/');
  for (let i = 0; i < parts.length - 1; i++) td.append(`${parts[i]}/`, document.createElement('wbr'));
  td.append(parts[parts.length - 1]);
  return td;
}

// A size cell shows the short size; the exact count is read out with it,
// and data-bytes holds it for the page's own tests.
/** @param {number} bytes */
function sizeCell(bytes) {
  const td = document.createElement('td');
  td.className = 'num';
  td.dataset.bytes = String(bytes);
  const exact = Object.assign(document.createElement('span'),
    { className: 'visually-hidden', textContent: `, ${bytes} ${bytes === 1 ? 'byte' : 'bytes'}` });
  td.append(shortSize(bytes), exact);
  return td;
}

/**
 * The archive on show.
 * @typedef {object} OpenArchive
 * @property {File} file
 * @property {'pak' | 'zip' | null} kind as the worker found the file to be
 * @property {Entry[]} entries
 * @property {string[] | null} lower the names in lower case, once filtered
 * @property {{key: string, entries: Entry[]} | null} sorted
 * @property {Entry[]} visible sorted and filtered
 * @property {number} shown how many of them have rows
 */

class Listing {
  /** @param {JobStatus} status */
  constructor(status) {
    this.status = status;
    this.view = {
      archive: $('archive'),
      title: $('archive-title'),
      actions: $('actions'),
      compress: $('compress'),
      uncompress: $('uncompress'),
      extract: $('extract'),
      noExtract: $('no-extract'),
      noExtractZip: $('no-extract-zip'),
      pkzNote: $('pkz-note'),
      memberNote: $('member-note'),
      listing: $('listing'),
      summary: $('summary'),
      matches: $('matches'),
      refused: $('refused'),
      filter: $('filter'),
      rows: $('rows'),
      moreBox: $('more-box'),
      more: $('more'),
      text: $('listing-text'),
    };
    /** @type {OpenArchive | null} */
    this.archive = null;
    this.sort = { key: 'index', direction: 1 };
    this.filterTimer = 0;
    /** @type {number | null} the number of the member whose row is current */
    this.current = null;
    /** @type {((entry: Entry | null) => void)[]} */
    this.currentListeners = [];
    /** @type {((tr: HTMLTableRowElement, entry: Entry) => void)[]} */
    this.rowDecorators = [];
    /** @type {((archive: OpenArchive) => void)[]} */
    this.shownListeners = [];
    this.listen();
  }

  /**
   * Calls decorate with every row as it is drawn, for the parts that mark
   * rows of their own (a part redraws the marks of rows already drawn
   * itself).
   * @param {(tr: HTMLTableRowElement, entry: Entry) => void} decorate
   */
  onRow(decorate) {
    this.rowDecorators.push(decorate);
  }

  /**
   * Calls listener when an archive has been listed and is shown.
   * @param {(archive: OpenArchive) => void} listener
   */
  onShown(listener) {
    this.shownListeners.push(listener);
  }

  // The entries changed (members added or taken away at the end): the
  // sorted and lower-cased copies are made again, and the rows redrawn.
  entriesChanged() {
    this.archive.sorted = null;
    this.archive.lower = null;
    this.refresh();
  }

  /**
   * Calls listener with the member whose row becomes current (by a click or
   * the arrow keys), and with null when another archive opens.
   * @param {(entry: Entry | null) => void} listener
   */
  onCurrent(listener) {
    this.currentListeners.push(listener);
  }

  listen() {
    const view = this.view;
    view.rows.addEventListener('click', (event) => {
      const button = event.target.closest('button[data-index]');
      if (button !== null) this.saveMember(this.archive.entries[Number(button.dataset.index)]);
      const row = event.target.closest('tr[data-index]');
      if (row !== null && button === null) this.makeCurrent(Number(row.dataset.index));
    });
    view.rows.addEventListener('keydown', (event) => this.moveCurrent(event));
    view.more.addEventListener('click', () => this.showMoreRows());
    view.filter.addEventListener('input', () => {
      if (this.archive === null) return;
      clearTimeout(this.filterTimer);
      this.filterTimer = setTimeout(() => this.refresh(),
        this.archive.entries.length > 20000 ? 250 : 0);
    });
    /** @type {NodeListOf<HTMLButtonElement>} */
    const sorters = document.querySelectorAll('th button[data-sort]');
    for (const button of sorters) {
      button.addEventListener('click', () => this.sortBy(button.dataset.sort));
    }
  }

  /**
   * @param {File} file
   * @param {{made?: string | null, follows?: boolean}} how made: the file in
   *   the Origin Private File System behind file, when the page made it;
   *   follows: the job that made it ran with followed (JobLabels)
   */
  async open(file, { made = null, follows = false } = {}) {
    if (!follows && this.status.refuseWhileBusy()) return;
    const view = this.view;
    this.status.openedFile = made;
    const archive = { file, kind: null, entries: [], lower: null, sorted: null, visible: [], shown: 0 };
    this.archive = archive;
    view.title.textContent = `${file.name} (${human(file.size)})`;
    view.archive.hidden = false;
    view.listing.hidden = true;
    view.actions.hidden = true;
    view.noExtract.hidden = true;
    view.noExtractZip.hidden = true;
    view.pkzNote.hidden = true;
    view.filter.value = '';
    this.setCurrent(null);

    /** @type {ListingMessage | null} */
    let listed = null;
    const result = await this.status.run({ job: 'list', file }, {
      label: `Reading ${file.name}`,
      failNote: 'It cannot be listed, converted or extracted.',
      onListing: (m) => {
        archive.kind = m.kind;
        archive.entries = m.entries;
        listed = m;
      },
      context: { opening: true },
      follows,
    });
    if (this.archive !== archive) return;
    // A file that cannot be listed leaves no panel of its own.
    if (!result?.ok) this.close();
    else this.show(archive, listed?.text ?? '', listed?.total ?? 0);
  }

  // No archive is open.
  close() {
    this.setCurrent(null);
    this.archive = null;
    this.status.openedFile = null;
    this.view.archive.hidden = true;
  }

  /** @param {OpenArchive} archive @param {string} text @param {number} total */
  show(archive, text, total) {
    const view = this.view;
    const members = plural(archive.entries.length, 'member');
    this.status.say(`${archive.file.name}: ${members}.`);
    view.text.textContent = text;
    // The exact total on a line of its own, unless the short one is exact.
    view.summary.replaceChildren(`${members}, ${human(total)} in all.`);
    if (total >= 1024) view.summary.append(document.createElement('br'), `${total} bytes`);
    const isPak = archive.kind === 'pak';
    view.compress.hidden = !isPak;
    view.uncompress.hidden = isPak;
    view.pkzNote.hidden = !isPak;
    const canExtract = typeof window.showDirectoryPicker === 'function';
    view.extract.hidden = !canExtract;
    view.noExtract.hidden = !isPak || canExtract;
    view.noExtractZip.hidden = isPak || canExtract;
    view.actions.hidden = false;
    view.listing.hidden = false;
    this.showRefused();
    this.showMemberNote(canExtract);
    this.refresh();
    for (const listener of this.shownListeners) listener(archive);
  }

  // A member saved alone loses its folders; where a name has some, say so
  // with that name, and where the folders are kept.
  /** @param {boolean} canExtract */
  showMemberNote(canExtract) {
    const named = this.archive.entries.find((e) => /[^\\/][\\/]+[^\\/]/.test(e.name));
    this.view.memberNote.hidden = named === undefined;
    if (named === undefined) return;
    const code = (text) => Object.assign(document.createElement('code'), { textContent: text });
    const kept = canExtract ? 'To keep the folders, use “Extract all into a folder…”.'
      : this.archive.kind === 'pak'
        ? 'To keep the folders, convert it to PKZ and extract that with any ZIP tool.'
        : 'To keep the folders, extract it with any ZIP tool.';
    this.view.memberNote.replaceChildren(
      'Save gives one member as a file of its own: browsers allow no folders in a download\'s ' +
      'name, so ', code(named.name), ' is saved as ', code(downloadName(named.name)), `. ${kept}`);
  }

  showRefused() {
    const archive = this.archive;
    const refused = archive.entries.filter((e) => e.refused);
    this.view.refused.hidden = refused.length === 0;
    if (refused.length === 0) return;
    const n = refused.length;
    const first = Object.assign(document.createElement('code'), { textContent: refused[0].name });
    this.view.refused.replaceChildren(
      `${n} ${REFUSALS[archive.kind].why(n)} ${n === 1 ? 'at it' : 'at the first'}: `, first,
      n === 1 ? '' : ` (marked, with the others, in the table).`);
  }

  /** @param {string} key */
  sortBy(key) {
    const sort = { key, direction: this.sort.key === key ? -this.sort.direction : 1 };
    this.sort = sort;
    for (const th of document.querySelectorAll('th[aria-sort]')) {
      const own = th.querySelector('button').getAttribute('data-sort') === key;
      th.setAttribute('aria-sort', own ? (sort.direction > 0 ? 'ascending' : 'descending') : 'none');
    }
    this.refresh();
  }

  refresh() {
    const archive = this.archive;
    const sort = this.sort;
    if (archive.sorted?.key !== sort.key) {
      archive.sorted = { key: sort.key, entries: archive.entries.slice().sort(ORDERS[sort.key]) };
    }
    let entries = archive.sorted.entries;
    if (sort.direction < 0) entries = entries.slice().reverse();
    const fragment = this.view.filter.value.trim().toLowerCase();
    if (fragment !== '') {
      archive.lower ??= archive.entries.map((e) => e.name.toLowerCase());
      entries = entries.filter((e) => archive.lower[e.index].includes(fragment));
    }
    archive.visible = entries;
    archive.shown = 0;
    this.view.rows.replaceChildren();
    this.showMoreRows();
    if (this.rowOf(this.current) === null) this.view.rows.querySelector('tr')?.setAttribute('tabindex', '0');
  }

  // One row at a time is in the tab order (the current one, else the
  // first): Tab reaches the table once and the arrow keys move within it.
  /** @param {HTMLTableRowElement} tr @param {boolean} current */
  markCurrent(tr, current) {
    tr.tabIndex = current ? 0 : -1;
    tr.classList.toggle('current', current);
    if (current) tr.setAttribute('aria-current', 'true');
    else tr.removeAttribute('aria-current');
  }

  /** @param {number | null} index @returns {HTMLTableRowElement | null} */
  rowOf(index) {
    return index === null ? null : this.view.rows.querySelector(`tr[data-index="${index}"]`);
  }

  /** @param {number | null} index */
  setCurrent(index) {
    if (index === this.current) return;
    const old = this.rowOf(this.current);
    if (old !== null) this.markCurrent(old, false);
    this.view.rows.querySelector('tr[tabindex="0"]')?.setAttribute('tabindex', '-1');
    this.current = index;
    const row = this.rowOf(index);
    if (row !== null) this.markCurrent(row, true);
    const entry = index === null ? null : this.archive.entries[index];
    for (const listener of this.currentListeners) listener(entry);
  }

  /** @param {number} index */
  makeCurrent(index) {
    this.setCurrent(index);
    const row = this.rowOf(index);
    row?.focus();
    row?.scrollIntoView({ block: 'nearest' });
  }

  // Up and Down step through the rows as sorted and filtered, showing the
  // next rows at the end of those shown; Home and End jump to the ends of
  // the rows shown (all of 999999 would take the page minutes to draw).
  /** @param {KeyboardEvent} event */
  moveCurrent(event) {
    const row = event.target;
    if (!(row instanceof HTMLTableRowElement) || row.dataset.index === undefined) return;
    const visible = this.archive.visible;
    const at = visible.findIndex((e) => e.index === Number(row.dataset.index));
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: this.archive.shown - 1 }[event.key];
    if (to === undefined || to < 0 || to >= visible.length) return;
    event.preventDefault();
    if (to === this.archive.shown) this.showMoreRows();
    this.makeCurrent(visible[to].index);
  }

  showMoreRows() {
    const archive = this.archive;
    const view = this.view;
    const rows = document.createDocumentFragment();
    const end = Math.min(archive.visible.length, archive.shown + ROWS_PER_PAGE);
    for (let i = archive.shown; i < end; i++) rows.append(this.row(archive.visible[i]));
    view.rows.append(rows);
    archive.shown = end;
    const left = archive.visible.length - end;
    view.moreBox.hidden = left === 0;
    view.more.textContent = `Show ${Math.min(left, ROWS_PER_PAGE)} more (${left} not shown)`;
    this.showMatches();
  }

  // Seen below the filter and read out: how many names a filter leaves,
  // none included, so that an empty table never goes unexplained.
  showMatches() {
    const archive = this.archive;
    const filtered = this.view.filter.value.trim() !== '';
    const all = archive.entries.length;
    this.view.matches.textContent =
      filtered ? `${archive.visible.length} of ${plural(all, 'member')} ${all === 1 ? 'matches' : 'match'}` : '';
  }

  /** @param {Entry} entry */
  row(entry) {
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
    save.dataset.index = String(entry.index);
    save.disabled = this.status.busy;
    save.setAttribute('aria-label', `Save ${entry.name}`);
    const action = document.createElement('td');
    action.append(save);
    const size = sizeCell(entry.size);
    const name = nameCell(entry.name);
    if (entry.refused) {
      tr.className = 'refused';
      name.dataset.refused = REFUSALS[this.archive.kind].mark;
    }
    tr.append(cell(String(entry.index + 1), 'num'), name, size, action);
    tr.dataset.index = String(entry.index);
    this.markCurrent(tr, entry.index === this.current);
    for (const decorate of this.rowDecorators) decorate(tr, entry);
    return tr;
  }

  // One press saves: the download starts as soon as the member is ready.
  /** @param {Entry} entry */
  saveMember(entry) {
    this.status.run({ job: 'member', file: this.archive.file, index: entry.index }, {
      label: `Saving ${entry.name}`,
      failNote: NO_FILE,
      start: true,
    });
  }

  // The first name the conversion on offer stops at, for its message.
  firstRefused() {
    return this.archive?.entries.find((e) => e.refused)?.name ?? null;
  }
}
