/*
 * Builds Truevision images byte by byte, runs them through decode() and compares the RGBA that
 * comes out. One table covers raw and run-length pixels, colour maps and row directions at 2 × 2,
 * with tga() turning each entry into file bytes. A separate 3 × 3 image checks the bottom-up flip,
 * since two rows have no middle one to leave in place.
 */
#include <gtest/gtest.h>

#include <vector>

#include "art/decode.h"

namespace quarnel::art {
namespace {

using Bytes8 = std::vector<unsigned char>;

// A 2 × 2 image in every stored form: the header's fields that vary, the
// colour map's and pixels' stored bytes, and the RGBA expected, top row
// first.
struct TgaCase {
  const char* name;
  unsigned char type, depth, descriptor;
  Bytes8 id;
  unsigned char mapFirst, mapBits;
  Bytes8 map;
  Bytes8 pixels;
  Bytes8 expected;
};

// Lays the bytes out in the order decodeTga reads them: 18 of header, the id field, the colour
// map, the pixels. Map start and length are written as a low byte with a zero high byte, so a map
// must stay under 256 entries.
Bytes8 tga(const TgaCase& c) {
  const unsigned entry = (c.mapBits + 7u) / 8u;
  // Six map bytes at 24 bits make 6 / 3 = 2 entries. Without a map the entry size is 0 and must
  // not be divided by.
  const auto mapLength = static_cast<unsigned char>(entry ? c.map.size() / entry : 0);
  Bytes8 out = {static_cast<unsigned char>(c.id.size()), !c.map.empty(), c.type,
                c.mapFirst, 0, mapLength, 0, c.mapBits,
                0, 0, 0, 0, 2, 0, 2, 0, c.depth, c.descriptor};
  out.insert(out.end(), c.id.begin(), c.id.end());
  out.insert(out.end(), c.map.begin(), c.map.end());
  out.insert(out.end(), c.pixels.begin(), c.pixels.end());
  return out;
}

// The low four bits, or-ed in below as 8 or 1, count alpha bits. They change the result only for
// 16-bit colours, where a non-zero count turns the top bit into alpha.
constexpr unsigned char topLeft = 0x20, rightToLeft = 0x10;

// In the run across rows, 0x82 means (0x82 & 0x7F) + 1 = 3 equal pixels, filling the top row and
// starting the next; 0x00 then brings one literal pixel. Five-bit channels widen by repeating
// their top bits: 0x4210 holds 16 three times, and 16 << 3 | 16 >> 2 is 132.
const TgaCase cases[] = {
    {"24-bit BGR, first row at the bottom", 2, 24, 0, {}, 0, 0, {},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
     {9, 8, 7, 255, 12, 11, 10, 255, 3, 2, 1, 255, 6, 5, 4, 255}},
    {"32-bit BGRA, top-left, after an id field", 2, 32, topLeft | 8, {'i', 'd', '!'}, 0, 0, {},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
     {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}},
    {"32-bit run-length, a run across rows", 10, 32, topLeft | 8, {}, 0, 0, {},
     {0x82, 1, 2, 3, 4, 0x00, 5, 6, 7, 8},
     {3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 7, 6, 5, 8}},
    {"16-bit with an alpha bit", 2, 16, topLeft | 1, {}, 0, 0, {},
     {0x00, 0x7C, 0xE0, 0x83, 0x1F, 0x80, 0xFF, 0xFF},
     {255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}},
    {"16-bit without alpha bits is opaque", 2, 16, topLeft, {}, 0, 0, {},
     {0x00, 0x7C, 0xE0, 0x03, 0x10, 0x42, 0x00, 0x00},
     {255, 0, 0, 255, 0, 255, 0, 255, 132, 132, 132, 255, 0, 0, 0, 255}},
    {"15-bit run-length, right to left", 10, 15, topLeft | rightToLeft, {}, 0, 0, {},
     {0x01, 0x00, 0x7C, 0x1F, 0x00, 0x81, 0xE0, 0x03},
     {0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255}},
    {"8-bit grey", 3, 8, topLeft, {}, 0, 0, {}, {0, 100, 200, 255},
     {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 255, 255, 255, 255}},
    {"8-bit grey run-length, first row at the bottom", 11, 8, 0, {}, 0, 0, {},
     {0x81, 10, 0x01, 20, 30},
     {20, 20, 20, 255, 30, 30, 30, 255, 10, 10, 10, 255, 10, 10, 10, 255}},
    {"16-bit grey with alpha", 3, 16, topLeft | 8, {}, 0, 0, {},
     {50, 128, 60, 0, 70, 255, 80, 1},
     {50, 50, 50, 128, 60, 60, 60, 0, 70, 70, 70, 255, 80, 80, 80, 1}},
    {"colour-mapped, 24-bit entries from index 2", 1, 8, topLeft, {'x'}, 2, 24,
     {1, 2, 3, 4, 5, 6}, {2, 3, 3, 2},
     {3, 2, 1, 255, 6, 5, 4, 255, 6, 5, 4, 255, 3, 2, 1, 255}},
    {"colour-mapped run-length, 32-bit entries, right to left", 9, 8,
     topLeft | rightToLeft | 8, {}, 0, 32, {0, 0, 255, 128, 255, 0, 0, 255},
     {0x01, 0, 1, 0x81, 1},
     {0, 0, 255, 255, 255, 0, 0, 128, 0, 0, 255, 255, 0, 0, 255, 255}},
    {"colour-mapped, 16-bit entries", 1, 8, 0, {}, 0, 16,
     {0x00, 0x7C, 0x1F, 0x00}, {0, 1, 1, 0},
     {0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255}},
};

TEST(ArtTgaTest, EveryStoredFormDecodes) {
  for (const TgaCase& c : cases) {
    SCOPED_TRACE(c.name);
    Image img;
    const Bytes8 data = tga(c);
    // A failed decode ends the whole test here, so the pixel checks never look at an image that
    // was not filled.
    ASSERT_TRUE(decode(Format::tga, data, {}, &img).ok());
    EXPECT_EQ(img.width, 2u);
    EXPECT_EQ(img.height, 2u);
    EXPECT_EQ(img.rgba, c.expected);
    // The flag records a grey palette standing in for a missing one, so even grey images leave it
    // false.
    EXPECT_FALSE(img.grey);
  }
}

// Rows must stay whole when flipped: an odd height leaves the middle row
// where it is, and a wide image keeps each row's pixels in order.
TEST(ArtTgaTest, BottomUpOddHeightKeepsRowsWhole) {
  // Type 3, 3 × 3, 8 bits deep, descriptor 0: the stored rows 1 2 3, 4 5 6 and 7 8 9 run from the
  // bottom up.
  Bytes8 data = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 3, 0, 8, 0};
  for (unsigned char v = 1; v <= 9; ++v) data.push_back(v);
  Image img;
  ASSERT_TRUE(decode(Format::tga, data, {}, &img).ok());
  Bytes8 firstColumn, row;
  // A row is 3 pixels of 4 bytes, so 12 bytes apart; red alone is enough, as grey repeats it in
  // green and blue.
  for (std::size_t y = 0; y < 3; ++y) firstColumn.push_back(img.rgba[y * 12]);
  for (std::size_t x = 0; x < 3; ++x) row.push_back(img.rgba[12 + x * 4]);
  EXPECT_EQ(firstColumn, (Bytes8{7, 4, 1}));
  EXPECT_EQ(row, (Bytes8{4, 5, 6}));
}

}  // namespace
}  // namespace quarnel::art
