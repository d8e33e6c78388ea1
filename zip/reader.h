// Reading ZIP archives (PKWARE's APPNOTE): open by path, read the whole
// central directory into a list of entries, then hand out streams of single
// entries' uncompressed bytes. Nothing in the archive is trusted: every
// offset, size and count is checked against the file before it is used, and
// memory grows only with what the file really holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/io.h"
#include "base/section.h"
#include "platform/file.h"
#include "zip/errors.h"
#include "zip/format.h"

namespace quarnel::zip {

class Inflater;
class ZipReader;

// One entry of the central directory, as its central file header and zip64
// extra field record it: a small value that the ZipReader makes on demand
// from what it keeps of the entry. Valid while the ZipReader holds the
// archive it came from.
class ZipEntry {
 public:
  // The file name field's bytes, unconverted whatever the flags say.
  std::string_view name() const noexcept { return {name_, nameLength_}; }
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
  // ZipErrc::checksum when they differ, whatever crc32() is, 0 included; an
  // empty entry whose crc32() is not 0 fails so right here. No byte beyond
  // uncompressedSize() is ever decoded, so damage after it goes unnoticed.
  // Deflate data is decoded by a fast decoder whose output counts only when
  // the recorded CRC-32 confirms it; otherwise zlib decodes the entry again
  // and its verdict on malformed data stands before any checksum error.
  // The encryption flag is ignored.
  //
  // Although const, openData() is not free of effects: it reads through the
  // ZipReader's one read-ahead window and moves it (see ZipReader::ahead_).
  // The entry list stays unchanged, but two opens must never run at once,
  // not even on different entries of one ZipReader.
  base::Error openData(std::unique_ptr<base::Reader>* out) const;

 private:
  friend class ZipReader;
  ZipEntry() = default;

  const ZipReader* zip_ = nullptr;
  const char* name_ = nullptr;
  std::uint64_t uncompressedSize_ = 0;
  std::uint64_t compressedSize_ = 0;
  std::uint64_t localHeaderOffset_ = 0;
  std::uint32_t attributes_ = 0;
  std::uint32_t crc32_ = 0;
  std::uint16_t nameLength_ = 0;
  std::uint16_t method_ = 0;
  std::uint8_t hostSystem_ = 0;
};

// The entries of a ZipReader in central-directory order. Indexing and
// iterating give ZipEntry values, made as they are asked for.
class ZipEntries {
 public:
  class Iterator {
   public:
    using value_type = ZipEntry;
    using difference_type = std::ptrdiff_t;
    ZipEntry operator*() const;
    Iterator& operator++() noexcept {
      ++i_;
      return *this;
    }
    Iterator operator++(int) noexcept { return Iterator(zip_, i_++); }
    bool operator==(const Iterator& o) const noexcept { return i_ == o.i_; }

   private:
    friend class ZipEntries;
    Iterator(const ZipReader* zip, std::size_t i) noexcept : zip_(zip), i_(i) {}
    const ZipReader* zip_;
    std::size_t i_;
  };

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  // i must be below size().
  ZipEntry operator[](std::size_t i) const;
  Iterator begin() const noexcept { return Iterator(zip_, 0); }
  Iterator end() const noexcept { return Iterator(zip_, size()); }

 private:
  friend class ZipReader;
  explicit ZipEntries(const ZipReader* zip) noexcept : zip_(zip) {}
  const ZipReader* zip_;
};

// An opened archive: its entries in central-directory order, fixed once
// opened.
//
// A million entries are common enough, so each costs its name and a packed
// record of 32 bytes; both grow in blocks that never move, so reading the
// directory copies nothing and keeps no spare room beyond the last block.
class ZipReader {
 public:
  ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  virtual ~ZipReader();

  ZipEntries entries() const noexcept { return ZipEntries(this); }

  // Reads the archive held in bytes [0, size) of source, which must outlive
  // this ZipReader. The end of central directory record is looked for in the
  // last 66560 bytes. When its count, directory size or offset holds all
  // ones, a zip64 locator right before it leads to the zip64 end record,
  // whose values then count. Bytes in front of the archive are
  // allowed, whether the recorded offsets count from the start of the file
  // or from the start of the archive.
  //
  // Fails with ZipErrc::notValid when no end record is found, when the
  // central directory cannot begin where the end record says, or when the
  // number of central file headers found there, modulo 65536, differs from
  // the end record's count modulo 65536; with ZipErrc::indexFull when the
  // directory holds some four billion sizes and offsets beyond 32 bits.
  // Records cut short by the end of the file give StreamErrc::eof or
  // unexpectedEof.
  //
  // May be called again to read another archive: the entries and streams of
  // the one before become invalid, and the memory they used is kept for the
  // new one (a fuzzer opens millions of archives in turn).
  base::Error init(base::ReaderAt* source, std::int64_t size);

 private:
  friend class ZipEntry;
  friend class ZipEntries;
  class EntryReader;
  struct DirectoryEnd;
  // What is kept of one central file header. A value that needs more than
  // 32 bits (a zip64 size or offset, a name placed beyond 4 GiB) is kept in
  // wide_; its slot holds the index there and its bit in `wide` is set.
  struct Packed {
    enum Slot { compressed, uncompressed, localHeader, namePos, slots };
    std::uint32_t crc32;
    std::uint32_t attributes;
    std::uint32_t value[slots];
    std::uint16_t nameLength;
    std::uint16_t method;
    std::uint8_t hostSystem;
    std::uint8_t wide;
  };
  // Names never straddle two blocks, so a name's position says its block.
  static constexpr std::size_t nameBlockSize = std::size_t{1} << 16;
  static constexpr std::size_t packedBlockEntries = nameBlockSize / sizeof(Packed);

  base::Error findEnd(DirectoryEnd* end);
  base::Error readZip64End(bool deferred, DirectoryEnd* end);
  base::Error readDirectory(const DirectoryEnd& end);
  void addEntry(const CentralFileHeader& h, base::Bytes name, base::Bytes extra);
  static void readZip64Extra(base::Bytes extra, std::uint64_t* values);
  std::uint64_t keepName(base::Bytes name);
  void pack(Packed* p, Packed::Slot slot, std::uint64_t v);
  std::uint64_t unpack(const Packed& p, Packed::Slot slot) const noexcept;
  ZipEntry entry(std::size_t i) const noexcept;
  base::Error readLocalHeader(std::int64_t at, unsigned char* out) const;

  base::SectionReader r_;
  // Added to every recorded offset: the length of whatever was put in front
  // of an archive whose offsets count from its own start.
  std::int64_t base_ = 0;
  // The records in blocks of packedBlockEntries; blocks of an archive
  // read before are used again.
  std::vector<std::unique_ptr<Packed[]>> packedBlocks_;
  std::size_t count_ = 0;
  std::vector<std::uint64_t> wide_;
  std::vector<std::unique_ptr<char[]>> nameBlocks_;
  // Where the next name goes, counted across the blocks.
  std::uint64_t namesEnd_ = 0;
  // The bytes read after the last local header that was read, which in an
  // archive of small entries hold the next few local headers too. A cache
  // shared by all entries and moved by the const ZipEntry::openData(), hence
  // mutable; it never changes what any call returns.
  mutable std::vector<unsigned char> ahead_;
  mutable std::int64_t aheadAt_ = 0;
  // The Deflate decoder of the last entry stream that closed, for the next
  // one to reuse; mutable as ahead_ is, and never changes what a call
  // returns either.
  mutable std::unique_ptr<Inflater> spareInflater_;
};

// A ZipReader that also owns the archive file it reads.
class ZipReadCloser final : public ZipReader {
 public:
  // Closes the archive file and returns the result of closing. Entry reads
  // fail afterwards.
  base::Error close() { return f_.close(); }

  // The open archive file, for callers that need its identity.
  const platform::File& file() const noexcept { return f_; }

 private:
  friend base::Error openZip(const std::string& path,
                       std::unique_ptr<ZipReadCloser>* out);
  platform::File f_;
};

// Opens the ZIP archive at path for reading. On success *out holds it; on
// failure nothing is returned and the file is closed.
[[nodiscard]] base::Error openZip(const std::string& path,
                            std::unique_ptr<ZipReadCloser>* out);

}  // namespace quarnel::zip
