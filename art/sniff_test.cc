/*
 * Checks sniff() against one table of names, leading bytes and sizes, comparing every field of the
 * result. The rows pin down the order in which it decides: signature first, then the name, then
 * whether the bytes read as text. Near misses sit beside the matches, such as text that starts
 * with BM but lacks the zero bytes at offset 6.
 */
#include "art/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnel::art {
namespace {

TEST(ArtSniffTest, KindsBySignatureNameAndText) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string head;
    std::uint64_t size;
    Kind kind;
    std::string_view mime;
    std::optional<Format> format;
    // False for the rows of other kinds than text, since sniff() sets it in its text branch alone.
    bool utf8;
  };
  // Heads holding zero bytes carry the s suffix, because a std::string made from a plain literal
  // would stop at the first zero.
  const Case cases[] = {
      {"a.dat", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, 0, Kind::webImage, "image/png", {}, false},
      // A signature outweighs the name.
      {"skin.pcx", "\xff\xd8\xff\xe0\0\x10JFIF"s, 0, Kind::webImage, "image/jpeg", {}, false},
      {"x", "GIF89a\x01\0\x01\0"s, 0, Kind::webImage, "image/gif", {}, false},
      {"x", "BM\x3a\0\0\0\0\0\0\0\x36\0"s, 0, Kind::webImage, "image/bmp", {}, false},
      {"x", "RIFF\x10\0\0\0WEBPVP8 "s, 0, Kind::webImage, "image/webp", {}, false},
      {"sound/hit.wav", "RIFF\x24\0\0\0WAVEfmt "s, 0, Kind::sound, "audio/wav", {}, false},
      {"music/track02.ogg", "OggS\0\x02"s, 0, Kind::sound, "audio/ogg", {}, false},
      {"textures/wall.wal", "wall\0\0\0\0"s, 0, Kind::gameImage, "", Format::wal, false},
      // A name of a game image wins over bytes that read as text.
      {"gfx/palette.lmp", "abcdef", 0, Kind::gameImage, "", Format::lmpPalette, false},
      {"autoexec.cfg", "bind x \"+attack\"\r\n\tmap e1m1\f", 0, Kind::text, "", {}, true},
      {"empty", "", 0, Kind::text, "", {}, true},
      {"names.txt", "caf\xc3\xa9 \xe2\x82\xac", 0, Kind::text, "", {}, true},
      // A head may end inside a character, but a whole member may not.
      {"names.txt", "caf\xc3\xa9 \xe2\x82", 4096, Kind::text, "", {}, true},
      {"names.txt", "caf\xc3\xa9 \xe2\x82", 0, Kind::text, "", {}, false},
      {"latin1.txt", "caf\xe9 ok", 4096, Kind::text, "", {}, false},
      {"latin1.txt", "caf\xe9", 0, Kind::text, "", {}, false},
      {"BMP notes.txt", "BM is a bitmap", 0, Kind::text, "", {}, true},
      {"maps/e1m1.bsp", "\x1d\0\0\0\xa0\0\0\0"s, 0, Kind::other, "", {}, false},
      {"progs.dat", "text then \x01", 0, Kind::other, "", {}, false},
      {"del", "\x7f", 0, Kind::other, "", {}, false},
  };
  for (const Case& c : cases) {
    // The brackets build a std::string first; two character pointers cannot be added.
    SCOPED_TRACE(c.name + (": " + c.head));
    // Size 0 stands for the head's own: the whole member.
    const Bytes head(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size());
    // The size decides only how a cut ending is judged: the eight bytes ending in e2 82 pass as
    // UTF-8 against 4096 and fail against 8.
    const Sniffed got = sniff(c.name, head, c.size ? c.size : c.head.size());
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.mime, c.mime);
    EXPECT_EQ(got.format, c.format);
    EXPECT_EQ(got.utf8, c.utf8);
  }
}

}  // namespace
}  // namespace quarnel::art
