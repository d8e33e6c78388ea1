/*
 * Checks PCX decoding where the format is least regular: padded scanlines, runs that cross them,
 * separate colour planes and the optional palette at the end. One builder writes the header and
 * body, another appends the palette, and the expected pixels are worked out from plain index
 * lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "art/decode.h"
#include "base/endian.h"

namespace quarnel::art {
namespace {

using Bytes8 = std::vector<unsigned char>;

// A header for a picture whose window starts at (xmin, ymin), followed by
// the encoded body.
Bytes8 pcx(unsigned char encoding, unsigned char planes, std::uint16_t xmin,
           std::uint16_t width, std::uint16_t height, std::uint16_t bytesPerLine,
           const Bytes8& body) {
  Bytes8 out(128 + body.size(), 0);
  std::copy(body.begin(), body.end(), out.begin() + 128);
  out[0] = 0x0A;
  out[1] = 5;
  out[2] = encoding;
  out[3] = 8;
  base::putLe16(&out[4], xmin);
  // ymin is fixed at 3, so the height comes out right only if it is subtracted from ymax.
  base::putLe16(&out[6], 3);
  base::putLe16(&out[8], static_cast<std::uint16_t>(xmin + width - 1));
  base::putLe16(&out[10], static_cast<std::uint16_t>(3 + height - 1));
  out[65] = planes;
  base::putLe16(&out[66], bytesPerLine);
  return out;
}

Palette testPalette() {
  Palette p;
  for (unsigned i = 0; i < 256; ++i) {
    p.rgb[3 * i] = static_cast<unsigned char>(i);
    p.rgb[3 * i + 1] = static_cast<unsigned char>(255 - i);
    // Wraps at 256, so colour 37 has blue 259 - 256 = 3.
    p.rgb[3 * i + 2] = static_cast<unsigned char>(i * 7);
  }
  return p;
}

Bytes8 withPalette(Bytes8 file, const Palette& p) {
  file.push_back(0x0C);
  file.insert(file.end(), p.rgb.begin(), p.rgb.end());
  return file;
}

Bytes8 painted(const Bytes8& indices, const Palette& p) {
  Bytes8 out;
  for (const std::size_t i : indices) {
    out.insert(out.end(), {p.rgb[3 * i], p.rgb[3 * i + 1], p.rgb[3 * i + 2], 255});
  }
  return out;
}

// 3 × 2 indices {1, 2, 0xC5 / 7, 7, 3}, in scanlines of 4 bytes (one of
// padding): a literal 0xC5 needs a run of one, and the run of 7 goes on from
// the first scanline's padding into the second.
const Bytes8 pairedBody = {0x01, 0x02, 0xC1, 0xC5, 0xC3, 0x07, 0x03, 0x00};
// The body decodes to 1, 2, 0xC5, 7 and 7, 7, 3, 0; the fourth byte of each scanline is padding
// and does not appear here.
const Bytes8 pairedIndices = {1, 2, 0xC5, 7, 7, 3};

TEST(ArtPcxTest, PalettedTakesItsOwnPaletteFirst) {
  const Palette own = testPalette();
  // A grey palette differs from the file's own, so using the caller's by mistake would change the
  // pixels.
  const Palette caller = greyPalette();
  const Bytes8 file = withPalette(pcx(1, 1, 10, 3, 2, 4, pairedBody), own);
  Image img;
  ASSERT_TRUE(decode(Format::pcx, file, {&caller}, &img).ok());
  EXPECT_EQ(img.width, 3u);
  EXPECT_EQ(img.height, 2u);
  EXPECT_EQ(img.rgba, painted(pairedIndices, own));
  EXPECT_FALSE(img.grey);
}

TEST(ArtPcxTest, PalettedWithoutOwnPaletteTakesTheCallersOrGrey) {
  const Palette caller = testPalette();
  // At 136 bytes the file is too short to hold a marker and palette, so the lookup for one finds
  // nothing.
  const Bytes8 file = pcx(1, 1, 0, 3, 2, 4, pairedBody);
  Image img;
  ASSERT_TRUE(decode(Format::pcx, file, {&caller}, &img).ok());
  EXPECT_EQ(img.rgba, painted(pairedIndices, caller));
  EXPECT_FALSE(img.grey);
  ASSERT_TRUE(decode(Format::pcx, file, {}, &img).ok());
  EXPECT_EQ(img.rgba, painted(pairedIndices, greyPalette()));
  EXPECT_TRUE(img.grey);
}

TEST(ArtPcxTest, PlanesInterleave) {
  struct Case {
    const char* name;
    unsigned char encoding, planes;
    Bytes8 body;
    Bytes8 expected;
  };
  // In the first row, scanline one holds R 10 20, G 30 40, B 50 60, which makes pixels (10, 30,
  // 50) and (20, 40, 60). In the second, 0xC5 is a plain value, as encoding 0 turns runs off, and
  // the fourth plane becomes alpha.
  const Case cases[] = {
      {"RGB, run-length", 1, 3,
       {10, 20, 30, 40, 50, 60, 0xC2, 1, 0xC2, 2, 0xC2, 3},
       {10, 30, 50, 255, 20, 40, 60, 255, 1, 2, 3, 255, 1, 2, 3, 255}},
      {"RGBA, stored as is", 0, 4,
       {0xC5, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 0, 0xFF},
       {0xC5, 3, 5, 7, 2, 4, 6, 8, 9, 9, 9, 0, 9, 9, 9, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img;
    // A marker and palette after planes are image bytes, not a palette.
    const Bytes8 file = withPalette(pcx(c.encoding, c.planes, 0, 2, 2, 2, c.body), testPalette());
    ASSERT_TRUE(decode(Format::pcx, file, {}, &img).ok());
    EXPECT_EQ(img.rgba, c.expected);
    // Planes carry full colours, so a missing caller palette does not mark the image grey.
    EXPECT_FALSE(img.grey);
  }
}

TEST(ArtPcxTest, PaletteOfColormap) {
  const Palette p = testPalette();
  Palette got;
  ASSERT_TRUE(paletteFromPcx(withPalette(pcx(1, 1, 0, 3, 2, 4, pairedBody), p), &got).ok());
  EXPECT_EQ(got.rgb, p.rgb);
  // The tail is a well-formed palette, but three planes rule the file out as a palette source.
  const Bytes8 rgb = withPalette(pcx(1, 3, 0, 2, 2, 2, Bytes8(12, 0)), p);
  EXPECT_TRUE(paletteFromPcx(rgb, &got) == ArtErrc::notAPalette);
  EXPECT_TRUE(paletteFromPcx(pcx(1, 1, 0, 3, 2, 4, pairedBody), &got) == ArtErrc::notAPalette);
}

}  // namespace
}  // namespace quarnel::art
