// Plain words beside a failed job's own message, which stays as the program
// prints it: one sentence per kind of failure, picked by the kind the
// worker gives (FailureKind), never by reading the message.

const PAK_NAME_BYTES = 56;

/**
 * What the page knows of a failed job beyond its kind.
 * @typedef {object} FailureContext
 * @property {boolean} [opening] the job read the archive's header and
 *   directory for the first time; once they have been read, a file that
 *   ends too soon ends inside a member
 * @property {string | null} [name] the name that is too long, as the
 *   listing or the folder shows it
 */

/** @param {string} text */
function paragraph(text) {
  return Object.assign(document.createElement('p'), { textContent: text });
}

/** @param {string} name */
function utf8Length(name) {
  return new TextEncoder().encode(name).length;
}

/** @type {Record<FailureKind, (context: FailureContext) => string>} */
const FAILURE_SENTENCES = {
  endOfData: ({ opening }) => (opening
    ? 'The file ends too soon: it was cut short, perhaps by a download or a copy that did ' +
      'not finish. Get it again from where it came from.'
    : 'A member\'s data runs past the end of the file: the archive was cut short, or its ' +
      'directory is wrong. The other members may still be saved one by one.'),
  notAnArchive: () => 'This is neither a PAK archive nor a ZIP file that can be read. Check ' +
    'that it is the file you meant; a ZIP file cut short looks like this too, so get it again.',
  damaged: () => 'The archive is damaged: its directory, or a member\'s compressed data, holds ' +
    'what no archive can. Get it again from where it came from.',
  unsupported: () => 'A member of this ZIP file is compressed by a method other than Deflate ' +
    'or none, which this program does not read. Pack the files again with Deflate, the ' +
    'method ZIP tools use unless told otherwise.',
  nameTooLong: ({ name }) => (name
    ? `A PAK member's name may have at most ${PAK_NAME_BYTES} bytes, and ${name} has ` +
      `${utf8Length(name)}. Shorten it (its folders count too) and try again.`
    : `A name is longer than the ${PAK_NAME_BYTES} bytes a PAK member's name may have. ` +
      'Shorten it (its folders count too) and try again.'),
  tooBig: () => 'A PAK archive holds at most 999999 members and 2 GiB: this one would hold ' +
    'more, or claims to. Spread the files over more than one archive.',
  checksum: () => 'A member\'s data does not match the checksum stored with it: the file is ' +
    'damaged. Get it again; other tools refuse that member too.',
  noSpace: () => 'The disk, or the space this browser allows the page, is full. Free some ' +
    'space, or pick a folder on another disk, and try again.',
  refused: () => 'The browser or the system refused to read or write there. Pick another ' +
    'folder or allow the page to write into it, or pick the files again if they changed.',
  ioError: () => 'A read or a write failed: the disk failed, or a file changed or went away ' +
    'since it was picked. Pick it again and try again.',
  outOfMemory: () => 'The page ran out of memory. Close other tabs and try again, or use the ' +
    'quarnel command line, which needs far less.',
  other: () => 'This is quarnel\'s own message, as the command line prints it: what it names ' +
    'is where to look.',
};

/**
 * The sentence that explains a failed job. One without a kind was ended by
 * the page itself, its worker gone.
 * @param {DoneMessage} result
 * @param {FailureContext} context
 */
function failureSentence(result, context) {
  if (!result.kind) {
    return 'The page\'s worker, which runs the jobs, stopped or could not start. Reload the ' +
      'page and try again.';
  }
  const kind = Object.hasOwn(FAILURE_SENTENCES, result.kind) ? result.kind : 'other';
  return FAILURE_SENTENCES[kind](context);
}

// How many of a folder's names too long to pack are listed by name.
const LONG_NAMES_SHOWN = 10;

/**
 * What a folder's names too long to pack are shown as: a sentence and the
 * first few of them, with their lengths.
 * @param {LongName[]} names
 * @returns {(string | Node)[]}
 */
function longNamesNote(names) {
  const n = names.length;
  const list = document.createElement('ul');
  for (const { path, bytes } of names.slice(0, LONG_NAMES_SHOWN)) {
    const item = document.createElement('li');
    item.append(Object.assign(document.createElement('code'), { textContent: path }),
      ` (${bytes} bytes)`);
    list.append(item);
  }
  if (n > LONG_NAMES_SHOWN) {
    list.append(Object.assign(document.createElement('li'),
      { textContent: `… and ${n - LONG_NAMES_SHOWN} more` }));
  }
  const head = `${plural(n, 'file')} would get a member name longer than the ` +
    `${PAK_NAME_BYTES} bytes a PAK member's name may have (its folders count, in lower case), ` +
    'so nothing was packed. Shorten these names and try again:';
  return [paragraph(head), list];
}

// The name a member is saved under: its last path element, either slash
// counting, as the worker names the download.
/** @param {string} name */
function downloadName(name) {
  const parts = name.split(/[\\/]/).filter((p) => p !== '' && p !== '.' && p !== '..');
  return parts.length ? parts[parts.length - 1] : 'member';
}
