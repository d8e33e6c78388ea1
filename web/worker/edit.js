// Changing an archive: the page's plan of steps saved by the compiled job,
// and the member names -c gives the files the page adds.

const editJobs = {
  edit: cwrap('quarnel_edit', 'number',
    ['string', 'string', 'number', 'number', 'number', 'number', 'number', 'number']),
  names: cwrap('quarnel_names', 'number', ['number', 'number']),
};

// The numbers of the steps' kinds in the compiled job.
const STEP_KINDS = Object.freeze({ remove: 0, rename: 1, replace: 2, add: 3 });

const encoder = new TextEncoder();

// The strings, each followed by a NUL, as bytes.
/** @param {string[]} strings */
function nulEnded(strings) {
  return concat(strings.map((s) => encoder.encode(s + '\0')));
}

// Calls f with the addresses of copies of arrays in the module's memory,
// freed after.
/** @param {(Uint8Array | Uint32Array)[]} arrays @param {(addresses: number[]) => number} f */
function inHeap(arrays, f) {
  const addresses = arrays.map((a) => _malloc(Math.max(1, a.byteLength)));
  try {
    arrays.forEach((a, i) => HEAPU8.set(new Uint8Array(a.buffer, a.byteOffset, a.byteLength), addresses[i]));
    return f(addresses);
  } finally {
    for (const address of addresses) _free(address);
  }
}

/** @param {RunMessage} message */
async function editArchive(message) {
  const archive = 'archive/' + inputName(message.file);
  const blobs = [{ name: archive, data: message.file }];
  // Each step's file in a folder of its own: two files may share a name.
  const paths = message.steps.map((step, k) => {
    if (!step.file) return '';
    const name = `files/${k}/${element(step.file.name, 'file')}`;
    blobs.push({ name, data: step.file });
    return '/in/' + name;
  });
  mountInput(blobs);
  const pkz = message.as === 'pkz';
  running.outputName = withExtension(inputName(message.file), pkz ? '.pkz' : '.pak');
  running.output = await openScratch(running.outputName, message);
  const steps = message.steps;
  const kinds = Uint8Array.from(steps, (s) => STEP_KINDS[s.kind]);
  const members = Uint32Array.from(steps, (s) => s.member ?? 0);
  const strings = nulEnded(steps.flatMap((s, k) => [s.name ?? '', paths[k]]));
  return inHeap([kinds, members, strings], (at) => editJobs.edit('/in/' + archive,
    running.output.path, pkz ? 1 : 0, steps.length, at[0], at[1], at[2], strings.length)) === 0;
}

/** @param {RunMessage} message */
async function memberNames(message) {
  const paths = nulEnded(message.paths);
  const ok = inHeap([paths], (at) => editJobs.names(at[0], paths.length)) === 0;
  if (ok) {
    tell({
      type: 'names', id: running.id,
      names: running.entries.map((e) => e.name),
    });
  }
  return ok;
}
