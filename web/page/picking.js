// Opening an archive and packing a folder: picked, or dropped on the page.

// The archive made becomes the open one, in place of the one before; its
// download stays on offer.
/**
 * @param {string} name @param {{path: string, file: File}[]} files
 * @param {Listing} listing @param {JobStatus} status
 */
async function createArchive(name, files, listing, status) {
  if (status.refuseWhileBusy()) return;
  listing.close();
  const result = await status.run({ job: 'create', name, files }, {
    label: `Packing ${plural(files.length, 'file')} from ${name}`,
    failNote: NO_FILE,
    followed: true,
  });
  if (!result?.ok) return;
  const output = /** @type {JobOutput} */ (result.output);
  const made = /** @type {File} */ (output.blob).name ?? null;
  await listing.open(new File([output.blob], output.name), { made, follows: true });
}

/** @param {Listing} listing @param {JobStatus} status */
function bindPickers(listing, status) {
  const pickFile = $('pick-file');
  pickFile.dataset.job = 'open';
  pickFile.addEventListener('change', () => {
    const file = pickFile.files[0];
    pickFile.value = '';
    if (file) listing.open(file);
  });

  const pickFolder = $('pick-folder');
  pickFolder.dataset.job = 'create';
  pickFolder.addEventListener('change', () => {
    const picked = [...pickFolder.files];
    pickFolder.value = '';
    if (picked.length === 0) {
      status.clearOutcome();
      status.say('That folder holds no files to pack.');
      return;
    }
    // webkitRelativePath starts with the picked folder's own name.
    const root = picked[0].webkitRelativePath.split('/')[0];
    createArchive(root, picked.map((file) => ({
      path: file.webkitRelativePath.slice(root.length + 1),
      file,
    })), listing, status);
  });
}

// Every file below a dropped folder, with its path relative to that folder,
// through the File System Access API's handle: Chromium's older entries API
// cannot read a folder dropped on a page opened from disk.
async function filesInHandle(dir, prefix, out) {
  for await (const [name, child] of dir.entries()) {
    if (child.kind === 'directory') await filesInHandle(child, `${prefix}${name}/`, out);
    else out.push({ path: prefix + name, file: await child.getFile() });
  }
  return out;
}

const entryCall = (call) => new Promise((resolve, reject) => call(resolve, reject));

// The same through the entries API, for browsers without those handles.
async function filesBelow(dirEntry, prefix, out) {
  const reader = dirEntry.createReader();
  for (;;) {
    const batch = await entryCall((ok, fail) => reader.readEntries(ok, fail));
    if (batch.length === 0) return out;
    for (const entry of batch) {
      if (entry.isDirectory) {
        await filesBelow(entry, `${prefix}${entry.name}/`, out);
      } else if (entry.isFile) {
        out.push({ path: prefix + entry.name, file: await entryCall((ok, fail) => entry.file(ok, fail)) });
      }
    }
  }
}

/** @param {DragEvent} event */
function dragsFiles(event) {
  return event.dataTransfer?.types.includes('Files');
}

/** @param {Listing} listing @param {JobStatus} status */
function bindDropping(listing, status) {
  document.addEventListener('dragover', (event) => {
    if (!dragsFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = status.busy ? 'none' : 'copy';
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dragging');
  });
  document.addEventListener('drop', (event) => {
    if (!dragsFiles(event)) return;
    event.preventDefault();
    document.body.classList.remove('dragging');
    dropped([...event.dataTransfer.items].filter((item) => item.kind === 'file'), listing, status);
  });
}

/** @param {DataTransferItem[]} items @param {Listing} listing @param {JobStatus} status */
async function dropped(items, listing, status) {
  if (items.length !== 1) {
    status.say('Drop one archive or one folder at a time.');
    return;
  }
  // All three must be asked for before the handler first awaits: the drop's
  // data is gone after that.
  const item = items[0];
  const handle = item.getAsFileSystemHandle?.() ?? null;
  const entry = item.webkitGetAsEntry?.() ?? null;
  const file = item.getAsFile();
  if (!entry?.isDirectory) {
    if (file !== null) listing.open(file);
    return;
  }
  if (status.refuseWhileBusy()) return;
  listing.close();
  status.clearOutcome();
  status.say(`Reading the folder ${entry.name}…`);
  let files;
  try {
    files = handle !== null ? await filesInHandle(await handle, '', []) : await filesBelow(entry, '', []);
  } catch (error) {
    status.say(`Reading the folder ${entry.name}: failed.`);
    status.showError(error.message, NO_FILE);
    status.markFinished();
    return;
  }
  await createArchive(entry.name, files, listing, status);
}
