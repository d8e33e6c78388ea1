/*
 * Pins the byte layout of the ZIP records in both directions. Local and central headers are
 * decoded from literal bytes, checked field by field and encoded again, so the output must equal
 * the input. The data descriptor, end record and zip64 records are filled in as structs and their
 * encoding is compared with literal bytes, and two of the zip64 records are then partly decoded
 * back. Multi-byte fields are little-endian throughout: 0x11, 0x22 reads as 0x2211.
 */
#include "zip/format.h"

#include <vector>

#include <gtest/gtest.h>

namespace quarnel::zip {
namespace {

// Records written out by hand from the published layout, each field holding
// a distinct value so that a swapped or misplaced field shows.
const std::vector<unsigned char> localBytes = {
    0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x08, 0x08, 0x08, 0x00, 0x11, 0x22,
    0x33, 0x44, 0xC2, 0x41, 0x24, 0x35, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00,
    0x00, 0x00, 0x05, 0x00, 0x1C, 0x00};

const std::vector<unsigned char> centralBytes = {
    0x50, 0x4B, 0x01, 0x02, 0x14, 0x00, 0x2D, 0x00, 0x00, 0x08, 0x00, 0x00,
    0x11, 0x22, 0x33, 0x44, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFE, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x1C, 0x00, 0x07, 0x00, 0x01, 0x00,
    0x02, 0x00, 0xA0, 0xB0, 0xC0, 0xD0, 0x78, 0x56, 0x34, 0x12};

TEST(ZipFormatTest, LocalFileHeaderFields) {
  // The size check has to be fatal and come first: decode gets a bare pointer and no length, so a
  // short vector would be read past its end.
  ASSERT_EQ(localBytes.size(), localFileHeaderSize);
  const LocalFileHeader h = LocalFileHeader::decode(localBytes.data());
  EXPECT_EQ(h.signature, localFileHeaderSig);
  EXPECT_EQ(h.versionNeeded, version20);
  EXPECT_EQ(h.flags, flagDataDescriptor | flagUtf8);
  EXPECT_EQ(h.method, methodDeflate);
  EXPECT_EQ(h.modTime, 0x2211);
  EXPECT_EQ(h.modDate, 0x4433);
  EXPECT_EQ(h.crc32, 0x352441C2u);
  EXPECT_EQ(h.compressedSize, 5u);
  EXPECT_EQ(h.uncompressedSize, 3u);
  EXPECT_EQ(h.nameLength, 5);
  EXPECT_EQ(h.extraLength, zip64ExtraSize);
  std::vector<unsigned char> out(localFileHeaderSize);
  h.encode(out.data());
  EXPECT_EQ(out, localBytes);
}

TEST(ZipFormatTest, CentralFileHeaderFields) {
  ASSERT_EQ(centralBytes.size(), centralFileHeaderSize);
  const CentralFileHeader h = CentralFileHeader::decode(centralBytes.data());
  EXPECT_EQ(h.signature, centralFileHeaderSig);
  EXPECT_EQ(h.versionMadeBy, version20);
  EXPECT_EQ(h.versionNeeded, version45);
  EXPECT_EQ(h.flags, flagUtf8);
  EXPECT_EQ(h.method, methodStore);
  EXPECT_EQ(h.modTime, 0x2211);
  EXPECT_EQ(h.modDate, 0x4433);
  EXPECT_EQ(h.crc32, 0x04030201u);
  // All ones comes back as stored: decode does not look up the zip64 value this marks. The reader
  // does that later, and only for exactly 0xFFFFFFFF, so the neighbouring 0xFFFFFFFE is an
  // ordinary size.
  EXPECT_EQ(h.compressedSize, max32);
  EXPECT_EQ(h.uncompressedSize, 0xFFFFFFFEu);
  EXPECT_EQ(h.nameLength, 5);
  EXPECT_EQ(h.extraLength, zip64ExtraSize);
  EXPECT_EQ(h.commentLength, 7);
  EXPECT_EQ(h.diskNumberStart, 1);
  EXPECT_EQ(h.internalAttributes, 2);
  EXPECT_EQ(h.externalAttributes, 0xD0C0B0A0u);
  EXPECT_EQ(h.localHeaderOffset, 0x12345678u);
  std::vector<unsigned char> out(centralFileHeaderSize);
  h.encode(out.data());
  EXPECT_EQ(out, centralBytes);
}

TEST(ZipFormatTest, DefaultRecordsCarryTheirSignatures) {
  std::vector<unsigned char> dd(dataDescriptorSize);
  // Initialised by position, so the test also depends on the order of the struct's members; 5 and
  // 3 differ to expose swapped sizes.
  DataDescriptor{dataDescriptorSig, 0x352441C2u, 5, 3}.encode(dd.data());
  EXPECT_EQ(dd, (std::vector<unsigned char>{0x50, 0x4B, 0x07, 0x08, 0xC2, 0x41,
                                            0x24, 0x35, 5, 0, 0, 0, 3, 0, 0, 0}));

  std::vector<unsigned char> end(endRecordSize);
  // A default end record, with nothing but its signature set, is by itself a complete archive
  // without entries.
  EndRecord{}.encode(end.data());
  std::vector<unsigned char> emptyArchive(endRecordSize, 0);
  emptyArchive[0] = 0x50;
  emptyArchive[1] = 0x4B;
  emptyArchive[2] = 0x05;
  emptyArchive[3] = 0x06;
  EXPECT_EQ(end, emptyArchive);

  Zip64Extra extra;
  extra.uncompressedSize = 1;
  extra.compressedSize = 2;
  // One more than 32 bits can hold, so its only set bit lands in the fifth of the eight bytes. The
  // field's own length, 24, counts the three 8-byte values but not the 4-byte tag and length
  // before them.
  extra.localHeaderOffset = 0x100000000;
  std::vector<unsigned char> x(zip64ExtraSize);
  extra.encode(x.data());
  EXPECT_EQ(x, (std::vector<unsigned char>{1, 0, 24, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                           2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           1, 0, 0, 0}));

  Zip64EndRecord rec;
  rec.versionMadeBy = rec.versionNeeded = version45;
  // In these 64-bit counts 65535 is a plain number, not the marker it is in the 16-bit fields of
  // the end record.
  rec.entriesOnDisk = rec.entriesTotal = 65535;
  rec.directorySize = 0x0102;
  rec.directoryOffset = 0x100000000;
  std::vector<unsigned char> r(zip64EndRecordSize);
  rec.encode(r.data());
  // The 44 is the record's length without its first 12 bytes, the signature and this length
  // itself: 56 - 12.
  EXPECT_EQ(r, (std::vector<unsigned char>{
                   0x50, 0x4B, 0x06, 0x06, 44, 0, 0, 0, 0, 0, 0, 0,
                   45, 0, 45, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                   0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,
                   0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  const Zip64EndRecord back = Zip64EndRecord::decode(r.data());
  EXPECT_EQ(back.directoryOffset, 0x100000000u);
  EXPECT_EQ(back.entriesTotal, 65535u);

  Zip64EndLocator loc;
  // Both 32-bit halves are non-zero, so losing or swapping either one changes the bytes.
  loc.endRecordOffset = 0x1'0000'0010;
  loc.totalDisks = 1;
  std::vector<unsigned char> l(zip64EndLocatorSize);
  loc.encode(l.data());
  EXPECT_EQ(l, (std::vector<unsigned char>{0x50, 0x4B, 0x06, 0x07, 0, 0, 0, 0,
                                           0x10, 0, 0, 0, 1, 0, 0, 0,
                                           1, 0, 0, 0}));
  EXPECT_EQ(Zip64EndLocator::decode(l.data()).endRecordOffset, 0x1'0000'0010u);
}

}  // namespace
}  // namespace quarnel::zip
