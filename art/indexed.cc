// The formats that are bare colour indices behind at most a small header and
// take their colours from elsewhere: WAL textures, LMP pictures, the
// console font; and palette.lmp itself.

#include <cstring>

#include "art/raster.h"
#include "base/endian.h"

namespace quarnel::art {
namespace {

// WAL: a 32-byte name, width and height, the offsets of the four mip
// levels, then a further name, flags, contents and value: 100 bytes.
constexpr std::size_t walHeaderSize = 100;
constexpr unsigned walLevels = 4;
constexpr std::size_t lmpHeaderSize = 8;
constexpr std::uint32_t concharsSide = 128;

void paintRaw(Bytes indices, std::uint64_t width, std::uint64_t height,
              const Palette* palette, Image* out) {
  const Palette& colours = paletteOr(palette, out);
  allocate(width, height, out);
  paintIndexed(indices.data(), static_cast<std::size_t>(width * height), colours,
               out->rgba.data());
}

// Indices of a picture of the given size filling data exactly from `from`.
Error exactPicture(Bytes data, std::size_t from, std::uint64_t width,
                   std::uint64_t height, const Palette* palette, Image* out) {
  if (Error err = checkSize(width, height)) return err;
  const std::uint64_t size = width * height;
  if (data.size() - from < size) return ArtErrc::truncated;
  if (data.size() - from > size) return ArtErrc::trailingData;
  paintRaw(data.subspan(from), width, height, palette, out);
  return {};
}

}  // namespace

Error decodeWal(Bytes data, const Options& options, Image* out) {
  if (data.size() < walHeaderSize) return ArtErrc::truncated;
  const unsigned char* p = data.data();
  const std::uint32_t width = base::getLe32(p + 32);
  const std::uint32_t height = base::getLe32(p + 36);
  if (Error err = checkSize(width, height)) return err;
  const unsigned level = options.mipLevel;
  if (level >= walLevels || (width >> level) == 0 || (height >> level) == 0) {
    return ArtErrc::noSuchMipLevel;
  }
  const std::uint64_t offset = base::getLe32(p + 40 + 4 * level);
  const std::uint64_t size = std::uint64_t{width >> level} * (height >> level);
  if (offset < walHeaderSize) return ArtErrc::badHeader;
  if (offset > data.size() || size > data.size() - offset) return ArtErrc::truncated;
  paintRaw(data.subspan(static_cast<std::size_t>(offset)), width >> level,
           height >> level, options.palette, out);
  return {};
}

Error decodeLmpPicture(Bytes data, const Palette* palette, Image* out) {
  if (data.size() < lmpHeaderSize) return ArtErrc::truncated;
  return exactPicture(data, lmpHeaderSize, base::getLe32(data.data()),
                      base::getLe32(data.data() + 4), palette, out);
}

Error decodeConchars(Bytes data, const Palette* palette, Image* out) {
  if (data.size() == concharsSide * concharsSide) {
    return exactPicture(data, 0, concharsSide, concharsSide, palette, out);
  }
  return decodeLmpPicture(data, palette, out);
}

Error decodeLmpPalette(Bytes data, Image* out) {
  Palette palette;
  if (Error err = paletteFromLmp(data, &palette)) return err;
  unsigned char indices[256];
  for (unsigned i = 0; i < 256; ++i) indices[i] = static_cast<unsigned char>(i);
  paintRaw(indices, 16, 16, &palette, out);
  return {};
}

Error paletteFromLmp(Bytes data, Palette* out) {
  if (data.size() != out->rgb.size()) return ArtErrc::notAPalette;
  std::memcpy(out->rgb.data(), data.data(), out->rgb.size());
  return {};
}

}  // namespace quarnel::art
