// The fixed records of a ZIP archive (PKWARE's APPNOTE), shared by the ZIP
// reader and writer: signatures, sizes, flag and method values, and each
// record's fields in file order. Every number is little-endian. decode reads
// a whole record, signature included, without checking it; encode writes
// every field, so a default-constructed record carries its own signature.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/endian.h"

namespace quarnel::zip {

inline constexpr std::uint32_t localFileHeaderSig = 0x04034B50;
inline constexpr std::uint32_t dataDescriptorSig = 0x08074B50;
inline constexpr std::uint32_t centralFileHeaderSig = 0x02014B50;
inline constexpr std::uint32_t zip64EndRecordSig = 0x06064B50;
inline constexpr std::uint32_t zip64EndLocatorSig = 0x07064B50;
inline constexpr std::uint32_t endRecordSig = 0x06054B50;

inline constexpr std::size_t localFileHeaderSize = 30;
// The descriptor with its optional signature and 4-byte sizes.
inline constexpr std::size_t dataDescriptorSize = 16;
inline constexpr std::size_t centralFileHeaderSize = 46;
inline constexpr std::size_t zip64EndRecordSize = 56;
inline constexpr std::size_t zip64EndLocatorSize = 20;
inline constexpr std::size_t endRecordSize = 22;
// Header (tag and data size) of any extra field.
inline constexpr std::size_t extraHeaderSize = 4;
// The zip64 extended information field with all three 8-byte values.
inline constexpr std::size_t zip64ExtraSize = 28;
inline constexpr std::uint16_t zip64ExtraTag = 0x0001;

// General purpose flag bits.
inline constexpr std::uint16_t flagEncrypted = 0x0001;
inline constexpr std::uint16_t flagDataDescriptor = 0x0008;
inline constexpr std::uint16_t flagUtf8 = 0x0800;

inline constexpr std::uint16_t methodStore = 0;
inline constexpr std::uint16_t methodDeflate = 8;

// The end record lies within this many bytes of the end of the file: the
// record with the longest comment fits, with room to spare.
inline constexpr std::int64_t endSearchWindow = 66560;

// Host systems: the high byte of "version made by". They decide how the
// external file attributes are read.
inline constexpr std::uint8_t hostMsDos = 0;
inline constexpr std::uint8_t hostUnix = 3;
inline constexpr std::uint8_t hostNtfs = 11;
inline constexpr std::uint8_t hostVfat = 14;
inline constexpr std::uint8_t hostOsX = 19;
// The MS-DOS directory attribute, in the low byte.
inline constexpr std::uint32_t msDosDirectory = 0x10;
// A Unix mode sits in the upper 16 bits; its file type, and the type of a
// directory.
inline constexpr std::uint32_t unixTypeMask = 0xF000;
inline constexpr std::uint32_t unixDirectory = 0x4000;

// "Version needed" and "version made by": 2.0 for Deflate, 4.5 for zip64
// records.
inline constexpr std::uint16_t version20 = 20;
inline constexpr std::uint16_t version45 = 45;

// A 16- or 32-bit field holding its all-ones value defers to zip64.
inline constexpr std::uint16_t max16 = 0xFFFF;
inline constexpr std::uint32_t max32 = 0xFFFFFFFF;

struct LocalFileHeader {
  std::uint32_t signature = localFileHeaderSig;
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t modTime = 0;
  std::uint16_t modDate = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint16_t nameLength = 0;
  std::uint16_t extraLength = 0;

  static LocalFileHeader decode(const unsigned char* p) noexcept {
    return {base::getLe32(p),      base::getLe16(p + 4),  base::getLe16(p + 6),
            base::getLe16(p + 8),  base::getLe16(p + 10), base::getLe16(p + 12),
            base::getLe32(p + 14), base::getLe32(p + 18), base::getLe32(p + 22),
            base::getLe16(p + 26), base::getLe16(p + 28)};
  }
  void encode(unsigned char* p) const noexcept {
    base::putLe32(p, signature);
    base::putLe16(p + 4, versionNeeded);
    base::putLe16(p + 6, flags);
    base::putLe16(p + 8, method);
    base::putLe16(p + 10, modTime);
    base::putLe16(p + 12, modDate);
    base::putLe32(p + 14, crc32);
    base::putLe32(p + 18, compressedSize);
    base::putLe32(p + 22, uncompressedSize);
    base::putLe16(p + 26, nameLength);
    base::putLe16(p + 28, extraLength);
  }
};

// The 16-byte form: signature, CRC-32 and 4-byte sizes.
struct DataDescriptor {
  std::uint32_t signature = dataDescriptorSig;
  std::uint32_t crc32 = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;

  static DataDescriptor decode(const unsigned char* p) noexcept {
    return {base::getLe32(p), base::getLe32(p + 4), base::getLe32(p + 8), base::getLe32(p + 12)};
  }
  void encode(unsigned char* p) const noexcept {
    base::putLe32(p, signature);
    base::putLe32(p + 4, crc32);
    base::putLe32(p + 8, compressedSize);
    base::putLe32(p + 12, uncompressedSize);
  }
};

struct CentralFileHeader {
  std::uint32_t signature = centralFileHeaderSig;
  std::uint16_t versionMadeBy = 0;
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t modTime = 0;
  std::uint16_t modDate = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint16_t nameLength = 0;
  std::uint16_t extraLength = 0;
  std::uint16_t commentLength = 0;
  std::uint16_t diskNumberStart = 0;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
  std::uint32_t localHeaderOffset = 0;

  static CentralFileHeader decode(const unsigned char* p) noexcept {
    return {base::getLe32(p),      base::getLe16(p + 4),  base::getLe16(p + 6),
            base::getLe16(p + 8),  base::getLe16(p + 10), base::getLe16(p + 12),
            base::getLe16(p + 14), base::getLe32(p + 16), base::getLe32(p + 20),
            base::getLe32(p + 24), base::getLe16(p + 28), base::getLe16(p + 30),
            base::getLe16(p + 32), base::getLe16(p + 34), base::getLe16(p + 36),
            base::getLe32(p + 38), base::getLe32(p + 42)};
  }
  void encode(unsigned char* p) const noexcept {
    base::putLe32(p, signature);
    base::putLe16(p + 4, versionMadeBy);
    base::putLe16(p + 6, versionNeeded);
    base::putLe16(p + 8, flags);
    base::putLe16(p + 10, method);
    base::putLe16(p + 12, modTime);
    base::putLe16(p + 14, modDate);
    base::putLe32(p + 16, crc32);
    base::putLe32(p + 20, compressedSize);
    base::putLe32(p + 24, uncompressedSize);
    base::putLe16(p + 28, nameLength);
    base::putLe16(p + 30, extraLength);
    base::putLe16(p + 32, commentLength);
    base::putLe16(p + 34, diskNumberStart);
    base::putLe16(p + 36, internalAttributes);
    base::putLe32(p + 38, externalAttributes);
    base::putLe32(p + 42, localHeaderOffset);
  }
};

// The zip64 extended information extra field with all three values present,
// the only form the writer produces. A reader meets shorter forms too: each
// value is there only when its 32-bit field in the header is all ones.
struct Zip64Extra {
  std::uint16_t tag = zip64ExtraTag;
  std::uint16_t dataSize =
      static_cast<std::uint16_t>(zip64ExtraSize - extraHeaderSize);
  std::uint64_t uncompressedSize = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t localHeaderOffset = 0;

  static Zip64Extra decode(const unsigned char* p) noexcept {
    return {base::getLe16(p), base::getLe16(p + 2), base::getLe64(p + 4), base::getLe64(p + 12),
            base::getLe64(p + 20)};
  }
  void encode(unsigned char* p) const noexcept {
    base::putLe16(p, tag);
    base::putLe16(p + 2, dataSize);
    base::putLe64(p + 4, uncompressedSize);
    base::putLe64(p + 12, compressedSize);
    base::putLe64(p + 20, localHeaderOffset);
  }
};

struct Zip64EndRecord {
  std::uint32_t signature = zip64EndRecordSig;
  // Bytes after this field: 44 for a record without extensible data.
  std::uint64_t recordSize = zip64EndRecordSize - 12;
  std::uint16_t versionMadeBy = 0;
  std::uint16_t versionNeeded = 0;
  std::uint32_t diskNumber = 0;
  std::uint32_t directoryDisk = 0;
  std::uint64_t entriesOnDisk = 0;
  std::uint64_t entriesTotal = 0;
  std::uint64_t directorySize = 0;
  std::uint64_t directoryOffset = 0;

  static Zip64EndRecord decode(const unsigned char* p) noexcept {
    return {base::getLe32(p),      base::getLe64(p + 4),  base::getLe16(p + 12),
            base::getLe16(p + 14), base::getLe32(p + 16), base::getLe32(p + 20),
            base::getLe64(p + 24), base::getLe64(p + 32), base::getLe64(p + 40),
            base::getLe64(p + 48)};
  }
  void encode(unsigned char* p) const noexcept {
    base::putLe32(p, signature);
    base::putLe64(p + 4, recordSize);
    base::putLe16(p + 12, versionMadeBy);
    base::putLe16(p + 14, versionNeeded);
    base::putLe32(p + 16, diskNumber);
    base::putLe32(p + 20, directoryDisk);
    base::putLe64(p + 24, entriesOnDisk);
    base::putLe64(p + 32, entriesTotal);
    base::putLe64(p + 40, directorySize);
    base::putLe64(p + 48, directoryOffset);
  }
};

struct Zip64EndLocator {
  std::uint32_t signature = zip64EndLocatorSig;
  std::uint32_t endRecordDisk = 0;
  std::uint64_t endRecordOffset = 0;
  std::uint32_t totalDisks = 0;

  // Archives on more than one disk are not read, so only a locator of disk
  // 0 of 1 counts as one.
  bool locatesOnlyDisk() const noexcept {
    return signature == zip64EndLocatorSig && endRecordDisk == 0 && totalDisks == 1;
  }

  static Zip64EndLocator decode(const unsigned char* p) noexcept {
    return {base::getLe32(p), base::getLe32(p + 4), base::getLe64(p + 8), base::getLe32(p + 16)};
  }
  void encode(unsigned char* p) const noexcept {
    base::putLe32(p, signature);
    base::putLe32(p + 4, endRecordDisk);
    base::putLe64(p + 8, endRecordOffset);
    base::putLe32(p + 16, totalDisks);
  }
};

// The end of central directory record, without its trailing comment.
struct EndRecord {
  std::uint32_t signature = endRecordSig;
  std::uint16_t diskNumber = 0;
  std::uint16_t directoryDisk = 0;
  std::uint16_t entriesOnDisk = 0;
  std::uint16_t entriesTotal = 0;
  std::uint32_t directorySize = 0;
  std::uint32_t directoryOffset = 0;
  std::uint16_t commentLength = 0;

  static EndRecord decode(const unsigned char* p) noexcept {
    return {base::getLe32(p),      base::getLe16(p + 4),  base::getLe16(p + 6),
            base::getLe16(p + 8),  base::getLe16(p + 10), base::getLe32(p + 12),
            base::getLe32(p + 16), base::getLe16(p + 20)};
  }
  void encode(unsigned char* p) const noexcept {
    base::putLe32(p, signature);
    base::putLe16(p + 4, diskNumber);
    base::putLe16(p + 6, directoryDisk);
    base::putLe16(p + 8, entriesOnDisk);
    base::putLe16(p + 10, entriesTotal);
    base::putLe32(p + 12, directorySize);
    base::putLe32(p + 16, directoryOffset);
    base::putLe16(p + 20, commentLength);
  }
};

}  // namespace quarnel::zip
