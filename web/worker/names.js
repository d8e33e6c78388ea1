// The names the worker gives files: those of the input in /in, and those
// of outputs offered for download.

// name when it is one path element, as the user knows it from messages,
// else fallback.
function element(name, fallback) {
  return !name || name === '.' || name === '..' || name.includes('/') ? fallback : name;
}

/** @param {File} file */
function inputName(file) {
  return element(file.name, 'archive');
}

// The suggested download name of a member: its last path element, the way
// -x reads paths (either slash).
function lastElement(name) {
  const parts = name.split(/[\\/]/).filter((p) => p !== '' && p !== '.' && p !== '..');
  return parts.length ? parts[parts.length - 1] : 'member';
}

function withExtension(name, ext) {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + ext;
}

/** @param {Uint8Array[]} pieces */
function concat(pieces) {
  const all = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    all.set(p, at);
    at += p.length;
  }
  return all;
}
