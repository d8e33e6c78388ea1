// Writing ZIP archives (PKWARE's APPNOTE) strictly forward: every byte is
// appended to a sequential sink and nothing is ever revisited, so local
// headers carry zero CRC-32 and sizes, and a data descriptor after each
// entry's data holds the real ones.
//
// What the writer emits is fixed: local headers with version needed 2.0, no
// times, no extra fields and no comments; file entries compressed with
// Deflate and followed by a 16-byte data descriptor with its signature;
// names ending in "/" as stored directory entries without data or
// descriptor; a central directory (version made by 2.0) with a zip64 extra
// field only for an entry whose local header offset or a size reaches
// 0xFFFFFFFF; zip64 end records when the entry count reaches 65535 or the
// directory's size or offset reaches 0xFFFFFFFF (the end record's fields
// then hold all ones), and when the directory's last 20 bytes (the end of
// the last name, say) read as a zip64 end locator of disk 0 of 1, so that
// no reader takes them for one (the end record's values are then real).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "zip/deflate.h"

namespace quarnel::zip {

// Output is gathered into writes of this size; a larger write goes to the
// sink at once.
inline constexpr std::size_t zipBufferSize = 4096;

// Whether an entry name gets the language encoding flag (bit 11): it must be
// valid UTF-8 (RFC 3629: no stray or truncated sequences, overlong forms,
// encoded surrogates or values above U+10FFFF) and hold at least one
// character below U+0020, above U+007D or equal to U+005C. Other names,
// plain printable ASCII in particular, are left unmarked.
bool zipNameNeedsUtf8Flag(std::string_view name) noexcept;

class ZipWriter {
 public:
  // Starts an archive at offset 0 of sink, which must outlive the writer.
  // Entries are compressed at level in pieces of pieceSize bytes (see
  // Deflater); archives are written with the defaults, other values serve
  // tests. Nothing is written yet, so nothing can fail but memory.
  //
  // Calls out of turn are the caller's fault and write nothing: an entry or
  // finish after finish gives ZipErrc::alreadyFinished, a write to an
  // entry's sink after the entry ended ZipErrc::noOpenEntry.
  static std::unique_ptr<ZipWriter> create(base::Writer* sink, int level = deflateLevel,
                                           std::size_t pieceSize = deflatePiece);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Completes the open entry, if any (its Deflate stream ends and its data
  // descriptor follows), then writes the local header and name of a new
  // entry. *entry receives the sink for the entry's uncompressed bytes,
  // valid until the next createEntry or finish. Writing bytes into a
  // directory entry fails with ZipErrc::writeToDirectory and writes nothing;
  // writing zero bytes succeeds. Names longer than 65535 bytes are refused
  // with ZipErrc::nameTooLong.
  // Entries are meant to stay below 4 GiB: the data descriptor holds 32-bit
  // sizes.
  base::Error createEntry(std::string_view name, base::Writer** entry);

  // Completes the open entry, writes the central directory and end records
  // and hands every buffered byte to the sink, which stays open. No entry can
  // be added afterwards.
  base::Error finish();

  // Bytes of the archive written so far, buffered ones included.
  std::uint64_t offset() const noexcept;

  // Starts a new archive at offset 0 of sink, forgetting the one before,
  // finished or not, failed or not; bytes it still had buffered are dropped.
  // The compressor and the buffers are kept, so a caller writing many small
  // archives allocates them once.
  void reset(base::Writer* sink);

 private:
  class Output;
  class EntrySink;
  // What the central directory needs of each entry. A directory entry is
  // the one without a data descriptor; its method is stored, any other's
  // Deflate.
  struct Record {
    std::uint64_t localHeaderOffset = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    const char* name = nullptr;
    std::uint32_t crc32 = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t flags = 0;

    bool directory() const noexcept;
    std::uint16_t method() const noexcept;
    base::Bytes nameBytes() const noexcept;
  };

  ZipWriter(std::unique_ptr<Output> out, std::unique_ptr<Deflater> deflater,
            std::unique_ptr<EntrySink> entry);
  base::Error writeEntry(base::Bytes buf, std::size_t* n);
  base::Error completeEntry();
  // A copy of name that lives as long as the writer.
  const char* keepName(std::string_view name);
  base::Error writeLocalHeader(const Record& r);
  base::Error writeCentralDirectory();
  base::Error writeEndRecords(std::uint64_t dirOffset, std::uint64_t dirSize,
                                  bool endsLikeLocator);
  // Remembers the first failure: the archive is unfinishable after it, and
  // every later call returns it again.
  base::Error fail(base::Error err);

  std::unique_ptr<Output> out_;
  std::unique_ptr<Deflater> deflater_;
  std::unique_ptr<EntrySink> entry_;
  // Both grow in steps and never move what they hold, so memory stays close
  // to what the entries need even for a million of them.
  std::deque<Record> records_;
  std::vector<std::unique_ptr<char[]>> nameBlocks_;
  char* nameNext_ = nullptr;
  std::size_t nameBlockLeft_ = 0;
  bool entryOpen_ = false;
  bool finished_ = false;
  std::uint32_t crc_ = 0;
  std::uint64_t uncompressed_ = 0;
  base::Error failed_;
};

}  // namespace quarnel::zip
