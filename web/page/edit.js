// Changing the open archive: members removed, renamed, given the bytes of
// another file or added, each change undone in reverse order, and the
// result saved as PAK or PKZ by the worker, which replays the changes on
// the archive as the library does. Nothing is read or written before a
// save; the listing shows the archive as it will be saved.

const NAME_LIMIT = 56;
const nameBytes = (() => {
  const encoder = new TextEncoder();
  return (/** @type {string} */ name) => encoder.encode(name).length;
})();

/**
 * One change, as undo takes it back.
 * @typedef {{kind: 'remove', members: number[]}
 *   | {kind: 'rename', member: number, name: string, before: string | undefined}
 *   | {kind: 'replace', member: number, file: File, before: File | undefined}
 *   | {kind: 'add', first: number, files: File[], names: string[]}} Change
 */

// The page's part of the controls, made here so that the page's markup
// stays the listing's.
const EDIT_MARKUP = `
<p data-testid="edit-zip" class="edit-note" hidden>A ZIP file is changed as the PAK archive
that Convert to PAK makes of it, and saved as PAK or PKZ.</p>
<div class="buttons" role="group" aria-label="Change the archive">
  <button type="button" data-testid="edit-remove" aria-keyshortcuts="Delete">Remove</button>
  <button type="button" data-testid="edit-rename" aria-keyshortcuts="F2">Rename</button>
  <input type="file" id="edit-replace-file" class="visually-hidden" data-testid="edit-replace-file"
         tabindex="-1" aria-hidden="true">
  <button type="button" data-testid="edit-replace">Replace…</button>
  <button type="button" data-testid="edit-undo" aria-keyshortcuts="Control+Z Meta+Z">Undo</button>
</div>
<div class="edit-add">
  <label for="edit-folder">Add into the folder</label>
  <input type="text" id="edit-folder" data-testid="edit-folder" placeholder="the top of the archive"
         autocomplete="off" spellcheck="false">
  <div class="buttons">
    <input type="file" id="edit-add-files" class="visually-hidden" data-testid="edit-add-files" multiple>
    <label class="button" for="edit-add-files">Add files…</label>
    <input type="file" id="edit-add-folder" class="visually-hidden" data-testid="edit-add-folder"
           webkitdirectory>
    <label class="button" for="edit-add-folder">Add a folder…</label>
  </div>
</div>
<p data-testid="edit-pending" class="edit-pending" role="status">No changes.</p>
<div class="buttons">
  <button type="button" data-testid="edit-save-pak">Save as PAK</button>
  <button type="button" data-testid="edit-save-pkz">Save as PKZ</button>
</div>`;

class ArchiveEdit {
  /** @param {Listing} listing @param {MemberSelection} selection @param {JobStatus} status */
  constructor(listing, selection, status) {
    this.listing = listing;
    this.selection = selection;
    this.status = status;
    /** @type {OpenArchive | null} */
    this.archive = null;
    // Members the archive holds itself; the added ones come after them.
    this.base = 0;
    /** @type {Change[]} */
    this.changes = [];
    /** @type {Set<number>} */
    this.removed = new Set();
    /** @type {Map<number, string>} */
    this.names = new Map();
    /** @type {Map<number, File>} */
    this.files = new Map();
    /** @type {File[]} the added members' bytes, by number less base */
    this.added = [];
    /** @type {number | null} the member whose new bytes are being picked */
    this.replacing = null;
    this.view = this.build();
    listing.onRow((tr, entry) => this.decorate(tr, entry));
    listing.onShown((archive) => this.reset(archive));
    selection.onChange(() => this.showPending());
  }

  build() {
    const box = document.createElement('div');
    box.className = 'edit';
    box.dataset.testid = 'edit';
    box.innerHTML = EDIT_MARKUP;
    // Above the table, and whatever scrolls it.
    const table = this.listing.view.rows.closest('table');
    (table.closest('.table-scroll') ?? table).before(box);
    const part = (id) => /** @type {HTMLElement} */ (box.querySelector(`[data-testid=${id}]`));
    const view = {
      zip: part('edit-zip'),
      folder: /** @type {HTMLInputElement} */ (part('edit-folder')),
      replaceFile: /** @type {HTMLInputElement} */ (part('edit-replace-file')),
      addFiles: /** @type {HTMLInputElement} */ (part('edit-add-files')),
      addFolder: /** @type {HTMLInputElement} */ (part('edit-add-folder')),
      pending: part('edit-pending'),
    };
    const on = (id, act) => {
      const control = part(id);
      control.dataset.job = 'edit';
      control.addEventListener(control instanceof HTMLInputElement ? 'change' : 'click', act);
    };
    on('edit-remove', () => this.remove());
    on('edit-rename', () => this.startRename());
    on('edit-replace', () => this.pickReplacement());
    on('edit-undo', () => this.undo());
    on('edit-save-pak', () => this.save('pak'));
    on('edit-save-pkz', () => this.save('pkz'));
    on('edit-replace-file', () => this.replacePicked());
    on('edit-add-files', () => this.addPicked(view.addFiles, (f) => f.name));
    on('edit-add-folder', () => this.addPicked(view.addFolder, (f) => f.webkitRelativePath));
    this.listing.view.rows.addEventListener('keydown', (event) => this.rowKey(event));
    this.listing.view.rows.addEventListener('dblclick', (event) => {
      if (/** @type {Element} */ (event.target).closest('td.name')) this.startRename();
    });
    this.bindDropping();
    return view;
  }

  /** @param {OpenArchive} archive */
  reset(archive) {
    this.archive = archive;
    this.base = archive.entries.length;
    this.changes = [];
    this.removed = new Set();
    this.names = new Map();
    this.files = new Map();
    this.added = [];
    this.view.zip.hidden = archive.kind !== 'zip';
    this.redecorate();
  }

  // What is pending, and what Undo would take back.
  showPending() {
    if (this.archive === null) return;
    const parts = [];
    const count = (n, what) => { if (n > 0) parts.push(`${n} ${what}`); };
    count(this.removed.size, 'removed');
    count(this.names.size, 'renamed');
    count(this.files.size, 'replaced');
    count(this.added.length, 'added');
    const tooLong = this.tooLongNames();
    const chosen = this.selection.chosen.size;
    const lines = [parts.length === 0 ? 'No changes.' : `Not saved yet: ${parts.join(', ')}.`];
    if (tooLong > 0) {
      lines.push(`${plural(tooLong, 'name')} longer than ${NAME_LIMIT} bytes: saving will fail.`);
    }
    if (this.changes.length > 0) lines.push(`Undo takes back: ${this.describe(this.changes.at(-1))}.`);
    if (chosen > 0) lines.push(`${chosen} selected.`);
    this.view.pending.textContent = lines.join(' ');
  }

  tooLongNames() {
    let n = 0;
    const tooLong = (index) => !this.removed.has(index) && nameBytes(this.nameOf(index)) > NAME_LIMIT;
    for (const index of this.names.keys()) n += tooLong(index) ? 1 : 0;
    for (let i = this.base; i < this.archive.entries.length; i++) n += !this.names.has(i) && tooLong(i) ? 1 : 0;
    return n;
  }

  /** @param {Change} change */
  describe(change) {
    switch (change.kind) {
      case 'remove':
        return change.members.length === 1
          ? `removing ${this.nameOf(change.members[0])}`
          : `removing ${change.members.length} members`;
      case 'rename': return `renaming ${change.before ?? this.archive.entries[change.member].name} to ${change.name}`;
      case 'replace': return `replacing ${this.nameOf(change.member)} by ${change.file.name}`;
      case 'add': return `adding ${plural(change.files.length, 'file')}`;
    }
  }

  /** @param {number} index the member's name as it will be saved */
  nameOf(index) {
    return this.names.get(index) ?? this.archive.entries[index].name;
  }

  // The member acted on: the current row's, else the one chosen.
  target() {
    const current = this.listing.current;
    if (current !== null) return current;
    return this.selection.chosen.size === 1 ? this.selection.members()[0] : null;
  }

  /** @param {number | null} index */
  usable(index) {
    if (index === null) {
      this.status.say('Choose a member first: click its row, or move to it with the arrow keys.');
      return false;
    }
    if (this.removed.has(index)) {
      this.status.say(`${this.nameOf(index)} is removed: undo that first.`);
      return false;
    }
    return true;
  }

  /** @param {Change} change */
  push(change) {
    if (this.status.refuseWhileBusy()) return;
    this.changes.push(change);
    this.apply(change, true);
  }

  undo() {
    if (this.status.refuseWhileBusy()) return;
    const change = this.changes.pop();
    if (change === undefined) {
      this.status.say('Nothing to undo.');
      return;
    }
    this.apply(change, false);
    this.status.say(`Undone: ${this.describe(change)}.`);
  }

  // Does change, or takes it back (forward false), then shows the result.
  /** @param {Change} change @param {boolean} forward */
  apply(change, forward) {
    switch (change.kind) {
      case 'remove':
        for (const index of change.members) {
          if (forward) this.removed.add(index);
          else this.removed.delete(index);
        }
        if (forward) this.selection.set([]);
        break;
      case 'rename':
        setOrDelete(this.names, change.member, forward ? change.name : change.before);
        break;
      case 'replace':
        setOrDelete(this.files, change.member, forward ? change.file : change.before);
        break;
      case 'add':
        this.applyAdd(change, forward);
        return;
    }
    this.redecorate();
  }

  /** @param {{kind: 'add', first: number, files: File[], names: string[]}} change @param {boolean} forward */
  applyAdd(change, forward) {
    const entries = this.archive.entries;
    if (forward) {
      change.files.forEach((file, k) => {
        entries.push({ index: change.first + k, name: change.names[k], size: file.size, refused: false });
        this.added.push(file);
      });
    } else {
      entries.length = change.first;
      this.added.length = change.first - this.base;
      const gone = (i) => i >= change.first;
      this.selection.set(this.selection.members().filter((i) => !gone(i)));
      if (this.listing.current !== null && gone(this.listing.current)) this.listing.setCurrent(null);
    }
    this.listing.entriesChanged();
    this.showPending();
  }

  // The rows drawn, marked again; no more than the listing has drawn.
  redecorate() {
    for (const tr of this.listing.view.rows.children) {
      const row = /** @type {HTMLTableRowElement} */ (tr);
      this.decorate(row, this.archive.entries[Number(row.dataset.index)]);
    }
    this.showPending();
  }

  /** @param {HTMLTableRowElement} tr @param {Entry} entry */
  decorate(tr, entry) {
    const stale = this.archive === null || this.archive !== this.listing.archive;
    if (stale || entry === undefined || tr.querySelector('input.rename')) return;
    const index = entry.index;
    const name = /** @type {HTMLTableCellElement} */ (tr.querySelector('td.name'));
    const size = tr.cells[2];
    const save = tr.querySelector('button[data-index]');
    const added = index >= this.base;
    const newName = this.names.get(index);
    const replacement = this.files.get(index);
    const file = replacement ?? (added ? this.added[index - this.base] : undefined);
    const removed = this.removed.has(index);
    const shownName = newName ?? entry.name;
    // Only what changed is written: a write, even of the same text, makes
    // the browser lay the table out again.
    const write = (element, key, value) => {
      if (element[key] !== value) element[key] = value;
    };
    if (name.textContent !== shownName) name.replaceChildren(...nameCell(shownName).childNodes);
    write(name, 'title', newName === undefined ? '' : `was ${entry.name}`);
    const bytes = file?.size ?? entry.size;
    if (size.dataset.bytes !== String(bytes)) {
      size.replaceChildren(...sizeCell(bytes).childNodes);
      size.dataset.bytes = String(bytes);
    }
    const marks = [];
    if (removed) marks.push('removed');
    else if (added) marks.push('added');
    if (!removed && newName !== undefined) marks.push('renamed');
    if (!removed && replacement !== undefined) marks.push(`bytes of ${replacement.name}`);
    if (!removed && nameBytes(shownName) > NAME_LIMIT) marks.push(`over ${NAME_LIMIT} bytes`);
    if (marks.length > 0) write(name.dataset, 'edit', marks.join(', '));
    else if (name.dataset.edit !== undefined) delete name.dataset.edit;
    tr.classList.toggle('removed', removed);
    tr.classList.toggle('added', added);
    if (save instanceof HTMLButtonElement) save.hidden = added;
  }

  remove() {
    const chosen = this.selection.chosen.size > 0 ? [...this.selection.chosen] : [this.target()];
    const members = chosen.filter((i) => i !== null && !this.removed.has(i));
    if (members.length === 0) {
      this.status.say(chosen[0] === null ? 'Choose the members to remove first.' : 'Those are removed already.');
      return;
    }
    this.push({ kind: 'remove', members });
  }

  startRename() {
    const index = this.target();
    if (!this.usable(index)) return;
    this.listing.makeCurrent(index);
    const tr = this.listing.rowOf(index);
    const cell = tr?.querySelector('td.name');
    if (!cell || cell.querySelector('input')) return;
    const old = this.nameOf(index);
    // The names the others will have, to tell a duplicate as it is typed.
    const others = new Map();
    for (let i = this.archive.entries.length - 1; i >= 0; i--) {
      if (i !== index && !this.removed.has(i)) others.set(this.nameOf(i), i);
    }
    const input = Object.assign(document.createElement('input'), {
      type: 'text', value: old, className: 'rename', spellcheck: false, autocomplete: 'off',
    });
    input.dataset.testid = 'rename-input';
    input.setAttribute('aria-label', `New name for ${old}`);
    const info = Object.assign(document.createElement('span'), { className: 'rename-info' });
    info.dataset.testid = 'rename-info';
    info.id = 'rename-info';
    input.setAttribute('aria-describedby', info.id);
    const tell = () => {
      const bytes = nameBytes(input.value);
      const twin = others.get(input.value);
      let text = `${bytes} of ${NAME_LIMIT} bytes`;
      if (bytes > NAME_LIMIT) text += ', too long: saving will fail';
      if (twin !== undefined) text += `; member ${twin + 1} has this name too`;
      info.textContent = text;
      info.classList.toggle('problem', bytes > NAME_LIMIT);
    };
    let done = false;
    const end = (keep) => {
      if (done) return;
      done = true;
      const name = input.value;
      cell.replaceChildren();
      if (keep && name !== '' && name !== old && !name.includes('\0')) {
        this.push({ kind: 'rename', member: index, name, before: this.names.get(index) });
      } else {
        this.redecorate();
      }
      tr.focus();
    };
    input.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key === 'Enter') end(true);
      else if (event.key === 'Escape') end(false);
    });
    input.addEventListener('blur', () => end(true));
    input.addEventListener('input', tell);
    cell.replaceChildren(input, info);
    delete /** @type {HTMLElement} */ (cell).dataset.edit;
    tell();
    input.focus();
    input.select();
  }

  pickReplacement() {
    const index = this.target();
    if (!this.usable(index)) return;
    this.replacing = index;
    this.view.replaceFile.click();
  }

  replacePicked() {
    const file = this.view.replaceFile.files[0];
    this.view.replaceFile.value = '';
    const index = this.replacing ?? this.target();
    if (file && this.usable(index)) this.replace(index, file);
  }

  /** @param {number} index @param {File} file */
  replace(index, file) {
    this.push({ kind: 'replace', member: index, file, before: this.files.get(index) });
  }

  /** @param {HTMLInputElement} input @param {(f: File) => string} pathOf */
  addPicked(input, pathOf) {
    const files = [...input.files];
    input.value = '';
    this.add(files.map((file) => ({ path: pathOf(file), file })));
  }

  // Adds files at their paths below the folder typed, under the names -c
  // would give them, asked of the worker.
  /** @param {{path: string, file: File}[]} picked */
  async add(picked) {
    if (picked.length === 0) return;
    // In the order -c walks a folder: depth first, each folder's entries
    // by name.
    const parts = new Map(picked.map((p) => [p, p.path.split('/')]));
    picked.sort((a, b) => comparePaths(parts.get(a), parts.get(b)));
    const folder = this.view.folder.value.trim().replace(/^\/+|\/+$/g, '');
    const paths = picked.map((p) => (folder === '' ? p.path : `${folder}/${p.path}`));
    /** @type {string[]} */
    let names = [];
    const archive = this.archive;
    const result = await this.status.run({ job: 'names', paths }, {
      label: `Naming ${plural(picked.length, 'file')} to add`,
      failNote: 'Nothing was added.',
      onNames: (m) => { names = m.names; },
    });
    if (!result?.ok || this.archive !== archive) return;
    this.push({ kind: 'add', first: archive.entries.length, files: picked.map((p) => p.file), names });
    this.status.say(`Added ${plural(picked.length, 'file')}: rename them here before saving if need be.`);
  }

  // The plan the worker replays: every change still standing, in order.
  /** @returns {EditStepMessage[]} */
  plan() {
    /** @type {EditStepMessage[]} */
    const steps = [];
    for (const change of this.changes) {
      switch (change.kind) {
        case 'remove':
          for (const member of change.members) steps.push({ kind: 'remove', member });
          break;
        case 'rename': steps.push({ kind: 'rename', member: change.member, name: change.name }); break;
        case 'replace': steps.push({ kind: 'replace', member: change.member, file: change.file }); break;
        case 'add':
          change.files.forEach((file, k) => steps.push({ kind: 'add', name: change.names[k], file }));
          break;
      }
    }
    return steps;
  }

  /** @param {'pak' | 'pkz'} as */
  save(as) {
    const file = this.archive.file;
    const what = this.changes.length === 0 ? 'unchanged' : 'with its changes';
    return this.status.run({ job: 'edit', file, steps: this.plan(), as }, {
      label: `Saving ${file.name} ${what} as ${as.toUpperCase()}`,
      failNote: NO_FILE,
    });
  }

  /** @param {KeyboardEvent} event */
  rowKey(event) {
    if (!(event.target instanceof HTMLTableRowElement)) return;
    const command = event.ctrlKey || event.metaKey;
    if (event.key === 'Delete') this.remove();
    else if (event.key === 'F2') this.startRename();
    else if (command && event.key.toLowerCase() === 'z') this.undo();
    else return;
    event.preventDefault();
  }

  // A file dropped on a member's row replaces its bytes; files and folders
  // dropped anywhere else on the listing are added.
  bindDropping() {
    const area = this.listing.view.listing;
    /** @type {Element | null} */
    let over = null;
    const mark = (row) => {
      over?.classList.remove('drop-target');
      over = row;
      over?.classList.add('drop-target');
    };
    area.addEventListener('dragover', (event) => {
      if (dragsFiles(event)) mark(/** @type {Element} */ (event.target).closest('tr[data-index]'));
    });
    area.addEventListener('dragleave', (event) => {
      if (!area.contains(/** @type {Node | null} */ (event.relatedTarget))) mark(null);
    });
    area.addEventListener('drop', (event) => {
      if (!dragsFiles(event) || this.archive === null) return;
      event.preventDefault();
      event.stopPropagation();
      document.body.classList.remove('dragging');
      const row = /** @type {Element} */ (event.target).closest('tr[data-index]');
      mark(null);
      const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file');
      this.dropped(items, row === null ? null : Number(/** @type {HTMLElement} */ (row).dataset.index));
    });
  }

  /** @param {DataTransferItem[]} items @param {number | null} index */
  async dropped(items, index) {
    // As for any drop: everything asked for before the first await.
    const asked = items.map((item) => ({
      handle: item.getAsFileSystemHandle?.() ?? null,
      entry: item.webkitGetAsEntry?.() ?? null,
      file: item.getAsFile(),
    }));
    if (index !== null && asked.length === 1 && !asked[0].entry?.isDirectory && asked[0].file) {
      if (this.usable(index)) this.replace(index, asked[0].file);
      return;
    }
    /** @type {{path: string, file: File}[]} */
    const picked = [];
    try {
      for (const one of asked) {
        if (!one.entry?.isDirectory) {
          if (one.file) picked.push({ path: one.file.name, file: one.file });
        } else {
          const below = one.handle !== null
            ? await filesInHandle(await one.handle, `${one.entry.name}/`, [])
            : await filesBelow(one.entry, `${one.entry.name}/`, []);
          picked.push(...below);
        }
      }
    } catch (error) {
      this.status.showError(error.message, 'Nothing was added.');
      return;
    }
    await this.add(picked);
  }
}

/** @param {string[]} a @param {string[]} b path elements */
function comparePaths(a, b) {
  for (let i = 0; i < Math.min(a.length, b.length); i++) {
    if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return a.length - b.length;
}

/** @template K, V @param {Map<K, V>} map @param {K} key @param {V | undefined} value */
function setOrDelete(map, key, value) {
  if (value === undefined) map.delete(key);
  else map.set(key, value);
}
