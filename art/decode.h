// Decoders of the image formats game archives hold: bytes in, RGBA or an
// error out. Nothing here reads files or keeps state; every call is
// independent and safe on any bytes.
//
// Memory: a successful call allocates the image's width * height * 4 bytes
// and, for PCX, one scanline (at most 256 KiB); a failed one at most the
// same. Sizes above MaxSide / MaxPixels (art/image.h) and headers naming
// more pixels than the data could hold are refused before any allocation.
#pragma once

#include <optional>
#include <string_view>

#include "art/errors.h"
#include "art/image.h"
#include "base/io.h"

namespace quarnel::art {

using base::Bytes;
using base::Error;

enum class Format {
  // Truevision: types 1, 2, 3 and their run-length forms 9, 10, 11;
  // colour-mapped 8-bit indices (15-, 16-, 24- or 32-bit map entries), 15-,
  // 16-, 24- and 32-bit colour, 8-bit grey and 16-bit grey with alpha;
  // either vertical origin and either horizontal direction. 32-bit pixels
  // keep their fourth byte as alpha, 16-bit ones their top bit where the
  // header counts alpha bits; the rest are opaque.
  tga,
  // ZSoft: 8 bits per pixel in 1 plane (paletted, the palette after the
  // 0x0C marker at the end, else the caller's), 3 planes (RGB) or 4 (RGBA);
  // run-length encoded or not.
  pcx,
  // A texture of 4 mip levels of 8-bit colour indices; Options::mipLevel
  // chooses one. Coloured by the caller's palette.
  wal,
  // A picture: 32-bit little-endian width and height, then the indices.
  lmpPicture,
  // A palette.lmp: the 256 colours drawn as a 16 × 16 swatch, colour i at
  // row i / 16, column i % 16.
  lmpPalette,
  // The console font: 128 × 128 raw indices (a picture with a header is
  // also taken).
  conchars,
};

struct Options {
  // Colours paletted formats that carry none; null draws them in grey
  // (Image::grey). An 8-bit PCX with a palette of its own uses that.
  const Palette* palette = nullptr;
  // WAL only: 0 (full size) to 3 (an eighth each way).
  unsigned mipLevel = 0;
};

// Decodes data as format into *out, replacing what it held. On failure *out
// is left empty (no pixels) and the error is an ArtErrc.
Error decode(Format format, Bytes data, const Options& options, Image* out);

// The palette of a palette.lmp (exactly 768 bytes) or of an 8-bit, one-plane
// PCX file with its palette at the end (colormap.pcx). Anything else is
// ArtErrc::notAPalette.
Error paletteFromLmp(Bytes data, Palette* out);
Error paletteFromPcx(Bytes data, Palette* out);

// The format a member holds, told by its name (any folders, any case):
// .tga, .pcx, .wal; .lmp as a picture but palette.lmp and conchars(.lmp);
// a bare "conchars" too. Nothing for other names.
std::optional<Format> formatOfName(std::string_view name);

// The member of the same archive whose palette colours this format, by its
// usual name ("gfx/palette.lmp" for pictures and conchars,
// "pics/colormap.pcx" for WAL), or empty for formats that need none.
std::string_view paletteMemberFor(Format format) noexcept;

}  // namespace quarnel::art
