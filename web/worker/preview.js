// The preview job: what one member holds, as the compiled job reports it
// (exports.cc), sent to the page as one 'preview' message whose bytes move
// to it rather than being copied again.

/** @type {PreviewMessage | null} */
let previewed = null;

Object.assign(Module.quarnelReport, {
  preview(kind, name, size, mime, cut, utf8, bytes) {
    previewed = {
      type: 'preview', id: running.id,
      kind: /** @type {PreviewMessage['kind']} */ (decoder.decode(kind)),
      name: decoder.decode(name), size, mime: decoder.decode(mime), cut, utf8, bytes, image: null,
    };
  },
  previewImage(format, width, height, mipLevel, mipLevels, grey, palette, paletteError, rgba) {
    previewed.image = {
      format: /** @type {PreviewImage['format']} */ (decoder.decode(format)),
      width, height, mipLevel, mipLevels, grey,
      palette: decoder.decode(palette), paletteError: decoder.decode(paletteError), rgba,
    };
  },
});

// Only the member is read (and the archive's directory, and the palette
// member), through the read-only mount of the user's file.
/** @param {RunMessage} message */
async function previewJob(message) {
  previewed = null;
  const input = mountFile(message.file, READ_AHEAD_FEW);
  const ok = compiled.preview(input, message.index || 0, message.mipLevel || 0,
                              message.force ? 1 : 0) === 0;
  const done = previewed;
  previewed = null;
  if (ok && done !== null) {
    const transfer = [done.bytes.buffer];
    if (done.image !== null) transfer.push(done.image.rgba.buffer);
    tell(done, transfer);
  }
  return ok;
}
