// The preview beside the listing: what the current member holds, read and
// decoded by a worker of its own, so that a preview neither waits for a
// long conversion nor holds one up. Only the newest choice counts: a
// preview asked for while another is read waits for it and replaces any
// other waiting one; a member the user chose to read past the size limit
// is stopped at once, since it may take a while.

const HEX_ROW = 16;
// Larger members are read only when the user asks: the worker's limit.
const PREVIEW_LIMIT = 64 << 20;

// What each kind of member is called, when the worker's message does not
// say more.
const WEB_KINDS = {
  'image/png': 'PNG image', 'image/jpeg': 'JPEG image', 'image/gif': 'GIF image',
  'image/bmp': 'BMP image', 'image/webp': 'WebP image',
  'audio/wav': 'WAV sound', 'audio/ogg': 'Ogg sound',
};
const GAME_KINDS = {
  tga: 'TGA image', pcx: 'PCX image', wal: 'WAL texture', lmp: 'LMP picture',
  palette: 'Palette', conchars: 'Console font',
};

/**
 * @typedef {object} PreviewRequest
 * @property {File} file
 * @property {Entry} entry
 * @property {number} mipLevel
 * @property {boolean} force
 */

class PreviewPanel {
  /** @param {Listing} listing */
  constructor(listing) {
    this.listing = listing;
    this.view = {
      panel: $('preview'),
      name: $('preview-name'),
      about: $('preview-about'),
      body: $('preview-body'),
      note: $('preview-note'),
    };
    /** @type {Engine | null} started by the first preview */
    this.engine = null;
    /** @type {PreviewRequest | null} what the panel is to show */
    this.wanted = null;
    /** @type {{request: PreviewRequest, abort: AbortController} | null} */
    this.running = null;
    /** @type {string | null} the Blob URL of the image or sound on show */
    this.url = null;
    this.drawn = 0;
    // Whether the panel held the focus when its content was replaced (the
    // size chosen, the member read): it then goes back into the panel.
    this.refocus = false;
    listing.onCurrent((entry) => this.follow(entry));
  }

  /** @param {Entry | null} entry */
  follow(entry) {
    const file = this.listing.archive?.file;
    if (entry === null || !file) {
      this.wanted = null;
      if (this.running?.request.force) this.running.abort.abort();
      this.clear();
      this.view.panel.hidden = true;
      return;
    }
    this.ask({ file, entry, mipLevel: 0, force: false });
  }

  /** @param {PreviewRequest} request */
  ask(request) {
    this.refocus = this.view.panel.contains(document.activeElement);
    this.wanted = request;
    this.showReading(request);
    if (this.running === null) this.runWanted();
    else if (this.running.request.force) this.running.abort.abort();
  }

  async runWanted() {
    const request = this.wanted;
    if (request === null) return;
    this.engine ??= new Engine();
    const abort = new AbortController();
    this.running = { request, abort };
    /** @type {PreviewMessage | null} */
    let preview = null;
    const result = await this.engine.run({
      job: 'preview', file: request.file, index: request.entry.index, mipLevel: request.mipLevel,
      force: request.force, session: 'preview', keep: null,
    }, { onPreview: (m) => { preview = m; } }, abort.signal);
    this.running = null;
    if (this.wanted === request) this.show(request, result, preview);
    else this.runWanted();
  }

  clear() {
    // A player fetches its source again as it plays or seeks: stop it before
    // its URL goes, or it fails to load behind the next preview.
    for (const media of this.view.body.querySelectorAll('audio')) {
      media.removeAttribute('src');
      media.load();
    }
    if (this.url !== null) URL.revokeObjectURL(this.url);
    this.url = null;
    this.view.body.replaceChildren();
    this.view.note.hidden = true;
    this.view.note.textContent = '';
  }

  /** @param {PreviewRequest} request */
  showReading(request) {
    const view = this.view;
    this.clear();
    view.panel.hidden = false;
    view.panel.dataset.state = 'reading';
    view.panel.dataset.index = String(request.entry.index);
    view.name.textContent = request.entry.name;
    view.about.textContent = human(request.entry.size);
  }

  /**
   * @param {PreviewRequest} request
   * @param {DoneMessage} result
   * @param {PreviewMessage | null} preview
   */
  show(request, result, preview) {
    if (!result.ok || preview === null) {
      this.showError(request, result.error ?? 'the worker sent no preview');
      return;
    }
    switch (preview.kind) {
      case 'notRead': this.showNotRead(request); break;
      case 'text': this.showText(preview); break;
      case 'hex': this.showHex(preview); break;
      case 'webImage': this.showWebImage(request, preview); break;
      case 'sound': this.showSound(preview); break;
      case 'gameImage': this.showGameImage(request, preview); break;
    }
  }

  /** @param {string} what @param {string} [state] */
  shown(what, state = 'shown') {
    const view = this.view;
    view.about.textContent = `${human(this.wanted.entry.size)} · ${what}`;
    view.panel.dataset.state = state;
    view.panel.dataset.drawn = String(++this.drawn);
    if (this.refocus) (view.body.querySelector('select, button') ?? view.name).focus();
    this.refocus = false;
  }

  /** @param {string} text */
  note(text) {
    this.view.note.textContent = text;
    this.view.note.hidden = false;
  }

  /** @param {PreviewMessage} preview */
  noteCut(preview) {
    if (preview.cut) this.note(`Only the first ${human(preview.bytes.length)} of ${human(preview.size)} shown.`);
  }

  // The decoder's own words, as the program would report them; a WAL
  // whose smaller size failed keeps its choice of sizes.
  /** @param {PreviewRequest} request @param {string} error */
  showError(request, error) {
    const message = Object.assign(document.createElement('p'), { className: 'preview-error' });
    message.append('It cannot be shown: ',
      Object.assign(document.createElement('code'), { textContent: error }));
    this.view.body.replaceChildren(message);
    if (request.mipLevel > 0) this.view.body.prepend(this.mipChoice(request, null));
    this.shown('cannot be shown', 'failed');
  }

  /** @param {PreviewRequest} request */
  showNotRead(request) {
    const size = human(request.entry.size);
    const button = Object.assign(document.createElement('button'), {
      type: 'button', textContent: `Read this member (${size})`,
    });
    button.dataset.testid = 'preview-read';
    button.addEventListener('click', () => this.ask({ ...request, force: true }));
    const why = Object.assign(document.createElement('p'), {
      textContent: `Members over ${human(PREVIEW_LIMIT)} are read only when you ask.`,
    });
    this.view.body.replaceChildren(why, button);
    this.shown('not read yet', 'not-read');
  }

  /** @param {PreviewMessage} preview */
  showText(preview) {
    // A character cut at the end of the bytes is left out, not replaced.
    const decoder = new TextDecoder(preview.utf8 ? 'utf-8' : 'windows-1252');
    const pre = Object.assign(document.createElement('pre'), {
      className: 'preview-text', textContent: decoder.decode(preview.bytes, { stream: true }),
      // It scrolls: the keyboard must reach it.
      tabIndex: 0,
    });
    this.view.body.replaceChildren(pre);
    this.noteCut(preview);
    this.shown(preview.utf8 ? 'text' : 'text, one byte a character');
  }

  /** @param {PreviewMessage} preview */
  showHex(preview) {
    const bytes = preview.bytes;
    const lines = [];
    for (let at = 0; at < bytes.length; at += HEX_ROW) {
      const row = bytes.subarray(at, at + HEX_ROW);
      const hex = Array.from(row, (b) => b.toString(16).padStart(2, '0')).join(' ');
      const ascii = Array.from(row, (b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.'))
        .join('');
      lines.push(`${at.toString(16).padStart(8, '0')}  ${hex.padEnd(HEX_ROW * 3 - 1)}  ${ascii}`);
    }
    const pre = Object.assign(document.createElement('pre'), {
      className: 'preview-hex', textContent: lines.join('\n'), tabIndex: 0,
    });
    this.view.body.replaceChildren(pre);
    this.noteCut(preview);
    this.shown('bytes (no preview for this kind of file)');
  }

  /** @param {PreviewMessage} preview */
  blobUrl(preview) {
    this.url = URL.createObjectURL(new Blob([preview.bytes], { type: preview.mime }));
    return this.url;
  }

  /** @param {PreviewRequest} request @param {PreviewMessage} preview */
  showWebImage(request, preview) {
    const kind = WEB_KINDS[preview.mime] ?? preview.mime;
    const img = Object.assign(document.createElement('img'), { alt: request.entry.name });
    img.src = this.blobUrl(preview);
    this.view.body.replaceChildren(img);
    img.decode().then(() => {
      if (this.wanted === request) this.shown(`${kind}, ${img.naturalWidth} × ${img.naturalHeight}`);
    }, () => {
      if (this.wanted === request) this.showError(request, 'the browser could not decode this image');
    });
  }

  /** @param {PreviewMessage} preview */
  showSound(preview) {
    const audio = Object.assign(document.createElement('audio'), {
      controls: true, preload: 'metadata', src: this.blobUrl(preview),
    });
    audio.addEventListener('error', () => this.note('This browser cannot play this sound.'));
    this.view.body.replaceChildren(audio);
    this.shown(WEB_KINDS[preview.mime] ?? preview.mime);
  }

  /** @param {PreviewRequest} request @param {PreviewMessage} preview */
  showGameImage(request, preview) {
    const image = preview.image;
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', request.entry.name);
    // Small textures are drawn larger, by whole pixels.
    const side = Math.max(image.width, image.height, 1);
    const scale = Math.max(1, Math.min(8, Math.floor(320 / side)));
    canvas.style.width = `${image.width * scale}px`;
    if (image.width > 0 && image.height > 0) {
      const rgba = image.rgba;
      const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
      canvas.getContext('2d').putImageData(new ImageData(pixels, image.width, image.height), 0, 0);
    }
    this.view.body.replaceChildren(canvas);
    if (image.mipLevels > 1) this.view.body.prepend(this.mipChoice(request, image));
    const note = paletteNote(image);
    if (note !== '') this.note(note);
    this.shown(`${GAME_KINDS[image.format]}, ${image.width} × ${image.height}`);
  }

  // The sizes of a WAL texture, each half the one before; named by their
  // sizes once one of them has been seen.
  /** @param {PreviewRequest} request @param {PreviewImage | null} image */
  mipChoice(request, image) {
    const label = Object.assign(document.createElement('label'), { className: 'preview-mip' });
    const select = document.createElement('select');
    select.dataset.testid = 'preview-mip';
    for (let level = 0; level < 4; level++) {
      const option = Object.assign(document.createElement('option'), { value: String(level) });
      const full = image && [image.width << image.mipLevel, image.height << image.mipLevel];
      option.textContent = full ? `${full[0] >> level} × ${full[1] >> level}` : `level ${level}`;
      select.append(option);
    }
    select.value = String(request.mipLevel);
    select.addEventListener('change', () => this.ask({ ...request, mipLevel: Number(select.value) }));
    label.append('Size ', select);
    return label;
  }
}

/** @param {PreviewImage} image */
function paletteNote(image) {
  if (image.palette === '') return '';
  if (!image.grey) return `Coloured by ${image.palette} from this archive.`;
  if (image.paletteError !== '') {
    return `In grey: ${image.palette} is in this archive but could not colour it ` +
      `(${image.paletteError}).`;
  }
  return `In grey: this archive has no ${image.palette} to colour it.`;
}
