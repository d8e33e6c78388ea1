// Truevision images: an 18-byte header, an identification field, an
// optional colour map, then the pixels, raw or in run-length packets.

#include <algorithm>
#include <array>
#include <cstring>

#include "art/raster.h"
#include "base/endian.h"

namespace quarnel::art {
namespace {

constexpr std::size_t headerSize = 18;

enum Kind { colourMapped = 1, trueColour = 2, grey = 3 };

struct Header {
  unsigned idLength, mapType, type, kind;
  bool rle;
  unsigned mapFirst, mapLength, mapBits;
  unsigned width, height, depth, descriptor;
};

Header parse(const unsigned char* p) {
  return {p[0], p[1], p[2], p[2] & 7u, (p[2] & 8) != 0,
          base::getLe16(p + 3), base::getLe16(p + 5), p[7],
          base::getLe16(p + 12), base::getLe16(p + 14), p[16], p[17]};
}

bool knownMapBits(unsigned bits) {
  return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Type 0 means "no image"; types beyond 11 (the Huffman and quadtree ones)
// and unknown depths are refused as unsupported.
Error checkKind(const Header& h) {
  if (h.mapType > 1 || h.type == 0) return ArtErrc::badHeader;
  if (h.type > 11 || h.kind == 0 || h.kind > grey) return ArtErrc::unsupported;
  switch (h.kind) {
    case colourMapped:
      if (h.mapType != 1) return ArtErrc::badHeader;
      return h.depth == 8 && knownMapBits(h.mapBits) ? Error{} : ArtErrc::unsupported;
    case trueColour:
      return h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32
                 ? Error{} : ArtErrc::unsupported;
    default:
      return h.depth == 8 || h.depth == 16 ? Error{} : ArtErrc::unsupported;
  }
}

// One colour of `bits` bits (15, 16, 24 or 32), stored B, G, R[, A] or as
// 16-bit ARRRRRGG GGGBBBBB. The top bit of 16-bit colours is alpha only
// where the header says the image has alpha bits; otherwise it is opaque.
void colour(const unsigned char* p, unsigned bits, bool alpha16, unsigned char* out) {
  if (bits <= 16) {
    const unsigned v = base::getLe16(p);
    const auto five = [](unsigned c) { return static_cast<unsigned char>(c << 3 | c >> 2); };
    out[0] = five(v >> 10 & 31);
    out[1] = five(v >> 5 & 31);
    out[2] = five(v & 31);
    out[3] = bits == 16 && alpha16 && (v & 0x8000) == 0 ? 0 : 255;
    return;
  }
  out[0] = p[2];
  out[1] = p[1];
  out[2] = p[0];
  out[3] = bits == 32 ? p[3] : 255;
}

// Turns one stored pixel into RGBA. Colour-mapped pixels look their index up
// in the map, of which only the 256 entries an 8-bit index reaches are kept.
class Pixels {
 public:
  void init(const Header& h, Bytes map) {
    h_ = h;
    alpha16_ = (h.descriptor & 15) != 0;
    if (h.kind != colourMapped) return;
    const std::size_t entry = (h.mapBits + 7) / 8;
    mapped_ = h.mapFirst > 255 ? 0 : std::min<std::size_t>(h.mapLength, 256 - h.mapFirst);
    for (std::size_t i = 0; i < mapped_; ++i) {
      colour(&map[i * entry], h.mapBits, alpha16_, &map_[4 * (h.mapFirst + i)]);
    }
  }

  std::size_t bytes() const { return (h_.depth + 7) / 8; }

  bool convert(const unsigned char* p, unsigned char* out) const {
    switch (h_.kind) {
      case colourMapped:
        if (*p < h_.mapFirst || *p - h_.mapFirst >= mapped_) return false;
        std::memcpy(out, &map_[4 * std::size_t{*p}], 4);
        return true;
      case trueColour:
        colour(p, h_.depth, alpha16_, out);
        return true;
      default:
        std::memset(out, p[0], 3);
        out[3] = h_.depth == 16 ? p[1] : 255;
        return true;
    }
  }

 private:
  Header h_{};
  bool alpha16_ = false;
  std::size_t mapped_ = 0;
  std::array<unsigned char, 256 * 4> map_{};
};

Error readRaw(Bytes data, const Pixels& px, std::size_t count, unsigned char* out) {
  const std::size_t n = px.bytes();
  for (std::size_t i = 0; i < count; ++i) {
    if (!px.convert(&data[i * n], out + 4 * i)) return ArtErrc::badColourIndex;
  }
  return {};
}

// Packets: a byte whose top bit says run (one pixel, repeated) or literal
// (pixels as they are), and whose low seven bits are the count less one.
// Packets may run on from one row to the next but not past the last.
Error readRle(Bytes data, const Pixels& px, std::size_t count, unsigned char* out) {
  const std::size_t n = px.bytes();
  std::size_t pos = 0;
  for (std::size_t done = 0; done < count;) {
    if (pos >= data.size()) return ArtErrc::truncated;
    const unsigned head = data[pos++];
    const std::size_t run = (head & 0x7F) + 1u;
    if (run > count - done) return ArtErrc::badRunLength;
    const std::size_t stored = head & 0x80 ? n : run * n;
    if (stored > data.size() - pos) return ArtErrc::truncated;
    unsigned char* dst = out + 4 * done;
    if (Error err = readRaw(data.subspan(pos, stored), px, stored / n, dst)) return err;
    for (std::size_t i = stored / n; i < run; ++i) std::memcpy(dst + 4 * i, dst, 4);
    pos += stored;
    done += run;
  }
  return {};
}

// Pixels arrive in stored order; the descriptor's bits 4 and 5 say whether
// rows go right to left and whether the first row is the top.
void orient(unsigned descriptor, Image* img) {
  const std::size_t row = std::size_t{img->width} * 4;
  unsigned char* p = img->rgba.data();
  if ((descriptor & 0x20) == 0) {
    for (std::size_t top = 0, bottom = img->height - 1u; top < bottom; ++top, --bottom) {
      std::swap_ranges(p + top * row, p + (top + 1) * row, p + bottom * row);
    }
  }
  if (descriptor & 0x10) {
    for (std::size_t y = 0; y < img->height; ++y) {
      unsigned char* left = p + y * row;
      for (unsigned char* right = left + row - 4; left < right; left += 4, right -= 4) {
        std::swap_ranges(left, left + 4, right);
      }
    }
  }
}

}  // namespace

Error decodeTga(Bytes data, Image* out) {
  if (data.size() < headerSize) return ArtErrc::truncated;
  const Header h = parse(data.data());
  if (Error err = checkKind(h)) return err;
  if (Error err = checkSize(h.width, h.height)) return err;
  const std::size_t mapBytes =
      h.mapType == 1 ? std::size_t{h.mapLength} * ((h.mapBits + 7) / 8) : 0;
  const std::size_t start = headerSize + h.idLength + mapBytes;
  if (start > data.size()) return ArtErrc::truncated;
  Pixels px;
  px.init(h, data.subspan(headerSize + h.idLength, mapBytes));
  const Bytes pixels = data.subspan(start);
  // Within MaxPixels, so a size_t even on 32-bit hosts.
  const std::size_t count = std::size_t{h.width} * h.height;
  // A run packet of 1 + n bytes gives at most 128 pixels.
  const std::uint64_t stored = pixels.size();
  const std::uint64_t most = h.rle ? stored / (1 + px.bytes()) * 128 : stored / px.bytes();
  if (count > most) return ArtErrc::truncated;
  allocate(h.width, h.height, out);
  Error err = h.rle ? readRle(pixels, px, count, out->rgba.data())
                    : readRaw(pixels, px, count, out->rgba.data());
  if (!err) orient(h.descriptor, out);
  return err;
}

}  // namespace quarnel::art
