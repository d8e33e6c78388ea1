// ZSoft images: a 128-byte header, scanlines of `planes` planes of
// bytesPerLine bytes each, run-length encoded, and for 8-bit paletted images
// the 0x0C marker and 768 bytes of palette at the very end.

#include <algorithm>
#include <cstring>
#include <vector>

#include "art/raster.h"
#include "base/endian.h"

namespace quarnel::art {
namespace {

constexpr std::size_t headerSize = 128;
constexpr std::size_t paletteTail = 1 + 768;

struct Header {
  bool rle;
  unsigned bits, planes, bytesPerLine;
  std::int64_t width, height;
};

Error parse(Bytes data, Header* h) {
  if (data.size() < headerSize) return ArtErrc::truncated;
  const unsigned char* p = data.data();
  if (p[0] != 0x0A || p[2] > 1) return ArtErrc::badHeader;
  *h = {p[2] == 1, p[3], p[65], base::getLe16(p + 66),
        std::int64_t{base::getLe16(p + 8)} - base::getLe16(p + 4) + 1,
        std::int64_t{base::getLe16(p + 10)} - base::getLe16(p + 6) + 1};
  if (h->width <= 0 || h->height <= 0) return ArtErrc::badHeader;
  if (h->bits != 8 || (h->planes != 1 && h->planes != 3 && h->planes != 4)) {
    return ArtErrc::unsupported;
  }
  return h->bytesPerLine < h->width ? ArtErrc::badHeader : Error{};
}

// The palette at the end, when the file has one.
const unsigned char* ownPalette(Bytes data) {
  if (data.size() < headerSize + paletteTail) return nullptr;
  const unsigned char* marker = &data[data.size() - paletteTail];
  return *marker == 0x0C ? marker + 1 : nullptr;
}

// Fills scanlines one after another from the encoded bytes. A byte with its
// two top bits set repeats the next byte (its low six bits) times; any
// other byte stands for itself. Runs may go on from one scanline into the
// next, as some writers make them.
class Scanlines {
 public:
  Scanlines(Bytes data, bool rle) : data_(data), rle_(rle) {}

  Error fill(std::vector<unsigned char>& line) {
    for (std::size_t done = 0; done < line.size();) {
      if (left_ == 0) {
        if (Error err = next()) return err;
        continue;
      }
      const std::size_t n = std::min(left_, line.size() - done);
      std::memset(&line[done], value_, n);
      done += n;
      left_ -= n;
    }
    return {};
  }

 private:
  Error next() {
    if (pos_ >= data_.size()) return ArtErrc::truncated;
    value_ = data_[pos_++];
    left_ = 1;
    if (!rle_ || (value_ & 0xC0) != 0xC0) return {};
    if (pos_ >= data_.size()) return ArtErrc::truncated;
    left_ = value_ & 0x3Fu;
    value_ = data_[pos_++];
    return {};
  }

  Bytes data_;
  bool rle_;
  std::size_t pos_ = 0;
  std::size_t left_ = 0;
  unsigned char value_ = 0;
};

// One scanline's planes (R, G, B[, A]) interleaved into RGBA pixels.
void paintPlanes(const std::vector<unsigned char>& line, const Header& h,
                 std::size_t width, unsigned char* rgba) {
  const std::size_t stride = h.bytesPerLine;
  for (std::size_t x = 0; x < width; ++x, rgba += 4) {
    for (std::size_t c = 0; c < 3; ++c) rgba[c] = line[c * stride + x];
    rgba[3] = h.planes == 4 ? line[3 * stride + x] : 255;
  }
}

}  // namespace

Error decodePcx(Bytes data, const Palette* palette, Image* out) {
  Header h{};
  if (Error err = parse(data, &h)) return err;
  if (Error err = checkSize(static_cast<std::uint64_t>(h.width),
                            static_cast<std::uint64_t>(h.height))) {
    return err;
  }
  const unsigned char* own = h.planes == 1 ? ownPalette(data) : nullptr;
  Bytes body = data.subspan(headerSize, data.size() - headerSize - (own ? paletteTail : 0));
  // A pair of encoded bytes gives at most 63.
  const std::size_t lineBytes = std::size_t{h.planes} * h.bytesPerLine;
  const std::uint64_t stored = body.size();
  const std::uint64_t most = h.rle ? stored / 2 * 63 + stored % 2 : stored;
  if (std::uint64_t{lineBytes} * static_cast<std::uint64_t>(h.height) > most) {
    return ArtErrc::truncated;
  }
  Palette fromFile;
  if (own) std::memcpy(fromFile.rgb.data(), own, fromFile.rgb.size());
  const Palette& colours = own || h.planes > 1 ? fromFile : paletteOr(palette, out);
  allocate(static_cast<std::uint64_t>(h.width), static_cast<std::uint64_t>(h.height), out);
  std::vector<unsigned char> line(lineBytes);
  Scanlines lines(body, h.rle);
  const std::size_t width = out->width;
  for (std::size_t y = 0; y < out->height; ++y) {
    if (Error err = lines.fill(line)) return err;
    unsigned char* row = &out->rgba[y * width * 4];
    if (h.planes == 1) {
      paintIndexed(line.data(), width, colours, row);
    } else {
      paintPlanes(line, h, width, row);
    }
  }
  return {};
}

Error paletteFromPcx(Bytes data, Palette* out) {
  Header h{};
  const unsigned char* own = ownPalette(data);
  if (parse(data, &h) || h.planes != 1 || own == nullptr) return ArtErrc::notAPalette;
  std::memcpy(out->rgb.data(), own, out->rgb.size());
  return {};
}

}  // namespace quarnel::art
