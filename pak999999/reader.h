// Reading PAK archives: open by path or from memory, validate the header,
// read the whole directory, then hand out single members by position or by
// name, as readers or read straight into the caller's buffer.
//
// Every call returns an Error, empty on success: the library's own values
// (pak999999::Errc, "pak: ..."), StreamErrc::eof or unexpectedEof where the
// archive ends too soon, or the system's error for the file ("op path:
// reason"). The library never prints, never exits and throws only
// std::bad_alloc.
//
// The exported names here (UpperCamelCase calls and fields, `err...` values,
// `Max...` limits) are the library's stable API and keep their spelling;
// lowerCamelCase names are internal.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/io.h"
#include "base/section.h"
#include "pak999999/errors.h"
#include "pak999999/format.h"
#include "platform/file.h"

namespace pak999999 {

// The host's files, by the layer's short name.
namespace platform = ::quarnel::platform;

class Reader;

// One member as the reader presents it. Belongs to the Reader it came from
// and is valid as long as that Reader lives.
class File {
 public:
  // The stored name: the bytes of the name field before its first NUL, or
  // all 56 bytes when it holds none. No character set is implied.
  std::string_view Name() const noexcept;
  std::uint32_t Filepos() const noexcept { return filepos_; }
  std::uint32_t Filelen() const noexcept { return filelen_; }

  // A fresh reader over exactly the member's bytes, positioned at its first
  // byte. It cannot fail; bytes beyond the end of the archive (as it was when
  // opened) are simply not delivered, so the reader ends early.
  base::SectionReader Open() const noexcept;

  // Reads the member from its first byte into buf: min(buf.size(),
  // Filelen()) bytes, never more, so a buffer of Filelen() bytes receives
  // the whole member and a smaller one its beginning. *n receives the count
  // stored. When the archive ends before that count, the bytes that exist
  // are stored and the result is StreamErrc::unexpectedEof, or
  // StreamErrc::eof when none did; errors from reading the archive (EBADF
  // after ReadCloser::Close, for one) pass through.
  Error Read(base::MutableBytes buf, std::size_t* n) const;

 private:
  friend class Reader;
  Reader* pak_ = nullptr;
  // Names live in one buffer of the Reader, so a million members do not cost
  // a million allocations.
  std::uint32_t nameOffset_ = 0;
  std::uint32_t filepos_ = 0;
  std::uint32_t filelen_ = 0;
  std::uint8_t nameLength_ = 0;
};

// An opened archive: its members in directory order, fixed once opened.
class Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  virtual ~Reader() = default;

  // The members, in directory order.
  std::span<const pak999999::File> File() const noexcept { return files_; }

  // The first member, in directory order, whose name is exactly name (bytes
  // compared, no case folding), or nullptr when none is. Takes time in
  // proportion to the number of members: callers looking up many names
  // build their own index from File().
  const pak999999::File* Find(std::string_view name) const noexcept;

  // The archive's size in bytes as it was when opened. Member bytes at or
  // beyond it are never delivered, even if the file has grown since.
  std::int64_t size() const noexcept { return r_.size(); }

  // Reads and validates the header and directory of the archive held in
  // bytes [0, size) of source, which must outlive this Reader. Used by
  // OpenReader; also the way to read an archive from any other source.
  // The first failing check decides the error.
  Error init(base::ReaderAt* source, std::int64_t size);

  // The host file the archive is read from, for copies inside the kernel,
  // or nullptr when it is not one.
  virtual platform::File* hostFile() noexcept { return nullptr; }

 private:
  friend class pak999999::File;
  Error readDirectory(std::uint32_t count);
  Error addEntry(const unsigned char* raw);

  base::SectionReader r_;
  std::vector<pak999999::File> files_;
  std::string names_;
};

// A Reader that also owns the archive file it reads.
class ReadCloser final : public Reader {
 public:
  // Closes the archive file and returns the result of closing. Member reads
  // fail afterwards, and a second Close fails.
  Error Close() { return f_.close(); }

  // Copies the bytes of member f, which must belong to this archive, into
  // out at its position, with the outcome of platform::copyN from f.Open()
  // into out: exactly Filelen bytes, StreamErrc::eof when the archive ends
  // first (the bytes up to its end stay written), a failing read or write
  // reported as itself. *copied counts the bytes out accepted. Where the
  // system can, the bytes move between the files without passing through
  // a buffer.
  Error CopyMember(const pak999999::File& f, platform::File& out,
                   std::int64_t* copied);

  // The open archive file, for callers that need its identity.
  const platform::File& file() const noexcept { return f_; }
  platform::File* hostFile() noexcept override { return &f_; }

 private:
  friend Error OpenReader(const std::string& name,
                          std::unique_ptr<ReadCloser>* out);
  platform::File f_;
};

// Opens the archive at path name for reading. On success *out holds the
// opened archive; on failure nothing is returned and the file is closed.
[[nodiscard]] Error OpenReader(const std::string& name,
                               std::unique_ptr<ReadCloser>* out);

// Opens the archive held in data, with the same checks and errors as
// OpenReader (there are no system errors to meet). Nothing is copied: the
// Reader and its members read data itself, which the caller keeps alive and
// unchanged until the Reader is destroyed. On failure nothing is returned.
[[nodiscard]] Error OpenReaderMemory(base::Bytes data,
                                     std::unique_ptr<Reader>* out);

}  // namespace pak999999
