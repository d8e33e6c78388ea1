// A preview of one member of an archive of either kind, for the page to
// show beside the listing: what the member is, and as much of it as showing
// that takes. Members are numbered as listEntries numbers them.
//
// Only that member is read, and no more of it than its kind needs: the
// first PreviewTextBytes of text, the first PreviewHexBytes of anything
// unknown, images and sounds whole. Memory held at once is at most the
// member's bytes (what is read of them), a few KiB to tell its kind, and the
// decoded RGBA of a game image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "art/decode.h"
#include "base/error.h"

namespace quarnel::jobs {

using base::Error;

// Members larger than this are not read unless the caller insists.
inline constexpr std::uint64_t PreviewLimit = std::uint64_t{64} << 20;
// The most of a text shown, and of the bytes of anything else.
inline constexpr std::size_t PreviewTextBytes = std::size_t{256} << 10;
inline constexpr std::size_t PreviewHexBytes = std::size_t{4} << 10;

enum class PreviewKind {
  // Larger than the limit and not forced, or larger than this host can hold
  // at all: nothing of it was read.
  notRead,
  // Control characters only among tab, line feed, form feed and carriage
  // return: bytes holds the start, utf8 tells how to read it.
  text,
  // PNG, JPEG, GIF, BMP or WebP: bytes holds the member whole, mime its
  // media type, for the browser to decode.
  webImage,
  // WAV or Ogg: as webImage.
  sound,
  // TGA, PCX, WAL, LMP (palette.lmp and conchars too) by the member's name:
  // decoded into image.
  gameImage,
  // Anything else: bytes holds the start, for a hex view.
  hex,
};

struct PreviewOptions {
  // WAL only: the mip level shown, 0 (full size) to 3.
  unsigned mipLevel = 0;
  // Reads members larger than limit too (up to what the host can hold).
  bool force = false;
  // The size above which a member is not read unless forced; the page keeps
  // PreviewLimit.
  std::uint64_t limit = PreviewLimit;
};

struct Preview {
  PreviewKind kind = PreviewKind::notRead;
  std::string name;
  std::uint64_t size = 0;

  // text, hex, webImage and sound.
  std::vector<unsigned char> bytes;
  // text and hex: the member goes on past bytes.
  bool cut = false;
  // text: valid UTF-8, but for a character cut at the end of bytes; else
  // one byte a character.
  bool utf8 = false;
  // webImage and sound: "image/png", "audio/ogg", ... (static text).
  std::string_view mime;

  // gameImage: the pixels (image.grey when a paletted picture found no
  // colours), and the options' mip level for a WAL.
  art::Format format = art::Format::tga;
  art::Image image;
  unsigned mipLevel = 0;
  // gameImage of a format coloured by a member of the archive
  // (art::paletteMemberFor): the member that coloured it, or, when the
  // picture is grey, the one that would have: the member found, or the usual
  // name when the archive has none. Found by exact name first, else by the
  // name with letters A to Z in either case; the first in member order wins.
  std::string palette;
  // Why the member named by palette did not colour the picture, when it is
  // there: its archive's failure to read it, or art's that it is none.
  Error paletteError;
};

// Fills *out for member number index of the archive at path archive. Fails
// with JobErrc::noSuchMember when there is no such number; with the archive
// readers' own errors (opening the file, reading the member); with art's
// own for a game image that does not decode. On failure *out holds the name
// and size once the member is found, and nothing more.
Error previewMember(const std::string& archive, std::uint32_t index, const PreviewOptions& options,
                    Preview* out);

}  // namespace quarnel::jobs
