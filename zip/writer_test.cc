/*
 * Runs ZipWriter against in-memory sinks and checks the archives it leaves there byte by byte, by
 * decoding single records or by reading them back. writeArchive turns a list of members into an
 * archive, and readBack recovers such a list while it walks the central directory and the local
 * parts side by side, so several tests are a round trip through the two. readBack knows just the
 * plain end record, so archives with zip64 end records are decoded by hand or opened with
 * ZipReader. The later tests follow a writer's state from call to call: where a sink failure
 * surfaces, what reset clears, and what a call out of turn leaves untouched.
 */
#include "zip/writer.h"

#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/fake_io.h"
#include "zip/crc32.h"
#include "zip/errors.h"
#include "zip/format.h"
#include "zip/reader.h"

namespace quarnel::zip {
namespace {

using Blob = std::vector<unsigned char>;
using base::testing::bytesOf;

// One entry as the tests put it in or get it out: data is uncompressed, and a name ending in "/"
// makes a directory, whose data must stay empty.
struct Member {
  std::string name;
  Blob data;
};

// Writes members in order, each in one write, and finishes the archive.
Blob writeArchive(const std::vector<Member>& members) {
  base::testing::FakeWriteSeeker sink;
  std::unique_ptr<ZipWriter> zip = ZipWriter::create(&sink);
  for (const Member& m : members) {
    base::Writer* entry = nullptr;
    // EXPECT rather than ASSERT, since GoogleTest's fatal assertions work only in functions
    // returning void. The next createEntry, or finish after the loop, completes this entry, so
    // entry must not be used beyond its own round.
    EXPECT_FALSE(zip->createEntry(m.name, &entry));
    std::size_t n = 0;
    // Directory members pass here too: their data is empty, and a directory's sink accepts a write
    // of zero bytes.
    EXPECT_FALSE(entry->write(m.data, &n));
  }
  EXPECT_FALSE(zip->finish());
  return sink.data;
}

// Inflates one raw Deflate stream of exactly size bytes. expect is the length the caller hopes
// for; the result has the length really produced, so the caller can compare the two.
Blob inflateRaw(const unsigned char* p, std::size_t size, std::size_t expect) {
  // The spare byte gives zlib a non-null output pointer even when expect is 0, and lets a stream
  // one byte too long show up as a wrong size. A longer one runs out of room, and inflate then
  // does not return Z_STREAM_END.
  Blob out(expect + 1);
  z_stream zs{};
  // Negative window bits select raw Deflate: ZIP entries have no zlib header or checksum around
  // the stream.
  EXPECT_EQ(inflateInit2(&zs, -MAX_WBITS), Z_OK);
  zs.next_in = const_cast<unsigned char*>(p);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(zs.avail_in, 0u) << "bytes after the Deflate stream";
  out.resize(out.size() - zs.avail_out);
  inflateEnd(&zs);
  return out;
}

// Reads an archive back through its end record and central directory and
// checks that every local part agrees with it and lies back to back with the
// next; returns the entries' names and inflated data.
std::vector<Member> readBack(const Blob& zip) {
  std::vector<Member> members;
  // The writer emits no archive comment, so the end record is the last thing in the archive and
  // needs no search.
  const std::size_t endAt = zip.size() - endRecordSize;
  const EndRecord end = EndRecord::decode(zip.data() + endAt);
  EXPECT_EQ(end.signature, endRecordSig);
  std::size_t cd = end.directoryOffset;
  // Runs through the local parts as cd runs through the directory. It is advanced by computed
  // lengths and not taken from the headers, so a gap, an overlap or a wrong offset fails the
  // comparison below.
  std::size_t local = 0;
  for (std::uint16_t i = 0; i < end.entriesTotal; ++i) {
    const auto h = CentralFileHeader::decode(zip.data() + cd);
    EXPECT_EQ(h.signature, centralFileHeaderSig);
    EXPECT_EQ(h.localHeaderOffset, local);
    const std::string name(zip.begin() + static_cast<std::ptrdiff_t>(cd + centralFileHeaderSize),
                           zip.begin() + static_cast<std::ptrdiff_t>(cd + centralFileHeaderSize + h.nameLength));
    cd += centralFileHeaderSize + h.nameLength + h.extraLength;
    const auto l = LocalFileHeader::decode(zip.data() + local);
    EXPECT_EQ(l.signature, localFileHeaderSig);
    EXPECT_EQ(l.flags, h.flags);
    EXPECT_EQ(l.method, h.method);
    // The OR is zero just when the three fields are: the real values are known only after the data
    // and stand in the descriptor.
    EXPECT_EQ(l.crc32 | l.compressedSize | l.uncompressedSize, 0u);
    local += localFileHeaderSize + l.nameLength;
    Member m{name, {}};
    // An entry with another method is a directory: neither data nor descriptor follows its name,
    // so local already stands at the next header.
    if (h.method == methodDeflate) {
      m.data = inflateRaw(zip.data() + local, h.compressedSize, h.uncompressedSize);
      EXPECT_EQ(m.data.size(), h.uncompressedSize);
      // The checksum is computed from the inflated bytes, so it tests the writer's CRC against the
      // content and not against another copy of the same field.
      EXPECT_EQ(crc32(0, m.data), h.crc32);
      local += h.compressedSize;
      const auto d = DataDescriptor::decode(zip.data() + local);
      EXPECT_EQ(d.signature, dataDescriptorSig);
      EXPECT_EQ(d.crc32, h.crc32);
      EXPECT_EQ(d.compressedSize, h.compressedSize);
      EXPECT_EQ(d.uncompressedSize, h.uncompressedSize);
      local += dataDescriptorSize;
    }
    members.push_back(m);
  }
  EXPECT_EQ(local, end.directoryOffset);
  // Fails if zip64 end records stand between the directory and the end record, so readBack suits
  // only archives without them.
  EXPECT_EQ(cd, endAt);
  EXPECT_EQ(end.directorySize, cd - end.directoryOffset);
  return members;
}

// Little-endian fields, appended in order.
void put16(Blob& b, std::initializer_list<std::uint16_t> values) {
  for (std::uint16_t v : values) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
  }
}
// The low half goes first, so 0x04034B50 becomes the bytes 50 4B 03 04.
void put32(Blob& b, std::initializer_list<std::uint32_t> values) {
  for (std::uint32_t v : values) {
    put16(b, {static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(v >> 16)});
  }
}
void append(Blob& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

// Spells out an entire one-entry archive, so a change to any header field shows here, even one
// that a reader would ignore.
TEST(ZipWriterTest, OneSmallMemberFieldByField) {
  const Blob zip = writeArchive({{"a.txt", bytesOf("abc")}});
  // Everything but the Deflate stream has a known size: local header and name 30 + 5, descriptor
  // 16, directory header and name 46 + 5, end record 22, together 124. What is left over is the
  // stream's length c.
  ASSERT_GT(zip.size(), 124u);
  const auto c = static_cast<std::uint32_t>(zip.size() - 124);
  const std::uint32_t crc = 0x352441C2;
  Blob want;
  put32(want, {0x04034B50});
  // Version needed 2.0, the data descriptor flag (bit 3), method Deflate, then zero time and date.
  put16(want, {20, 0x0008, 8, 0, 0});
  put32(want, {0, 0, 0});
  put16(want, {5, 0});
  append(want, "a.txt");
  // The stream is copied from the output itself, so the test does not depend on how the compressor
  // encodes "abc"; the last check inflates it instead.
  want.insert(want.end(), zip.begin() + 35, zip.begin() + 35 + c);
  put32(want, {0x08074B50, crc, c, 3});
  put32(want, {0x02014B50});
  put16(want, {20, 20, 0x0008, 8, 0, 0});
  put32(want, {crc, c, 3});
  put16(want, {5, 0, 0, 0, 0});
  put32(want, {0, 0});
  append(want, "a.txt");
  put32(want, {0x06054B50});
  put16(want, {0, 0, 1, 1});
  // The directory is 46 + 5 = 51 bytes long. It starts after the local part, at 35 + c + 16 = 51 +
  // c.
  put32(want, {51, 51 + c});
  put16(want, {0});
  EXPECT_EQ(zip, want);
  EXPECT_EQ(inflateRaw(zip.data() + 35, c, 3), bytesOf("abc"));
}

TEST(ZipWriterTest, EmptyArchiveIsTheEndRecordAlone) {
  Blob want = {0x50, 0x4B, 0x05, 0x06};
  // The 18 bytes after the signature are zero: disk numbers, entry counts, directory size and
  // offset, and comment length.
  want.resize(22, 0);
  EXPECT_EQ(writeArchive({}), want);
}

// An entry that got no bytes is still a Deflate entry with a descriptor; what makes a directory is
// the "/" at the end of its name.
TEST(ZipWriterTest, EmptyMemberIsAFileEntry) {
  const Blob zip = writeArchive({{"e", {}}});
  const auto h = LocalFileHeader::decode(zip.data());
  EXPECT_EQ(h.flags, flagDataDescriptor);
  EXPECT_EQ(h.method, methodDeflate);
  // The last 1 is the length of the name "e", which follows the only directory header.
  const std::size_t cdAt = zip.size() - endRecordSize - centralFileHeaderSize - 1;
  const auto cd = CentralFileHeader::decode(zip.data() + cdAt);
  EXPECT_EQ(cd.crc32, 0u);
  EXPECT_EQ(cd.uncompressedSize, 0u);
  // Even empty input needs a final block to end the Deflate stream, so the compressed size is
  // above the uncompressed one.
  EXPECT_GT(cd.compressedSize, 0u);
  // Local header, name, stream and descriptor fill everything before it.
  EXPECT_EQ(cdAt, 31 + cd.compressedSize + 16);
  EXPECT_EQ(readBack(zip)[0].data, Blob{});
}

TEST(ZipWriterTest, DirectoryEntries) {
  base::testing::FakeWriteSeeker sink;
  std::unique_ptr<ZipWriter> zip = ZipWriter::create(&sink);
  base::Writer* entry = nullptr;
  ASSERT_FALSE(zip->createEntry("docs/", &entry));
  // Starts at a value that no write here could report, so the checks below show that n is set to 0
  // on success and on failure alike.
  std::size_t n = 7;
  EXPECT_FALSE(entry->write({}, &n));
  EXPECT_EQ(n, 0u);
  // This failure does not stick: the createEntry calls after it succeed, unlike after a failed
  // sink.
  EXPECT_EQ(entry->write(bytesOf("x"), &n), ZipErrc::writeToDirectory);
  EXPECT_EQ(n, 0u);
  // Nothing but the header and the name: no data, no descriptor.
  EXPECT_EQ(zip->offset(), 35u);
  ASSERT_FALSE(zip->createEntry("docs/a", &entry));
  ASSERT_FALSE(entry->write(bytesOf("hello"), &n));
  ASSERT_FALSE(zip->createEntry("docs/sub/", &entry));
  ASSERT_FALSE(zip->finish());

  const Blob& z = sink.data;
  const auto dir = LocalFileHeader::decode(z.data());
  EXPECT_EQ(dir.flags, 0);
  EXPECT_EQ(dir.method, methodStore);
  // The next local header begins at 30 + 5 = 35, straight after the name "docs/".
  EXPECT_EQ(LocalFileHeader::decode(z.data() + 35).signature, localFileHeaderSig);
  const auto end = EndRecord::decode(z.data() + z.size() - endRecordSize);
  const auto cd = CentralFileHeader::decode(z.data() + end.directoryOffset);
  EXPECT_EQ(cd.flags | cd.method, 0);
  EXPECT_EQ(cd.crc32 | cd.compressedSize | cd.uncompressedSize, 0u);
  // readBack also finds the last directory entry ending right where the
  // central directory starts.
  const std::vector<Member> back = readBack(z);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].data, bytesOf("hello"));
}

TEST(ZipWriterTest, Utf8FlagRule) {
  struct Case {
    std::string name;
    bool flag;
  };
  // The fourth name holds the printable ASCII punctuation that must not set the flag, with its
  // ends at space (0x20) and "}" (0x7D); backslash and "~" (0x7E) get rows of their own. The
  // multi-byte rows come close to the limits from both sides: ED 9F BF is U+D7FF and valid, ED A0
  // 80 is U+D800 and not; F4 8F BF BF is U+10FFFF, F4 90 80 80 would be U+110000.
  const Case cases[] = {
      {"", false},
      {"maps/e1m1.bsp", false},
      {"Sound/Items/R_Item1.WAV", false},
      {" !\"#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}", false},
      {"docs\\readme.txt", true},
      {"tilde~", true},
      {"tab\there", true},
      {"\x01", true},
      {"\x1F", true},
      {"\x7F", true},
      {"caf\xC3\xA9", true},                    // é
      {"\xE2\x82\xAC", true},                   // euro sign
      {"\xF0\x9F\x98\x80", true},               // U+1F600
      {"\xF4\x8F\xBF\xBF", true},               // U+10FFFF
      {"\xEF\xBF\xBD", true},                   // U+FFFD
      {"caf\xE9", false},                       // Latin-1 byte alone
      {"\xE9~", false},                         // invalid wins over tilde
      {"a\\\xFF", false},
      {"\xC3", false},                          // truncated
      {"\xE2\x82", false},
      {"\x80", false},                          // stray continuation
      {"\xC0\xAF", false},                      // overlong "/"
      {"\xC1\xBF", false},
      {"\xE0\x80\xAF", false},
      {"\xF0\x80\x80\xAF", false},
      {"\xED\xA0\x80", false},                  // U+D800
      {"\xED\xBF\xBF", false},                  // U+DFFF
      {"\xED\x9F\xBF", true},                   // U+D7FF
      {"\xF4\x90\x80\x80", false},              // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},          // five-byte form
      {"\xC3\xA9\xC3", false},                  // valid, then truncated
  };
  for (const Case& c : cases) {
    // PrintToString escapes the bytes that are not printable, so a failing row can be told from
    // the others.
    EXPECT_EQ(zipNameNeedsUtf8Flag(c.name), c.flag) << ::testing::PrintToString(c.name);
  }

  // The flag reaches both headers; the name's bytes never change.
  const Blob zip = writeArchive({{"docs\\readme.txt", {}}, {"caf\xE9", {}}, {"~/", {}}});
  const std::vector<Member> back = readBack(zip);
  EXPECT_EQ(back[0].name, "docs\\readme.txt");
  EXPECT_EQ(back[1].name, "caf\xE9");
  // 0x0800 is the language encoding flag, 0x0008 the data descriptor flag.
  EXPECT_EQ(LocalFileHeader::decode(zip.data()).flags, 0x0808);
  const auto end = EndRecord::decode(zip.data() + zip.size() - endRecordSize);
  std::size_t cd = end.directoryOffset;
  // The backslash sets both flags. The lone Latin-1 byte is invalid UTF-8 and leaves the
  // descriptor flag alone, and "~/" has the language flag without the other, since a directory has
  // no descriptor.
  for (std::uint16_t want : {std::uint16_t{0x0808}, std::uint16_t{0x0008}, std::uint16_t{0x0800}}) {
    const auto h = CentralFileHeader::decode(zip.data() + cd);
    EXPECT_EQ(h.flags, want);
    EXPECT_EQ(LocalFileHeader::decode(zip.data() + h.localHeaderOffset).flags, want);
    // Stepping by header and name is enough because none of these entries has an extra field.
    cd += centralFileHeaderSize + h.nameLength;
  }
}

TEST(ZipWriterTest, EntriesInOrderWithRepeatedAndEmptyNames) {
  // A fixed seed gives the same bytes on each run. Random bytes do not compress, so this member
  // also stays large in the archive.
  std::mt19937 rng(7);
  Blob noise(300000);
  for (auto& b : noise) b = static_cast<unsigned char>(rng());
  // The empty name comes first, before the writer has anywhere to keep names.
  const std::vector<Member> members = {
      {"", bytesOf("no name")}, {"dup", bytesOf("first")}, {"dup", bytesOf("second")},
      {"noise.bin", noise},      {std::string(56, 'n'), Blob(3 * deflatePiece, 'z')}};
  // The result is in directory order, so comparing by index proves the order as well; the two
  // "dup" entries are told apart by their data.
  const std::vector<Member> back = readBack(writeArchive(members));
  ASSERT_EQ(back.size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(back[i].name, members[i].name) << i;
    EXPECT_EQ(back[i].data, members[i].data) << i;
  }
}

TEST(ZipWriterTest, NamesUpTo65535Bytes) {
  std::vector<Member> members;
  // 65535 is the largest length the 16-bit name field can hold. Each name uses a letter of its
  // own, so names mixed up in the writer's storage would show.
  for (char c : {'a', 'b', 'c'}) members.push_back({std::string(65535, c), bytesOf("x")});
  members.push_back({"short", bytesOf("y")});
  const std::vector<Member> back = readBack(writeArchive(members));
  ASSERT_EQ(back.size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) EXPECT_EQ(back[i].name, members[i].name);

}

// Zero-byte file entries, the cheapest way to many entries.
Blob manyEntries(std::size_t count) {
  base::testing::FakeWriteSeeker sink;
  std::unique_ptr<ZipWriter> zip = ZipWriter::create(&sink);
  for (std::size_t i = 0; i < count; ++i) {
    base::Writer* entry = nullptr;
    // The name is a temporary that is gone after this statement, while the directory needs it at
    // finish: this works because the writer keeps its own copy. The sink is left unused, and the
    // next createEntry completes the empty entry.
    EXPECT_FALSE(zip->createEntry(std::to_string(i), &entry));
  }
  EXPECT_FALSE(zip->finish());
  return sink.data;
}

// Checks both sides of the limit: 65534 is the last count the 16-bit fields can state, as 0xFFFF
// means that the zip64 record holds the real one.
TEST(ZipWriterTest, Zip64EndRecordsFrom65535Entries) {
  const Blob small = manyEntries(65534);
  const auto end = EndRecord::decode(small.data() + small.size() - endRecordSize);
  EXPECT_EQ(end.entriesOnDisk, 65534);
  EXPECT_EQ(end.entriesTotal, 65534);
  EXPECT_EQ(readBack(small).size(), 65534u);
  // Where a zip64 locator would stand if there were one. Without it, these are the last 20 bytes
  // of the directory.
  const std::size_t locatorAt = small.size() - endRecordSize - zip64EndLocatorSize;
  EXPECT_NE(Zip64EndLocator::decode(small.data() + locatorAt).signature,
            zip64EndLocatorSig);
  EXPECT_EQ(end.directoryOffset + end.directorySize, small.size() - endRecordSize);

  const Blob big = manyEntries(65535);
  const std::size_t endAt = big.size() - endRecordSize;
  const auto end64 = EndRecord::decode(big.data() + endAt);
  EXPECT_EQ(end64.entriesOnDisk, 0xFFFF);
  EXPECT_EQ(end64.entriesTotal, 0xFFFF);
  // The directory's real size and offset would fit here, being a few megabytes; the count alone
  // turns all of these fields to ones.
  EXPECT_EQ(end64.directorySize, 0xFFFFFFFFu);
  EXPECT_EQ(end64.directoryOffset, 0xFFFFFFFFu);
  EXPECT_EQ(end64.commentLength, 0);
  // The order at the end is directory, zip64 end record, its locator, end record, so both
  // positions are found by going back from the end.
  const std::size_t recordAt = endAt - zip64EndLocatorSize - zip64EndRecordSize;
  const auto loc = Zip64EndLocator::decode(big.data() + endAt - zip64EndLocatorSize);
  EXPECT_EQ(loc.signature, zip64EndLocatorSig);
  EXPECT_EQ(loc.endRecordDisk, 0u);
  EXPECT_EQ(loc.endRecordOffset, recordAt);
  EXPECT_EQ(loc.totalDisks, 1u);
  const auto rec = Zip64EndRecord::decode(big.data() + recordAt);
  EXPECT_EQ(rec.signature, zip64EndRecordSig);
  // The record does not count its signature and this field itself: 56 - 12 = 44.
  EXPECT_EQ(rec.recordSize, 44u);
  EXPECT_EQ(rec.versionMadeBy, 45);
  EXPECT_EQ(rec.versionNeeded, 45);
  EXPECT_EQ(rec.diskNumber | rec.directoryDisk, 0u);
  EXPECT_EQ(rec.entriesOnDisk, 65535u);
  EXPECT_EQ(rec.entriesTotal, 65535u);
  // The zip64 end record begins where the directory ends.
  EXPECT_EQ(rec.directoryOffset + rec.directorySize, recordAt);
  // The one entry more adds its own local part and directory header.
  EXPECT_EQ(rec.directoryOffset, end.directoryOffset + 30 + 5 + 5 + 16);
  // The extra entry is named "65534", five digits. Its local part above is a 30-byte header, the
  // name, a 5-byte empty Deflate stream and the 16-byte descriptor; its directory part is a
  // 46-byte header and the name again.
  EXPECT_EQ(rec.directorySize, end.directorySize + 46 + 5);
}

// A directory whose last bytes read as a zip64 locator gets real zip64 end
// records, so that no reader follows the look-alike: here it would find a
// zip64 end record's signature in the name before, right before the
// look-alike. The end record keeps its real values.
TEST(ZipWriterTest, DirectoryEndingLikeALocatorGetsZip64EndRecords) {
  // The explicit length is needed because the bytes contain zeros, at which a plain string literal
  // would be cut. The layout is signature (4), disk (4), record offset (8) and number of disks
  // (4), 20 in all.
  const std::string locator("PK\x06\x07\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0", 20);
  std::string twoDisks = locator;
  // Byte 16 is the low byte of the number of disks, after 4 + 4 + 8 bytes.
  twoDisks[16] = 2;
  struct Case {
    const char* what;
    std::string last;
    bool zip64End;
  };
  // In the first two rows the directory's last 20 bytes are the locator. In the third it names two
  // disks, and in the fourth the "x" shifts it by one byte, so neither may bring in zip64 records.
  const Case cases[] = {
      {"a locator of disk 0 of 1", locator, true},
      {"after more of the name", std::string("abc").append(locator), true},
      {"of disk 0 of 2", twoDisks, false},
      {"not at the end", std::string(locator).append("x"), false},
  };
  for (const Case& c : cases) {
    // The literal is split because a hex escape takes in every hex digit that follows, and
    // "abcdef" would become part of \x06. The six letters also set a distance: from the signature
    // to the end of this name are 10 bytes, and the next directory header adds 46. A last name
    // that is just the locator thus has the signature 56 bytes before it, the size of a zip64 end
    // record.
    const std::vector<Member> members = {{std::string("xPK\x06\x06" "abcdef"), bytesOf("one")},
                                         {c.last, bytesOf("two")}};
    const Blob zip = writeArchive(members);
    const std::size_t endAt = zip.size() - endRecordSize;
    const auto end = EndRecord::decode(zip.data() + endAt);
    EXPECT_EQ(end.entriesTotal, 2) << c.what;
    const std::size_t dirEnd = end.directoryOffset + end.directorySize;
    EXPECT_EQ(dirEnd, endAt - (c.zip64End ? zip64EndRecordSize + zip64EndLocatorSize : 0))
        << c.what;
    if (c.zip64End) {
      const auto loc = Zip64EndLocator::decode(zip.data() + endAt - zip64EndLocatorSize);
      // The real locator points at the real record, right behind the directory that ends in the
      // look-alike.
      EXPECT_EQ(loc.endRecordOffset, dirEnd) << c.what;
      EXPECT_EQ(Zip64EndRecord::decode(zip.data() + dirEnd).entriesTotal, 2u) << c.what;
    }
    base::testing::FakeReaderAt src(zip);
    ZipReader z;
    // A reader must come to the same two entries whichever end records the archive has.
    ASSERT_FALSE(z.init(&src, static_cast<std::int64_t>(zip.size()))) << c.what;
    ASSERT_EQ(z.entries().size(), 2u) << c.what;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(z.entries()[i].name(), members[i].name) << c.what;
      EXPECT_EQ(z.entries()[i].uncompressedSize(), members[i].data.size()) << c.what;
    }
  }
}

// Two members of the largest size a PAK allows push the third entry's local
// header past 4 GiB. Stored (level 0) so that gigabytes go by quickly; only
// the directory at the end is kept.
TEST(ZipWriterTest, Zip64ExtraFieldBeyond4GiB) {
  base::testing::CountingWriter sink;
  std::unique_ptr<ZipWriter> zip = ZipWriter::create(&sink, 0);
  // 2^31 - 1. Two of them make 4294967294, one below 0xFFFFFFFF, and the headers, descriptors and
  // Deflate overhead carry the third entry's offset past it. Neither member reaches the limit by
  // itself, so "a" and "b" need no extra field.
  const std::uint64_t memberSize = 2147483647;
  const Blob zeros(32768);
  for (const char* name : {"a", "b"}) {
    base::Writer* entry = nullptr;
    ASSERT_FALSE(zip->createEntry(name, &entry));
    for (std::uint64_t left = memberSize; left > 0;) {
      // The last round is shorter: 2147483647 is 65535 pieces of 32768 bytes and one of 32767.
      const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
      std::size_t n = 0;
      ASSERT_FALSE(entry->write(base::Bytes(zeros.data(), len), &n));
      left -= len;
    }
  }
  base::Writer* entry = nullptr;
  ASSERT_FALSE(zip->createEntry("c", &entry));
  std::size_t n = 0;
  ASSERT_FALSE(entry->write(bytesOf("tail"), &n));
  // Everything from the third entry's descriptor on is kept.
  sink.keepFrom = static_cast<std::int64_t>(zip->offset());
  ASSERT_FALSE(zip->finish());
  const Blob& tail = sink.kept;

  const std::size_t endAt = tail.size() - endRecordSize;
  const auto loc = Zip64EndLocator::decode(tail.data() + endAt - zip64EndLocatorSize);
  ASSERT_EQ(loc.signature, zip64EndLocatorSig);
  // Offsets in the archive count from its start, but tail begins at keepFrom, so keepFrom is
  // subtracted before indexing.
  const auto rec = Zip64EndRecord::decode(
      tail.data() + loc.endRecordOffset - static_cast<std::uint64_t>(sink.keepFrom));
  EXPECT_EQ(rec.entriesTotal, 3u);
  EXPECT_GT(rec.directoryOffset, 0xFFFFFFFFu);
  // Three entries would fit the field, but the directory's offset calls for zip64 end records, and
  // the count is then all ones too.
  EXPECT_EQ(EndRecord::decode(tail.data() + endAt).entriesTotal, 0xFFFF);

  std::size_t at = static_cast<std::size_t>(rec.directoryOffset - static_cast<std::uint64_t>(sink.keepFrom));
  std::uint64_t local = 0;
  for (const char* name : {"a", "b", "c"}) {
    SCOPED_TRACE(name);
    const auto h = CentralFileHeader::decode(tail.data() + at);
    // Leads to the next directory header after "a" and "b", which have no extra field, and to the
    // extra field after "c".
    at += centralFileHeaderSize + h.nameLength;
    EXPECT_EQ(h.versionNeeded, 20);
    const bool far = local >= 0xFFFFFFFF;
    // Confirms the premise of the test: the offset crosses the limit at the third entry and not
    // before.
    EXPECT_EQ(far, std::string_view(name) == "c");
    if (!far) {
      EXPECT_EQ(h.extraLength, 0);
      EXPECT_EQ(h.localHeaderOffset, local);
      EXPECT_EQ(h.uncompressedSize, memberSize);
      local += 30 + 1 + h.compressedSize + 16;
      continue;
    }
    // A 4-byte tag and size, then three 8-byte values: 4 + 24 = 28.
    EXPECT_EQ(h.extraLength, 28);
    EXPECT_EQ(h.localHeaderOffset, 0xFFFFFFFFu);
    // Both sizes are small enough for these fields, yet they move to the extra field together with
    // the offset.
    EXPECT_EQ(h.compressedSize, 0xFFFFFFFFu);
    EXPECT_EQ(h.uncompressedSize, 0xFFFFFFFFu);
    EXPECT_EQ(h.crc32, crc32(0, bytesOf("tail")));
    const auto x = Zip64Extra::decode(tail.data() + at);
    EXPECT_EQ(x.tag, 1);
    EXPECT_EQ(x.dataSize, 24);
    EXPECT_EQ(x.uncompressedSize, 4u);
    EXPECT_EQ(x.localHeaderOffset, local);
    // The directory starts right after the descriptor of "c", whose compressed size has to come
    // from the extra field.
    EXPECT_EQ(rec.directoryOffset, local + 30 + 1 + x.compressedSize + 16);
  }
}

// A scenario with buffered small writes, members whose pieces bypass the
// buffer and a directory, failing at every interesting sink position.
TEST(ZipWriterTest, SinkFailures) {
  std::mt19937 rng(3);
  // Two full pieces go out while the member is written; its incompressible
  // rest, too large for the buffer, when the next entry begins.
  Blob noise(2 * deflatePiece + 5000);
  for (auto& b : noise) b = static_cast<unsigned char>(rng());
  const std::vector<Member> members = {
      {"small", bytesOf("abc")}, {"noise", noise}, {"d/", {}}, {"last", Blob(5000, 'q')}};
  // The call in which a failure surfaced. Because of buffering it can come later than the call
  // that produced the bytes in question.
  enum class Step { create, write, finish, none };
  std::vector<std::int64_t> begins;
  // Writes the members to sink and stops at the first error, returning the call that gave it. On
  // the way it checks that a following call on the failed writer repeats the same message.
  auto scenario = [&](base::testing::FakeWriteSeeker& sink) -> std::pair<Step, base::Error> {
    // Each run starts the list afresh, so the offsets used below are copied out right after the
    // successful run.
    begins.clear();
    std::unique_ptr<ZipWriter> zip = ZipWriter::create(&sink);
    for (const Member& m : members) {
      begins.push_back(static_cast<std::int64_t>(zip->offset()));
      base::Writer* entry = nullptr;
      if (base::Error err = zip->createEntry(m.name, &entry)) {
        // The failure sticks.
        EXPECT_EQ(zip->finish().message(), err.message());
        return {Step::create, err};
      }
      std::size_t n = 0;
      if (base::Error err = entry->write(m.data, &n)) {
        EXPECT_EQ(zip->createEntry("again", &entry).message(), err.message());
        return {Step::write, err};
      }
    }
    base::Error err = zip->finish();
    return {err ? Step::finish : Step::none, err};
  };
  base::testing::FakeWriteSeeker good;
  ASSERT_EQ(scenario(good).first, Step::none);
  const auto total = static_cast<std::int64_t>(good.data.size());
  // Offsets before each createEntry, that is before the previous entry's
  // completion.
  const std::int64_t noiseAt = begins[1];
  const std::int64_t lastAt = begins[3];

  struct Case {
    std::int64_t failAt;
    Step step;
  };
  // Positions are archive offsets, and the expected step is where the buffered bytes reach the
  // sink. For example, lastAt lies behind the header and name of "d/" (32 bytes) and the
  // descriptor of "noise" (16), so 100 bytes before it is still within the compressed noise.
  const Case cases[] = {
      {0, Step::write},  // the first piece of "noise" empties the buffer first
      {20, Step::write},
      {noiseAt + 4000, Step::write},     // inside the first piece
      {noiseAt + 1200000, Step::write},  // inside the second
      {lastAt - 100, Step::create},      // inside the rest, sent when "d/" begins
      {total - 22, Step::finish},        // the buffered tail, end record included
      {total - 1, Step::finish},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    base::testing::FakeWriteSeeker sink;
    sink.failAt = c.failAt;
    const auto [step, err] = scenario(sink);
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(err.message(), "write fake: no space left on device");
    // What reached the file is the start of the archive, cut short.
    EXPECT_LE(sink.data.size(), static_cast<std::size_t>(c.failAt));
    // The successful run serves as the reference, as the same members give the same bytes. No
    // failure position reaches total, so a sink within the bound above is shorter than good.data.
    EXPECT_TRUE(std::equal(sink.data.begin(), sink.data.end(), good.data.begin()));
  }
}

// One writer used archive after archive gives each exactly what a new
// writer would, however the archive before it ended.
TEST(ZipWriterTest, ResetStartsAFreshArchive) {
  const std::vector<Member> members = {
      {"a.txt", bytesOf("hello hello hello")}, {"d/", {}}, {"", bytesOf("x")},
      {"big", Blob(deflatePiece + deflatePiece / 2, 'z')}};
  const Blob fresh = writeArchive(members);
  // Seven bytes more than a piece, so a leftover of the entry is still held uncompressed when a
  // case stops after this write.
  const Blob half(deflatePiece + 7, 'h');
  struct Case {
    const char* what;
    // The sink offset at which the first archive fails, or -1 for no failure.
    std::int64_t failAt;
    std::function<void(ZipWriter&)> before;
  };
  const Case cases[] = {
      {"nothing written", -1, [](ZipWriter&) {}},
      {"finished", -1,
       [&](ZipWriter& z) {
         base::Writer* e = nullptr;
         std::size_t n = 0;
         EXPECT_FALSE(z.createEntry("other", &e));
         EXPECT_FALSE(e->write(half, &n));
         EXPECT_FALSE(z.finish());
       }},
      {"left with an entry open and a piece held", -1,
       [&](ZipWriter& z) {
         base::Writer* e = nullptr;
         std::size_t n = 0;
         EXPECT_FALSE(z.createEntry("open", &e));
         EXPECT_FALSE(e->write(half, &n));
       }},
      {"failed", 100,
       [&](ZipWriter& z) {
         base::Writer* e = nullptr;
         std::size_t n = 0;
         EXPECT_FALSE(z.createEntry("doomed", &e));
         // The compressed piece still fits the buffer; finishing fails.
         EXPECT_FALSE(e->write(half, &n));
         EXPECT_TRUE(z.finish());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::testing::FakeWriteSeeker first;
    if (c.failAt >= 0) first.failAt = c.failAt;
    std::unique_ptr<ZipWriter> zip = ZipWriter::create(&first);
    c.before(*zip);
    base::testing::FakeWriteSeeker second;
    // Must clear whatever the case left behind: an open entry, the finished mark, a stored
    // failure, kept names and records, and bytes still buffered. Any remainder would make a call
    // below fail or change the second archive.
    zip->reset(&second);
    EXPECT_EQ(zip->offset(), 0u);
    for (const Member& m : members) {
      base::Writer* entry = nullptr;
      ASSERT_FALSE(zip->createEntry(m.name, &entry));
      std::size_t n = 0;
      ASSERT_FALSE(entry->write(m.data, &n));
    }
    ASSERT_FALSE(zip->finish());
    EXPECT_TRUE(second.data == fresh);
  }
}

// Calls out of turn are the caller's fault: each fails by a value of its
// own, never one an OS failure could carry, and writes nothing.
TEST(ZipWriterTest, CallsOutOfTurn) {
  struct Case {
    const char* what;
    // Whether the first archive is finished before the call. If so, the entry passed to call is a
    // sink whose entry has ended.
    bool afterFinish;
    std::function<base::Error(ZipWriter&, base::Writer* entry)> call;
    ZipErrc want;
    const char* text;
  };
  const Case cases[] = {
      {"entry after finish", true,
       [](ZipWriter& z, base::Writer* entry) {
         // Starts out non-null, so the check after the call proves that a refused createEntry sets
         // the pointer to null.
         base::Writer* late = entry;
         const base::Error err = z.createEntry("late", &late);
         EXPECT_EQ(late, nullptr);
         return err;
       },
       ZipErrc::alreadyFinished, "zip: archive already finished"},
      {"finish twice", true, [](ZipWriter& z, base::Writer*) { return z.finish(); },
       ZipErrc::alreadyFinished, "zip: archive already finished"},
      {"write after finish", true,
       [](ZipWriter&, base::Writer* entry) {
         std::size_t n = 7;
         const base::Error err = entry->write(bytesOf("x"), &n);
         EXPECT_EQ(n, 0u);
         return err;
       },
       ZipErrc::noOpenEntry, "zip: no open entry"},
      {"name of 65536 bytes", false,
       [](ZipWriter& z, base::Writer*) {
         // One byte more than the 16-bit length field can state.
         base::Writer* next = nullptr;
         return z.createEntry(std::string(65536, 'n'), &next);
       },
       ZipErrc::nameTooLong, "zip: entry name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::testing::FakeWriteSeeker sink;
    std::unique_ptr<ZipWriter> zip = ZipWriter::create(&sink);
    base::Writer* entry = nullptr;
    ASSERT_FALSE(zip->createEntry("first", &entry));
    std::size_t n = 0;
    ASSERT_FALSE(entry->write(bytesOf("abc"), &n));
    if (c.afterFinish) {
      ASSERT_FALSE(zip->finish());
    }
    // Both are needed: the offset also counts buffered bytes, and the sink's size would reveal a
    // flush. For the long name, with "first" still open, an equal offset also shows that the
    // refusal comes before that entry is completed, which would have added its descriptor.
    const std::uint64_t offset = zip->offset();
    const std::size_t written = sink.data.size();
    const base::Error err = c.call(*zip, entry);
    EXPECT_EQ(err, c.want);
    EXPECT_TRUE(err.code() != std::errc::invalid_argument);
    EXPECT_EQ(err.message(), c.text);
    EXPECT_EQ(zip->offset(), offset);
    EXPECT_EQ(sink.data.size(), written);
  }
}

}  // namespace
}  // namespace quarnel::zip
