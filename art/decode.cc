/*
 * Routes encoded bytes to the decoder of the requested format and holds the helpers decoders
 * share. Those run in a fixed order, checkSize, then allocate, then painting, because allocate
 * narrows both sides to 32 bits without checking them. decode empties the image before the work
 * and again after a failure, so no half-painted picture gets out.
 */
#include "art/decode.h"

#include <cstring>

#include "art/raster.h"

namespace quarnel::art {

Palette greyPalette() noexcept {
  Palette p;
  for (std::size_t i = 0; i < 256; ++i) {
    std::memset(&p.rgb[3 * i], static_cast<int>(i), 3);
  }
  return p;
}

Error checkSize(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return ArtErrc::badHeader;
  // The product is formed only once both sides are within MaxSide, so it cannot wrap; 16384 x 4096
  // is exactly MaxPixels and passes.
  if (width > MaxSide || height > MaxSide || width * height > MaxPixels) {
    return ArtErrc::tooLarge;
  }
  return {};
}

void allocate(std::uint64_t width, std::uint64_t height, Image* out) {
  out->width = static_cast<std::uint32_t>(width);
  out->height = static_cast<std::uint32_t>(height);
  out->rgba.assign(static_cast<std::size_t>(width * height * 4), 0);
}

const Palette& paletteOr(const Palette* palette, Image* out) {
  static const Palette grey = greyPalette();
  out->grey = palette == nullptr;
  return palette != nullptr ? *palette : grey;
}

void paintIndexed(const unsigned char* indices, std::size_t count,
                  const Palette& palette, unsigned char* rgba) noexcept {
  for (std::size_t i = 0; i < count; ++i, rgba += 4) {
    // A byte index needs no range check: 255 reads bytes 765 to 767, the last of the table.
    std::memcpy(rgba, &palette.rgb[3 * std::size_t{indices[i]}], 3);
    rgba[3] = 255;
  }
}

namespace {

Error dispatch(Format format, Bytes data, const Options& options, Image* out) {
  switch (format) {
    case Format::tga: return decodeTga(data, out);
    case Format::pcx: return decodePcx(data, options.palette, out);
    case Format::wal: return decodeWal(data, options, out);
    case Format::lmpPicture: return decodeLmpPicture(data, options.palette, out);
    case Format::lmpPalette: return decodeLmpPalette(data, out);
    case Format::conchars: return decodeConchars(data, options.palette, out);
  }
  return ArtErrc::unsupported;
}

}  // namespace

Error decode(Format format, Bytes data, const Options& options, Image* out) {
  *out = Image{};
  Error err = dispatch(format, data, options, out);
  // decodePcx, for one, can fail after allocating, when a run is cut off.
  if (err) *out = Image{};
  return err;
}

}  // namespace quarnel::art
