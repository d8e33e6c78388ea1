// Writing PAK archives in one forward pass: a zero header first, then each
// member's bytes straight to the output, and the directory and the real
// header only when the archive is closed.
//
// The exported names here (UpperCamelCase calls and fields, `err...` values,
// `Max...` limits) are the library's stable API and keep their spelling;
// lowerCamelCase names are internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/io.h"
#include "pak999999/errors.h"
#include "pak999999/format.h"
#include "platform/file.h"

namespace pak999999 {

// The host's files, by the layer's short name.
namespace platform = ::quarnel::platform;

// An archive being written. Calling order: Create, then any number of Write
// calls, for each member; Close last. Being a base::Writer, it can be the
// destination of platform::copyN.
//
// Failures leave the Writer usable: a refused Create or Write changes
// nothing, and a stream error from Write still counts the bytes the stream
// accepted. After Close, whatever its outcome, every call fails with
// errAlreadyClosed.
class Writer final : public base::Writer {
 public:
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Destroying a Writer that was not closed abandons its archive: nothing
  // more is written and, for one made by OpenWriter, the file is closed
  // (its result ignored). The header stays zero, so readers refuse the
  // archive (errBadIdent) instead of taking what was written before a
  // failure, or an early return, for a complete archive. Only Close
  // finishes an archive. The stream of a NewWriter is not touched.
  ~Writer() override = default;

  // Ends the open member, if any, and begins a member named name (stored as
  // given, bytes unexamined) whose data starts at the archive's current end.
  // Fails with errAlreadyClosed, errNameTooLong (more than MaxFileName
  // bytes) or errTooManyFiles (MaxFiles members exist), in that order.
  Error Create(std::string_view name);

  // Appends p to the open member in one write to the stream and stores in *n
  // the count the stream accepted. Fails, writing nothing, with
  // errAlreadyClosed, errFileNotOpen (no Create yet) or errFileTooBig (the
  // archive would pass MaxOffset; all of p is refused even if part would
  // fit); otherwise returns the stream's error unchanged.
  Error Write(base::Bytes p, std::size_t* n);
  Error write(base::Bytes p, std::size_t* n) override { return Write(p, n); }

  // Copies src, from its file position to its end, into the open member
  // with the outcome of reading it in chunks of platform::copyChunk bytes
  // and handing each chunk to Write: the same bytes, the same errors, and a
  // chunk that would carry the archive past MaxOffset refused whole while
  // the chunks before it stay written. *copied counts the bytes added.
  // info is src's status, taken once it was open: a regular file whose read
  // comes up short exactly at info.size has ended there, which spares the
  // read that would find nothing. In an archive made by OpenWriter the bulk
  // of a large file moves inside the kernel instead of through a buffer.
  Error CopyFrom(platform::File& src, const platform::FileInfo& info,
                 std::int64_t* copied);

  // Writes the directory after the last member, then the real header at
  // position 0, its ident last, marks the Writer closed and, for an archive
  // made by OpenWriter, closes the file. Fails with errAlreadyClosed (and
  // does nothing else), errBadDirOfs (the directory would end past
  // MaxOffset; nothing is written), or the stream's error; an error of
  // those steps is reported in preference to an error from closing the
  // file. When writing fails, however little of a write the stream took,
  // the header never gets its ident, so readers refuse the archive
  // (errBadIdent) as they do an abandoned one; when only closing the file
  // fails, what was written is the complete archive.
  Error Close();

  // The archive file when the Writer opened it itself, otherwise nullptr.
  const platform::File* file() const noexcept { return isFile_ ? &file_ : nullptr; }

  // Appends n bytes of src, from offset off, to the open member, for an
  // archive made by OpenWriter or newFileWriter. Ranges that continue one
  // another, across members too, are gathered and moved in one piece
  // inside the kernel where the system can (the rest through a buffer)
  // once the bytes after them are due: at the next Write, CopyFrom or
  // Close, which report a failure of that copy as their own. Refused, with
  // nothing done, as Write refuses. After a failure the archive is only fit
  // to be abandoned.
  Error appendRange(platform::File& src, std::int64_t off, std::int64_t n);

 private:
  friend Error newFileWriter(platform::File f, std::unique_ptr<Writer>* out);
  friend Error NewWriter(base::WriteSeeker* w, std::unique_ptr<Writer>* out);
  explicit Writer(base::WriteSeeker* w) noexcept : w_(w) {}

  void finishEntry() noexcept;
  Error finish();
  std::size_t copyInKernel(platform::File& src, std::int64_t* copied);
  Error flushRange();

  base::WriteSeeker* w_;
  platform::File file_;
  // The directory as it will be written, one encoded entry per member, in
  // blocks of dirBlockEntries that never move: a million members cost their
  // 64 bytes each and nothing more, with no moment where a grown copy sits
  // beside the old one. The last entry's length is settled by the next
  // Create or by Close. Keeping it encoded lets Close write it without a
  // second copy in memory.
  static constexpr std::size_t dirBlockEntries = 1024;
  unsigned char* dirEntry(std::uint32_t i) const noexcept;
  std::vector<std::unique_ptr<unsigned char[]>> dir_;
  std::uint32_t count_ = 0;
  std::unique_ptr<unsigned char[]> copyBuf_;
  // The bytes appendRange has taken on but not yet copied: rangeLen_ bytes
  // of rangeSrc_ from rangeOff_, due at offset_ - rangeLen_.
  platform::File* rangeSrc_ = nullptr;
  std::int64_t rangeOff_ = 0;
  std::int64_t rangeLen_ = 0;
  std::int64_t offset_ = headerSize;
  bool closed_ = false;
  bool isFile_ = false;
};

// Creates or truncates the file at path name (mode 0666 before the umask)
// and starts an archive in it; the Writer owns the file and closes it in
// Close. On failure nothing is returned; a file that was created is closed
// again and stays on disk, empty or holding part of the zero header.
[[nodiscard]] Error OpenWriter(const std::string& name, std::unique_ptr<Writer>* out);

// Starts an archive in the open file f, which the Writer takes over and
// closes in Close, as OpenWriter does with the file it creates. On failure
// nothing is returned and f is closed.
Error newFileWriter(platform::File f, std::unique_ptr<Writer>* out);

// Starts an archive on w at position 0 by writing a zero header. The caller
// keeps ownership of w, which must outlive the Writer; the stream is never
// truncated. On failure nothing is returned.
[[nodiscard]] Error NewWriter(base::WriteSeeker* w, std::unique_ptr<Writer>* out);

}  // namespace pak999999
