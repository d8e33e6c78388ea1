/*
 * Builds ZIP archives in memory, changes chosen bytes in them and checks what ZipReader then
 * reports and delivers. build() turns a list of members and a layout into bytes and keeps the
 * position of each record, so that a test can overwrite a single header field in place. A
 * FakeReaderAt serves those bytes to ZipReader::init(), and readEntry() drains an entry's stream
 * into an Outcome of bytes and error text. Changes to the directory must come before init(), which
 * is where the reader takes it in. Many expectations are full message texts, so rewording an error
 * in the reader fails tests here too.
 */
#include "zip/reader.h"

#include <cerrno>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/endian.h"
#include "base/testing/fake_io.h"
#include "platform/testing/os_error.h"
#include "zip/crc32.h"
#include "zip/format.h"
#include "zip/testing/deflate.h"

namespace quarnel::zip {
namespace {

using base::testing::bytesOf;
using testing::deflateRaw;
using base::testing::FakeReaderAt;
using Blob = std::vector<unsigned char>;

// The "version made by" field: high byte 3 for Unix, low byte 20 for version 2.0 of the format.
constexpr std::uint16_t unix20 = 0x0314;
// A Unix mode sits in the upper 16 bits of the external attributes. The lower 16 bits, where
// MS-DOS attributes go, stay 0.
constexpr std::uint32_t regularFile = 0100644u << 16;

// One entry for build() to write. The fields after `plain` have defaults, so a test names only
// what it varies: {"x", data} is a stored regular file from a Unix host.
struct Member {
  std::string name;
  Blob plain;
  std::uint16_t method = methodStore;  // 8 deflates `plain`
  bool zip64 = false;  // sizes and offset only in a zip64 extra field
  std::uint16_t madeBy = unix20;
  std::uint32_t attributes = regularFile;
};

// What surrounds the members in the archive. The default is a bare archive: nothing in front, no
// zip64 records, no comment.
struct Layout {
  Blob prefix;                       // bytes in front of the archive
  bool offsetsFromArchive = false;   // recorded offsets leave the prefix out
  bool zip64End = false;             // zip64 end record and locator
  std::string comment;
  bool realEndValues = false;        // beside zip64 records, not all ones
};

// realEndValues keeps its default of false, so the end record holds all ones and the reader has to
// take count, size and offset from the zip64 end record.
const Layout withZip64End = {{}, false, true, ""};

// An archive and where its records ended up, for tests that damage them.
struct Built {
  // The positions below are indexes into `bytes`, prefix included, even when the recorded offsets
  // leave the prefix out. The two zip64 positions stay 0 when the layout has no zip64 records.
  Blob bytes;
  std::vector<std::size_t> localAt;
  std::vector<std::size_t> centralAt;
  std::size_t endAt = 0;
  std::size_t zip64EndAt = 0;
  std::size_t locatorAt = 0;
};

// Both overloads copy raw bytes, so names with embedded zeros or bytes above 0x7F go in unchanged.
void append(Blob* out, const Blob& b) { out->insert(out->end(), b.begin(), b.end()); }
void append(Blob* out, std::string_view s) { out->insert(out->end(), s.begin(), s.end()); }

// Appends one encoded header. `size` must be the number of bytes encode() writes, as the room is
// made beforehand.
template <typename Record>
void appendRecord(Blob* out, const Record& r, std::size_t size) {
  // The position is kept as an index, since resize() may move the buffer; the pointer is formed
  // only afterwards.
  const std::size_t at = out->size();
  out->resize(at + size);
  r.encode(out->data() + at);
}

// Writes the prefix, then each member's local header, name and data, then the central directory,
// the optional zip64 end record and locator, and last the end record with its comment. The central
// headers are gathered in a buffer of their own, because they must follow all the data yet need
// offsets that are known only while it is laid out.
Built build(const std::vector<Member>& members, const Layout& layout = {}) {
  Built b;
  b.bytes = layout.prefix;
  // Taken off each recorded offset. With a prefix of 3000 bytes the first local header stands at
  // 3000; it is recorded as 0 when offsets count from the archive and as 3000 when they count from
  // the file.
  const std::uint64_t shift = layout.offsetsFromArchive ? layout.prefix.size() : 0;
  Blob central;
  for (const Member& m : members) {
    const Blob data = m.method == methodDeflate ? deflateRaw(m.plain, 6) : m.plain;
    // The CRC-32 covers the uncompressed bytes, whatever the method.
    const std::uint32_t crc = crc32(0, m.plain);
    b.localAt.push_back(b.bytes.size());
    LocalFileHeader lh;
    lh.versionNeeded = 20;
    lh.method = m.method;
    lh.crc32 = crc;
    // The local header holds the real 32-bit sizes even for a zip64 member. ZipReader takes only
    // the name and extra lengths from it, so tests that alter sizes do so in the central header.
    lh.compressedSize = static_cast<std::uint32_t>(data.size());
    lh.uncompressedSize = static_cast<std::uint32_t>(m.plain.size());
    lh.nameLength = static_cast<std::uint16_t>(m.name.size());
    appendRecord(&b.bytes, lh, localFileHeaderSize);
    append(&b.bytes, m.name);
    append(&b.bytes, data);

    CentralFileHeader ch;
    ch.versionMadeBy = m.madeBy;
    ch.versionNeeded = 20;
    ch.method = m.method;
    ch.crc32 = crc;
    ch.nameLength = lh.nameLength;
    ch.externalAttributes = m.attributes;
    const std::uint64_t offset = b.localAt.back() - shift;
    Zip64Extra x;
    if (m.zip64) {
      // All ones in all three fields sends the reader to the extra field for each of them, so none
      // can be read from here by mistake.
      ch.compressedSize = ch.uncompressedSize = ch.localHeaderOffset = max32;
      ch.extraLength = static_cast<std::uint16_t>(zip64ExtraSize);
      x.uncompressedSize = m.plain.size();
      x.compressedSize = data.size();
      x.localHeaderOffset = offset;
    } else {
      ch.compressedSize = lh.compressedSize;
      ch.uncompressedSize = lh.uncompressedSize;
      ch.localHeaderOffset = static_cast<std::uint32_t>(offset);
    }
    appendRecord(&central, ch, centralFileHeaderSize);
    append(&central, m.name);
    // The extra field has to come right after the name, and extraLength above must already count
    // it.
    if (m.zip64) appendRecord(&central, x, zip64ExtraSize);
  }
  const std::size_t dirAt = b.bytes.size();
  // Walks the directory by the same lengths that were appended above. A member named "a.txt"
  // without zip64 takes 46 + 5 = 51 bytes, so the next header starts 51 bytes later. A change to
  // what a central record holds must be made here as well, or centralAt points into the wrong
  // record.
  for (std::size_t i = 0, at = dirAt; i < members.size(); ++i) {
    b.centralAt.push_back(at);
    at += centralFileHeaderSize + members[i].name.size() +
          (members[i].zip64 ? zip64ExtraSize : 0);
  }
  append(&b.bytes, central);
  EndRecord end;
  // The cast keeps the count modulo 65536: 70000 members are recorded as 4464.
  end.entriesOnDisk = end.entriesTotal = static_cast<std::uint16_t>(members.size());
  end.directorySize = static_cast<std::uint32_t>(central.size());
  end.directoryOffset = static_cast<std::uint32_t>(dirAt - shift);
  if (layout.zip64End) {
    b.zip64EndAt = b.bytes.size();
    Zip64EndRecord r;
    r.entriesOnDisk = r.entriesTotal = members.size();
    r.directorySize = central.size();
    r.directoryOffset = dirAt - shift;
    appendRecord(&b.bytes, r, zip64EndRecordSize);
    b.locatorAt = b.bytes.size();
    Zip64EndLocator loc;
    // The locator's offset is shifted like the others, so with a prefix left out it does not give
    // the record's real position in the file.
    loc.endRecordOffset = b.zip64EndAt - shift;
    loc.totalDisks = 1;
    appendRecord(&b.bytes, loc, zip64EndLocatorSize);
    // Without realEndValues the end record defers to the zip64 record in count, size and offset
    // alike. With it, both records carry the same usable values.
    if (!layout.realEndValues) {
      end.entriesOnDisk = end.entriesTotal = max16;
      end.directorySize = end.directoryOffset = max32;
    }
  }
  // A comment may have at most 65535 bytes; a longer one would be recorded with a wrapped length.
  end.commentLength = static_cast<std::uint16_t>(layout.comment.size());
  b.endAt = b.bytes.size();
  appendRecord(&b.bytes, end, endRecordSize);
  append(&b.bytes, layout.comment);
  return b;
}

// What reading an entry gave. The bytes delivered before a failure are kept beside the error.
struct Outcome {
  Blob bytes;
  std::string error;  // empty on success
};

// Opens an entry and reads it dry in 32768-byte pieces, as the conversion
// does.
Outcome readEntry(const ZipEntry& e) {
  Outcome o;
  std::unique_ptr<base::Reader> r;
  // Returned as it is, so an eof from opening shows up as the error "EOF", whereas an eof from
  // read() below is the normal end and leaves the error empty.
  if (base::Error err = e.openData(&r)) {
    o.error = err.message();
    return o;
  }
  Blob buf(32768);
  for (;;) {
    std::size_t n = 0;
    base::Error err = r->read(buf, &n);
    // The bytes are taken before the error is looked at, so those that arrive together with an
    // error or with the end still count.
    o.bytes.insert(o.bytes.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    if (err == base::StreamErrc::eof) break;
    if (err) {
      o.error = err.message();
      break;
    }
  }
  return o;
}

// The outcome of opening the archive, then of reading its first entry.
std::string firstEntryError(const Blob& bytes) {
  // The "open: " prefix tells a failure of init() from one of the entry. An archive without
  // entries gets a text of its own, since indexing needs an index below size().
  FakeReaderAt src(bytes);
  ZipReader z;
  if (base::Error err = z.init(&src, static_cast<std::int64_t>(bytes.size()))) {
    return "open: " + err.message();
  }
  if (z.entries().empty()) return "no entries";
  return readEntry(z.entries()[0]).error;
}

// Bytes that compress well but do not simply repeat: an eight-letter pattern whose letters move up
// by one every 997 bytes. Byte 0 is 'z'; byte 997 takes letter 997 % 8 = 5, a 't', plus 997 / 997
// = 1, which gives 'u'. Equal arguments give equal bytes, so a test can call it again for the
// expected data.
Blob sample(std::size_t n) {
  Blob b(n);
  const std::string_view pattern = "zipdata-";
  for (std::size_t i = 0; i < n; ++i) {
    b[i] = static_cast<unsigned char>(static_cast<std::size_t>(pattern[i % 8]) + i / 997);
  }
  return b;
}

// Both headers' CRC-32 fields set to 0, as a writer that never computed
// the value might leave them.
void zeroCrcFields(Built& b) {
  // The CRC-32 stands at offset 14 of a local header and at 16 of a central one. Only the first
  // member is changed, and of the two fields it is the central one that the reader compares with.
  base::putLe32(&b.bytes[b.localAt[0] + 14], 0);
  base::putLe32(&b.bytes[b.centralAt[0] + 16], 0);
}

// Each case builds a fresh archive, applies one damage and expects one exact text. The prefix
// "open: " in that text also pins down whether init() or the reading of the entry has to notice.
TEST(ZipReaderTest, BrokenArchivesGiveTheirExactError) {
  const std::vector<Member> stored = {{"a.txt", sample(1000)}};
  // The name has five bytes, so the Deflate data starts 30 + 5 = 35 bytes after the local header.
  // The bad block type case relies on this: it sets bits 1 and 2 of that first byte, which makes
  // the block type 3, a reserved value.
  const std::vector<Member> deflated = {{"a.bin", sample(100000), methodDeflate}};
  struct Case {
    const char* what;
    std::vector<Member> members;
    // Gets the whole Built, so a damage may also replace the archive with one of another layout,
    // as the zip64 cases do.
    std::function<void(Built&)> damage;
    std::string expect;
  };
  // The damages write at fixed field offsets. In the end record: 10 entry count, 12 directory
  // size, 16 directory offset, 20 comment length. In a central header: 10 method, 16 CRC-32, 20
  // compressed size, 24 uncompressed size, 28 name length, 42 local header offset.
  const Case cases[] = {
      {"empty file", stored, [](Built& b) { b.bytes.clear(); },
       "open: zip: not a valid zip file"},
      {"no end record", stored, [](Built& b) { b.bytes.resize(b.endAt); },
       "open: zip: not a valid zip file"},
      {"end record's comment runs past the file", stored,
       [](Built& b) { base::putLe16(&b.bytes[b.endAt + 20], 1); },
       "open: zip: not a valid zip file"},
      {"directory offset past the end record", stored,
       [](Built& b) { base::putLe32(&b.bytes[b.endAt + 16], static_cast<std::uint32_t>(b.endAt + 1)); },
       "open: zip: not a valid zip file"},
      {"directory size larger than the file", stored,
       [](Built& b) { base::putLe32(&b.bytes[b.endAt + 12], 1u << 30); },
       "open: zip: not a valid zip file"},
      {"directory size a little too large", stored,
       [](Built& b) {
         // The directory ends exactly where the end record begins, so 8 bytes more would make it
         // overlap the end record by 8.
         base::putLe32(&b.bytes[b.endAt + 12], base::getLe32(&b.bytes[b.endAt + 12]) + 8);
       },
       "open: zip: not a valid zip file"},
      {"more entries recorded than present", stored,
       [](Built& b) { base::putLe16(&b.bytes[b.endAt + 10], 2); },
       "open: zip: not a valid zip file"},
      {"fewer entries recorded than present", stored,
       [](Built& b) { base::putLe16(&b.bytes[b.endAt + 10], 0); },
       "open: zip: not a valid zip file"},
      {"central header's name runs past the file", stored,
       [](Built& b) { base::putLe16(&b.bytes[b.centralAt[0] + 28], 0xFFFF); },
       "open: unexpected EOF"},
      {"local header beyond the file", stored,
       [](Built& b) { base::putLe32(&b.bytes[b.centralAt[0] + 42], 1u << 24); }, "EOF"},
      {"local header running past the file", stored,
       [](Built& b) {
         // Leaves 10 bytes for a local header that needs 30. Opening the entry reports a plain eof
         // for this, not unexpectedEof.
         base::putLe32(&b.bytes[b.centralAt[0] + 42], static_cast<std::uint32_t>(b.bytes.size() - 10));
       },
       "EOF"},
      {"local header without its signature", stored,
       [](Built& b) { b.bytes[b.localAt[0] + 3] = 0x05; }, "zip: not a valid zip file"},
      {"method 12", stored, [](Built& b) { base::putLe16(&b.bytes[b.centralAt[0] + 10], 12); },
       "zip: unsupported compression algorithm"},
      {"method 14", stored, [](Built& b) { base::putLe16(&b.bytes[b.centralAt[0] + 10], 14); },
       "zip: unsupported compression algorithm"},
      {"stored data shorter than its size", stored,
       [](Built& b) { base::putLe32(&b.bytes[b.centralAt[0] + 20], 999); }, "unexpected EOF"},
      {"stored data cut off by the end of the file", stored,
       [](Built& b) { base::putLe32(&b.bytes[b.centralAt[0] + 24], 1u << 20); }, "unexpected EOF"},
      {"Deflate data cut short", deflated,
       [](Built& b) {
         // Half of the compressed bytes cannot yield the 100000 recorded, so the decoder runs out
         // of input before the last byte and the CRC-32 is never compared.
         base::putLe32(&b.bytes[b.centralAt[0] + 20], base::getLe32(&b.bytes[b.centralAt[0] + 20]) / 2);
       },
       "unexpected EOF"},
      {"Deflate data with a bad block type", deflated,
       [](Built& b) { b.bytes[b.localAt[0] + 35] |= 0x06; },
       "flate: corrupt input before offset 1"},
      {"CRC-32 does not match", stored,
       [](Built& b) { b.bytes[b.centralAt[0] + 16] ^= 1; }, "zip: checksum error"},
      {"data changed under its CRC-32", deflated,
       [](Built& b) { base::putLe32(&b.bytes[b.centralAt[0] + 24], 99999); }, "zip: checksum error"},
      {"empty entry with a CRC-32", {{"e", {}}},
       [](Built& b) { base::putLe32(&b.bytes[b.centralAt[0] + 16], 1); }, "zip: checksum error"},
      {"stored, CRC-32 fields 0, bytes' CRC-32 not", stored, zeroCrcFields, "zip: checksum error"},
      {"Deflate, CRC-32 fields 0, bytes' CRC-32 not", deflated, zeroCrcFields,
       "zip: checksum error"},
      {"zip64 end record neither where recorded nor before the locator", stored,
       [](Built& b) {
         // This layout saturates the end record, which therefore has no usable values to fall back
         // on.
         b = build({{"a.txt", sample(1000)}}, withZip64End);
         // Breaks the signature. The place the locator names and the place right before the
         // locator are the same here, so one byte spoils both.
         b.bytes[b.zip64EndAt] = 0;
       },
       "open: zip: not a valid zip file"},
      {"zip64 locator pointing past the file, no record before it", stored,
       [](Built& b) {
         b = build({{"a.txt", sample(1000)}}, withZip64End);
         b.bytes[b.zip64EndAt] = 0;
         // Offset 8 of the locator holds the zip64 end record's position. With 1 GiB there, the
         // expected error is the end of file met at that position, not the notValid of the case
         // above.
         base::putLe64(&b.bytes[b.locatorAt + 8], 1u << 30);
       },
       "open: EOF"},
  };
  for (const Case& c : cases) {
    Built b = build(c.members);
    c.damage(b);
    EXPECT_EQ(firstEntryError(b.bytes), c.expect) << c.what;
  }
}

// What the conversion relies on: only the recorded size counts, the CRC-32
// is that of the bytes up to it, and nothing past them is read.
TEST(ZipReaderTest, RecordedSizeDecidesWhatIsRead) {
  // Which CRC-32 the central header gets: that of the bytes which should be read, the one build()
  // wrote for all 1000 bytes, or 0.
  enum CrcOf { firstBytes, whole, zero };
  struct Case {
    const char* what;
    std::uint16_t method;
    // Written over the recorded uncompressed size. The compressed size and the data stay those of
    // all 1000 bytes.
    std::uint32_t size;
    CrcOf crc;
    std::string expect;
  };
  // At size 600 the CRC-32 is checked once byte 600 is delivered, so the CRC of the whole fails
  // there. At 1001 the last recorded byte never comes, hence unexpected EOF and not a checksum
  // error.
  const Case cases[] = {
      {"stored, smaller, CRC of what is read", methodStore, 600, firstBytes, ""},
      {"Deflate, smaller, CRC of what is read", methodDeflate, 600, firstBytes, ""},
      {"stored, smaller, CRC of the whole", methodStore, 600, whole, "zip: checksum error"},
      {"Deflate, smaller, CRC 0", methodDeflate, 600, zero, "zip: checksum error"},
      {"Deflate, larger, CRC 0", methodDeflate, 1001, zero, "unexpected EOF"},
  };
  const Blob plain = sample(1000);
  for (const Case& c : cases) {
    Built b = build({{"x", plain, c.method}});
    base::putLe32(&b.bytes[b.centralAt[0] + 24], c.size);
    // Capped at the 1000 bytes there are, as the case of 1001 would otherwise copy past the end of
    // `plain`.
    const Blob want(plain.begin(), plain.begin() + std::min<std::ptrdiff_t>(c.size, 1000));
    if (c.crc != whole) {
      base::putLe32(&b.bytes[b.centralAt[0] + 16], c.crc == zero ? 0 : crc32(0, want));
    }
    FakeReaderAt src(b.bytes);
    ZipReader z;
    ASSERT_TRUE(z.init(&src, static_cast<std::int64_t>(b.bytes.size())).ok()) << c.what;
    const Outcome o = readEntry(z.entries()[0]);
    EXPECT_EQ(o.error, c.expect) << c.what;
    if (c.expect.empty()) {
      EXPECT_TRUE(o.bytes == want) << c.what;
    }
  }
}

// A CRC-32 of 0 is a value like any other: bytes whose CRC-32 really is 0
// pass it.
TEST(ZipReaderTest, BytesWhoseCrcIsZeroPassAZeroCrc) {
  // 11 letters and 4 further bytes that bring the CRC-32 to 0, 15 in all.
  const std::string_view text("hello world\x18\x1b\x93\x60", 15);
  const Blob plain(text.begin(), text.end());
  // Guards the premise: if the bytes had another CRC-32, the test would no longer be about a true
  // value of 0.
  ASSERT_EQ(crc32(0, plain), 0u);
  for (const std::uint16_t method : {methodStore, methodDeflate}) {
    Built b = build({{"x", plain, method}});
    zeroCrcFields(b);
    FakeReaderAt src(b.bytes);
    ZipReader z;
    ASSERT_TRUE(z.init(&src, static_cast<std::int64_t>(b.bytes.size())).ok()) << method;
    const Outcome o = readEntry(z.entries()[0]);
    EXPECT_EQ(o.error, "") << method;
    EXPECT_TRUE(o.bytes == plain) << method;
  }
}

// A raw Deflate stream whose literal/length code is incomplete. zlib refuses
// it at offset 27; ISA-L decodes 8800 bytes from it without complaint.
const Blob incompleteCode = {
    0xed, 0xca, 0xd9, 0x11, 0x82, 0x40, 0x10, 0x40, 0xc1, 0x54, 0x26, 0x35,
    0x41, 0x0e, 0x55, 0x19, 0xc0, 0x5d, 0x3c, 0xa2, 0xd7, 0x32, 0x0d, 0xfa,
    0xf3, 0xd5, 0xeb, 0x32, 0x76, 0xb1, 0xd6, 0x4b, 0x7b, 0x8d, 0x66, 0xcb,
    0xe7, 0x1c, 0xaa, 0xf0, 0x0f, 0x96, 0x65, 0x59, 0x96, 0x65, 0x59, 0x96,
    0x65, 0x00, 0x00, 0xed, 0xca, 0xd9, 0x11, 0x82, 0x40, 0x10, 0x40, 0xc1,
    0x54, 0x26, 0x35, 0x41, 0x0e, 0x51, 0x19, 0xc0, 0x5d, 0x3c, 0xa2, 0xd7,
    0x32, 0x0d, 0xfa, 0xf3, 0xd5, 0xeb, 0x32, 0x76, 0xb1, 0xd6, 0x4b, 0x65,
    0x59, 0x96, 0x59, 0x96, 0x65, 0x59, 0x96, 0x59, 0x65, 0x96, 0x65, 0x59,
    0x96, 0x65, 0x59, 0x2f, 0x96, 0x65, 0x59, 0xf6, 0x58, 0xf6, 0x0b,
};

// The fast decoder alone would accept this data, so the error can only appear if its output is
// held back until the CRC-32 confirms it and zlib then decodes the entry again.
TEST(ZipReaderTest, ZlibsVerdictStandsWhereTheFastDecoderIsLenient) {
  struct Case {
    const char* what;
    std::uint32_t crc;
  };
  // In both cases the corrupt input error has to win. A checksum error would mean that zlib's
  // verdict was skipped or came too late.
  const Case cases[] = {
      {"a CRC of 0 to confirm the bytes", 0},
      {"a CRC the bytes do not match", 0x12345678},
  };
  for (const Case& c : cases) {
    // Built stored, then relabelled: the compressed bytes go in as they are.
    Built b = build({{"x", incompleteCode}});
    // The method stands at offset 8 of a local header and at 10 of a central one. The compressed
    // size needs no change, since for a stored member it is already the length of the raw stream.
    for (std::size_t at : {b.localAt[0] + 8, b.centralAt[0] + 10}) {
      base::putLe16(&b.bytes[at], methodDeflate);
    }
    base::putLe32(&b.bytes[b.centralAt[0] + 16], c.crc);
    // As many bytes as the fast decoder gives, so that it reaches the recorded size and does not
    // fail for lack of output.
    base::putLe32(&b.bytes[b.centralAt[0] + 24], 8800);
    EXPECT_EQ(firstEntryError(b.bytes), "flate: corrupt input before offset 27") << c.what;
  }
}

TEST(ZipReaderTest, EncryptionFlagIsIgnored) {
  Built b = build({{"x", sample(5000), methodDeflate}});
  // Bit 0 of the flags marks an encrypted entry; the flags stand at offset 8 here and at 6 in the
  // local header. The data itself is left unencrypted, so it must read back as usual.
  b.bytes[b.centralAt[0] + 8] |= 1;
  b.bytes[b.localAt[0] + 6] |= 1;
  FakeReaderAt src(b.bytes);
  ZipReader z;
  ASSERT_TRUE(z.init(&src, static_cast<std::int64_t>(b.bytes.size())).ok());
  const Outcome o = readEntry(z.entries()[0]);
  EXPECT_EQ(o.error, "");
  EXPECT_TRUE(o.bytes == sample(5000));
}

// Every layout gives the same entries, in directory order, with names as
// raw bytes and the data intact.
TEST(ZipReaderTest, LayoutsReadTheSame) {
  // Chosen to differ in what could go wrong: two entries with the same name, which must both be
  // kept, an empty entry that still has Deflate data, a name with a control byte, backslashes and
  // dots, and both methods with their values in a zip64 extra field.
  const std::vector<Member> members = {
      {"Docs/Readme.TXT", sample(70000), methodDeflate},
      {"dup", bytesOf("one")},
      {"dup", {}, methodDeflate},
      {"\xc9\x01raw\\..\\x", sample(40000), methodStore, true},
      {"big.bin", sample(300000), methodDeflate, true},
  };
  const Blob stub = bytesOf(std::string(5000, 'S'));
  struct Case {
    const char* what;
    Layout layout;
  };
  // With the longest comment the end record starts 65535 + 22 = 65557 bytes before the end of the
  // file, still inside the 66560 bytes that are searched. The stub cases put 5000 bytes in front
  // and record offsets both ways.
  const Case cases[] = {
      {"plain", {{}, false, false, ""}},
      {"zip64 end records", withZip64End},
      {"longest comment", {{}, false, false, std::string(65535, 'c')}},
      {"stub, offsets from the file's start", {stub, false, false, ""}},
      {"stub, offsets from the archive's start", {stub, true, false, ""}},
      {"stub, zip64, offsets from the archive's start",
       {stub, true, true, ""}},
      {"stub, zip64, offsets from the file's start", {stub, false, true, ""}},
  };
  for (const Case& c : cases) {
    const Built b = build(members, c.layout);
    FakeReaderAt src(b.bytes);
    ZipReader z;
    ASSERT_TRUE(z.init(&src, static_cast<std::int64_t>(b.bytes.size())).ok()) << c.what;
    // Has to stop the test on failure, as the loop below indexes by the members' count.
    ASSERT_EQ(z.entries().size(), members.size()) << c.what;
    for (std::size_t i = 0; i < members.size(); ++i) {
      // Indexing makes a ZipEntry value; binding it to a const reference keeps it alive to the end
      // of the loop body.
      const ZipEntry& e = z.entries()[i];
      EXPECT_EQ(e.name(), members[i].name) << c.what;
      EXPECT_EQ(e.uncompressedSize(), members[i].plain.size()) << c.what;
      const Outcome o = readEntry(e);
      EXPECT_EQ(o.error, "") << c.what << " " << e.name();
      EXPECT_TRUE(o.bytes == members[i].plain) << c.what << " " << e.name();
    }
  }
}

// Local headers come from a read-ahead buffer; entries of every size around
// its edges must still read back right, and small ones cost few reads.
TEST(ZipReaderTest, ManySmallEntriesNeedFewReads) {
  std::vector<Member> members;
  for (std::size_t i = 0; i < 600; ++i) {
    // Every seventh member has more than 20000 bytes and the others at most 150 with the byte
    // added below. Stored large ones push the next local header out of a 16 KiB window, while runs
    // of small ones share it.
    Blob data = sample(i % 7 == 0 ? 20000 + i : i % 150);
    // Makes sure that no member is empty: for i = 150 sample() gives nothing and this byte is all
    // the data.
    data.push_back(static_cast<unsigned char>(i));
    members.push_back({std::to_string(i), data,
                       i % 2 == 0 ? methodStore : methodDeflate});
  }
  const Built b = build(members);
  FakeReaderAt src(b.bytes);
  ZipReader z;
  ASSERT_TRUE(z.init(&src, static_cast<std::int64_t>(b.bytes.size())).ok());
  // Leaves out the reads of init(), so that the bound below covers the entries alone.
  src.reads = 0;
  ASSERT_EQ(z.entries().size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Outcome o = readEntry(z.entries()[i]);
    EXPECT_EQ(o.error, "") << i;
    EXPECT_TRUE(o.bytes == members[i].plain) << i;
  }
  // One read per entry for its data, and a local header read only after
  // each large entry (about one in seven) or every 16 KiB.
  EXPECT_LT(src.reads, 600 + 200);
}

// Two streams open at once do not share a decoder, and a decoder handed
// back by a closed stream serves the next one from its start.
TEST(ZipReaderTest, StreamsOpenAtOnce) {
  // Of different lengths, so that one stream ends while the other is still being read.
  const std::vector<Member> members = {{"a", sample(100000), methodDeflate},
                                       {"b", sample(70000), methodDeflate},
                                       {"c", sample(50000), methodDeflate}};
  const Built b = build(members);
  FakeReaderAt src(b.bytes);
  ZipReader z;
  ASSERT_TRUE(z.init(&src, static_cast<std::int64_t>(b.bytes.size())).ok());
  std::unique_ptr<base::Reader> r[2];
  // The two opens run one after the other, as they must; only the streams are used in turn. A
  // base::Error that tests false means success.
  ASSERT_FALSE(z.entries()[0].openData(&r[0]));
  ASSERT_FALSE(z.entries()[1].openData(&r[1]));
  Blob got[2];
  Blob buf(10000);
  // Goes on until both streams report eof in the same round. The 70000-byte stream ends first and
  // is then read again while the other continues, so it must keep giving eof without bytes, or
  // got[1] would grow too long.
  for (bool more = true; more;) {
    more = false;
    for (int i = 0; i < 2; ++i) {
      std::size_t n = 0;
      base::Error err = r[i]->read(buf, &n);
      got[i].insert(got[i].end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
      if (err != base::StreamErrc::eof) {
        ASSERT_FALSE(err) << i;
        more = true;
      }
    }
  }
  EXPECT_TRUE(got[0] == members[0].plain);
  EXPECT_TRUE(got[1] == members[1].plain);
  // Both decoders are in mid-use until here. Closing the streams hands one back for the opens
  // below.
  r[0].reset();
  r[1].reset();
  // Entry 2 has not been opened before, entry 0 has been read already. Either would come out wrong
  // if a reused decoder kept history from its former stream.
  for (std::size_t i : {2u, 0u}) {
    const Outcome o = readEntry(z.entries()[i]);
    EXPECT_EQ(o.error, "") << i;
    EXPECT_TRUE(o.bytes == members[i].plain) << i;
  }
}

// Beyond 65535 entries without zip64 records, the end record's count has
// wrapped; every entry is still read, in order.
TEST(ZipReaderTest, WrappedCountStillReadsEveryEntry) {
  // Of the 70000 members only those at multiples of 10000 have data, seven in all. Those are read,
  // while the names and the order of all are checked.
  std::vector<Member> members;
  for (std::size_t i = 0; i < 70000; ++i) {
    // Appended, not "f" + ...: g++ 12 warns wrongly about the latter.
    members.push_back({std::string("f").append(std::to_string(i)), i % 10000 == 0 ? bytesOf(std::to_string(i)) : Blob{}});
  }
  const Built b = build(members);
  // Confirms that the recorded count really has wrapped, to 4464.
  ASSERT_EQ(base::getLe16(&b.bytes[b.endAt + 10]), 70000 - 65536);
  FakeReaderAt src(b.bytes);
  ZipReader z;
  ASSERT_TRUE(z.init(&src, static_cast<std::int64_t>(b.bytes.size())).ok());
  ASSERT_EQ(z.entries().size(), members.size());
  std::size_t i = 0;
  // Goes through the iterator, not through indexing; the count after the loop shows that it stops
  // at the right place.
  for (const ZipEntry& e : z.entries()) {
    ASSERT_EQ(e.name(), members[i].name);
    if (i % 10000 == 0) {
      const Outcome o = readEntry(e);
      EXPECT_EQ(o.error, "") << i;
      EXPECT_TRUE(o.bytes == members[i].plain) << i;
    }
    ++i;
  }
  EXPECT_EQ(i, members.size());
}

// Values that need more than 32 bits come back exactly, between entries
// whose values fit; all ones without a zip64 field stays all ones.
TEST(ZipReaderTest, SizesAndOffsetsOfEveryWidth) {
  // Wide and narrow entries alternate, so a wide value looked up at the wrong index would show in
  // a neighbour.
  std::vector<Member> members = {{"narrow", sample(10)},
                                 {"wide sizes", sample(20), methodStore, true},
                                 {"narrow again", sample(30)},
                                 {"wide offset", sample(40), methodStore, true},
                                 {"all ones", sample(50)}};
  Built b = build(members);
  // Position of the first value in member i's zip64 extra field, past the field's own header. The
  // values follow in the order uncompressed size, compressed size, offset, 8 bytes each. Usable
  // only for members with zip64 set.
  auto extra = [&](std::size_t i) {
    return b.centralAt[i] + centralFileHeaderSize + members[i].name.size() + extraHeaderSize;
  };
  base::putLe64(&b.bytes[extra(1)], (1ull << 40) + 5);
  base::putLe64(&b.bytes[extra(1) + 8], (1ull << 33) + 6);
  base::putLe64(&b.bytes[extra(3) + 16], (1ull << 35) + 7);
  // This member has no extra field, so all ones is not a referral but the value itself, and it
  // must come back as 4294967295.
  base::putLe32(&b.bytes[b.centralAt[4] + 20], max32);
  FakeReaderAt src(b.bytes);
  ZipReader z;
  // Succeeds although some sizes and offsets lie far beyond the file: init() records them, and an
  // offset is tested only when its entry is opened.
  ASSERT_TRUE(z.init(&src, static_cast<std::int64_t>(b.bytes.size())).ok());
  ASSERT_EQ(z.entries().size(), members.size());
  struct Want {
    std::uint64_t compressed, uncompressed, offset;
  };
  // Compressed size comes first here, unlike in the extra field, where the uncompressed size does.
  const Want want[] = {
      {10, 10, b.localAt[0]},
      {(1ull << 33) + 6, (1ull << 40) + 5, b.localAt[1]},
      {30, 30, b.localAt[2]},
      {40, 40, (1ull << 35) + 7},
      {max32, 50, b.localAt[4]},
  };
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ZipEntry e = z.entries()[i];
    EXPECT_EQ(e.name(), members[i].name);
    EXPECT_EQ(e.compressedSize(), want[i].compressed) << i;
    EXPECT_EQ(e.uncompressedSize(), want[i].uncompressed) << i;
    EXPECT_EQ(e.localHeaderOffset(), want[i].offset) << i;
    EXPECT_EQ(e.crc32(), crc32(0, members[i].plain)) << i;
  }
  EXPECT_EQ(readEntry(z.entries()[2]).error, "");
  // The offset of 2^35 + 7 lies past the end of the file. Had it been cut to 32 bits, it would be
  // 7 and the error would be that of a missing signature.
  EXPECT_EQ(readEntry(z.entries()[3]).error, "EOF");
}

// Names are kept in blocks of 64 KiB that no name straddles: names of every
// length around the block's size, empty ones between, all read back.
TEST(ZipReaderTest, NamesOfAnyLengthAcrossBlocks) {
  std::vector<Member> members;
  // Sums that meet the 65536 bytes of a block exactly (65535 + 1, 30000 + 35536), one that exceeds
  // it (40000 + 30000), and empty names right after a full or nearly full block.
  const std::size_t lengths[] = {65535, 1, 65535, 0, 30000, 35536, 0, 40000, 30000, 7, 65535};
  for (std::size_t i = 0; i < std::size(lengths); ++i) {
    std::string name(lengths[i], 'a');
    // Marks the name with its member's number from the first byte on, so that names of equal
    // length, such as the three of 65535, cannot be taken for one another.
    for (std::size_t j = 0; j < name.size(); j += 97) name[j] = static_cast<char>('0' + i);
    members.push_back({name, bytesOf(std::to_string(i))});
  }
  const Built b = build(members);
  FakeReaderAt src(b.bytes);
  ZipReader z;
  ASSERT_TRUE(z.init(&src, static_cast<std::int64_t>(b.bytes.size())).ok());
  ASSERT_EQ(z.entries().size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Compared inside EXPECT_TRUE, so that a mismatch prints the index and not tens of thousands
    // of name bytes.
    EXPECT_TRUE(z.entries()[i].name() == members[i].name) << i;
    EXPECT_TRUE(readEntry(z.entries()[i]).bytes == members[i].plain) << i;
  }
}

// One ZipReader opens archive after archive, failed ones among them; each
// time it holds exactly the new archive's entries.
TEST(ZipReaderTest, InitAgainReadsTheNextArchive) {
  // 40 names of just over 3000 bytes need about 120 KB, more than one name block, so later
  // archives find several blocks to use again.
  std::vector<Member> many;
  for (std::size_t i = 0; i < 40; ++i) {
    many.push_back({std::string(3000, static_cast<char>('a' + i % 26)).append(std::to_string(i)),
                    sample(1000 + 37 * i), i % 3 == 0 ? methodStore : methodDeflate});
  }
  const std::vector<Member> few = {{"x", sample(70000), methodDeflate, true}};
  Built broken = build(few);
  // Cuts off the end record, which makes init() fail.
  broken.bytes.resize(broken.endAt);
  struct Step {
    const std::vector<Member>* members;
    Built built;
  };
  // Goes from large to small and back, with a failure after the first archive and an empty one at
  // the end. Entries, names or zip64 values left over from the archive before would show up in the
  // next step.
  const Step steps[] = {
      {&many, build(many)}, {nullptr, broken}, {&few, build(few, withZip64End)},
      {&many, build(many)}, {&few, build(few)}, {nullptr, build({})},
  };
  ZipReader z;
  for (std::size_t s = 0; s < std::size(steps); ++s) {
    const Blob& bytes = steps[s].built.bytes;
    FakeReaderAt src(bytes);
    base::Error err = z.init(&src, static_cast<std::int64_t>(bytes.size()));
    // Step 1 is the broken archive. The last step has no members either, but it is a valid empty
    // archive and must open.
    if (s == 1) {
      EXPECT_EQ(err, ZipErrc::notValid);
      continue;
    }
    ASSERT_FALSE(err) << s;
    // A named empty list, so that both arms of the conditional are lvalues and `members` refers to
    // a list without copying it.
    const std::vector<Member> none;
    const std::vector<Member>& members = steps[s].members ? *steps[s].members : none;
    ASSERT_EQ(z.entries().size(), members.size()) << s;
    for (std::size_t i = 0; i < members.size(); ++i) {
      EXPECT_TRUE(z.entries()[i].name() == members[i].name) << s << " " << i;
      const Outcome o = readEntry(z.entries()[i]);
      EXPECT_EQ(o.error, "") << s << " " << i;
      EXPECT_TRUE(o.bytes == members[i].plain) << s << " " << i;
    }
  }
}

// A name that looks like a zip64 locator pointing nowhere stays a name
// (found by fuzzing).
TEST(ZipReaderTest, NameLikeAZip64LocatorIsJustAName) {
  // The length is given because the bytes contain zeros, at which a plain C string would end.
  const std::string locator("PK\x06\x07\0\xdc\x02\0\0\0\0\0\0\0\0\0\x01\0\0\0", 20);
  // The name has to be in the last entry: with no extra field or comment after it, its 20 bytes
  // stand right before the end record, where a real locator would be.
  const std::vector<Member> members = {{"a", bytesOf("x")}, {locator, bytesOf("y")}};
  // In the plain layout the name itself is in the locator's place; with zip64 records a real
  // locator is, and the name comes before the zip64 end record.
  for (const Layout& layout : {Layout{}, withZip64End}) {
    const Built b = build(members, layout);
    FakeReaderAt src(b.bytes);
    ZipReader z;
    ASSERT_TRUE(z.init(&src, static_cast<std::int64_t>(b.bytes.size())).ok()) << layout.zip64End;
    ASSERT_EQ(z.entries().size(), 2u);
    EXPECT_TRUE(z.entries()[1].name() == locator);
    EXPECT_TRUE(readEntry(z.entries()[1]).bytes == bytesOf("y"));
  }
}

// A locator right before the end record is followed whatever the end
// record holds: to where it points, else to the 56 bytes before it. Where
// neither holds a zip64 end record, the locator was data, and only an end
// record that defers to zip64 fails.
TEST(ZipReaderTest, Zip64EndRecordsWhereverTheLocatorStands) {
  const Blob stub = bytesOf(std::string(3000, 'S'));
  const Blob data = sample(1000);
  // The last name ends with a locator of disk 0 of 1 pointing at offset 0,
  // where a local header stands.
  const std::string fakeLocator("name PK\x06\x07\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0", 25);
  const std::vector<Member> plain = {{"a", bytesOf("x")}, {"b.txt", data}};
  // The locator is the last 20 of the name's 25 bytes, and the entry comes last, so these bytes
  // touch the end record when there are no zip64 records.
  const std::vector<Member> named = {{"a", bytesOf("x")}, {fakeLocator, data}};
  // Zip64 records beside an end record that is complete by itself, so the archive can be read by
  // either.
  const auto realZip64 = [](Blob prefix, bool offsetsFromArchive) {
    return Layout{std::move(prefix), offsetsFromArchive, true, "", true};
  };
  // One field of all ones, the directory offset, is enough to make the end record defer to zip64;
  // count and size keep their real values.
  const auto saturate = [](Built& b) {
    base::putLe32(&b.bytes[b.endAt + 16], max32);
  };
  struct Case {
    const char* what;
    const std::vector<Member>* members;
    Layout layout;
    std::function<void(Built&)> change;
    std::string expect;  // "" when the archive reads back whole
  };
  // The cases come in pairs: the same missing or false zip64 record is harmless while the end
  // record has real values and fatal once it is saturated. An empty `change` leaves the archive as
  // built.
  const Case cases[] = {
      {"real end values", &plain, realZip64({}, false), nullptr, ""},
      {"real end values, stub, offsets from the archive", &plain, realZip64(stub, true),
       nullptr, ""},
      {"real end values, stub, offsets from the file", &plain, realZip64(stub, false),
       nullptr, ""},
      {"saturated, stub, offsets from the archive", &plain, {stub, true, true, ""}, nullptr,
       ""},
      {"name like a locator, real end values", &named, {}, nullptr, ""},
      {"name like a locator, then zip64 records", &named, realZip64(stub, true), nullptr, ""},
      {"name like a locator, saturated end record", &named, {}, saturate,
       "zip: not a valid zip file"},
      {"zip64 record missing, real end values", &plain, realZip64({}, false),
       [](Built& b) { b.bytes[b.zip64EndAt] = 0; }, ""},
      {"zip64 record missing, saturated end record", &plain, realZip64({}, false),
       [&](Built& b) {
         b.bytes[b.zip64EndAt] = 0;
         saturate(b);
       },
       "zip: not a valid zip file"},
      {"locator of disk 0 of 2, saturated end record", &plain, realZip64({}, false),
       [&](Built& b) {
         // Offset 16 of the locator is the total number of disks. The zip64 end record is intact,
         // yet with 2 disks the locator does not count, and the saturated end record is left
         // without values.
         base::putLe32(&b.bytes[b.locatorAt + 16], 2);
         saturate(b);
       },
       "zip: not a valid zip file"},
      {"locator past the file, saturated end record", &plain, realZip64({}, false),
       [&](Built& b) {
         // Without this the record right before the locator would still be found and the archive
         // would open despite the wrong offset.
         b.bytes[b.zip64EndAt] = 0;
         base::putLe64(&b.bytes[b.locatorAt + 8], 1u << 30);
         saturate(b);
       },
       "EOF"},
  };
  for (const Case& c : cases) {
    Built b = build(*c.members, c.layout);
    if (c.change) c.change(b);
    FakeReaderAt src(b.bytes);
    ZipReader z;
    base::Error err = z.init(&src, static_cast<std::int64_t>(b.bytes.size()));
    EXPECT_EQ(err ? err.message() : "", c.expect) << c.what;
    // A failure that was expected ends the case here, since there are no entries to compare.
    if (err) continue;
    ASSERT_EQ(z.entries().size(), c.members->size()) << c.what;
    for (std::size_t i = 0; i < c.members->size(); ++i) {
      const Member& m = (*c.members)[i];
      EXPECT_TRUE(z.entries()[i].name() == m.name) << c.what << " " << i;
      const Outcome o = readEntry(z.entries()[i]);
      EXPECT_EQ(o.error, "") << c.what << " " << i;
      EXPECT_TRUE(o.bytes == m.plain) << c.what << " " << i;
    }
  }
}

// The archive always has one entry. 65537 and 2^60 + 1 leave 1 modulo 65536 and pass; 2 leaves 2
// and 2^60 leaves 0, so both are refused, even though the field has 64 bits.
TEST(ZipReaderTest, OnlyTheEndRecordsCountModulo65536) {
  const std::vector<Member> one = {{"a", bytesOf("x")}};
  struct Case {
    std::uint64_t recorded;
    bool ok;
  };
  const Case cases[] = {{1, true}, {65537, true}, {(1ull << 60) + 1, true}, {2, false},
                        {1ull << 60, false}};
  for (const Case& c : cases) {
    Built b = build(one, withZip64End);
    // Offset 32 of the zip64 end record is the total entry count. The end record is saturated in
    // this layout, so this is the count that is compared.
    base::putLe64(&b.bytes[b.zip64EndAt + 32], c.recorded);
    FakeReaderAt src(b.bytes);
    ZipReader z;
    base::Error err = z.init(&src, static_cast<std::int64_t>(b.bytes.size()));
    EXPECT_EQ(err.ok(), c.ok) << c.recorded;
    if (!c.ok) {
      EXPECT_EQ(err, ZipErrc::notValid) << c.recorded;
    }
  }
}

// No entries is a valid result, unlike an empty file, which has no end record and fails to open.
TEST(ZipReaderTest, EndRecordAloneIsAnEmptyArchive) {
  const Built b = build({});
  ASSERT_EQ(b.bytes.size(), endRecordSize);
  FakeReaderAt src(b.bytes);
  ZipReader z;
  ASSERT_TRUE(z.init(&src, static_cast<std::int64_t>(b.bytes.size())).ok());
  EXPECT_TRUE(z.entries().empty());
}

TEST(ZipReaderTest, DirectoryTestByNameHostAndAttributes) {
  struct Case {
    const char* name;
    std::uint8_t host;
    std::uint32_t attributes;
    bool directory;
  };
  // A trailing "/" decides for whatever host, even 99. Otherwise the host chooses which attribute
  // bits are looked at: octal 0040755 is 0x41ED, file type 0x4000 and so a directory, while
  // 0120777 is 0xA1FF, type 0xA000, and is not. Hosts 7 and 10 are in neither group, so their
  // attributes never make a directory.
  const Case cases[] = {
      {"d/", 3, regularFile, true},
      {"d/", 99, 0, true},
      {"d", 0, 0x10, true},
      {"d", 11, 0x10, true},
      {"d", 14, 0x10, true},
      {"d", 0, 0x20, false},
      {"d", 0, 0x01 | 0x02 | 0x04, false},     // read-only, hidden, system
      {"d", 3, 0040755u << 16, true},
      {"d", 19, 0040755u << 16, true},
      {"d", 3, 0120777u << 16, false},         // symbolic link
      {"d", 3, (0100644u << 16) | 0x10, false},  // the MS-DOS bit means nothing on Unix
      {"d", 0, 0040755u << 16, false},         // nor does a Unix mode on MS-DOS
      {"d", 10, 0x10 | (0040755u << 16), false},
      {"d", 7, 0x10, false},
      {"d\\", 0, 0, false},
  };
  for (const Case& c : cases) {
    Member m{c.name, {}};
    // Puts the host in the high byte: host 3 gives 0x0314, the same value as unix20.
    m.madeBy = static_cast<std::uint16_t>((c.host << 8) | 20);
    m.attributes = c.attributes;
    const Built b = build({m});
    FakeReaderAt src(b.bytes);
    ZipReader z;
    ASSERT_TRUE(z.init(&src, static_cast<std::int64_t>(b.bytes.size())).ok());
    EXPECT_EQ(z.entries()[0].isDirectory(), c.directory)
        << c.name << " host " << int{c.host} << " attributes " << std::hex << c.attributes;
  }
}

TEST(ZipReaderTest, ReadFailuresPassThrough) {
  // Stored under a one-letter name, so the data fills bytes 31 to 100030 of the archive.
  const Built b = build({{"a", sample(100000)}});
  FakeReaderAt src(b.bytes);
  ZipReader z;
  ASSERT_TRUE(z.init(&src, static_cast<std::int64_t>(b.bytes.size())).ok());
  // Lies inside the entry's data. It is set only after init(), so the directory has been read and
  // the failure must come out of the entry's stream.
  src.failAt = 50000;
  EXPECT_EQ(readEntry(z.entries()[0]).error, "read fake: input/output error");
  // Falls within the 22 bytes of the end record, so now init() itself meets the failure. It must
  // return the read error and not turn it into notValid.
  src.failAt = static_cast<std::int64_t>(b.bytes.size()) - 10;
  EXPECT_EQ(z.init(&src, static_cast<std::int64_t>(b.bytes.size())),
            std::error_code(EIO, std::generic_category()));
}

TEST(ZipReaderTest, OpenZipNamesTheFileItCannotOpen) {
  std::unique_ptr<ZipReadCloser> z;
  // The error has to carry the operation, the path and the system's code, not just a text.
  EXPECT_TRUE(platform::testing::isOsError(openZip("/nonexistent/x.zip", &z), "open",
                                           "/nonexistent/x.zip",
                                           std::errc::no_such_file_or_directory));
  EXPECT_EQ(z, nullptr);
}

}  // namespace
}  // namespace quarnel::zip
