// The members chosen in the listing, for the changes that act on several
// at once. A click chooses one row, Ctrl or Cmd and a click adds or takes
// away one, Shift and a click chooses the rows from the current one to the
// clicked one as they stand sorted and filtered. From the keyboard, Shift
// and the arrow keys extend the choice from where it started, Space adds or
// takes away the current row, and Ctrl or Cmd and A chooses every row the
// filter lets through, drawn or not.

class MemberSelection {
  /** @param {Listing} listing */
  constructor(listing) {
    this.listing = listing;
    /** @type {Set<number>} member numbers */
    this.chosen = new Set();
    // Where a Shift-range starts: the row last chosen alone or toggled.
    /** @type {number | null} */
    this.anchor = null;
    /** @type {(() => void)[]} */
    this.listeners = [];
    listing.onRow((tr, entry) => this.mark(tr, this.chosen.has(entry.index)));
    listing.onShown(() => {
      this.anchor = null;
      this.set([]);
    });
    const rows = listing.view.rows;
    // Before the listing's own handler makes the clicked row current: a
    // Shift-range starts from the row that was current until then.
    rows.addEventListener('click', (event) => this.clicked(event), { capture: true });
    // Shift and a click chooses rows, not the text between two clicks.
    rows.addEventListener('mousedown', (event) => {
      if (event.shiftKey) event.preventDefault();
    });
    rows.addEventListener('keydown', (event) => this.keyBefore(event), { capture: true });
    rows.addEventListener('keydown', (event) => this.keyAfter(event));
  }

  /** @param {() => void} listener called whenever the choice changes */
  onChange(listener) {
    this.listeners.push(listener);
  }

  /** @returns {number[]} the chosen members, in number order */
  members() {
    return [...this.chosen].sort((a, b) => a - b);
  }

  /** @param {Iterable<number>} members */
  set(members) {
    this.chosen = new Set(members);
    this.changed();
  }

  changed() {
    for (const tr of this.listing.view.rows.children) {
      const row = /** @type {HTMLTableRowElement} */ (tr);
      this.mark(row, this.chosen.has(Number(row.dataset.index)));
    }
    for (const listener of this.listeners) listener();
  }

  /** @param {HTMLTableRowElement} tr @param {boolean} chosen */
  mark(tr, chosen) {
    if (tr.getAttribute('aria-selected') === String(chosen)) return;
    tr.classList.toggle('selected', chosen);
    tr.setAttribute('aria-selected', String(chosen));
  }

  /** @param {number} index */
  toggle(index) {
    if (!this.chosen.delete(index)) this.chosen.add(index);
    this.anchor = index;
    this.changed();
  }

  // The rows from the anchor to index, as sorted and filtered.
  /** @param {number} index */
  range(index) {
    const visible = this.listing.archive.visible;
    const from = visible.findIndex((e) => e.index === (this.anchor ?? index));
    const to = visible.findIndex((e) => e.index === index);
    if (from < 0 || to < 0) return [index];
    return visible.slice(Math.min(from, to), Math.max(from, to) + 1).map((e) => e.index);
  }

  /** @param {MouseEvent} event */
  clicked(event) {
    const target = /** @type {Element} */ (event.target);
    const row = target.closest('tr[data-index]');
    if (row === null || target.closest('button, input, a') !== null) return;
    const index = Number(/** @type {HTMLElement} */ (row).dataset.index);
    if (event.shiftKey) {
      this.anchor ??= this.listing.current;
      this.set(this.range(index));
    } else if (event.ctrlKey || event.metaKey) {
      this.toggle(index);
    } else {
      this.anchor = index;
      this.set([index]);
    }
  }

  // Keys the listing would take otherwise, or that must see the row
  // current before the listing moves it.
  /** @param {KeyboardEvent} event */
  keyBefore(event) {
    if (!(event.target instanceof HTMLTableRowElement)) return;
    const index = Number(event.target.dataset.index);
    if (event.key === ' ' && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      this.toggle(index);
    } else if (event.key.toLowerCase() === 'a' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      this.set(this.listing.archive.visible.map((e) => e.index));
    } else if (event.key === 'Escape' && this.chosen.size > 0) {
      this.set([]);
    } else if (event.shiftKey && this.anchor === null) {
      this.anchor = index;
    }
  }

  // Shift and a key that moved the current row extends the choice to it;
  // the key alone moves where the next extension starts.
  /** @param {KeyboardEvent} event */
  keyAfter(event) {
    const moves = ['ArrowUp', 'ArrowDown', 'Home', 'End'];
    const current = this.listing.current;
    if (!moves.includes(event.key) || current === null) return;
    if (event.shiftKey) this.set(this.range(current));
    else this.anchor = current;
  }
}
