// The messages between the page (web/page/) and its worker (web/worker/),
// for the type checker: nothing here runs.
//
// Before any job the worker says 'ready', or 'failed' with the reason it
// could not start. The page then sends 'run' messages; the worker runs
// them one after another and answers each, with its id, with 'progress',
// 'warning' and (for 'list') 'listing', (for 'preview') 'preview' or (for
// 'names') 'names' messages, and last 'done'.

/**
 * A job for the worker. Each job reads the fields its name says.
 * @typedef {object} RunMessage
 * @property {'run'} type
 * @property {number} id
 * @property {string} job list, member, preview, compress, uncompress, create,
 *   extract, extractZip (a ZIP file's tree as -u then -x would make it),
 *   edit, names
 * @property {string} session the page's part of its output files' names
 * @property {string | null} keep the file behind the output the page
 *   offered last, which stays
 * @property {string | null} [opened] the file behind the open archive when
 *   the page made it, which stays too
 * @property {File} [file] the archive (all but create)
 * @property {number} [index] the member to save (member) or show (preview)
 * @property {number} [mipLevel] a WAL texture's size shown, 0 (full) to 3
 *   (preview)
 * @property {boolean} [force] read a member past the preview's size limit
 *   (preview)
 * @property {string} [name] the folder's name (create)
 * @property {{path: string, file: File}[]} [files] the folder's files,
 *   their paths relative to it (create)
 * @property {FileSystemDirectoryHandle} [dir] where to extract (extract,
 *   extractZip)
 * @property {EditStepMessage[]} [steps] the changes, in order (edit)
 * @property {'pak' | 'pkz'} [as] what to save the changed archive as (edit)
 * @property {string[]} [paths] relative paths to name as -c does (names)
 */

/**
 * One change of an edit. Members are numbered as the listing numbers them,
 * then the added ones in the order of their steps; a removed one keeps its
 * number.
 * @typedef {object} EditStepMessage
 * @property {'remove' | 'rename' | 'replace' | 'add'} kind
 * @property {number} [member] (remove, rename, replace)
 * @property {string} [name] the new name (rename, add)
 * @property {File} [file] the new bytes (replace, add)
 */

/**
 * The member names -c gives the paths of a 'names' job, in their order.
 * @typedef {object} NamesMessage
 * @property {'names'} type
 * @property {number} id
 * @property {string[]} names
 */

/**
 * A job as the page's parts ask for it; the page adds the rest.
 * @typedef {Omit<RunMessage, 'type' | 'id' | 'session' | 'keep'>} JobRequest
 */

/**
 * @typedef {object} ReadyMessage
 * @property {'ready'} type
 */

/**
 * @typedef {object} FailedMessage
 * @property {'failed'} type
 * @property {string} text why the worker could not start
 */

/**
 * @typedef {object} ProgressMessage
 * @property {'progress'} type
 * @property {number} id
 * @property {number} members
 * @property {number} membersTotal
 * @property {number} bytes
 * @property {number} bytesTotal
 */

/**
 * @typedef {object} WarningMessage
 * @property {'warning'} type
 * @property {number} id
 * @property {string} text
 */

/**
 * One member of a listing.
 * @typedef {object} Entry
 * @property {number} index
 * @property {string} name
 * @property {number} size
 * @property {boolean} refused the conversion offered for the archive will
 *   stop at this member's name
 */

/**
 * @typedef {object} ListingMessage
 * @property {'listing'} type
 * @property {number} id
 * @property {'pak' | 'zip'} kind
 * @property {Entry[]} entries
 * @property {string} text the listing as the program prints it
 * @property {number} total the members' sizes added up
 * @property {number} count
 */

/**
 * A game image decoded to RGBA.
 * @typedef {object} PreviewImage
 * @property {'tga' | 'pcx' | 'wal' | 'lmp' | 'palette' | 'conchars'} format
 * @property {number} width
 * @property {number} height
 * @property {number} mipLevel the one shown
 * @property {number} mipLevels 4 for a WAL, else 1
 * @property {boolean} grey a paletted picture that found no colours
 * @property {string} palette the member that coloured it, or would have;
 *   empty for formats that carry their colours
 * @property {string} paletteError why that member, though there, did not
 * @property {Uint8Array} rgba width × height pixels, R, G, B, A each
 */

/**
 * What a member holds (the preview job), sent before its 'done'.
 * @typedef {object} PreviewMessage
 * @property {'preview'} type
 * @property {number} id
 * @property {'notRead' | 'text' | 'webImage' | 'sound' | 'gameImage' | 'hex'} kind
 *   notRead: past the size limit and not forced, nothing read; text and
 *   hex: its first bytes; webImage and sound: all of it, for the browser
 * @property {string} name
 * @property {number} size
 * @property {string} mime of a webImage or sound
 * @property {boolean} cut text and hex: the member goes on past bytes
 * @property {boolean} utf8 text: UTF-8, else one byte a character
 * @property {Uint8Array} bytes
 * @property {PreviewImage | null} image gameImage
 */

/**
 * A job's output, offered for download.
 * @typedef {object} JobOutput
 * @property {string} name
 * @property {Blob} blob a File when it is in the Origin Private File System
 * @property {number} size
 */

/**
 * What a failure means, told by its identity (jobs::FailureKind in C++),
 * for the page to explain beside the error's own text: endOfData (the file
 * ends before a record or a member's bytes do), notAnArchive, damaged,
 * unsupported (a ZIP method), nameTooLong, tooBig, checksum, noSpace (a
 * full disk or the browser's quota), refused (by the system or the
 * browser), ioError (a failed read or write, a picked file that changed
 * since included), outOfMemory, or other.
 * @typedef {'endOfData' | 'notAnArchive' | 'damaged' | 'unsupported' | 'nameTooLong' | 'tooBig' | 'checksum' | 'noSpace' | 'refused' | 'ioError' | 'outOfMemory' | 'other'} FailureKind
 */

/**
 * A file of a folder to pack whose member name would be too long.
 * @typedef {object} LongName
 * @property {string} path relative to the folder
 * @property {number} bytes the length of its member name
 */

/**
 * The end of a job: its output (null for jobs that make none) or its
 * error. The page's own engine also ends a job with cancelled, or with an
 * error of its own when the worker failed.
 * @typedef {object} DoneMessage
 * @property {'done'} type
 * @property {number} [id]
 * @property {boolean} ok
 * @property {JobOutput | null} [output]
 * @property {string | null} [error] the program's message; null when the
 *   job did not run (longNames)
 * @property {FailureKind} [kind] what error means; none when the page's
 *   engine ended the job
 * @property {LongName[]} [longNames] create's files whose names would be
 *   too long, found before packing; the job did not run
 * @property {boolean} [cancelled]
 */

/** @typedef {ReadyMessage | FailedMessage | ProgressMessage | WarningMessage | ListingMessage | PreviewMessage | NamesMessage | DoneMessage} WorkerMessage */
