// Reading ZIP archives (PKWARE's APPNOTE): open by path, read the whole
// central directory into a list of entries, then hand out streams of single
// entries' uncompressed bytes. Nothing in the archive is trusted: every
// offset, size and count is checked against the file before it is used, and
// memory grows only with what the file really holds.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/io.h"
#include "platform/section.h"
#include "zip/errors.h"
#include "zip/format.h"

namespace quarnel::zip {

class ZipReader;

// One entry of the central directory, as its central file header and zip64
// extra field record it. Belongs to the ZipReader it came from.
class ZipEntry {
 public:
  // The file name field's bytes, unconverted whatever the flags say.
  std::string_view name() const noexcept;
  // High byte of "version made by": 0 MS-DOS, 3 Unix, 11 NTFS, 14 VFAT,
  // 19 OS X, and so on.
  std::uint8_t hostSystem() const noexcept { return hostSystem_; }
  std::uint32_t externalAttributes() const noexcept { return attributes_; }
  std::uint16_t method() const noexcept { return method_; }
  std::uint32_t crc32() const noexcept { return crc32_; }
  // Sizes and the local header's offset: the 32-bit fields, or the zip64
  // extra field's values where those hold all ones. The offset is as
  // recorded, before any correction for bytes in front of the archive.
  std::uint64_t compressedSize() const noexcept { return compressedSize_; }
  std::uint64_t uncompressedSize() const noexcept { return uncompressedSize_; }
  std::uint64_t localHeaderOffset() const noexcept { return localHeaderOffset_; }

  // A directory: the name ends with "/", or the attributes say so for the
  // host system (bit 0x10 for MS-DOS, NTFS and VFAT; file type 0x4000 in the
  // upper 16 bits for Unix and OS X). Every other entry is a file.
  bool isDirectory() const noexcept;

  // Reads and tests the local file header, then gives in *out a stream of
  // exactly uncompressedSize() bytes, which must not outlive the ZipReader.
  // Fails with StreamErrc::eof when the local header lies beyond or runs past
  // the end of the file, ZipErrc::notValid when it lacks its signature and
  // ZipErrc::unsupportedAlgorithm for a method other than 0 (stored) and 8
  // (Deflate). Only the local header's name and extra lengths are used.
  //
  // The stream reads the data right after the local header's name and extra
  // field, as many compressed bytes as recorded. Data that yields too few
  // bytes fails with StreamErrc::unexpectedEof, malformed Deflate data with
  // corruptInput(). The read that delivers the last byte also compares the
  // CRC-32 of all the bytes delivered with crc32() and fails with
  // ZipErrc::checksum when they differ and crc32() is not 0; an empty entry
  // whose crc32() is not 0 fails so right here. No byte beyond
  // uncompressedSize() is ever decoded, so damage after it goes unnoticed.
  // Deflate data is decoded by a fast decoder whose output counts only when
  // the recorded CRC-32 confirms it; otherwise zlib decodes the entry again
  // and its verdict on malformed data stands before any checksum error.
  // The encryption flag is ignored.
  //
  // Although const, open() is not free of effects: it reads through the
  // ZipReader's one read-ahead window and moves it (see ZipReader::ahead_).
  // The entry list stays unchanged, but two opens must never run at once,
  // not even on different entries of one ZipReader.
  platform::Error open(std::unique_ptr<platform::Reader>* out) const;

 private:
  friend class ZipReader;
  const ZipReader* zip_ = nullptr;
  std::uint64_t uncompressedSize_ = 0;
  std::uint64_t compressedSize_ = 0;
  std::uint64_t localHeaderOffset_ = 0;
  // Names live in one buffer of the ZipReader, so a million entries do not
  // cost a million allocations.
  std::size_t nameOffset_ = 0;
  std::uint32_t attributes_ = 0;
  std::uint32_t crc32_ = 0;
  std::uint16_t nameLength_ = 0;
  std::uint16_t method_ = 0;
  std::uint8_t hostSystem_ = 0;
};

// An opened archive: its entries in central-directory order, fixed once
// opened.
class ZipReader {
 public:
  ZipReader() = default;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  virtual ~ZipReader() = default;

  std::span<const ZipEntry> entries() const noexcept { return entries_; }

  // Reads the archive held in bytes [0, size) of source, which must outlive
  // this ZipReader. The end of central directory record is looked for in the
  // last 66560 bytes; a zip64 locator right before it leads to the zip64 end
  // record, whose values then count. Bytes in front of the archive are
  // allowed, whether the recorded offsets count from the start of the file
  // or from the start of the archive.
  //
  // Fails with ZipErrc::notValid when no end record is found, when the
  // central directory cannot begin where the end record says, or when the
  // number of central file headers found there, modulo 65536, differs from
  // the end record's count modulo 65536. Records cut short by the end of the
  // file give StreamErrc::eof or unexpectedEof.
  platform::Error init(platform::ReaderAt* source, std::int64_t size);

 private:
  friend class ZipEntry;
  struct DirectoryEnd;
  platform::Error findEnd(DirectoryEnd* end);
  platform::Error readZip64End(std::int64_t locatorAt, const Zip64EndLocator& loc,
                     DirectoryEnd* end);
  platform::Error readDirectory(const DirectoryEnd& end);
  void addEntry(const CentralFileHeader& h, platform::Bytes name, platform::Bytes extra);
  static void readZip64Extra(platform::Bytes extra, ZipEntry* e);
  platform::Error readLocalHeader(std::int64_t at, unsigned char* out) const;

  platform::SectionReader r_;
  // Added to every recorded offset: the length of whatever was put in front
  // of an archive whose offsets count from its own start.
  std::int64_t base_ = 0;
  std::vector<ZipEntry> entries_;
  std::string names_;
  // The bytes read after the last local header that was read, which in an
  // archive of small entries hold the next few local headers too. A cache
  // shared by all entries and moved by the const ZipEntry::open(), hence
  // mutable; it never changes what any call returns.
  mutable std::vector<unsigned char> ahead_;
  mutable std::int64_t aheadAt_ = 0;
};

// A ZipReader that also owns the archive file it reads.
class ZipReadCloser final : public ZipReader {
 public:
  // Closes the archive file and returns the result of closing. Entry reads
  // fail afterwards.
  platform::Error close() { return f_.close(); }

  // The open archive file, for callers that need its identity.
  const platform::File& file() const noexcept { return f_; }

 private:
  friend platform::Error openZip(const std::string& path,
                       std::unique_ptr<ZipReadCloser>* out);
  platform::File f_;
};

// Opens the ZIP archive at path for reading. On success *out holds it; on
// failure nothing is returned and the file is closed.
[[nodiscard]] platform::Error openZip(const std::string& path,
                            std::unique_ptr<ZipReadCloser>* out);

}  // namespace quarnel::zip
