// Converting and extracting the open archive.

/** @param {Listing} listing @param {JobStatus} status */
function bindArchiveActions(listing, status) {
  const { compress, uncompress, extract } = listing.view;
  compress.dataset.job = 'compress';
  compress.addEventListener('click', () => convert(listing, status, 'compress', 'PKZ'));
  uncompress.dataset.job = 'uncompress';
  uncompress.addEventListener('click', () => convert(listing, status, 'uncompress', 'PAK'));
  extract.dataset.job = 'extract';
  extract.addEventListener('click', () => extractInto(listing, status));
}

function convert(listing, status, job, kind) {
  const file = listing.archive.file;
  return status.run({ job, file }, {
    label: `Converting ${file.name} to ${kind}`,
    failNote: NO_FILE,
    context: { name: listing.firstRefused() },
  });
}

// A ZIP file is extracted as -u then -x would: through the PAK that -u
// makes of it.
/** @param {Listing} listing @param {JobStatus} status */
async function extractInto(listing, status) {
  const { file, kind } = listing.archive;
  let dir;
  try {
    dir = await window.showDirectoryPicker({ id: 'quarnel-extract', mode: 'readwrite' });
  } catch (error) {
    if (error.name !== 'AbortError') {
      status.clearOutcome();
      status.showError(error.message, 'Nothing was extracted.');
    }
    return;
  }
  const result = await status.run({ job: kind === 'zip' ? 'extractZip' : 'extract', file, dir }, {
    label: `Extracting ${file.name} into ${dir.name}`,
    failNote: `What was extracted before the failure stays in ${dir.name}.`,
    context: { name: listing.firstRefused() },
  });
  if (result?.ok) status.say(`Extracted ${file.name} into ${dir.name}.`);
}
