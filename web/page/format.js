// The page: it hands every job to one Web Worker, which runs quarnel's own
// code compiled to WebAssembly, and draws what comes back. No byte of any
// output is decided here; the page only picks files, shows the listing,
// progress, warnings and errors, and offers the worker's output as a
// download. One job runs at a time.
//
// The build joins the page's scripts, in the order web/CMakeLists.txt
// lists them, into one module script (app.js), so that the page opened
// from disk can carry it inline; main.js, last, puts the parts together.

/** @returns {any} the page's element of that id */
const $ = (id) => document.getElementById(id);

/** @param {number} bytes */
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

// At most three digits and a unit ("512 B", "1.1 MiB", "340 KiB"), for
// columns that must stay narrow.
/** @param {number} bytes */
function shortSize(bytes) {
  if (bytes < 1000) return `${bytes} B`;
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 999.5 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value < 9.95 ? value.toFixed(1) : value.toFixed(0)} ${units[unit]}`;
}

/** @param {number} ms */
function clock(ms) {
  const seconds = Math.floor(ms / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

/** @param {number} n @param {string} word */
function plural(n, word) {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}
