/*
 * Checks previewMember from end to end on archives that the real pak and ZIP writers build in
 * memory. Small builders make palettes and pictures byte by byte, so the expected pixels can be
 * worked out by hand. The fixture writes one member list as both kinds of archive, and nearly
 * every test runs the same expectations over the two paths. A member's place in its list is the
 * index the test passes to previewMember, so reordering a list changes what is tested.
 */
#include "jobs/preview.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "art/errors.h"
#include "art/testing/allocations.h"
#include "art/testing/bytes.h"
#include "base/endian.h"
#include "base/testing/fake_io.h"
#include "jobs/errors.h"
#include "pak999999/writer.h"
#include "platform/testing/scratch_dir.h"
#include "zip/writer.h"

namespace quarnel::jobs {
namespace {

using platform::testing::ScratchDir;
using art::testing::Bytes8;
using art::testing::le32s;
using art::testing::operator+;
using Members = std::vector<std::pair<std::string, Bytes8>>;

// A plain literal converts to string_view only up to its first NUL, so data with zeros inside must
// come with an explicit length, as the WAV case below does.
Bytes8 bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Bytes that count up from 0 and wrap: no text, no signature.
Bytes8 counting(std::size_t n) {
  Bytes8 out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i);
  return out;
}

// Failures are recorded with EXPECT because ASSERT macros return without a value and cannot be
// used in a function that returns one. The sink is copied only after Close, when the archive is
// complete.
std::string pakOf(const Members& members) {
  base::testing::FakeWriteSeeker sink;
  std::unique_ptr<pak999999::Writer> pak;
  EXPECT_TRUE(pak999999::NewWriter(&sink, &pak).ok());
  for (const auto& [name, data] : members) {
    EXPECT_TRUE(pak->Create(name).ok());
    std::size_t n = 0;
    EXPECT_TRUE(pak->Write(data, &n).ok());
  }
  EXPECT_TRUE(pak->Close().ok());
  return {sink.data.begin(), sink.data.end()};
}

// Each entry is written in full before the next is created. The sink is copied only after finish,
// since a ZIP's central directory follows the data of its members.
std::string zipOf(const Members& members) {
  base::testing::FakeWriteSeeker sink;
  const std::unique_ptr<zip::ZipWriter> zip = zip::ZipWriter::create(&sink);
  for (const auto& [name, data] : members) {
    base::Writer* entry = nullptr;
    EXPECT_TRUE(zip->createEntry(name, &entry).ok());
    std::size_t n = 0;
    EXPECT_TRUE(entry->write(data, &n).ok());
  }
  EXPECT_TRUE(zip->finish().ok());
  return {sink.data.begin(), sink.data.end()};
}

// Two palettes that differ at every index.
art::Palette ramp(bool inverted) {
  art::Palette p;
  for (unsigned i = 0; i < 768; ++i) {
    // Colour 5 is 5, 6, 7, or 250, 249, 248 inverted. The cast wraps the last colour to 255, 0, 1.
    // The two ramps cannot agree anywhere, as v equals 255 - v for no whole number.
    const auto v = static_cast<unsigned char>(i / 3 + i % 3);
    p.rgb[i] = inverted ? static_cast<unsigned char>(255 - v) : v;
  }
  return p;
}

Bytes8 lmpOf(const art::Palette& p) { return {p.rgb.begin(), p.rgb.end()}; }

// The expected pixel for a palette index: its three bytes, then opaque alpha. Index 5 reads
// rgb[15] to rgb[17].
Bytes8 rgbaOf(const art::Palette& p, unsigned index) {
  return {p.rgb[3 * index], p.rgb[3 * index + 1], p.rgb[3 * index + 2], 255};
}

// A colormap.pcx: a 1 × 1 picture, a body long enough that the palette
// at its end lies past a few KiB, and the palette.
Bytes8 colormapOf(const art::Palette& p) {
  Bytes8 header(128, 0);
  // The window fields stay zero; PCX counts both corners in, so that means one pixel by one.
  header[0] = 0x0A;
  header[3] = 8;
  header[65] = 1;
  base::putLe16(&header[66], 1);
  // The 0x0C marker and 768 colour bytes make the 769-byte tail that readPalette asks for. Between
  // it and the 128-byte header lie 6000 bytes, which skip passes in two chunks, 4096 and 1904.
  return header + Bytes8(6000, 7) + Bytes8{0x0C} + lmpOf(p);
}

// A WAL of 16 × 8 whose level i is filled with the index 10 + i.
Bytes8 wal() {
  Bytes8 offsets;
  Bytes8 levels;
  // The levels start right after the header: 32 + 8 + 16 + 44 = 100 bytes.
  std::uint32_t offset = 100;
  for (unsigned i = 0; i < 4; ++i) {
    offsets = offsets + le32s({offset});
    // The sizes are 128, 32, 8 and 2 bytes, which puts the levels at offsets 100, 228, 260 and
    // 268.
    const std::size_t size = std::size_t{16u >> i} * (8u >> i);
    levels.insert(levels.end(), size, static_cast<unsigned char>(10 + i));
    offset += static_cast<std::uint32_t>(size);
  }
  return Bytes8(32, 'w') + le32s({16, 8}) + offsets + Bytes8(44, 0) + levels;
}

// An LMP picture of 2 × 1, indices 5 and 6.
const Bytes8 face = le32s({2, 1}) + Bytes8{5, 6};

// Tga of 2 × 1, 24-bit, uncompressed: blue, green, red stored.
Bytes8 tga(std::uint16_t width, const Bytes8& pixels) {
  // The width is given apart from the pixels so that a test can declare more of them than the data
  // holds.
  Bytes8 out(18, 0);
  out[2] = 2;
  base::putLe16(&out[12], width);
  base::putLe16(&out[14], 1);
  out[16] = 24;
  return out + pixels;
}

class PreviewTest : public ::testing::Test {
 protected:
  // Writes members as name.pak and name.zip; returns both paths.
  std::vector<std::string> both(const std::string& name, const Members& members) {
    // Two calls in one test need different names, or they would share the same two paths.
    dir_.file(name + ".pak", pakOf(members));
    dir_.file(name + ".zip", zipOf(members));
    return {dir_.at(name + ".pak"), dir_.at(name + ".zip")};
  }

  ScratchDir dir_;
};

// What each kind keeps of the member: the expected bytes are a prefix of
// its contents, cut where the kind stops reading.
TEST_F(PreviewTest, EachKindKeepsWhatShowingItTakes) {
  const Bytes8 longText(300 << 10, 'x');
  // The NUL at 5000 lies past the 4096 bytes sniffed first, so the member starts out as text;
  // previewText then sniffs all 5011 bytes and falls back to hex.
  const Bytes8 lateBinary = Bytes8(5000, 'a') + Bytes8{0} + Bytes8(10, 'a');
  const Bytes8 png = bytes("\x89PNG\r\n\x1a\n") + counting(20);
  const Bytes8 wav = bytes(std::string_view("RIFF\0\0\0\0WAVEfmt ", 16)) + counting(8);
  const Bytes8 ogg = bytes("OggS") + counting(30);
  struct Case {
    std::string name;
    Bytes8 data;
    PreviewKind kind;
    std::size_t kept;
    bool utf8;
    std::string_view mime;
  };
  // The fourth value is how many leading bytes are kept. In latin.cfg the lone 0xE9 is followed by
  // a line feed, which is not valid UTF-8, so it is still text but with utf8 false.
  const std::vector<Case> cases = {
      {"notes.txt", bytes("caf\xc3\xa9\n"), PreviewKind::text, 6, true, ""},
      {"latin.cfg", bytes("caf\xe9\n"), PreviewKind::text, 5, false, ""},
      {"empty.txt", {}, PreviewKind::text, 0, true, ""},
      {"maps/big.map", longText, PreviewKind::text, PreviewTextBytes, true, ""},
      // Text in its first KiB only: shown as bytes after all.
      {"late.bin", lateBinary, PreviewKind::hex, PreviewHexBytes, false, ""},
      {"data.bin", counting(5000), PreviewKind::hex, PreviewHexBytes, false, ""},
      {"tiny.dat", {1, 2}, PreviewKind::hex, 2, false, ""},
      // The signature wins over a name that says otherwise.
      {"shot.tga", png, PreviewKind::webImage, png.size(), false, "image/png"},
      {"sound/hit.wav", wav, PreviewKind::sound, wav.size(), false, "audio/wav"},
      {"music/theme.ogg", ogg, PreviewKind::sound, ogg.size(), false, "audio/ogg"},
  };
  Members members;
  for (const Case& c : cases) members.emplace_back(c.name, c.data);
  for (const std::string& archive : both("kinds", members)) {
    for (std::uint32_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(archive + ": " + c.name);
      Preview p;
      ASSERT_TRUE(previewMember(archive, i, {}, &p).ok());
      EXPECT_EQ(p.kind, c.kind);
      EXPECT_EQ(p.name, c.name);
      EXPECT_EQ(p.size, c.data.size());
      EXPECT_EQ(p.bytes, Bytes8(c.data.begin(), c.data.begin() + static_cast<long>(c.kept)));
      EXPECT_EQ(p.cut, c.kept < c.data.size());
      EXPECT_EQ(p.utf8, c.utf8);
      EXPECT_EQ(p.mime, c.mime);
      EXPECT_TRUE(p.image.rgba.empty());
    }
  }
}

TEST_F(PreviewTest, GameImagesDecodeOrFailWithArtsOwnError) {
  // The second picture declares 4 pixels, 12 bytes, and holds only 3 bytes.
  const Members members = {{"gfx/pic.tga", tga(2, {1, 2, 3, 4, 5, 6})},
                           {"pics/bad.tga", tga(4, {1, 2, 3})}};
  for (const std::string& archive : both("tga", members)) {
    SCOPED_TRACE(archive);
    Preview p;
    ASSERT_TRUE(previewMember(archive, 0, {}, &p).ok());
    EXPECT_EQ(p.kind, PreviewKind::gameImage);
    EXPECT_EQ(p.format, art::Format::tga);
    EXPECT_EQ(p.image.width, 2u);
    EXPECT_EQ(p.image.height, 1u);
    EXPECT_EQ(p.image.rgba, (Bytes8{3, 2, 1, 255, 6, 5, 4, 255}));
    EXPECT_TRUE(p.bytes.empty());
    EXPECT_TRUE(p.palette.empty());

    // p still holds the first picture here, so the checks below also show that a failed call
    // leaves no old pixels behind.
    EXPECT_EQ(previewMember(archive, 1, {}, &p), art::ArtErrc::truncated);
    EXPECT_EQ(p.name, "pics/bad.tga");
    EXPECT_TRUE(p.image.rgba.empty());
  }
}

// LMP pictures take the archive's palette.lmp: by its exact name before
// one in another case, grey when there is none or it is no palette.
TEST_F(PreviewTest, PicturesTakeTheArchivesPaletteOrGrey) {
  const art::Palette a = ramp(false);
  const art::Palette b = ramp(true);
  const art::Palette grey = art::greyPalette();
  struct Case {
    std::string archive;
    Members palettes;
    std::string named;
    const art::Palette* colours;
    base::Error paletteError;
  };
  // In "exact" the folded match comes first in the archive, so a search that stopped there would
  // pick the wrong palette. "long" is 769 bytes, just the one extra byte that readPalette reads to
  // tell it from a true palette. With no palette member, the usual name is still reported.
  const std::vector<Case> cases = {
      {"folded", {{"GFX/Palette.LMP", lmpOf(a)}}, "GFX/Palette.LMP", &a, {}},
      {"exact",
       {{"GFX/PALETTE.LMP", lmpOf(a)}, {"gfx/palette.lmp", lmpOf(b)}},
       "gfx/palette.lmp",
       &b,
       {}},
      {"none", {{"gfx/other.lmp", lmpOf(a)}}, "gfx/palette.lmp", nullptr, {}},
      {"short",
       {{"gfx/palette.lmp", Bytes8(700, 1)}},
       "gfx/palette.lmp",
       nullptr,
       art::ArtErrc::notAPalette},
      {"long",
       {{"gfx/palette.lmp", lmpOf(a) + Bytes8{0}}},
       "gfx/palette.lmp",
       nullptr,
       art::ArtErrc::notAPalette},
  };
  for (const Case& c : cases) {
    Members members = c.palettes;
    // The picture goes in after the palettes, so its index is the number of palettes.
    members.emplace_back("gfx/face.lmp", face);
    for (const std::string& archive : both(c.archive, members)) {
      SCOPED_TRACE(archive);
      Preview p;
      ASSERT_TRUE(
          previewMember(archive, static_cast<std::uint32_t>(c.palettes.size()), {}, &p).ok());
      EXPECT_EQ(p.format, art::Format::lmpPicture);
      EXPECT_EQ(p.palette, c.named);
      EXPECT_EQ(p.image.grey, c.colours == nullptr);
      EXPECT_EQ(p.paletteError.code(), c.paletteError.code()) << p.paletteError.message();
      const art::Palette& colours = c.colours ? *c.colours : grey;
      EXPECT_EQ(p.image.rgba, rgbaOf(colours, 5) + rgbaOf(colours, 6));
    }
  }
}

// A WAL shows the level asked for, coloured by colormap.pcx read from its
// two ends.
TEST_F(PreviewTest, WalShowsTheLevelAskedFor) {
  const art::Palette b = ramp(true);
  const auto lit = both("lit", {{"pics/colormap.pcx", colormapOf(b)}, {"w/wall.wal", wal()}});
  const auto dark = both("dark", {{"w/wall.wal", wal()}});
  // The wall is member 1 where the colormap precedes it and member 0 where it stands alone.
  for (const auto& [archives, index, colours] :
       {std::tuple{lit, 1u, b}, {dark, 0u, art::greyPalette()}}) {
    for (const std::string& archive : archives) {
      for (unsigned level = 0; level < 4; ++level) {
        SCOPED_TRACE(archive + " level " + std::to_string(level));
        Preview p;
        ASSERT_TRUE(previewMember(archive, index, {level}, &p).ok());
        EXPECT_EQ(p.format, art::Format::wal);
        EXPECT_EQ(p.mipLevel, level);
        EXPECT_EQ(p.palette, "pics/colormap.pcx");
        EXPECT_EQ(p.image.width, 16u >> level);
        EXPECT_EQ(p.image.height, 8u >> level);
        // The last pixel is enough, as a level has a single index throughout: level 2 is all index
        // 12, which is 243, 242, 241 in the inverted ramp.
        EXPECT_EQ(Bytes8(p.image.rgba.end() - 4, p.image.rgba.end()), rgbaOf(colours, 10 + level));
      }
      Preview p;
      EXPECT_EQ(previewMember(archive, index, {4}, &p), art::ArtErrc::noSuchMipLevel);
    }
  }
}

// Past the limit nothing is read, unless forced; at it, the member is.
TEST_F(PreviewTest, LargeMembersAreReadOnlyWhenForced) {
  const Bytes8 data = counting(100);
  for (const std::string& archive : both("large", {{"big.bin", data}})) {
    SCOPED_TRACE(archive);
    // The member is 100 bytes: a limit of 99 stops it, a limit of 100 lets it through, and force
    // overrides 99.
    for (const auto& [limit, force, read] :
         {std::tuple{std::uint64_t{99}, false, false}, {100, false, true}, {99, true, true}}) {
      PreviewOptions options;
      options.limit = limit;
      options.force = force;
      Preview p;
      // Leaving a member unread counts as success; kind alone tells the caller, while name and
      // size are filled in.
      ASSERT_TRUE(previewMember(archive, 0, options, &p).ok());
      EXPECT_EQ(p.kind, read ? PreviewKind::hex : PreviewKind::notRead);
      EXPECT_EQ(p.name, "big.bin");
      EXPECT_EQ(p.size, 100u);
      EXPECT_EQ(p.bytes, read ? data : Bytes8{});
    }
  }
}

// Damage the member's data: only a preview that reads it can fail.
TEST_F(PreviewTest, AMemberNotReadCannotFail) {
  std::string zip = zipOf({{"big.bin", counting(100)}});
  // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended. A local
  // header holds the name's length at offset 26 and the extra field's at 28.
  const auto le16 = [&](std::size_t at) {
    return std::size_t{static_cast<unsigned char>(zip[at])} |
           std::size_t{static_cast<unsigned char>(zip[at + 1])} << 8;
  };
  // Past the local header, its name and extra field.
  const std::size_t data = 30 + le16(26) + le16(28);
  // XOR with a nonzero value is sure to change the byte, while the headers and the recorded
  // checksum stay as they were, so the member still opens.
  zip[data + 2] = static_cast<char>(zip[data + 2] ^ 0x55);
  dir_.file("damaged.zip", zip);
  PreviewOptions options;
  options.limit = 99;
  Preview p;
  ASSERT_TRUE(previewMember(dir_.at("damaged.zip"), 0, options, &p).ok());
  EXPECT_EQ(p.kind, PreviewKind::notRead);
  options.force = true;
  EXPECT_FALSE(previewMember(dir_.at("damaged.zip"), 0, options, &p).ok());
  // The failed call resets the preview, so kind is back at its default and only name and size
  // survive.
  EXPECT_EQ(p.kind, PreviewKind::notRead);
  EXPECT_EQ(p.name, "big.bin");
}

TEST_F(PreviewTest, NoSuchMember) {
  for (const std::string& archive : both("one", {{"a.txt", bytes("a")}})) {
    SCOPED_TRACE(archive);
    Preview p;
    // The archive has one member, so index 1 is the first number past the end.
    EXPECT_EQ(previewMember(archive, 1, {}, &p), JobErrc::noSuchMember);
    EXPECT_TRUE(p.name.empty());
  }
}

// Text and bytes of a large member cost what is shown of them, not the
// member: no allocation comes near its size.
TEST_F(PreviewTest, ReadsNoMoreThanItShows) {
  const Bytes8 text(4 << 20, 't');
  const Bytes8 binary = counting(4 << 20);
  for (const std::string& archive : both("heavy", {{"a.txt", text}, {"b.bin", binary}})) {
    for (std::uint32_t index : {0u, 1u}) {
      SCOPED_TRACE(archive + " " + std::to_string(index));
      Preview p;
      // Watching starts after the archives are built and stops before the assertions, so only
      // previewMember's own allocations count.
      art::testing::startWatchingAllocations();
      const Error err = previewMember(archive, index, {}, &p);
      const std::size_t largest = art::testing::stopWatchingAllocations();
      ASSERT_TRUE(err.ok()) << err.message();
      EXPECT_TRUE(p.cut);
      // The text needs 256 KiB at most; the bound of 1 MiB leaves room for that yet is a quarter
      // of either member.
      EXPECT_LT(largest, std::size_t{1} << 20);
    }
  }
}

}  // namespace
}  // namespace quarnel::jobs
