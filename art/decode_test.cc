/*
 * Exercises decode and the palette and name lookups on files built in memory, so no sample images
 * are needed. Small builders write minimal LMP, WAL, TGA and PCX headers, and each test appends or
 * patches bytes to reach one particular branch. The indexed tests compare chosen pixels with a
 * palette whose entries are easy to tell apart. The table-driven tests then cover the error for
 * each kind of damage, the memory a decode may take, the format told from a name and the error
 * texts.
 */
#include "art/decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "art/testing/allocations.h"
#include "art/testing/bytes.h"
#include "base/endian.h"

namespace quarnel::art {
namespace {

using testing::Bytes8;
using testing::le32s;
using testing::operator+;

// The number of indices is separate from the size in the header, so a caller can make a file too
// short or too long. Index values wrap after 255.
Bytes8 lmp(std::uint32_t width, std::uint32_t height, std::size_t indices) {
  Bytes8 out = le32s({width, height});
  for (std::size_t i = 0; i < indices; ++i) out.push_back(static_cast<unsigned char>(i));
  return out;
}

// A WAL of width × height whose level i is filled with the index 10 + i,
// its levels one after another behind the header.
Bytes8 wal(std::uint32_t width, std::uint32_t height) {
  Bytes8 out(32, 'n');
  // The first level starts right behind the 100-byte header: 32 of name, 8 of size, 16 of offsets
  // and 44 of zeros. For 16 x 8 the levels take 128, 32, 8 and 2 bytes, giving offsets 100, 228,
  // 260 and 268.
  std::uint32_t offset = 100;
  Bytes8 levels;
  Bytes8 offsets;
  for (unsigned i = 0; i < 4; ++i) {
    offsets = offsets + le32s({offset});
    const std::size_t size = std::size_t{width >> i} * (height >> i);
    levels.insert(levels.end(), size, static_cast<unsigned char>(10 + i));
    offset += static_cast<std::uint32_t>(size);
  }
  return out + le32s({width, height}) + offsets + Bytes8(44, 0) + levels;
}

Bytes8 tgaHeader(unsigned char type, std::uint16_t width, std::uint16_t height,
                 unsigned char depth) {
  // Bytes left at zero mean no ID field, no colour map and no alpha bits, so pixel data may follow
  // the 18 bytes directly.
  Bytes8 out(18, 0);
  out[2] = type;
  base::putLe16(&out[12], width);
  base::putLe16(&out[14], height);
  out[16] = depth;
  return out;
}

Bytes8 pcxHeader(std::uint16_t xmax, std::uint16_t ymax, unsigned char bits,
                 std::uint16_t bytesPerLine) {
  Bytes8 out(128, 0);
  out[0] = 0x0A;
  out[2] = 1;
  out[3] = bits;
  // The window's far edges are inclusive and its near edges stay at 0, so an xmax of 2 makes an
  // image 3 pixels wide.
  base::putLe16(&out[8], xmax);
  base::putLe16(&out[10], ymax);
  out[65] = 1;
  base::putLe16(&out[66], bytesPerLine);
  return out;
}

Palette rampPalette() {
  Palette p;
  // Colour i is (i, i + 1, i + 2), so swapped channels or a neighbouring index give a different
  // result. Values wrap at the top: colour 255 is (255, 0, 1).
  for (unsigned i = 0; i < 768; ++i) p.rgb[i] = static_cast<unsigned char>(i / 3 + i % 3);
  return p;
}

Bytes8 rgbaOf(const Palette& p, unsigned index) {
  return {p.rgb[3 * index], p.rgb[3 * index + 1], p.rgb[3 * index + 2], 255};
}

TEST(ArtIndexedTest, WalLevelsEachTheirOwn) {
  const Palette p = rampPalette();
  const Bytes8 file = wal(16, 8);
  for (unsigned level = 0; level < 4; ++level) {
    SCOPED_TRACE(level);
    Image img;
    ASSERT_TRUE(decode(Format::wal, file, {&p, level}, &img).ok());
    EXPECT_EQ(img.width, 16u >> level);
    EXPECT_EQ(img.height, 8u >> level);
    // Checking both the last and the first pixel catches an offset that is off in either
    // direction, as the neighbouring levels hold other indices. Level 3 is only 2 x 1 pixels.
    EXPECT_EQ(Bytes8(img.rgba.end() - 4, img.rgba.end()), rgbaOf(p, 10 + level));
    EXPECT_EQ(Bytes8(img.rgba.begin(), img.rgba.begin() + 4), rgbaOf(p, 10 + level));
  }
}

TEST(ArtIndexedTest, PicturesTakeThePaletteOrGrey) {
  const Palette p = rampPalette();
  Image img;
  ASSERT_TRUE(decode(Format::lmpPicture, lmp(3, 2, 6), {&p}, &img).ok());
  EXPECT_EQ(img.width, 3u);
  EXPECT_EQ(img.height, 2u);
  // Byte 20 starts the sixth and last pixel, whose index is 5.
  EXPECT_EQ(Bytes8(img.rgba.begin() + 20, img.rgba.end()), rgbaOf(p, 5));
  EXPECT_FALSE(img.grey);
  // The same Image is used again, so grey has to change from false to true along with the pixels.
  ASSERT_TRUE(decode(Format::lmpPicture, lmp(3, 2, 6), {}, &img).ok());
  EXPECT_EQ(Bytes8(img.rgba.begin() + 20, img.rgba.end()), (Bytes8{5, 5, 5, 255}));
  EXPECT_TRUE(img.grey);
}

TEST(ArtIndexedTest, ConcharsRawOrWithHeader) {
  const Palette p = rampPalette();
  Bytes8 raw(128 * 128);
  // Only the last index is set, so the last pixel shows whether the eight header bytes were
  // skipped.
  raw.back() = 77;
  // Exactly 16384 bytes are taken as raw indices; the second file has 16392 and goes through the
  // picture decoder, which reads its size from the header.
  for (const Bytes8& file : {raw, le32s({128, 128}) + raw}) {
    Image img;
    ASSERT_TRUE(decode(Format::conchars, file, {&p}, &img).ok());
    EXPECT_EQ(img.width, 128u);
    EXPECT_EQ(img.height, 128u);
    EXPECT_EQ(Bytes8(img.rgba.end() - 4, img.rgba.end()), rgbaOf(p, 77));
  }
}

TEST(ArtIndexedTest, PaletteLmpIsASwatchAndAPalette) {
  const Palette p = rampPalette();
  const Bytes8 file(p.rgb.begin(), p.rgb.end());
  Image img;
  ASSERT_TRUE(decode(Format::lmpPalette, file, {}, &img).ok());
  EXPECT_EQ(img.width, 16u);
  EXPECT_EQ(img.height, 16u);
  // No palette was passed, yet the image is not grey, because the lump supplies its own colours.
  EXPECT_FALSE(img.grey);
  // The first and last colours, and 17, which sits at row 1, column 1 and would move if the swatch
  // were not 16 wide.
  for (unsigned i : {0u, 17u, 255u}) {
    EXPECT_EQ(Bytes8(img.rgba.begin() + 4 * i, img.rgba.begin() + 4 * i + 4), rgbaOf(p, i));
  }
  Palette got;
  ASSERT_TRUE(paletteFromLmp(file, &got).ok());
  EXPECT_EQ(got.rgb, p.rgb);
  // The size is the only thing paletteFromLmp checks, so one byte either way must be refused.
  EXPECT_TRUE(paletteFromLmp(Bytes8(767), &got) == ArtErrc::notAPalette);
  EXPECT_TRUE(paletteFromLmp(Bytes8(769), &got) == ArtErrc::notAPalette);
}

// Damaged and unsupported inputs of every format, each with the error it
// must give; the image is left empty.
TEST(ArtDecodeTest, DamagedInputsFail) {
  struct Case {
    const char* name;
    Format format;
    Bytes8 data;
    unsigned mipLevel;
    ArtErrc want;
  };
  const Bytes8 tga8 = tgaHeader(3, 2, 2, 8);
  // Type 1 calls for a colour map, but byte 1 stays 0 and so declares none.
  Bytes8 mappedNoMap = tgaHeader(1, 2, 2, 8);
  Bytes8 mapped = tgaHeader(1, 2, 2, 8);
  mapped[1] = 1;
  mapped[3] = 1;  // entries 1 and 2
  mapped[5] = 2;
  // Two entries of 24 bits make a 6-byte map, so a case with 5 bytes cuts it, and indices 0 and 3
  // fall just outside it.
  mapped[7] = 24;
  Bytes8 walIntoHeader = wal(8, 8);
  // Bytes 40 to 43 hold the offset of level 0; 99 is one short of the header's end.
  base::putLe32(&walIntoHeader[40], 99);
  Bytes8 walPastEnd = wal(8, 8);
  // The offset of level 1 is the largest 32-bit value, where adding the level's size in 32 bits
  // would wrap round to a small number.
  base::putLe32(&walPastEnd[44], 0xFFFFFFFF);
  Bytes8 walCut = wal(8, 8);
  // Level 3 of an 8 x 8 texture is a single byte, so this removes all of it: its offset, 184, now
  // equals the file size and leaves nothing to read.
  walCut.pop_back();
  Bytes8 pcxFlipped = pcxHeader(2, 2, 8, 4);
  // With xmin 3 and xmax 2 the width comes out as 2 - 3 + 1 = 0.
  base::putLe16(&pcxFlipped[4], 3);
  Bytes8 pcxWrongMaker = pcxHeader(2, 2, 8, 4);
  pcxWrongMaker[0] = 0x0B;
  // Several rows sit just past a boundary. TGA packet 0x84 repeats a pixel five times in an image
  // of four, and 0x01 promises two literal pixels but one follows. PCX run 0xCB gives 11 bytes
  // where three scanlines of 4 need 12; two stored bytes could give 63, so the early size estimate
  // lets it through and the scanline reader reports it. The 0x10000 x 0x10000 picture has a pixel
  // count that would be 0 in 32 bits. The conchars row is one byte short of raw, so its ones are
  // read as a huge width and height.
  const Case cases[] = {
      {"tga: empty", Format::tga, {}, 0, ArtErrc::truncated},
      {"tga: header only", Format::tga, tga8, 0, ArtErrc::truncated},
      {"tga: pixels cut", Format::tga, tga8 + Bytes8{1, 2, 3}, 0, ArtErrc::truncated},
      {"tga: no image", Format::tga, tgaHeader(0, 2, 2, 8) + Bytes8(4), 0, ArtErrc::badHeader},
      {"tga: zero width", Format::tga, tgaHeader(2, 0, 2, 24), 0, ArtErrc::badHeader},
      {"tga: type 32", Format::tga, tgaHeader(32, 2, 2, 8) + Bytes8(4), 0, ArtErrc::unsupported},
      {"tga: 12-bit", Format::tga, tgaHeader(2, 2, 2, 12) + Bytes8(8), 0, ArtErrc::unsupported},
      {"tga: wider than the limit", Format::tga, tgaHeader(2, 16385, 1, 24), 0, ArtErrc::tooLarge},
      {"tga: more pixels than the limit", Format::tga, tgaHeader(2, 16384, 8192, 24), 0,
       ArtErrc::tooLarge},
      {"tga: colour-mapped without a map", Format::tga, mappedNoMap + Bytes8(4), 0,
       ArtErrc::badHeader},
      {"tga: map cut", Format::tga, mapped + Bytes8(5), 0, ArtErrc::truncated},
      {"tga: index below the map", Format::tga, mapped + Bytes8(6) + Bytes8{1, 2, 0, 1}, 0,
       ArtErrc::badColourIndex},
      {"tga: index above the map", Format::tga, mapped + Bytes8(6) + Bytes8{1, 2, 3, 1}, 0,
       ArtErrc::badColourIndex},
      {"tga: run past the image", Format::tga, tgaHeader(11, 2, 2, 8) + Bytes8{0x84, 7}, 0,
       ArtErrc::badRunLength},
      {"tga: packet cut", Format::tga, tgaHeader(11, 2, 2, 8) + Bytes8{0x81, 7, 0x01, 9}, 0,
       ArtErrc::truncated},
      {"pcx: header cut", Format::pcx, Bytes8(127, 0x0A), 0, ArtErrc::truncated},
      {"pcx: wrong maker", Format::pcx, pcxWrongMaker + Bytes8(12), 0, ArtErrc::badHeader},
      {"pcx: window backwards", Format::pcx, pcxFlipped + Bytes8(12), 0, ArtErrc::badHeader},
      {"pcx: scanline narrower than the image", Format::pcx, pcxHeader(2, 2, 8, 2) + Bytes8(12),
       0, ArtErrc::badHeader},
      {"pcx: 4 bits a pixel", Format::pcx, pcxHeader(2, 2, 4, 4) + Bytes8(12), 0,
       ArtErrc::unsupported},
      {"pcx: more pixels than the limit", Format::pcx, pcxHeader(16383, 8191, 8, 16384), 0,
       ArtErrc::tooLarge},
      {"pcx: data cut", Format::pcx, pcxHeader(2, 2, 8, 4) + Bytes8{0xCB, 1}, 0,
       ArtErrc::truncated},
      {"pcx: run cut", Format::pcx, pcxHeader(0, 0, 8, 1) + Bytes8{0xC1}, 0, ArtErrc::truncated},
      {"wal: header cut", Format::wal, Bytes8(99), 0, ArtErrc::truncated},
      {"wal: level 4", Format::wal, wal(8, 8), 4, ArtErrc::noSuchMipLevel},
      {"wal: level smaller than a pixel", Format::wal, wal(4, 8), 3, ArtErrc::noSuchMipLevel},
      {"wal: level inside the header", Format::wal, walIntoHeader, 0, ArtErrc::badHeader},
      {"wal: level past the end", Format::wal, walPastEnd, 1, ArtErrc::truncated},
      {"wal: level cut", Format::wal, walCut, 3,
       ArtErrc::truncated},
      {"wal: taller than the limit", Format::wal, Bytes8(32, 0) + le32s({1, 16385}) + Bytes8(60), 0,
       ArtErrc::tooLarge},
      {"lmp: header cut", Format::lmpPicture, Bytes8(7), 0, ArtErrc::truncated},
      {"lmp: zero height", Format::lmpPicture, lmp(2, 0, 0), 0, ArtErrc::badHeader},
      {"lmp: indices cut", Format::lmpPicture, lmp(3, 2, 5), 0, ArtErrc::truncated},
      {"lmp: bytes after the picture", Format::lmpPicture, lmp(3, 2, 7), 0,
       ArtErrc::trailingData},
      {"lmp: more pixels than the limit", Format::lmpPicture, lmp(0x10000, 0x10000, 0), 0,
       ArtErrc::tooLarge},
      {"palette.lmp: short", Format::lmpPalette, Bytes8(767), 0, ArtErrc::notAPalette},
      {"conchars: neither raw nor a picture", Format::conchars, Bytes8(128 * 128 - 1, 1), 0,
       ArtErrc::tooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img;
    // Starting with pixels in place proves that a failed decode empties the image, not merely that
    // it leaves it alone.
    img.rgba.resize(4);
    const Error err = decode(c.format, c.data, {nullptr, c.mipLevel}, &img);
    EXPECT_TRUE(err == c.want) << err.message();
    EXPECT_TRUE(img.rgba.empty());
    EXPECT_EQ(img.width, 0u);
  }
}

// The image is the one large allocation, made once at its exact size; a
// header naming more pixels than the data could hold allocates nothing of
// the kind, even within the limits.
TEST(ArtDecodeTest, AllocatesTheImageAndNoMore) {
  struct Case {
    const char* name;
    Format format;
    Bytes8 data;
    // A ceiling on what the watch reports and, for rows that decode, also the exact size of the
    // pixel buffer.
    std::size_t most;
  };
  Bytes8 rle = tgaHeader(10, 1024, 512, 32);
  // Packet byte 0xFF repeats one 4-byte pixel 128 times, so 4096 packets give 524288 pixels,
  // exactly 1024 x 512.
  for (int i = 0; i < 4096; ++i) rle.insert(rle.end(), {0xFF, 1, 2, 3, 4});
  // 16384 x 4096 is exactly MaxPixels, so those rows pass the size limit and must be refused
  // because the data is too short: 1000 PCX bytes can give at most 500 * 63 = 31500. The last row
  // is over the limit itself.
  const Case cases[] = {
      {"tga: run-length 1024 x 512", Format::tga, rle, 1024 * 512 * 4},
      {"lmp: 300 x 200", Format::lmpPicture, lmp(300, 200, 60000), 300 * 200 * 4},
      {"wal: 64 x 64", Format::wal, wal(64, 64), 64 * 64 * 4},
      {"tga: 16384 x 4096 from a few bytes", Format::tga,
       tgaHeader(11, 16384, 4096, 8) + Bytes8(1000, 0xFF), 1024},
      {"pcx: 16384 x 4096 from a few bytes", Format::pcx,
       pcxHeader(16383, 4095, 8, 16384) + Bytes8(1000, 0xFF), 1024},
      {"lmp: 16384 x 4096 from a few bytes", Format::lmpPicture, lmp(16384, 4096, 1000), 1024},
      {"tga: above the limit", Format::tga, tgaHeader(2, 16384, 16384, 32), 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img;
    // The inputs are already built, so decode is the only work done while allocations are watched.
    testing::startWatchingAllocations();
    const Error err = decode(c.format, c.data, {}, &img);
    EXPECT_LE(testing::stopWatchingAllocations(), c.most);
    if (!err) {
      EXPECT_EQ(img.rgba.size(), c.most);
    }
  }
}

TEST(ArtDecodeTest, FormatsByName) {
  struct Case {
    std::string name;
    std::optional<Format> want;
    std::string_view palette;
  };
  // Folders may use either slash and letter case is ignored. Only the part from the last dot
  // counts as the extension, so "palette.lmp.bak" is no palette, and "tga" without a dot has no
  // extension at all.
  const Case cases[] = {
      {"textures/e1u1/Floor1_1.WAL", Format::wal, "pics/colormap.pcx"},
      {"gfx/palette.lmp", Format::lmpPalette, ""},
      {"GFX\\PALETTE.LMP", Format::lmpPalette, ""},
      {"gfx/conchars.lmp", Format::conchars, "gfx/palette.lmp"},
      {"conchars", Format::conchars, "gfx/palette.lmp"},
      {"gfx/qplaque.lmp", Format::lmpPicture, "gfx/palette.lmp"},
      {"pics/colormap.pcx", Format::pcx, ""},
      {"models/skin.Tga", Format::tga, ""},
      {"palette.lmp.bak", std::nullopt, ""},
      {"conchars.txt", std::nullopt, ""},
      {"maps/e1m1.bsp", std::nullopt, ""},
      {"tga", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatOfName(c.name), c.want);
    // A name without a format has none to pass on, and dereferencing the empty optional would be
    // undefined.
    if (c.want) {
      EXPECT_EQ(paletteMemberFor(*c.want), c.palette);
    }
  }
}

TEST(ArtDecodeTest, ErrorsAreOwnAndPrefixed) {
  // The loop relies on the codes being consecutive from 1 with trailingData last; an enumerator
  // added after it is not covered until this bound moves.
  for (int e = 1; e <= static_cast<int>(ArtErrc::trailingData); ++e) {
    const Error err = static_cast<ArtErrc>(e);
    EXPECT_EQ(err.message().rfind("art: ", 0), 0u) << err.message();
    // Catches an enumerator that has no text of its own in the category's switch.
    EXPECT_NE(err.message(), "art: unknown error");
  }
  EXPECT_TRUE(Error(ArtErrc::truncated) == ArtErrc::truncated);
  // An error from another category must not compare equal, though both tell of data that ends
  // early.
  EXPECT_FALSE(Error(ArtErrc::truncated) == base::StreamErrc::unexpectedEof);
}

}  // namespace
}  // namespace quarnel::art
